#!/usr/bin/env bash
# Builds and runs every test. Window tests run offscreen (no display needed);
# the Windows build is cross-built, packaged and tested under Wine; the
# Debian packages are built and checked, the arm64 one under qemu.
# --quick: the build and the CTest suite only.
# Each stage prints its own minutes and the run's so far.
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=offscreen
quick=false
case "${1:-}" in
  "") ;;
  --quick) quick=true ;;
  *) echo "usage: scripts/test.sh [--quick]" >&2; exit 2 ;;
esac

stage_started=$SECONDS
stage_name=""
minutes() { awk -v s="$1" 'BEGIN { printf "%.1f", s / 60 }'; }
step() {
  if [ -n "$stage_name" ]; then
    echo "== $stage_name: $(minutes $((SECONDS - stage_started))) min (the run so far: $(minutes "$SECONDS") min)"
  fi
  stage_name=$1
  stage_started=$SECONDS
  [ "$1" = done ] || echo "== $1"
}

step "build"
scripts/build.sh build RelWithDebInfo
step "tests"
# Three at a time: the tests mostly wait on lines, timers and child
# processes (about a third of one core busy when run one by one).
ctest --test-dir build --output-on-failure --timeout 300 -j3
if $quick; then
  step done
  exit 0
fi
step "sanitized tests"
scripts/test-sanitized.sh
step "fuzz"
scripts/fuzz.sh --seconds 20
step "windows: cross-build, packages"
scripts/windows.sh --tests
step "windows: under Wine"
scripts/windows-test.sh
step "debian package, from the tested tree"
scripts/package.sh --tree build
step "debian package: lintian, installed, removed"
scripts/package-test.sh
step "arm64 package, cross-built"
scripts/package.sh --arch arm64 --tests
step "arm64: tests and seqctl serve under qemu"
scripts/package-test.sh --arch arm64
step done
echo "== done in $(minutes "$SECONDS") min"
