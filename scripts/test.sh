#!/usr/bin/env bash
# Builds and runs every test. Window tests run offscreen (no display needed);
# the Windows build is cross-built, packaged and tested under Wine; the
# Debian packages are built and checked, the arm64 one under qemu.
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
step() { echo "== $1 (the steps so far: $((SECONDS / 60)) min)"; }
step "sanitized tests"
scripts/test-sanitized.sh
step "fuzz"
scripts/fuzz.sh --seconds 20
step "windows: cross-build, packages"
scripts/windows.sh --tests
step "windows: under Wine"
scripts/windows-test.sh
step "debian package"
scripts/package.sh
step "debian package: lintian, installed, removed"
scripts/package-test.sh
step "arm64 package, cross-built"
scripts/package.sh --arch arm64 --tests
step "arm64: tests and seqctl serve under qemu"
scripts/package-test.sh --arch arm64
echo "== done in $((SECONDS / 60)) min"
