#!/bin/bash
# Sending a letter with a 100 MiB attachment to a fast local sink (Postfix's smtp-sink on a
# loopback port): onlysend send, composing included, against msmtp and curl sending the same
# letter composed beforehand, and mpack followed by curl, all in one run; then the largest
# anonymous memory (RssAnon) of onlysend while it sends. Usage: bench/run-send-bench.sh [build]
set -euo pipefail
. "$(dirname "$0")/lib.sh"
build=${1:-build}
cli="$(realpath "$build/cli/onlysend")"
bench_work_folder send-bench

start_smtp_sink

head -c $((100 << 20)) /dev/urandom > "$work/big.bin"
echo "The letter's text." > "$work/text.txt"
"$cli" compose --from '"Bench" <bench@example.com>' --to to@example.com --subject Big \
  --text "$work/text.txt" --attach "$work/big.bin" > "$work/letter.eml"
letter_bytes=$(stat -c %s "$work/letter.eml")

ours() {
  "$cli" send --server "127.0.0.1:$port" --tls none --domain bench.test \
    --from '"Bench" <bench@example.com>' --to to@example.com --subject Big \
    --text "$work/text.txt" --attach "$work/big.bin" 2>/dev/null
}
curl_send() {
  curl -s "smtp://127.0.0.1:$port" --mail-from bench@example.com --mail-rcpt to@example.com \
    --upload-file "$1"
}
msmtp_send() {
  msmtp --host=127.0.0.1 --port="$port" --auth=off --tls=off --from=bench@example.com \
    -- to@example.com < "$work/letter.eml"
}
mpack_curl() {
  rm -f "$work/mpack.eml"
  mpack -s Big -o "$work/mpack.eml" "$work/big.bin"
  curl_send "$work/mpack.eml"
}

declare -A best=([ours]=999 [curl]=999 [msmtp]=999 [mpack_curl]=999)
# The machine's memory and neighbours make single runs vary widely: every tool gets the same
# number of interleaved tries, and its best counts.
rounds=5
for _ in $(seq $rounds); do
  for name in ours curl msmtp mpack_curl; do
    case $name in
      ours) t=$(seconds ours) ;;
      curl) t=$(seconds curl_send "$work/letter.eml") ;;
      msmtp) t=$(seconds msmtp_send) ;;
      mpack_curl) t=$(seconds mpack_curl) ;;
    esac
    (( $(echo "$t < ${best[$name]}" | bc -l) )) && best[$name]=$t
  done
done
printf 'send a letter with a 100 MiB attachment (%d bytes on the wire), best of %d:\n' \
  "$letter_bytes" "$rounds"
printf '  onlysend send (composing included)  %.3f s\n' "${best[ours]}"
printf '  mpack + curl                        %.3f s\n' "${best[mpack_curl]}"
printf '  msmtp (letter composed beforehand)  %.3f s\n' "${best[msmtp]}"
printf '  curl  (letter composed beforehand)  %.3f s\n' "${best[curl]}"
printf '  onlysend / curl alone: %.2f (goal: at most 1.5)\n' "$(echo "${best[ours]} / ${best[curl]}" | bc -l)"

# Largest RssAnon of onlysend itself while sending, sampled every 10 ms.
"$cli" send --server "127.0.0.1:$port" --tls none --domain bench.test \
  --from '"Bench" <bench@example.com>' --to to@example.com --subject Big \
  --text "$work/text.txt" --attach "$work/big.bin" 2>/dev/null &
peak=$(peak_rss_anon $!)
printf 'largest RssAnon while sending: %d KiB = %.2f times the letter (goal: under 1.5)\n' \
  "$peak" "$(echo "$peak * 1024 / $letter_bytes" | bc -l)"
printf 'temporary files left: %d\n' "$(find "$TMPDIR" -name 'IP_*' | wc -l)"
