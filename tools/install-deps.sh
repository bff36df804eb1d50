#!/bin/sh
# Installs the Debian packages the build, the tests and the benchmarks need, when missing.
set -e
packages="g++ make cmake pkg-config libgtest-dev libgmock-dev googletest libbenchmark-dev
  python3 coreutils macutils bc time mpack qt6-base-dev xvfb xauth microsocks dante-server"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing Debian packages:$missing"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends $missing
