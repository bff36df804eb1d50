#!/bin/bash
# A letter to 30 recipients through a proxy that holds each direction 25 ms (bench/delay_proxy.py)
# in front of Postfix's smtp-sink, which offers PIPELINING: the round trips from connect to QUIT
# and the time of onlysend send, with PIPELINING and with the proxy taking it out of the EHLO
# reply, against curl sending the composed letter to the same recipients.
# Usage: bench/run-pipelining-bench.sh [build]
set -euo pipefail
. "$(dirname "$0")/lib.sh"
build=${1:-build}
cli="$(realpath "$build/cli/onlysend")"
proxy_script="$(realpath "$(dirname "$0")/delay_proxy.py")"
bench_work_folder pipelining-bench

start_smtp_sink
proxy_pids=()
stop_proxies() {
  for pid in "${proxy_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  bench_cleanup
}
trap stop_proxies EXIT

# Starts a proxy to the sink with the options given; its port in $proxy_port, its counts in
# $work/$1.trips.
start_proxy() {
  local name=$1
  shift
  /usr/bin/python3 "$proxy_script" "$port" "$work/$name.trips" "$@" > "$work/$name.port" &
  proxy_pids+=($!)
  for _ in $(seq 50); do
    [ -s "$work/$name.port" ] && proxy_port=$(head -1 "$work/$name.port") && return 0
    sleep 0.1
  done
  echo "the delaying proxy did not start" >&2
  exit 1
}
start_proxy pipelined
pipelined_port=$proxy_port
start_proxy stripped --strip-pipelining
stripped_port=$proxy_port
start_proxy curl
curl_port=$proxy_port

echo "The letter's text." > "$work/text.txt"
recipients=()
curl_recipients=()
for i in $(seq 20); do recipients+=(--to "to$i@example.com"); curl_recipients+=(--mail-rcpt "to$i@example.com"); done
for i in $(seq 5); do recipients+=(--cc "cc$i@example.com"); curl_recipients+=(--mail-rcpt "cc$i@example.com"); done
for i in $(seq 5); do recipients+=(--bcc "bcc$i@example.com"); curl_recipients+=(--mail-rcpt "bcc$i@example.com"); done
letter=(--from '"Bench" <bench@example.com>' "${recipients[@]}" --subject Thirty --text "$work/text.txt")
"$cli" compose "${letter[@]}" > "$work/letter.eml"

ours() {
  "$cli" send --server "127.0.0.1:$1" --tls none --domain bench.test "${letter[@]}" 2>/dev/null
}
curl_send() {
  curl -s "smtp://127.0.0.1:$curl_port" --mail-from bench@example.com "${curl_recipients[@]}" \
    --upload-file "$work/letter.eml"
}

declare -A best=([pipelined]=999 [stripped]=999 [curl]=999)
rounds=5
for _ in $(seq $rounds); do
  for name in pipelined stripped curl; do
    case $name in
      pipelined) t=$(seconds ours "$pipelined_port") ;;
      stripped) t=$(seconds ours "$stripped_port") ;;
      curl) t=$(seconds curl_send) ;;
    esac
    (( $(echo "$t < ${best[$name]}" | bc -l) )) && best[$name]=$t
  done
done
# The proxy writes its count once both sides have closed.
sleep 0.5
trips() { sort -n "$work/$1.trips" | tail -1; }
printf 'a letter to 30 recipients, 25 ms each way (smtp-sink behind a delaying proxy), best of %d:\n' "$rounds"
printf '  onlysend send, PIPELINING       %6.3f s  %3d round trips (goal: at most 10)\n' \
  "${best[pipelined]}" "$(trips pipelined)"
printf '  onlysend send, without it       %6.3f s  %3d round trips\n' \
  "${best[stripped]}" "$(trips stripped)"
printf '  curl (letter composed before)   %6.3f s  %3d round trips\n' "${best[curl]}" "$(trips curl)"
printf '  onlysend with PIPELINING / curl: %.2f (goal: below 1)\n' \
  "$(echo "${best[pipelined]} / ${best[curl]}" | bc -l)"
