# CMake toolchain file: 64-bit ARM Linux via Debian's cross compilers and its
# multiarch arm64 libraries (dpkg --add-architecture arm64; the :arm64 Qt
# development packages). Qt's tools (moc, uic, lrelease) are the build
# machine's own. The programs built here run under qemu, named explicitly:
# there is no binfmt handler on the build machines.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER   aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L /)

# Multiarch: libraries are found in /usr/lib/aarch64-linux-gnu through the
# library architecture; the C library's own (libutil) beside the cross
# compiler. Programs are the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(Qt6_DIR /usr/lib/aarch64-linux-gnu/cmake/Qt6 CACHE PATH "")
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
set(Qt6HostInfo_DIR /usr/lib/x86_64-linux-gnu/cmake/Qt6HostInfo CACHE PATH "")
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
