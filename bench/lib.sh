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
# Starts Postfix's smtp-sink on a free loopback port, as $sink_pid on $port, and returns once it
# takes connections.
start_smtp_sink() {
  port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  local sink_user
  sink_user=$([ "$(id -u)" -eq 0 ] && echo "-u nobody" || echo "")
  # shellcheck disable=SC2086
  /usr/sbin/smtp-sink $sink_user "127.0.0.1:$port" 64 &
  sink_pid=$!
  for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
    sleep 0.1
  done
  # Without a sink every send fails at once, and its time would read as a record.
  echo "smtp-sink did not start on port $port (run the benchmarks through make bench)" >&2
  exit 1
}
bench_cleanup() {
  if [ -n "$sink_pid" ]; then
    kill "$sink_pid" 2>/dev/null || true
    wait "$sink_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
