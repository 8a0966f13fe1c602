#!/usr/bin/env bash
# scripts/windows-qt.sh: makes a Qt 6.4.2 cross-built for 64-bit Windows
# (mingw-w64, posix threads) available and prints its prefix on the last line
# of standard output (everything else goes to standard error).
#
# From the prebuilt archive when it is at hand: qt6-mingw-6.4.2.tar.xz in
# SEQ_WINDOWS_KIT (default ../shared/windows beside the project), checked
# against that folder's SHA256SUMS, unpacked once into the cache.
# Otherwise built from source (about 45 minutes on 2 cores) and cached:
#   - qtbase from Debian's source package (apt-get source; a deb-src entry
#     for Debian's archive is added when none is configured),
#   - the wintab headers the windows platform plugin wants, which Debian's
#     qtbase source leaves out, stood in for by Wine's from libwine-dev,
#   - qtserialport from qtserialport-6.4.2.tar.xz in SEQ_WINDOWS_KIT (or the
#     file named by SEQ_QTSERIALPORT_SRC): Debian does not serve its source.
# QtWebSockets and QtHttpServer (seqctl serve) go over either: the prebuilt
# add-on qt6-mingw-http-6.4.2.tar.xz, checked the same way, or else built
# from their sources in SEQ_WINDOWS_KIT (a few minutes). Without either, the
# Windows seqctl is built without serve.
# libmosquitto and SQLite's amalgamation (mqtt-sqlite-mingw.tar.xz in
# SEQ_WINDOWS_KIT, checked the same way) go into the prefix's
# mqtt-sqlite-mingw folder.
# Nothing is downloaded but Debian packages and source packages.
#
# The cache is SEQ_WINDOWS_CACHE, default ${XDG_CACHE_HOME:-~/.cache}/seqtools.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

kit=${SEQ_WINDOWS_KIT:-$root/../shared/windows}
cache=${SEQ_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/seqtools}
qt_version=6.4.2
archive=qt6-mingw-$qt_version.tar.xz
serialport_src=${SEQ_QTSERIALPORT_SRC:-$kit/qtserialport-$qt_version.tar.xz}
jobs=$(nproc 2>/dev/null || echo 2)

log() { echo "windows-qt: $*" >&2; }
die() { log "$*"; exit 1; }

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

mkdir -p "$cache"

# A prefix is complete once its stamp is written (an interrupted unpack or
# build leaves none and is redone).
usable() { [ -f "$1/.complete" ] && [ -x "$1/bin/qt-cmake" ]; }

# checked_sum FILE: its line in SHA256SUMS, after checking the file against it.
checked_sum() {
  local file=$1 sum
  [ -f "$kit/SHA256SUMS" ] || die "$kit/SHA256SUMS is missing: $file cannot be checked"
  sum=$(awk -v f="$file" '$2 == f || $2 == "*" f { print $1 }' "$kit/SHA256SUMS")
  [ -n "$sum" ] || die "$kit/SHA256SUMS has no line for $file"
  echo "$sum  $kit/$file" | sha256sum --check --quiet - >&2 || die "$kit/$file does not match its SHA256SUMS"
  echo "$sum"
}

# add_http PREFIX: QtWebSockets and QtHttpServer into a complete prefix, once
# (its own stamp, so that a prefix unpacked before the add-on existed gets it).
http_addon=qt6-mingw-http-$qt_version.tar.xz
add_http() {
  local prefix=$1 sum module src
  [ -f "$prefix/.http-complete" ] && return 0
  if [ -f "$kit/$http_addon" ]; then
    log "checking $kit/$http_addon"
    sum=$(checked_sum "$http_addon")
    log "unpacking QtWebSockets and QtHttpServer over $prefix"
    rm -rf "$prefix.http"
    mkdir -p "$prefix.http"
    tar -xJf "$kit/$http_addon" -C "$prefix.http"
    [ -d "$prefix.http/qt6-mingw/lib/cmake/Qt6HttpServer" ] || die "$http_addon holds no qt6-mingw/lib/cmake/Qt6HttpServer"
    cp -a "$prefix.http/qt6-mingw/." "$prefix/"
    rm -rf "$prefix.http"
    echo "$sum" >"$prefix/.http-complete"
    return 0
  fi
  for module in qtwebsockets qthttpserver; do
    src=$kit/$module-everywhere-src-$qt_version.tar.xz
    if [ ! -f "$src" ]; then
      log "neither $http_addon nor $(basename "$src") in $kit: seqctl.exe is built without serve"
      return 0
    fi
  done
  local work=$cache/qt6-mingw-$qt_version-work
  for module in qtwebsockets qthttpserver; do  # QtHttpServer finds QtWebSockets
    src=$module-everywhere-src-$qt_version.tar.xz
    checked_sum "$src" >/dev/null
    log "building $module"
    rm -rf "$work/$module" "$work/build-$module" && mkdir -p "$work/$module"
    tar -xJf "$kit/$src" -C "$work/$module" --strip-components=1
    "$prefix/bin/qt-cmake" -G Ninja -S "$work/$module" -B "$work/build-$module" -DCMAKE_BUILD_TYPE=Release \
      -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF >&2
    cmake --build "$work/build-$module" -j "$jobs" >&2
    cmake --install "$work/build-$module" >&2
  done
  echo source >"$prefix/.http-complete"
}

