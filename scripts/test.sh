#!/usr/bin/env bash
# Builds and runs every test. Window tests run offscreen (no display needed);
# the Windows build is cross-built, packaged and tested under Wine.
# --quick: the build and the CTest suite only.
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=offscreen
quick=false
case "${1:-}" in
  "") ;;
  --quick) quick=true ;;
  *) echo "usage: scripts/test.sh [--quick]" >&2; exit 2 ;;
esac

echo "== build"
scripts/build.sh build RelWithDebInfo
echo "== tests"
ctest --test-dir build --output-on-failure --timeout 300
if $quick; then
  exit 0
fi
echo "== sanitized tests"
scripts/test-sanitized.sh
echo "== fuzz"
scripts/fuzz.sh --seconds 20
echo "== windows: cross-build, packages"
scripts/windows.sh --tests
echo "== windows: under Wine"
scripts/windows-test.sh
