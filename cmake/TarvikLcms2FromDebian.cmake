# LittleCMS for the WebAssembly and Windows builds: Debian ships neither
# build of it, so its src/*.c are compiled here from Debian's own lcms2
# source package, of the version of the installed liblcms2-dev (what the
# native tarvik-convert computes with). `apt-get source` fetches it into the build
# tree and checks every file against the hashes of the Sources index, which
# apt holds only after checking the Release file's signature with Debian's
# archive key; scripts/debian-source-entry.sh (run by install-deps.sh web)
# gives apt the deb-src entry it needs.
#
# Defines PkgConfig::LCMS2, the name the converter's CMake files link to.
execute_process(COMMAND dpkg-query -W -f=\${Version} liblcms2-dev
    OUTPUT_VARIABLE tarvik_lcms2_version RESULT_VARIABLE tarvik_lcms2_status ERROR_QUIET)
if(NOT tarvik_lcms2_status EQUAL 0 OR tarvik_lcms2_version STREQUAL "")
    message(FATAL_ERROR "the WebAssembly and Windows builds compile LittleCMS from the source of the installed "
        "liblcms2-dev, which is not installed (scripts/install-deps.sh build web)")
endif()

set(tarvik_lcms2_root ${PROJECT_BINARY_DIR}/lcms2-source)
set(tarvik_lcms2_stamp ${tarvik_lcms2_root}/fetched-version)
set(tarvik_lcms2_fetched "")
if(EXISTS ${tarvik_lcms2_stamp})
    file(READ ${tarvik_lcms2_stamp} tarvik_lcms2_fetched)
endif()
if(NOT tarvik_lcms2_fetched STREQUAL tarvik_lcms2_version)
    find_program(TARVIK_APT_GET apt-get REQUIRED)
    find_program(TARVIK_DPKG_SOURCE dpkg-source)
    if(NOT TARVIK_DPKG_SOURCE)
        message(FATAL_ERROR "apt-get source needs dpkg-source (Debian: dpkg-dev; scripts/install-deps.sh web)")
    endif()
    message(STATUS "Fetching Debian's lcms2 ${tarvik_lcms2_version} source with apt-get source")
    file(REMOVE_RECURSE ${tarvik_lcms2_root})
    file(MAKE_DIRECTORY ${tarvik_lcms2_root})
    # What apt and dpkg-source say (each patch applied; as root, that the
    # download ran unsandboxed in a directory apt's own user cannot write) is
    # shown only when the fetch fails.
    execute_process(COMMAND ${TARVIK_APT_GET} source -qq --only-source lcms2=${tarvik_lcms2_version}
        WORKING_DIRECTORY ${tarvik_lcms2_root} RESULT_VARIABLE tarvik_apt_status
        OUTPUT_VARIABLE tarvik_apt_output ERROR_VARIABLE tarvik_apt_output)
    if(NOT tarvik_apt_status EQUAL 0)
        message(FATAL_ERROR "${tarvik_apt_output}apt-get source lcms2=${tarvik_lcms2_version} failed; "
            "scripts/install-deps.sh web adds the deb-src entry it needs")
    endif()
    file(WRITE ${tarvik_lcms2_stamp} ${tarvik_lcms2_version})
endif()

file(GLOB tarvik_lcms2_dir LIST_DIRECTORIES true ${tarvik_lcms2_root}/lcms2-*/src)
list(LENGTH tarvik_lcms2_dir tarvik_lcms2_dirs)
if(NOT tarvik_lcms2_dirs EQUAL 1)
    message(FATAL_ERROR "no single unpacked lcms2 source under ${tarvik_lcms2_root}; remove it to fetch again")
endif()
get_filename_component(tarvik_lcms2_dir ${tarvik_lcms2_dir} DIRECTORY)
file(GLOB tarvik_lcms2_sources ${tarvik_lcms2_dir}/src/*.c)

add_library(tarvik_lcms2 STATIC ${tarvik_lcms2_sources})
target_include_directories(tarvik_lcms2 SYSTEM PUBLIC ${tarvik_lcms2_dir}/include)
target_include_directories(tarvik_lcms2 PRIVATE ${tarvik_lcms2_dir}/src)
# WebAssembly runs one thread, so no locks; Windows gets LittleCMS's own
# critical sections. The warnings are LittleCMS's own, not this project's.
if(EMSCRIPTEN)
    target_compile_definitions(tarvik_lcms2 PRIVATE CMS_NO_PTHREADS=1)
endif()
target_compile_options(tarvik_lcms2 PRIVATE -w -ffp-contract=off)

add_library(PkgConfig::LCMS2 INTERFACE IMPORTED GLOBAL)
target_link_libraries(PkgConfig::LCMS2 INTERFACE tarvik_lcms2)
