#!/bin/sh
# `cmake --install` into a fresh prefix: the window and onlysend land in bin/ with the menu entry,
# the icon and onlysend's manual page; man finds the page under that prefix, groff renders it
# without a warning, and the page names every command, option and choice that onlysend's own
# usage text lists, so the page cannot fall behind the program.
# Usage: install_test.sh BUILD_DIR
set -u
build=$1
prefix=$(mktemp -d "${TMPDIR:-/tmp}/onlysend-install.XXXXXX") || exit 1
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

if ! output=$(cmake --install "$build" --prefix "$prefix" 2>&1); then
  printf '%s\n' "$output" >&2
  echo "FAIL: cmake --install $build --prefix $prefix did not succeed" >&2
  exit 1
fi

page=$prefix/share/man/man1/onlysend.1
for file in bin/onlysend bin/onlysendmail; do
  [ -x "$prefix/$file" ] || fail "$file is not installed as a program"
done
for file in share/man/man1/onlysend.1 share/applications/onlysendmail.desktop \
            share/icons/hicolor/scalable/apps/onlysendmail.svg; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
[ -f "$page" ] || exit 1

# `man onlysend` with the prefix's manual directory on the search path.
found=$(MANPATH="$prefix/share/man" man -w onlysend 2>&1)
[ "$found" = "$page" ] || fail "man -w onlysend found '$found', not $page"

warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff warns about the page: $warnings"
rendered=$(groff -man -Tascii -P-cbou "$page" 2>/dev/null)
[ -n "$rendered" ] || fail "groff rendered nothing of the page"

usage=$("$prefix/bin/onlysend" --help) || fail "the installed onlysend --help did not exit 0"
[ -n "$usage" ] || fail "the installed onlysend --help printed nothing"

# A word in the rendered page, not merely part of a longer one (--proxy in --proxy-password-file).
shows() {
  printf '%s\n' "$rendered" | grep -Eq -- "(^|[^a-z0-9-])$1([^a-z0-9-]|\$)"
}

options=$(printf '%s\n' "$usage" | grep -oE -- '(^|[^a-z0-9-])--?[a-z][a-z0-9-]*' |
          sed 's/^[^-]*//' | sort -u)
[ -n "$options" ] || fail "found no option in onlysend's usage text"
for option in $options; do
  shows "$option" || fail "the page does not describe $option"
done

commands=$(printf '%s\n' "$usage" | sed -n 's/^  \([a-z][a-z]*\) .*/\1/p' | sort -u)
[ -n "$commands" ] || fail "found no command in onlysend's usage text"
for command in $commands; do
  printf '%s\n' "$rendered" | grep -qx "   $command" ||
    fail "the page has no section for the command $command"
done

# The choices an option takes: base64|quoted|..., starttls|implicit|none.
choices=$(printf '%s\n' "$usage" | grep -oE '[a-z0-9]+(\|[a-z0-9]+)+' | tr '|' '\n' | sort -u)
[ -n "$choices" ] || fail "found no choices in onlysend's usage text"
for choice in $choices; do
  shows "$choice" || fail "the page does not name the choice $choice"
done

[ "$failures" -eq 0 ] || exit 1
echo "installed into $prefix: $(printf '%s\n' $options | wc -l) options, $(printf '%s\n' $commands | wc -l) commands and $(printf '%s\n' $choices | wc -l) choices described"
