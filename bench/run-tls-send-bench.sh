#!/bin/bash
# Sending a letter with a 100 MiB attachment over STARTTLS to a fast local TLS sink of our own
# (tls_smtp_sink on a loopback port): onlysend send, composing included, against curl sending
# the same letter composed beforehand, in one run; then the largest anonymous memory (RssAnon)
# of onlysend while it sends. Usage: bench/run-tls-send-bench.sh [build]
set -euo pipefail
. "$(dirname "$0")/lib.sh"
build=${1:-build}
cli="$(realpath "$build/cli/onlysend")"
sink="$(realpath "$build/bench/tls_smtp_sink")"
certs_script="$(realpath "$(dirname "$0")/../tests/net/make_tls_certs.sh")"
bench_work_folder tls-bench
mkdir -p "$work/certs"

sh "$certs_script" "$work/certs" > /dev/null 2>&1
ca="$work/certs/ca.pem"
"$sink" "$work/certs/server.pem" "$work/certs/server.key" > "$work/port" &
sink_pid=$!
for _ in $(seq 50); do
  [ -s "$work/port" ] && break
  sleep 0.1
done
port=$(cat "$work/port")

head -c $((100 << 20)) /dev/urandom > "$work/big.bin"
echo "The letter's text." > "$work/text.txt"
"$cli" compose --from '"Bench" <bench@example.com>' --to to@example.com --subject Big \
  --text "$work/text.txt" --attach "$work/big.bin" > "$work/letter.eml"
letter_bytes=$(stat -c %s "$work/letter.eml")

ours() {
  "$cli" send --server "127.0.0.1:$port" --tls starttls --ca-file "$ca" --domain bench.test \
    --from '"Bench" <bench@example.com>' --to to@example.com --subject Big \
    --text "$work/text.txt" --attach "$work/big.bin" 2>/dev/null
}
curl_send() {
  curl -sS --ssl-reqd --cacert "$ca" "smtp://127.0.0.1:$port" --mail-from bench@example.com \
    --mail-rcpt to@example.com --upload-file "$work/letter.eml"
}

declare -A best=([ours]=999 [curl]=999)
# Single runs vary widely on a shared machine: both get the same number of interleaved tries,
# and each one's best counts.
rounds=5
for _ in $(seq $rounds); do
  for name in ours curl; do
    case $name in
      ours) t=$(seconds ours) ;;
      curl) t=$(seconds curl_send) ;;
    esac
    (( $(echo "$t < ${best[$name]}" | bc -l) )) && best[$name]=$t
  done
done
printf 'send a letter with a 100 MiB attachment over STARTTLS (%d bytes), best of %d:\n' \
  "$letter_bytes" "$rounds"
printf '  onlysend send (composing included)  %.3f s\n' "${best[ours]}"
printf '  curl  (letter composed beforehand)  %.3f s\n' "${best[curl]}"
printf '  onlysend / curl: %.2f (goal: at most 1.25)\n' "$(echo "${best[ours]} / ${best[curl]}" | bc -l)"

# Largest RssAnon of onlysend itself while sending, sampled every 10 ms.
"$cli" send --server "127.0.0.1:$port" --tls starttls --ca-file "$ca" --domain bench.test \
  --from '"Bench" <bench@example.com>' --to to@example.com --subject Big \
  --text "$work/text.txt" --attach "$work/big.bin" 2>/dev/null &
peak=$(peak_rss_anon $!)
printf 'largest RssAnon while sending: %d KiB = %.2f times the letter (goal: under 1.5)\n' \
  "$peak" "$(echo "$peak * 1024 / $letter_bytes" | bc -l)"
printf 'temporary files left: %d\n' "$(find "$TMPDIR" -name 'IP_*' | wc -l)"
