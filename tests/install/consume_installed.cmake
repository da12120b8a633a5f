# Installs the build tree into a fresh prefix, checks the layout, then builds
# and runs two hosts that know only the prefix: one through find_package, one
# through pkg-config.
#
# Expects: BUILD_DIR CONFIG WORK_DIR HOSTS_DIR LIBDIR INCLUDEDIR GENERATOR
#          MAKE_PROGRAM C_COMPILER CXX_COMPILER C_FLAGS CXX_FLAGS LINKER_FLAGS
#          WARNING_FLAGS PKG_CONFIG READELF VERSION

cmake_minimum_required(VERSION 3.25)

function(run)
    cmake_parse_arguments(RUN "" "OUTPUT;ERROR;RESULT" "" ${ARGN})
    execute_process(COMMAND ${RUN_UNPARSED_ARGUMENTS}
        OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
    if(RUN_RESULT)
        set(${RUN_RESULT} "${status}" PARENT_SCOPE)
    elseif(NOT status EQUAL 0)
        list(JOIN RUN_UNPARSED_ARGUMENTS " " line)
        message(FATAL_ERROR "failed (${status}): ${line}\n${out}\n${err}")
    endif()
    if(RUN_OUTPUT)
        set(${RUN_OUTPUT} "${out}" PARENT_SCOPE)
    endif()
    if(RUN_ERROR)
        set(${RUN_ERROR} "${err}" PARENT_SCOPE)
    endif()
endfunction()

function(expect_equal what actual expected)
    if(NOT "${actual}" STREQUAL "${expected}")
        message(FATAL_ERROR "${what}: got\n[${actual}]\nexpected\n[${expected}]")
    endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
set(libdir "${prefix}/${LIBDIR}")
set(config_args "")
if(CONFIG)
    set(config_args --config "${CONFIG}")
endif()
run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}" ${config_args})

# Layout: the development name points at the SONAME, which points at the file.
string(REGEX MATCH "^[0-9]+" major "${VERSION}")
foreach(file
        "${INCLUDEDIR}/TarvikStandard.h"
        "${LIBDIR}/libTarvikStandard.so.${VERSION}"
        "${LIBDIR}/cmake/TarvikStandard/TarvikStandardConfig.cmake"
        "${LIBDIR}/cmake/TarvikStandard/TarvikStandardConfigVersion.cmake"
        "${LIBDIR}/pkgconfig/TarvikStandard.pc")
    if(NOT EXISTS "${prefix}/${file}")
        message(FATAL_ERROR "not installed: ${file}")
    endif()
endforeach()
file(READ_SYMLINK "${libdir}/libTarvikStandard.so" link)
expect_equal("libTarvikStandard.so links to" "${link}" "libTarvikStandard.so.${major}")
file(READ_SYMLINK "${libdir}/libTarvikStandard.so.${major}" link)
expect_equal("libTarvikStandard.so.${major} links to" "${link}" "libTarvikStandard.so.${VERSION}")

# The installed file carries its SONAME and no run path into the build tree.
run("${READELF}" -d "${libdir}/libTarvikStandard.so.${VERSION}" OUTPUT dynamic)
if(NOT dynamic MATCHES "\\(SONAME\\)[^\n]*\\[libTarvikStandard\\.so\\.${major}\\]")
    message(FATAL_ERROR "installed library lacks SONAME libTarvikStandard.so.${major}:\n${dynamic}")
endif()
if(dynamic MATCHES "\\((RPATH|RUNPATH)\\)")
    message(FATAL_ERROR "installed library keeps a run path:\n${dynamic}")
endif()

separate_arguments(c_flags UNIX_COMMAND "${C_FLAGS} ${WARNING_FLAGS}")
separate_arguments(linker_flags UNIX_COMMAND "${LINKER_FLAGS}")
set(generator_args -G "${GENERATOR}")
if(MAKE_PROGRAM)
    list(APPEND generator_args "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}")
endif()

# The package's version file: same major version only.
foreach(case IN ITEMS "1:accept" "1.0.0:accept" "0.9:reject" "2:reject")
    string(REPLACE ":" ";" case "${case}")
    list(GET case 0 requested)
    list(GET case 1 verdict)
    run("${CMAKE_COMMAND}" -S "${HOSTS_DIR}/version_probe" -B "${WORK_DIR}/probe-${requested}"
        ${generator_args} "-DCMAKE_PREFIX_PATH=${prefix}" "-DREQUESTED_VERSION=${requested}"
        RESULT status)
    if((verdict STREQUAL "accept") AND NOT (status EQUAL 0))
        message(FATAL_ERROR "find_package(TarvikStandard ${requested}) was rejected")
    elseif((verdict STREQUAL "reject") AND (status EQUAL 0))
        message(FATAL_ERROR "find_package(TarvikStandard ${requested}) was accepted")
    endif()
endforeach()

# find_package host.
set(cmake_host "${WORK_DIR}/cmake_host")
run("${CMAKE_COMMAND}" -S "${HOSTS_DIR}/cmake_host" -B "${cmake_host}" ${generator_args}
    "-DCMAKE_PREFIX_PATH=${prefix}"
    "-DCMAKE_BUILD_TYPE=${CONFIG}"
    "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS} ${WARNING_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
run("${CMAKE_COMMAND}" --build "${cmake_host}" ${config_args})
file(GLOB_RECURSE cmake_host_exe LIST_DIRECTORIES false "${cmake_host}/impulse_response")
run("${READELF}" -d "${cmake_host_exe}" OUTPUT dynamic)
if(NOT dynamic MATCHES "\\(NEEDED\\)[^\n]*\\[libTarvikStandard\\.so\\.${major}\\]")
    message(FATAL_ERROR "the find_package host does not load the library by its SONAME:\n${dynamic}")
endif()
run("${cmake_host_exe}" OUTPUT out)
expect_equal("find_package host output" "${out}"
    "530 nm: -0.0165\n540 nm: 0.1045\n550 nm: 0.9405\n560 nm: -0.0285\n")

# pkg-config host, looking only in the prefix.
set(ENV{PKG_CONFIG_LIBDIR} "${libdir}/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})
run("${PKG_CONFIG}" --modversion TarvikStandard OUTPUT modversion)
expect_equal("pkg-config --modversion" "${modversion}" "${VERSION}\n")
run("${PKG_CONFIG}" --cflags --libs TarvikStandard OUTPUT pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
set(pkgconfig_host_exe "${WORK_DIR}/pkgconfig_host")
run("${C_COMPILER}" ${c_flags} "${HOSTS_DIR}/pkgconfig_host/host.c" ${pc_flags} ${linker_flags}
    -o "${pkgconfig_host_exe}")
run("${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${libdir}" "${pkgconfig_host_exe}" OUTPUT out)
expect_equal("pkg-config host output" "${out}"
    "400 nm 0.996275, 550 nm 1.000025005, 700 nm 1.00377498\n")

message(STATUS "installed prefix ${prefix} serves both hosts")
