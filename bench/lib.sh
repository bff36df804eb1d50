# Shared by the benchmark scripts (sourced).

# Prints the largest RssAnon (KiB) of process $1, sampled every 10 ms until it ends, and waits for it.
peak_rss_anon() {
  local pid=$1 peak=0 kb
  while kill -0 "$pid" 2>/dev/null; do
    kb=$(awk '/^RssAnon:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
    [ -n "$kb" ] && [ "$kb" -gt "$peak" ] && peak=$kb
    sleep 0.01
  done
  wait "$pid" || true
  echo "$peak"
}

# Wall time of "$@" in seconds, its output to /dev/null.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

# Makes the work folder $work (named after $1) with its own TMPDIR, and removes it on exit after
# killing the sink whose pid is in $sink_pid. The sink's exit status after the kill is not a
# failure: under set -e it would end the cleanup before the folder (some 250 MB) is gone.
bench_work_folder() {
  work=$(mktemp -d "/tmp/onlysend-$1-XXXXXX")
  sink_pid=""
  trap bench_cleanup EXIT
  export TMPDIR="$work/tmp"
  mkdir -p "$TMPDIR"
}
bench_cleanup() {
  if [ -n "$sink_pid" ]; then
    kill "$sink_pid" 2>/dev/null || true
    wait "$sink_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
