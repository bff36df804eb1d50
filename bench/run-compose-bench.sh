#!/bin/bash
# Composing a letter with a 100 MiB attachment: onlysend compose against mpack on the same file in
# one run; a letter of 100 MiB of non-ASCII text (quoted-printable) in MB/s; the largest anonymous
# memory (RssAnon) of onlysend while it works, and no temporary file left behind, also when it is
# interrupted. Usage: bench/run-compose-bench.sh [build folder]
set -euo pipefail
. "$(dirname "$0")/lib.sh"
build=${1:-build}
cli="$(realpath "$build/cli/onlysend")"
work=$(mktemp -d /tmp/onlysend-compose-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"

head -c $((100 << 20)) /dev/urandom > "$work/big.bin"
echo "The letter's text." > "$work/text.txt"

args=(compose --from '"Bench" <bench@example.com>' --to to@example.com --subject Big
  --text "$work/text.txt" --attach "$work/big.bin")
compose() { "$cli" "${args[@]}"; }

best_ours=999 best_mpack=999
for _ in 1 2 3; do
  t=$(seconds compose)
  (( $(echo "$t < $best_ours" | bc -l) )) && best_ours=$t
  rm -f "$work/mpack.eml"
  t=$(seconds mpack -s Big -o "$work/mpack.eml" "$work/big.bin")
  (( $(echo "$t < $best_mpack" | bc -l) )) && best_mpack=$t
done
printf 'compose 100 MiB attachment, best of 3:  onlysend %.3f s   mpack %.3f s\n' "$best_ours" "$best_mpack"

# A text attachment is read whole once more, to name its charset (us-ascii or utf-8).
line='Grüße aus Köln: die Straße ist groß, das Wetter schön und 2+2=4.'
head -n $(( (100 << 20) / $(printf '%s\n' "$line" | wc -c) )) < <(yes "$line") > "$work/big.txt"
text_attach_args=(compose --from '"Bench" <bench@example.com>' --to to@example.com --subject Big
  --text "$work/text.txt" --attach "$work/big.txt")
best_text=999
for _ in 1 2 3; do
  t=$(seconds "$cli" "${text_attach_args[@]}")
  (( $(echo "$t < $best_text" | bc -l) )) && best_text=$t
done
printf 'compose 100 MiB UTF-8 .txt attachment (charset=utf-8), best of 3: %.3f s\n' "$best_text"
rm -f "$work/big.txt"

# The media type of each attachment: the first look-up reads /etc/mime.types; the goal for both
# is under 1 ms.
lookup_bench="$build/bench/media_types_bench"
if [ -x "$lookup_bench" ]; then
  "$lookup_bench" --benchmark_min_time=0.2 --benchmark_format=csv 2>/dev/null |
    awk -F, '/^"BM_FirstLookup/ {first=$3} /^"BM_LaterLookup/ {later=$3}
      END {printf "media type of an attachment: first look-up (reading /etc/mime.types) %.3f ms, later ones %.3f us\n", first / 1000, later}'
else
  echo "media type look-up: $lookup_bench not built (configure with -DONLYSEND_BENCH=ON)"
fi

# A letter of 100 MiB of text that is not plain ASCII goes quoted-printable; the goal is 300 MB/s.
for kind in german japanese; do
  if [ $kind = german ]; then
    line='Grüße aus Köln: die Straße ist groß, das Wetter schön und 2+2=4.'
  else
    line='日本語の手紙を書きました。日本語の手紙を書きました。日本語の手紙を書きました。'
  fi
  # Whole lines only, so that no character is cut at the end.
  head -n $(( (100 << 20) / $(printf '%s\n' "$line" | wc -c) )) < <(yes "$line") > "$work/text-$kind.txt"
  size=$(stat -c %s "$work/text-$kind.txt")
  text_args=(compose --from '"Bench" <bench@example.com>' --to to@example.com --subject Text
    --text "$work/text-$kind.txt")
  best=999
  for _ in 1 2 3; do
    t=$(seconds "$cli" "${text_args[@]}")
    (( $(echo "$t < $best" | bc -l) )) && best=$t
  done
  printf 'compose %d bytes of %s text (quoted-printable), best of 3: %.3f s = %.0f MB/s\n' \
    "$size" "$kind" "$best" "$(echo "$size / $best / 1000000" | bc -l)"
  rm -f "$work/text-$kind.txt"
done

# Largest RssAnon of onlysend itself while composing, sampled every 10 ms.
"$cli" "${args[@]}" > /dev/null &
peak=$(peak_rss_anon $!)
printf 'largest RssAnon while composing: %d KiB\n' "$peak"
printf 'temporary files left after a finished run: %d\n' "$(find "$TMPDIR" -name 'IP_*' | wc -l)"

# Interrupted half-way: the temporary files must be gone as well.
"$cli" "${args[@]}" > /dev/null &
pid=$!
sleep 0.3
kill -INT "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
printf 'temporary files left after an interrupted run: %d\n' "$(find "$TMPDIR" -name 'IP_*' | wc -l)"
