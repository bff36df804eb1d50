#!/bin/bash
# The largest anonymous memory (RssAnon) of onlysend send while it sends a letter with a 1 GiB
# attachment, to a sink that reads 20 MB/s (bench/slow_smtp_sink.py) and to a fast one (Postfix's
# smtp-sink); then, in the same run, the time of the 100 MiB send to smtp-sink against curl
# sending the composed letter. Usage: bench/run-memory-bench.sh [build]
set -euo pipefail
. "$(dirname "$0")/lib.sh"
build=${1:-build}
cli="$(realpath "$build/cli/onlysend")"
slow_sink="$(realpath "$(dirname "$0")/slow_smtp_sink.py")"
bench_work_folder memory-bench

head -c $((1 << 30)) /dev/urandom > "$work/huge.bin"
head -c $((100 << 20)) "$work/huge.bin" > "$work/big.bin"
echo "The letter's text." > "$work/text.txt"

letter=(--tls none --domain bench.test --from '"Bench" <bench@example.com>' --to to@example.com
  --subject Big --text "$work/text.txt")
send() {  # port, attachment
  "$cli" send --server "127.0.0.1:$1" "${letter[@]}" --attach "$2" 2>/dev/null
}
peak_of_send() {  # port, attachment; onlysend itself in the background, so $! is its pid
  "$cli" send --server "127.0.0.1:$1" "${letter[@]}" --attach "$2" 2>/dev/null &
  peak_rss_anon $!
}

/usr/bin/python3 "$slow_sink" 20000000 > "$work/slow-port" &
sink_pid=$!
for _ in $(seq 50); do
  [ -s "$work/slow-port" ] && break
  sleep 0.1
done
start=$(date +%s.%N)
peak=$(peak_of_send "$(cat "$work/slow-port")" "$work/huge.bin")
printf '1 GiB attachment to a sink reading 20 MB/s (%.0f s): largest RssAnon %d KiB (goal: under 32 MiB)\n' \
  "$(echo "$(date +%s.%N) - $start" | bc -l)" "$peak"
kill "$sink_pid"
wait "$sink_pid" 2>/dev/null || true

start_smtp_sink
peak=$(peak_of_send "$port" "$work/huge.bin")
printf '1 GiB attachment to a fast sink: largest RssAnon %d KiB (goal: under 32 MiB)\n' "$peak"

"$cli" compose --from '"Bench" <bench@example.com>' --to to@example.com --subject Big \
  --text "$work/text.txt" --attach "$work/big.bin" > "$work/letter.eml"
curl_send() {
  curl -s "smtp://127.0.0.1:$port" --mail-from bench@example.com --mail-rcpt to@example.com \
    --upload-file "$work/letter.eml"
}
declare -A best=([ours]=999 [curl]=999)
rounds=5
for _ in $(seq $rounds); do
  for name in ours curl; do
    case $name in
      ours) t=$(seconds send "$port" "$work/big.bin") ;;
      curl) t=$(seconds curl_send) ;;
    esac
    (( $(echo "$t < ${best[$name]}" | bc -l) )) && best[$name]=$t
  done
done
printf '100 MiB attachment to smtp-sink, best of %d: onlysend %.3f s, curl %.3f s: %.2f (goal: at most 1.15)\n' \
  "$rounds" "${best[ours]}" "${best[curl]}" "$(echo "${best[ours]} / ${best[curl]}" | bc -l)"
printf 'temporary files left: %d\n' "$(find "$TMPDIR" -name 'IP_*' | wc -l)"
