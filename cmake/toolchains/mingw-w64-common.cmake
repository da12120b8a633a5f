# Shared by the mingw-w64 toolchain files; they set tarvik_mingw_triplet.
#
# The "-posix" compilers are Debian's C++11-threads flavour; plain names are
# used when those are all that is installed.
foreach(tool_lang C CXX)
    if(tool_lang STREQUAL "C")
        set(tool gcc)
    else()
        set(tool g++)
    endif()
    find_program(tarvik_${tool_lang}_compiler
        NAMES ${tarvik_mingw_triplet}-${tool}-posix ${tarvik_mingw_triplet}-${tool}
        REQUIRED)
    set(CMAKE_${tool_lang}_COMPILER ${tarvik_${tool_lang}_compiler})
endforeach()
find_program(CMAKE_RC_COMPILER NAMES ${tarvik_mingw_triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${tarvik_mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Lets ctest (and test discovery) run the Windows programs on this machine.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
    find_program(tarvik_wine NAMES wine wine64)
    if(tarvik_wine)
        set(CMAKE_CROSSCOMPILING_EMULATOR ${tarvik_wine})
    endif()
endif()
