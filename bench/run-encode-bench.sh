#!/bin/bash
# Our base64 against coreutils on the same 64 MiB file in one run, the peak memory of encoding a
# 1 GiB file, and the Google Benchmark figures. Usage: bench/run-encode-bench.sh [build folder]
set -euo pipefail
build=${1:-build}
cli="$build/cli/onlysend"
work=$(mktemp -d /tmp/onlysend-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

head -c $((64 << 20)) /dev/urandom > "$work/64m.bin"

best() {  # best wall time in seconds of five runs of "$@" > /dev/null
  local best=999999 t
  for _ in 1 2 3 4 5; do
    local start end
    start=$(date +%s.%N)
    "$@" > /dev/null
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
  done
  echo "$best"
}

ours=$(best sh -c "'$cli' encode --method base64 < '$work/64m.bin'")
theirs=$(best sh -c "base64 -w 76 < '$work/64m.bin'")
printf 'base64 of 64 MiB, best of 5:  onlysend %.3f s (%.0f MB/s)   coreutils %.3f s (%.0f MB/s)\n' \
  "$ours" "$(echo "67.108864 / $ours" | bc -l)" "$theirs" "$(echo "67.108864 / $theirs" | bc -l)"

# The encoders stream: the peak resident size must stay small for a 1 GiB input.
truncate -s 1G "$work/1g.bin"
/usr/bin/time -f '%M' -o "$work/rss" sh -c "'$cli' encode --method base64 < '$work/1g.bin' > /dev/null"
printf 'peak memory encoding 1 GiB (base64): %d KiB\n' "$(cat "$work/rss")"

"$build/bench/encode_bench" --benchmark_min_time=0.5
