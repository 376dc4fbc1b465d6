#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need, and the page
# tests' npm packages. Safe to run again: apt-get and npm skip what is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config
  libwebkit2gtk-4.1-dev libgtk-3-dev
  libcurl4-openssl-dev libssl-dev libboost-dev
  nlohmann-json3-dev libtomlplusplus-dev libzip-dev libbrotli-dev
  libgtest-dev libgmock-dev
  xvfb xauth dbus dbus-x11 xdotool xclip imagemagick x11-utils openbox tesseract-ocr librsvg2-bin
  chromium minisign openssl zip unzip curl tzdata
  osslsigncode python3  # signing the Windows build; the signing tests' time-stamp authority
  webkit2gtk-driver  # WebKitWebDriver: the demo's end-to-end test drives the real window
  at-spi2-core gir1.2-atspi-2.0 python3-gi  # the accessibility bus and its reader (the window's AT-SPI test)
  fonts-dejavu-core
  time  # /usr/bin/time: peak memory in the benchmarks
  ccache  # the test command's compiler cache, shared by every clone on the machine
  clang-16 libclang-rt-16-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Node.js comes with the machine; Debian's own nodejs is the fallback where it is absent.
command -v node >/dev/null || missing+=(nodejs npm)
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  $(command -v sudo || true) apt-get update -q
  $(command -v sudo || true) apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [ -f tests/page/package.json ]; then
  # `npm ls` fails when node_modules lacks a package of the lock file (one added since the last
  # install), so an existing folder is completed too
  (cd tests/page && { npm ls --silent >/dev/null 2>&1 || npm ci --no-audit --no-fund || npm install --no-audit --no-fund; })
fi
