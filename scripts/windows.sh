#!/usr/bin/env bash
# scripts/windows.sh [--tests]: cross-builds the Windows programs (Release,
# stripped) in build-win/ against the Qt from scripts/windows-qt.sh, and
# packages them with everything they need beside them:
#   dist/seqtools-<version>-win64.zip        unzip anywhere, start korvel.exe
#   dist/seqtools-<version>-win64-setup.exe  installer (Start-menu entries,
#                                            uninstaller)
# --tests builds the Windows test programs too (scripts/windows-test.sh runs
# them under Wine). SEQ_WIN_BUILD_DIR chooses another build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${SEQ_WIN_BUILD_DIR:-build-win}
jobs=$(nproc 2>/dev/null || echo 2)

with_tests=0
[ "${1:-}" = "--tests" ] && with_tests=1

qt=$(scripts/windows-qt.sh | tail -1)
[ -x "$qt/bin/qt-cmake" ] || { echo "windows: no Qt for Windows" >&2; exit 1; }

launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
generator=()
[ -f "$build/CMakeCache.txt" ] || { command -v ninja >/dev/null 2>&1 && generator=(-G Ninja); }
# A unity build: the tree is built once a run, never edited in.
"$qt/bin/qt-cmake" "${generator[@]}" -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_UNITY_BUILD=ON \
  -DSEQ_WIN_DEPS="$qt/mqtt-sqlite-mingw" "${launcher[@]}" >/dev/null

# The programs and their stripped DLLs; seqctl where the tree has it.
targets=(korvel power seq_deploy)
grep -q '^seqctl:' <(cmake --build "$build" --target help 2>/dev/null | sed 's/^\.\.\. //') \
  && targets+=(seqctl)
if [ $with_tests -eq 1 ]; then
  cmake --build "$build" -j "$jobs"
else
  cmake --build "$build" -j "$jobs" --target "${targets[@]}"
fi

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
mkdir -p dist
rm -rf "$build/cpack"
(cd "$build" && cpack -G "ZIP;NSIS" >/dev/null) || {
  echo "windows: cpack failed; its logs are in $build/cpack/_CPack_Packages" >&2
  exit 1
}
for f in "seqtools-$version-win64.zip" "seqtools-$version-win64-setup.exe"; do
  [ -s "$build/cpack/$f" ] || { echo "windows: $f was not made" >&2; exit 1; }
  cp "$build/cpack/$f" "dist/$f"
  echo "windows: dist/$f ($(du -h "dist/$f" | cut -f1))"
done
