# Cross-builds for 64-bit Arm Linux (Debian: g++-aarch64-linux-gnu). Tests run
# under qemu-user when it is installed (Debian: qemu-user).
#
#   cmake -S . -B build/aarch64 --toolchain cmake/toolchains/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(tarvik_aarch64_sysroot /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${tarvik_aarch64_sysroot})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The -L prefix tells qemu where the aarch64 loader and C runtime live.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
    find_program(tarvik_qemu_aarch64 NAMES qemu-aarch64 qemu-aarch64-static)
    if(tarvik_qemu_aarch64)
        set(CMAKE_CROSSCOMPILING_EMULATOR ${tarvik_qemu_aarch64} -L ${tarvik_aarch64_sysroot})
    endif()
endif()
