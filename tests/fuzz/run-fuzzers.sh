#!/bin/sh
# Runs every fuzzer of a fuzz build for a number of seconds, one after the other, from its seed
# corpus under tests/fuzz/corpus/<fuzzer>/; new inputs go to <build>/fuzz-corpus/<fuzzer>/ and
# what a failure leaves to <build>/fuzz-artifacts/. Exits non-zero at the first fuzzer that reports
# a crash, a hang (an input that takes over 10 seconds), a leak or a sanitizer finding.
# Usage: run-fuzzers.sh <build dir> [seconds]
set -e
build=${1:?usage: run-fuzzers.sh <build dir> [seconds]}
seconds=${2:-30}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
# Every fuzzer has its seed corpus, so the corpus folders name them all.
fuzzers=$(cd "$source_dir/tests/fuzz/corpus" && ls -d -- */ | tr -d /)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
# The plain locale: each component reads the environment's number format when it is made, and
# loading a named locale's files for every input would cost a third of the runs.
export LC_ALL=C
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$build/fuzz-artifacts"
for fuzzer in $fuzzers; do
  corpus="$build/fuzz-corpus/$fuzzer"
  mkdir -p "$corpus"
  echo "== $fuzzer: $seconds s"
  if ! "$build/tests/fuzz/$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$fuzzer-" \
      "$corpus" "$source_dir/tests/fuzz/corpus/$fuzzer" >"$build/fuzz-artifacts/$fuzzer.log" 2>&1; then
    tail -n 60 "$build/fuzz-artifacts/$fuzzer.log"
    echo "$fuzzer failed; the input is under $build/fuzz-artifacts/" >&2
    exit 1
  fi
  grep -E '^stat::number_of_executed_units|^#[0-9]+ *DONE' "$build/fuzz-artifacts/$fuzzer.log" || true
done
echo "Every fuzzer ran $seconds s without a report."
