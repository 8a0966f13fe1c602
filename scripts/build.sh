#!/usr/bin/env bash
# scripts/build.sh DIR BUILD_TYPE [cmake options...]: configure (once) and build.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1; type=$2; shift 2
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
cmake --build "$dir" -j "$jobs"
