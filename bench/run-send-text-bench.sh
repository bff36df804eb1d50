#!/bin/bash
# 100 MiB of 76-byte lines through SendText to a loopback reader, against plain write() calls of
# 64 KiB to the same kind of reader, and the peak size of the send queue, also with a reader that
# starts late so that the queue holds nearly all of it.
# Usage: bench/run-send-text-bench.sh [build folder]
set -euo pipefail
build=${1:-build}
/usr/bin/time -f 'peak memory of the run: %M KiB' "$build/bench/send_text_bench" 100
