#!/bin/sh
# Pictures of the main window and of the about window as a person sees them, under a virtual
# display. Usage: tools/screenshots.sh [build folder] [output folder]
set -e
build=${1:-build}
out=${2:-screenshots}
mkdir -p "$out"
xvfb-run -a -s "-screen 0 1024x768x24" "$build/app/onlysendmail" --screenshot \
  "$out/main-window.png" "$out/about-window.png"
echo "Wrote $out/main-window.png and $out/about-window.png"
