#!/usr/bin/env bash
# Checks a built Debian package: its contents and their modes, its control
# data, that the programs run from an extracted tree with the system's
# libraries, and that lintian finds no error.
# Usage: check_deb.sh PACKAGE.deb | check_deb.sh --build BUILD_DIR
# (--build packs the built tree first, as scripts/package.sh does, once
# under umask 002 and once under 077: the modes in the package must not
# follow the packager's umask. The other checks take the second package.)
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ "$1" = --build ]; then
  debs=()
  for mask in 002 077; do
    (umask "$mask" && cpack -G DEB -B "$work/pack$mask" --config "$2/CPackConfig.cmake" >/dev/null)
    debs+=("$work/pack$mask/pc-app_0.1.0_amd64.deb")
  done
  deb=${debs[-1]}
else
  deb=$1
  debs=("$deb")
fi
fail() { echo "FAIL: $*" >&2; exit 1; }

# Every member root's; folders 0755, the programs and maintainer scripts
# 0755, every other file 0644. Anything else (a hard link, a device) is
# listed as wrong too.
for package in "${debs[@]}"; do
  members=$(dpkg-deb --ctrl-tarfile "$package" | tar -tv && dpkg-deb --fsys-tarfile "$package" | tar -tv)
  wrong=$(awk '{
      want = ""
      if ($1 ~ /^d/) want = "drwxr-xr-x"
      else if ($1 ~ /^l/) want = "lrwxrwxrwx"
      else if ($1 ~ /^-/) want = ($6 ~ /^\.\/usr\/bin\/[^\/]+$/ || $6 ~ /^\.\/(pre|post)(inst|rm)$/) ? "-rwxr-xr-x" : "-rw-r--r--"
      if ($1 != want || $2 != "root/root") print
    }' <<<"$members")
  [ -z "$wrong" ] || fail "modes or owners in $package:"$'\n'"$wrong"
done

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
  ./usr/share/man/de/man1/pc_app.1.gz ./usr/share/man/de/man1/sorvik-cli.1.gz \
  ./usr/share/man/de/man1/sorvik-stick-sim.1.gz \
  ./usr/share/bash-completion/completions/sorvik-cli \
  ./usr/share/doc/pc-app/copyright ./usr/share/doc/pc-app/changelog.gz; do
  grep -qxF "$path" <<<"$contents" || fail "$path not in the package"
done
# The library folder is multiarch when the tree was set up for /usr.
grep -qE '^\./usr/lib/([^/]+/)?pc-app/web-process/libsorvik-web-process\.so$' <<<"$contents" ||
  fail "the web process's extension is not in the package"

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
for lib in libwebkit2gtk-4.1-0 libgtk-3-0 libgudev-1.0-0 libserialport0 libargon2-1 libcurl4 libssl3; do
  [[ $depends == *"$lib "* || $depends == *"$lib,"* || $depends == *"$lib" ]] || fail "Depends lacks $lib: $depends"
done

[ "$(field Recommends)" = "bubblewrap, xdg-dbus-proxy" ] || fail "Recommends: $(field Recommends)"

dpkg-deb -x "$deb" "$work/tree"
[ "$("$work/tree/usr/bin/pc_app" --version)" = "pc-app 0.1.0" ] || fail "pc_app --version"
# The help speaks the environment's language: asked for in each.
help=$(LC_ALL=de_DE.UTF-8 "$work/tree/usr/bin/sorvik-cli" --help) || fail "sorvik-cli --help (German)"
[[ $help == "Aufruf: sorvik-cli "* ]] || fail "sorvik-cli --help (German): ${help%%$'\n'*}"
help=$(LC_ALL=C.UTF-8 "$work/tree/usr/bin/sorvik-cli" --help) || fail "sorvik-cli --help (English)"
[[ $help == "Usage: sorvik-cli "* ]] || fail "sorvik-cli --help (English): ${help%%$'\n'*}"
"$work/tree/usr/bin/sorvik-stick-sim" --help >/dev/null || fail "sorvik-stick-sim --help"

# Errors fail; warnings are listed for whoever reads the log.
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"
echo "package OK"
