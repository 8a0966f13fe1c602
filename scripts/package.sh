#!/usr/bin/env bash
# scripts/package.sh [--tree DIR | --arch arm64] [--tests]: the Debian package
# dist/seqtools_<version>_<arch>.deb. The build machine's own architecture is
# built in ./build-deb, or taken from a tree already built by
# scripts/build.sh (--tree build: ./run test packages what it tested, with
# no second build); another architecture is cross-built in ./build-<arch>
# with Debian's multiarch libraries (cmake/<arch>-toolchain.cmake), as a
# unity build (it is built once, never edited in). --tests also builds the
# device layer's test, run on the package's architecture
# (scripts/package-test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
native=$(dpkg --print-architecture)
arch=$native
tests=0
tree=""
while [ $# -gt 0 ]; do
  case "$1" in
    --arch) arch=$2; shift 2 ;;
    --tests) tests=1; shift ;;
    --tree) tree=$2; shift 2 ;;
    *) echo "usage: scripts/package.sh [--tree DIR | --arch arm64] [--tests]" >&2; exit 2 ;;
  esac
done

targets=(korvel power seqctl korvel-sim power-sim manpages changelog)
[ $tests -eq 1 ] && targets+=(tst_RequestQueue)
if [ -n "$tree" ]; then
  [ "$arch" = "$native" ] || { echo "package: --tree is for this machine's architecture" >&2; exit 2; }
  grep -q '^SEQ_PACKAGE:BOOL=ON' "$tree/CMakeCache.txt" 2>/dev/null ||
    { echo "package: $tree is not a tree built by scripts/build.sh with the package's rules" >&2; exit 2; }
  cmake --build "$tree" -j "$(nproc 2>/dev/null || echo 2)" --target "${targets[@]}"
  rm -f dist/seqtools_*_"$arch".deb
  (cd "$tree" && cpack -G DEB >/dev/null)
  ls dist/seqtools_*_"$arch".deb
  exit 0
fi

dir=build-deb
options=()
if [ "$arch" != "$native" ]; then
  dir=build-$arch
  [ -f "cmake/$arch-toolchain.cmake" ] || { echo "package: no toolchain file for $arch" >&2; exit 2; }
  options+=(-DCMAKE_TOOLCHAIN_FILE="cmake/$arch-toolchain.cmake" -DCPACK_DEBIAN_PACKAGE_ARCHITECTURE="$arch"
            -DCMAKE_UNITY_BUILD=ON)
  # Its tests drive this machine's simulators (the test tree's, ./build, or
  # build-deb's): they need no emulator.
  host_sim=$PWD/build/sim
  [ -x "$host_sim/korvel-sim" ] || host_sim=$PWD/build-deb/sim
  options+=(-DSEQ_HOST_SIM_DIR="$host_sim")
fi
# dpkg-shlibdeps and dpkg-buildflags for the package's architecture.
export DEB_HOST_ARCH=$arch
command -v ccache >/dev/null 2>&1 && options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
# Debian's hardening flags, as a package built by dpkg-buildpackage gets them.
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DSEQ_PACKAGE=ON -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" "${options[@]}" >/dev/null

cmake --build "$dir" -j "$(nproc 2>/dev/null || echo 2)" --target "${targets[@]}"
rm -f dist/seqtools_*_"$arch".deb
(cd "$dir" && cpack -G DEB >/dev/null)
ls dist/seqtools_*_"$arch".deb
