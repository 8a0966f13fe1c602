#!/usr/bin/env bash
# Installs the Debian packages a purpose needs ("run", "test", "windows",
# "package" or "arm64"), only when one is missing. Root installs directly,
# anyone else through sudo.
set -euo pipefail

purpose=${1:-run}
packages=(cmake g++ make pkg-config ccache qt6-base-dev qt6-serialport-dev qt6-httpserver-dev qt6-websockets-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools libgl-dev libsqlite3-dev libmosquitto-dev libmicrohttpd-dev)
# The Windows build (mingw-w64 against a cross-built Qt, which also needs the
# host Qt above), its packages (zip, NSIS), and the checks under Wine on a
# virtual display.
windows=(g++-mingw-w64-x86-64-posix ninja-build xz-utils zip nsis)
wine=(wine wine64 xvfb xauth x11-utils imagemagick unzip file fonts-noto-cjk)
# seqctl serve's MQTT bridge builds where libmosquitto-dev is; its test runs
# Debian's mosquitto broker, and the Wine and qemu checks read what seqctl.exe
# and the arm64 seqctl publish with its clients; openssl makes the test's
# certificates for mqtts://. GET /metrics is checked by promtool and scraped by
# a real Prometheus (both in Debian's prometheus).
# seqctl serve's NUT server is asked by NUT's own clients (upsc, upscmd,
# PyNUT) and compared with a real upsd serving a dummy-ups device.
nut=(nut-client nut-server python3-nut)
# The venue panel's tests in a headless browser.
browser=(chromium chromium-driver python3-selenium)
# The Debian package (manual pages, its checks) and seqctl serve's Qt modules.
package=(qt6-httpserver-dev qt6-websockets-dev scdoc dpkg-dev file lintian desktop-file-utils appstream
         systemd man-db bash-completion curl)
# The arm64 package, cross-built against Debian's arm64 Qt (multiarch), its
# programs run under qemu; the host Qt tools (moc, uic, lrelease) come from above.
arm64=(crossbuild-essential-arm64 qemu-user-static qt6-base-dev:arm64 qt6-serialport-dev:arm64
       qt6-httpserver-dev:arm64 qt6-websockets-dev:arm64 libgl-dev:arm64 libsqlite3-dev:arm64 libmosquitto-dev:arm64 libmicrohttpd-dev:arm64)
case "$purpose" in
  run)     packages+=(fonts-noto-cjk) ;;
  test)    packages+=(clang libclang-rt-14-dev ser2net mosquitto mosquitto-clients openssl prometheus "${nut[@]}" "${windows[@]}" "${wine[@]}" "${browser[@]}" "${package[@]}" "${arm64[@]}") ;;
  windows) packages+=("${windows[@]}") ;;
  package) packages+=("${package[@]}") ;;
  arm64)   packages+=("${package[@]}" "${arm64[@]}") ;;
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
case " ${missing[*]} " in
  *:arm64*) dpkg --print-foreign-architectures | grep -qx arm64 || $sudo dpkg --add-architecture arm64 ;;
esac
echo "install-deps: installing ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
