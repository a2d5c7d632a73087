#!/usr/bin/env bash
# Installs a built tree under a prefix that is not /usr and a DESTDIR with
# spaces, then checks what a desktop finds there: the entry and the AppStream
# data validate, and every name they point at exists in the tree.
# Usage: check_install.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dest="$work/dest dir"
prefix="/opt/sorvik test"
# Under a umask of 002 the folders the install creates must still be 0755.
(umask 002 && DESTDIR="$dest" cmake --install "$build" --prefix "$prefix" >/dev/null)
root="$dest$prefix"
fail() { echo "FAIL: $*" >&2; exit 1; }

wrong=$(find "$dest" \( \( -type d ! -perm 0755 \) -o \( -type f -path "$root/bin/*" ! -perm 0755 \) \
          -o \( -type f ! -path "$root/bin/*" ! -perm 0644 \) \) -printf '%M %p\n')
[ -z "$wrong" ] || fail "modes in the install tree:"$'\n'"$wrong"

for bin in pc_app sorvik-cli sorvik-stick-sim; do
  [ -x "$root/bin/$bin" ] || fail "bin/$bin missing"
done
"$root/bin/sorvik-cli" --help >/dev/null || fail "the installed sorvik-cli does not run"

desktop="$root/share/applications/com.sorvik.desktop.desktop"
metainfo="$root/share/metainfo/com.sorvik.desktop.metainfo.xml"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --pedantic "$metainfo" >/dev/null || {
  appstreamcli validate --no-net --pedantic "$metainfo"; fail "appstreamcli validate"; }

key() { sed -n "s/^$1=//p" "$desktop"; }
[ -x "$root/bin/$(key Exec)" ] || fail "Exec=$(key Exec) is not an installed program"
icon=$(key Icon)
for size in 32 48 64 128 256; do
  png="$root/share/icons/hicolor/${size}x${size}/apps/$icon.png"
  [ -f "$png" ] || fail "icon $png missing"
  kind=$(file -b "$png")
  [[ $kind == "PNG image data, $size x $size,"* ]] || fail "$png is not $size x $size: $kind"
done
[ -f "$root/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "scalable icon missing"

grep -q "<launchable type=\"desktop-id\">$(basename "$desktop")</launchable>" "$metainfo" ||
  fail "the AppStream launchable does not name the desktop entry"
grep -q "<id>$(basename "$desktop" .desktop)</id>" "$metainfo" || fail "the AppStream id is not the entry's name"
for bin in $(sed -n 's:.*<binary>\(.*\)</binary>.*:\1:p' "$metainfo"); do
  [ -x "$root/bin/$bin" ] || fail "AppStream provides $bin, which is not installed"
done
grep -q "<project_license>GPL-3.0-or-later</project_license>" "$metainfo" || fail "project licence"

for page in pc_app sorvik-cli sorvik-stick-sim; do
  [ -f "$root/share/man/man1/$page.1.gz" ] || fail "man page $page.1.gz missing"
  [ -f "$root/share/man/de/man1/$page.1.gz" ] || fail "German man page $page.1.gz missing"
done
[ -f "$root/share/bash-completion/completions/sorvik-cli" ] || fail "bash completion missing"
[ -f "$root/share/doc/pc-app/copyright" ] || fail "copyright missing"
gzip -t "$root/share/doc/pc-app/changelog.gz" || fail "changelog.gz"

# Nothing may land outside DESTDIR + prefix.
stray=$(cd "$work" && find . -mindepth 1 -maxdepth 1 ! -name 'dest dir')
[ -z "$stray" ] || fail "files outside DESTDIR: $stray"
[ "$(ls "$dest")" = opt ] || fail "files outside the prefix: $(ls "$dest")"
echo "install tree OK"
