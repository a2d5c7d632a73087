#!/usr/bin/env bash
# Checks a built Debian package: its contents, its control data, that the
# programs run from an extracted tree with the system's libraries, and that
# lintian finds no error.
# Usage: check_deb.sh PACKAGE.deb | check_deb.sh --build BUILD_DIR
# (--build packs the built tree first, as scripts/package.sh does.)
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ "$1" = --build ]; then
  cpack -G DEB -B "$work/pack" --config "$2/CPackConfig.cmake" >/dev/null
  deb="$work/pack/pc-app_0.1.0_amd64.deb"
else
  deb=$1
fi
fail() { echo "FAIL: $*" >&2; exit 1; }

[ "$(basename "$deb")" = pc-app_0.1.0_amd64.deb ] || fail "package file name $(basename "$deb")"
contents=$(dpkg-deb --contents "$deb" | awk '{ print $NF }')
for path in \
  ./usr/bin/pc_app ./usr/bin/sorvik-cli ./usr/bin/sorvik-stick-sim \
  ./usr/share/applications/com.sorvik.desktop.desktop \
  ./usr/share/metainfo/com.sorvik.desktop.metainfo.xml \
  ./usr/share/icons/hicolor/32x32/apps/com.sorvik.desktop.png \
  ./usr/share/icons/hicolor/128x128/apps/com.sorvik.desktop.png \
  ./usr/share/icons/hicolor/256x256/apps/com.sorvik.desktop.png \
  ./usr/share/icons/hicolor/scalable/apps/com.sorvik.desktop.svg \
  ./usr/share/man/man1/pc_app.1.gz ./usr/share/man/man1/sorvik-cli.1.gz ./usr/share/man/man1/sorvik-stick-sim.1.gz \
  ./usr/share/bash-completion/completions/sorvik-cli \
  ./usr/share/doc/pc-app/copyright ./usr/share/doc/pc-app/changelog.gz; do
  grep -qxF "$path" <<<"$contents" || fail "$path not in the package"
done

# Outputs are taken whole before they are searched: under pipefail a grep -q
# or head that stops reading early would fail the writer with SIGPIPE.
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = pc-app ] || fail "Package: $(field Package)"
[ "$(field Version)" = 0.1.0 ] || fail "Version: $(field Version)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ "$(field Priority)" = optional ] || fail "Priority: $(field Priority)"
description=$(field Description)
synopsis=${description%%$'\n'*}
[ "$synopsis" = "Sorvik - Verwaltungssoftware fuer den USB-Passwortmanager-Stick" ] || fail "Description: $synopsis"
depends=$(field Depends)
for lib in libwebkit2gtk-4.1-0 libgtk-3-0 libserialport0 libargon2-1 libcurl4 libssl3; do
  [[ $depends == *"$lib "* || $depends == *"$lib,"* || $depends == *"$lib" ]] || fail "Depends lacks $lib: $depends"
done

dpkg-deb -x "$deb" "$work/tree"
[ "$("$work/tree/usr/bin/pc_app" --version)" = "pc-app 0.1.0" ] || fail "pc_app --version"
help=$("$work/tree/usr/bin/sorvik-cli" --help) || fail "sorvik-cli --help"
[[ $help == "Aufruf: sorvik-cli "* ]] || fail "sorvik-cli --help: ${help%%$'\n'*}"
"$work/tree/usr/bin/sorvik-stick-sim" --help >/dev/null || fail "sorvik-stick-sim --help"

# Errors fail; warnings are listed for whoever reads the log.
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"
echo "package OK"