# add_deps PREFIX: libmosquitto and SQLite's amalgamation for the same target
# (mqtt-sqlite-mingw.tar.xz, checked the same way) into PREFIX/mqtt-sqlite-mingw,
# once; scripts/windows.sh passes that folder to CMake as SEQ_WIN_DEPS.
deps_archive=mqtt-sqlite-mingw.tar.xz
add_deps() {
  local prefix=$1 sum
  [ -f "$prefix/.deps-complete" ] && return 0
  [ -f "$kit/$deps_archive" ] || die "$kit/$deps_archive is missing: the store needs its SQLite"
  log "checking $kit/$deps_archive"
  sum=$(checked_sum "$deps_archive")
  log "unpacking libmosquitto and SQLite into $prefix/mqtt-sqlite-mingw"
  rm -rf "$prefix/mqtt-sqlite-mingw" "$prefix/mqtt-sqlite-mingw.tmp"
  mkdir -p "$prefix/mqtt-sqlite-mingw.tmp"
  tar -xJf "$kit/$deps_archive" -C "$prefix/mqtt-sqlite-mingw.tmp"
  [ -f "$prefix/mqtt-sqlite-mingw.tmp/mqtt-sqlite-mingw/sqlite/sqlite3.c" ] || die "$deps_archive holds no mqtt-sqlite-mingw/sqlite/sqlite3.c"
  mv "$prefix/mqtt-sqlite-mingw.tmp/mqtt-sqlite-mingw" "$prefix/mqtt-sqlite-mingw"
  rmdir "$prefix/mqtt-sqlite-mingw.tmp"
  echo "$sum" >"$prefix/.deps-complete"
}

# --- The prebuilt archive --------------------------------------------------
if [ -f "$kit/$archive" ]; then
  [ -f "$kit/SHA256SUMS" ] || die "$kit/SHA256SUMS is missing: the archive cannot be checked"
  sum=$(awk -v f="$archive" '$2 == f || $2 == "*" f { print $1 }' "$kit/SHA256SUMS")
  [ -n "$sum" ] || die "$kit/SHA256SUMS has no line for $archive"
  prefix=$cache/qt6-mingw-$qt_version-${sum:0:12}
  if usable "$prefix"; then
    add_http "$prefix"
    add_deps "$prefix"
    echo "$prefix"
    exit 0
  fi
  log "checking $kit/$archive"
  echo "$sum  $kit/$archive" | sha256sum --check --quiet - >&2 \
    || die "$kit/$archive does not match its SHA256SUMS"
  log "unpacking into $prefix"
  rm -rf "$prefix" "$prefix.tmp"
  mkdir -p "$prefix.tmp"
  tar -xJf "$kit/$archive" -C "$prefix.tmp"
  [ -x "$prefix.tmp/qt6-mingw/bin/qt-cmake" ] || die "$archive does not hold qt6-mingw/bin/qt-cmake"
  mv "$prefix.tmp/qt6-mingw" "$prefix"
  rmdir "$prefix.tmp"
  touch "$prefix/.complete"
  add_http "$prefix"
  add_deps "$prefix"
  echo "$prefix"
  exit 0
fi

# --- From source -----------------------------------------------------------
prefix=$cache/qt6-mingw-$qt_version-source
if usable "$prefix"; then
  add_http "$prefix"
  add_deps "$prefix"
  echo "$prefix"
  exit 0
fi
log "$kit/$archive is not there: building Qt $qt_version for mingw-w64 from source (about 45 minutes)"
[ -f "$serialport_src" ] || die "the qtserialport $qt_version source is needed: $serialport_src (set SEQ_QTSERIALPORT_SRC)"

# What the build needs on the machine: the cross compiler, the host Qt of the
# same version (moc, rcc, uic), and the tools to fetch Debian sources.
need=(g++-mingw-w64-x86-64-posix cmake ninja-build qt6-base-dev qt6-serialport-dev dpkg-dev xz-utils)
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  log "installing ${missing[*]}"
  $sudo apt-get update >&2
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}" >&2
fi
host_qt=$(dpkg-query -W -f='${Version}' qt6-base-dev)
case "$host_qt" in
  "$qt_version"*) ;;
  *) die "the host Qt is $host_qt; the cross build needs the same version, $qt_version" ;;
esac

work=$cache/qt6-mingw-$qt_version-work
mkdir -p "$work"

