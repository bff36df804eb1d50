#!/bin/sh
# Pictures of the windows as a person sees them, under a virtual display: the main window idle,
# in the middle of a send, after success and after a refusal, and the about window; at 100 % on
# a 1280x800 and a 1024x600 screen, and at 200 % on a 2560x1600 screen. Builds nothing; the
# build folder must hold the tests' window_pictures program (cmake --build BUILD --target
# window_pictures). Usage: tools/screenshots.sh [build folder] [output folder]
set -e
build=${1:-build}
out=${2:-docs/screenshots}
program="$build/tests/app/window_pictures"
if [ ! -x "$program" ]; then
  echo "screenshots.sh: $program is missing; build it with: cmake --build $build --target window_pictures" >&2
  exit 1
fi
mkdir -p "$out"
xvfb-run -a -s "-screen 0 1280x800x24" "$program" "$out"
xvfb-run -a -s "-screen 0 1024x600x24" "$program" "$out" 1024x600-
QT_SCALE_FACTOR=2 xvfb-run -a -s "-screen 0 2560x1600x24" "$program" "$out" 200-
echo "Wrote window-idle.png, window-sending.png, window-sent.png, window-failed.png and about-window.png to $out, each also with the prefixes 1024x600- and 200-"
