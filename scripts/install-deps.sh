#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test Sorvik.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

# Extra packages for one purpose, e.g. `install-deps.sh chromium` for the
# start-up benchmark's comparison.
packages=("$@"
  build-essential cmake ninja-build pkg-config git python3
  clang libclang-rt-14-dev clang-format
  libserialport-dev libargon2-dev libssl-dev libcurl4-openssl-dev openssl
  nlohmann-json3-dev libglib2.0-dev libgudev-1.0-dev libexpected-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev xvfb xauth xclip webkit2gtk-driver x11-apps bubblewrap xdg-dbus-proxy
  x11-utils libx11-dev libxtst6 dbus-daemon
  nodejs
  scdoc dpkg-dev file lintian desktop-file-utils appstream bash-completion man-db
  x11-xkb-utils xkb-data
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
