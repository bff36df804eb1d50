#!/bin/sh
# Pictures of the windows as a person sees them, under a virtual display: the main window idle,
# in the middle of a send and after success, and the about window. Builds nothing; the build
# folder must hold the tests' window_pictures program (cmake --build BUILD --target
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
xvfb-run -a -s "-screen 0 1280x1024x24" "$program" "$out"
echo "Wrote $out/window-idle.png, window-sending.png, window-sent.png and about-window.png"
