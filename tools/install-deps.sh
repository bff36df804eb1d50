#!/bin/sh
# Installs the Debian packages that the build and the tests need, when missing; with the argument
# "bench" also those that only the benchmarks compare against, with "fuzz" the compiler and
# runtime of the libFuzzer targets, with "lint" the layout and naming checkers.
set -e
packages="g++ make cmake pkg-config libgtest-dev libgmock-dev googletest libbenchmark-dev
  python3 python3-aiosmtpd coreutils macutils qt6-base-dev libqt6svg6 qtkeychain-qt6-dev xvfb xauth
  desktop-file-utils man-db groff-base
  microsocks dante-server libssl-dev libidn2-dev openssl ca-certificates ripmime maildrop mpack media-types"
# libqt6svg6 draws the program's scalable picture. ripmime, mpack (its munpack) and maildrop (its
# reformime) are the other readers that save the attachments of our letters in tests; man-db and
# groff-base find and render onlysend's manual page in the install test. media-types is needed at
# run time: its /etc/mime.types gives the media type of each attached file.
if [ "${1:-}" = bench ]; then
  packages="$packages bc time postfix msmtp curl"
fi
if [ "${1:-}" = fuzz ]; then
  packages="$packages clang libclang-rt-dev"
fi
if [ "${1:-}" = lint ]; then
  packages="$packages clang-format clang-tidy"
fi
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
# Only smtp-sink of postfix is used (by the send benchmark); the mail service it may have
# started on installation is not wanted.
case " $missing " in *" postfix "*) $sudo postfix stop 2>/dev/null || true ;; esac
