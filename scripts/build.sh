#!/usr/bin/env bash
# scripts/build.sh DIR BUILD_TYPE [cmake options...]: configure (once) and build.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1; type=$2; shift 2
jobs=$(nproc 2>/dev/null || echo 2)
launcher=()
# ccache, where present, makes a second tree or a rebuild cheap.
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="$type" "${launcher[@]}" "$@" >/dev/null
cmake --build "$dir" -j "$jobs"
