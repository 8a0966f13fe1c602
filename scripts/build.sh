#!/usr/bin/env bash
# scripts/build.sh DIR BUILD_TYPE [cmake options...]: configure (once) and build.
# The tree ./run test builds is the one the Debian package is made from
# (scripts/package.sh --tree build): Debian's hardening flags and the
# package's install rules go in from the start, so nothing is built twice.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1; type=$2; shift 2
jobs=$(nproc 2>/dev/null || echo 2)
options=()
# ccache, where present, makes a second tree or a rebuild cheap.
command -v ccache >/dev/null 2>&1 && options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
if command -v dpkg-buildflags >/dev/null 2>&1; then
  options+=(-DSEQ_PACKAGE=ON
            "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
            "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)")
fi
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="$type" "${options[@]}" "$@" >/dev/null
cmake --build "$dir" -j "$jobs"
