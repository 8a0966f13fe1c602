#!/usr/bin/env bash
# Installs the Debian packages a purpose needs ("run", "test" or "windows"), only when
# one is missing. Root installs directly, anyone else through sudo.
set -euo pipefail

purpose=${1:-run}
packages=(cmake g++ make pkg-config qt6-base-dev qt6-serialport-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools libgl-dev)
# The Windows build (mingw-w64 against a cross-built Qt, which also needs the
# host Qt above), its packages (zip, NSIS), and the checks under Wine on a
# virtual display.
windows=(g++-mingw-w64-x86-64-posix ninja-build xz-utils zip nsis)
wine=(wine wine64 xvfb xauth x11-utils imagemagick unzip file fonts-noto-cjk)
case "$purpose" in
  run)     packages+=(fonts-noto-cjk) ;;
  test)    packages+=(clang libclang-rt-14-dev ser2net "${windows[@]}" "${wine[@]}") ;;
  windows) packages+=("${windows[@]}") ;;
esac

if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
  echo "install-deps: not a Debian system; install Qt 6 (Widgets, SerialPort), CMake and a C++17 compiler yourself" >&2
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "install-deps: installing ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
