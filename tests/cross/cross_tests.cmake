# Test setup for cross builds (Windows under wine, aarch64 under qemu-user).
# Included from tests/CMakeLists.txt in place of the system GoogleTest.

# Debian's GoogleTest libraries are built for this machine's CPU, so a cross
# build compiles GoogleTest from the sources Debian ships (package googletest).
set(TARVIK_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
    "GoogleTest sources, compiled in cross builds")
if(NOT EXISTS ${TARVIK_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "a cross build compiles GoogleTest from source, and there is none at "
                        "${TARVIK_GOOGLETEST_SOURCE} (Debian package googletest)")
endif()

if(MINGW)
    # Programs that need no mingw runtime DLLs run in any Windows (or wine).
    add_link_options(-static)
endif()

set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${TARVIK_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# Its own warnings (GCC 12 flags a false -Wrestrict in gtest.cc) are not ours.
target_compile_options(gtest PRIVATE -w)
target_compile_options(gtest_main PRIVATE -w)
if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest_main ALIAS gtest_main)
endif()

# List the tests when ctest runs, under the emulator, rather than at build
# time: the build then needs neither wine nor qemu.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
