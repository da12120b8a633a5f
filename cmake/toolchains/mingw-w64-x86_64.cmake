# Cross-builds the 64-bit Windows DLL with mingw-w64 (Debian: g++-mingw-w64-x86-64).
#
#   cmake -S . -B build/windows-x64 --toolchain cmake/toolchains/mingw-w64-x86_64.cmake
#
# When wine is installed, test programs run under it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(tarvik_mingw_triplet x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
