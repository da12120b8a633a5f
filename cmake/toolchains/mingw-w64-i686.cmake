# Cross-builds the 32-bit Windows DLL with mingw-w64 (Debian: g++-mingw-w64-i686).
#
#   cmake -S . -B build/windows-x86 --toolchain cmake/toolchains/mingw-w64-i686.cmake
#
# The processor name makes the library build use SSE2 arithmetic: x87 would
# round to extended precision first and change results.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(tarvik_mingw_triplet i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
