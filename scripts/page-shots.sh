#!/usr/bin/env bash
# scripts/page-shots.sh: pictures of every page of both windows, in Chinese
# and in English, on a virtual X display: docs/korvel-zh-1.png ..
# docs/korvel-en-4.png, docs/power-zh-1.png .. docs/power-en-2.png.
# Builds the helper into build/ (SEQ_BUILD_DIR for another build directory).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${SEQ_BUILD_DIR:-build}
[ -d "$build" ] || scripts/build.sh "$build" RelWithDebInfo
cmake --build "$build" --target page_shots -j "$(nproc 2>/dev/null || echo 2)"
mkdir -p docs
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$build/tests/language/page_shots" docs
