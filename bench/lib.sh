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
