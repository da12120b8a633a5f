# Fails when the built library needs more than the C runtime and, at most, the
# C++ runtime, or lacks its SONAME. Hosts on other machines must be able to
# load it with nothing else installed.
#
# Expects: READELF LIBRARY SONAME; SANITIZED when the build uses sanitizers,
# whose runtimes are then allowed too.
execute_process(COMMAND "${READELF}" -d "${LIBRARY}"
    OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${READELF} failed on ${LIBRARY}")
endif()

cmake_minimum_required(VERSION 3.25)

set(allowed libc.so.6 libm.so.6 libstdc++.so.6 libgcc_s.so.1)
set(allowed_pattern "^$")
if(SANITIZED)
    set(allowed_pattern "^lib(asan|ubsan|tsan|lsan)\\.so\\.[0-9]+$")
endif()

string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" needed_lines "${dynamic}")
set(needed "")
foreach(line IN LISTS needed_lines)
    string(REGEX REPLACE ".*\\[([^]]+)\\]$" "\\1" name "${line}")
    list(APPEND needed "${name}")
    if(NOT name IN_LIST allowed AND NOT name MATCHES "${allowed_pattern}")
        message(FATAL_ERROR "${LIBRARY} needs ${name}; only [${allowed}] are allowed")
    endif()
endforeach()

if(NOT dynamic MATCHES "\\(SONAME\\)[^\n]*\\[${SONAME}\\]")
    message(FATAL_ERROR "${LIBRARY} lacks SONAME ${SONAME}")
endif()
message(STATUS "needs: [${needed}], SONAME ${SONAME}")