# qtbase's source: Debian's, through a deb-src entry for bookworm main.
if ! ls "$work"/qtbase-everywhere-src-$qt_version/CMakeLists.txt >/dev/null 2>&1; then
  if ! apt-get source --print-uris qt6-base >/dev/null 2>&1; then
    log "adding a deb-src entry for Debian's archive (bookworm main)"
    echo "deb-src http://deb.debian.org/debian bookworm main" \
      | $sudo tee /etc/apt/sources.list.d/seqtools-deb-src.list >/dev/null
    $sudo apt-get update >&2
  fi
  (cd "$work" && apt-get source --download-only qt6-base >&2)
  dsc=$(ls "$work"/qt6-base_$qt_version*.dsc | head -1)
  [ -n "$dsc" ] || die "apt-get source fetched no qt6-base $qt_version"
  # dpkg-source applies Debian's patches as it unpacks.
  (cd "$work" && rm -rf qtbase-src && dpkg-source -x "$dsc" qtbase-src >&2)
  mv "$work/qtbase-src" "$work/qtbase-everywhere-src-$qt_version"
fi
src=$work/qtbase-everywhere-src-$qt_version

# The wintab stand-in: Wine's LGPL headers, behind a small wintab.h that
# supplies what Wine's header takes from Wine's own build.
wintab=$src/src/3rdparty/wintab
if [ ! -f "$wintab/wintab.h" ]; then
  log "putting Wine's wintab headers in place"
  rm -rf "$work/libwine"
  mkdir -p "$work/libwine" "$wintab"
  (cd "$work/libwine" && apt-get download libwine-dev >&2)
  dpkg-deb -x "$work"/libwine/libwine-dev_*.deb "$work/libwine/root"
  found_wintab=$(find "$work/libwine/root" -name wintab.h -path '*wine/windows*' | head -1)
  found_pktdef=$(find "$work/libwine/root" -name pktdef.h -path '*wine/windows*' | head -1)
  [ -n "$found_wintab" ] && [ -n "$found_pktdef" ] || die "libwine-dev holds no wintab.h/pktdef.h"
  cp "$found_pktdef" "$wintab/pktdef.h"
  cp "$found_wintab" "$wintab/wine_wintab.h"
  cat >"$wintab/wintab.h" <<'EOF'
/* Wine's wintab.h, with what it takes from Wine's own headers. */
#ifndef SEQTOOLS_WINTAB_H
#define SEQTOOLS_WINTAB_H
#include <windows.h>
#ifndef API
#define API WINAPI
#endif
#ifndef WINELIB_NAME_AW
# ifdef UNICODE
#  define WINELIB_NAME_AW(func) func##W
# else
#  define WINELIB_NAME_AW(func) func##A
# endif
#endif
#ifndef DECL_WINELIB_TYPE_AW
# define DECL_WINELIB_TYPE_AW(type) typedef WINELIB_NAME_AW(type) type;
#endif
#include "wine_wintab.h"
#endif
EOF
fi

toolchain=$root/cmake/mingw-w64-x86_64.cmake
# Installed straight into the cache; the stamp marks it complete.
staging=$prefix
rm -rf "$prefix"

log "configuring qtbase"
cmake -G Ninja -S "$src" -B "$work/build-qtbase" \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_INSTALL_PREFIX="$staging" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DBUILD_SHARED_LIBS=ON -DCMAKE_BUILD_TYPE=Release \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
  -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_opengl_dynamic=OFF \
  -DFEATURE_dbus=OFF -DFEATURE_icu=OFF -DFEATURE_openssl=OFF -DFEATURE_sql=OFF \
  -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
  -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF \
  >&2
log "building qtbase (the long part)"
cmake --build "$work/build-qtbase" -j "$jobs" >&2
cmake --install "$work/build-qtbase" >&2

# The install must not depend on the build tree or this checkout: the
# toolchain file travels inside it.
cp "$toolchain" "$staging/mingw-w64-x86_64.cmake"
sed -i 's|^\(set(__qt_initially_configured_toolchain_file\) .*)|\1 "${CMAKE_CURRENT_LIST_DIR}/../../../mingw-w64-x86_64.cmake")|' \
  "$staging/lib/cmake/Qt6/qt.toolchain.cmake"
grep -q 'CMAKE_CURRENT_LIST_DIR}/../../../mingw-w64-x86_64.cmake' "$staging/lib/cmake/Qt6/qt.toolchain.cmake" \
  || die "could not point qt.toolchain.cmake at the toolchain file in the prefix"

log "building qtserialport"
rm -rf "$work/qtserialport" && mkdir -p "$work/qtserialport"
tar -xJf "$serialport_src" -C "$work/qtserialport" --strip-components=1
"$staging/bin/qt-cmake" -G Ninja -S "$work/qtserialport" -B "$work/build-qtserialport" \
  -DCMAKE_BUILD_TYPE=Release >&2
cmake --build "$work/build-qtserialport" -j "$jobs" >&2
cmake --install "$work/build-qtserialport" >&2

touch "$prefix/.complete"
add_http "$prefix"
add_deps "$prefix"
log "Qt $qt_version for mingw-w64 is in $prefix (the sources and build trees in $work may be removed)"
echo "$prefix"
