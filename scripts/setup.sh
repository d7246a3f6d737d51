#!/usr/bin/env bash
# Installs everything the build, the program and the tests need on Debian 12.
# Idempotent: packages already present are skipped, JUCE is fetched once.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git dpkg-dev xz-utils
  # JUCE on Linux (web view through WebKitGTK 4.1)
  libwebkit2gtk-4.1-dev libgtk-3-dev libcurl4-openssl-dev libfreetype-dev libfontconfig1-dev
  libasound2-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev
  libxext-dev libjpeg-dev libpng-dev zlib1g-dev
  # native services; the window on the accessibility bus
  libsodium-dev libsecret-1-dev libssl-dev libatk1.0-dev libatk-bridge2.0-dev
  # the build tree's test key pairs of the publisher's signatures
  openssl
  # account server
  libboost1.74-dev libcpp-httplib-dev libsqlitecpp-dev libsqlite3-dev nlohmann-json3-dev libzip-dev john-data
  libpq-dev postgresql
  # tests, benchmarks and tools
  libgtest-dev googletest xvfb xauth xdotool x11-utils imagemagick tesseract-ocr tesseract-ocr-eng tesseract-ocr-por
  fonts-dejavu-core
  dbus dbus-x11 gnome-keyring gcr libglib2.0-bin libsecret-tools pkexec polkitd
  chromium webkit2gtk-driver wrk nginx-light hyperfine ghostscript zip unzip curl util-linux procps time
  openbox wmctrl inotify-tools xdg-utils iproute2 strace
  at-spi2-core python3-pyatspi orca xsettingsd
  # a real DAW for the installed plugins
  ardour
  # the Debian package and its test in a clean system root
  mmdebstrap lintian appstream desktop-file-utils
  # the Windows edition: cross compiler, Wine to test it, installers and signing
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev
  wine wine64 nsis wixl msitools osslsigncode
  # and libsodium cross-built from Debian's source, which ships no configure script
  autoconf automake libtool
)
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

bash "$here/scripts/fetch-juce.sh"
bash "$here/scripts/fetch-mingw.sh"
bash "$here/scripts/fetch-webview2.sh"

# Page fonts and browser test drivers from npm (no lifecycle scripts run).
if [ ! -f "$here/node_modules/.kestrune-ok" ] || [ "$here/package.json" -nt "$here/node_modules/.kestrune-ok" ]; then
  (cd "$here" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
  touch "$here/node_modules/.kestrune-ok"
fi
