# Fails unless the DLL exports exactly one name, the undecorated
# TarvikCalTransform, and imports from nothing but Windows itself and its C
# runtime: a DLL that needs libstdc++-6.dll or libgcc_s_*.dll does not load
# on a machine without mingw.
#   cmake -DOBJDUMP=... -DLIBRARY=... -P check_dll_tables.cmake
execute_process(
    COMMAND ${OBJDUMP} -p ${LIBRARY}
    OUTPUT_VARIABLE headers
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p failed on ${LIBRARY}")
endif()

# Exports, by ordinal and by name.
if(NOT headers MATCHES "Export Address Table[ \t]+([0-9a-fA-F]+)")
    message(FATAL_ERROR "${LIBRARY} has no export table")
endif()
math(EXPR ordinal_count "0x${CMAKE_MATCH_1}")
string(FIND "${headers}" "[Ordinal/Name Pointer] Table" names_at)
if(names_at LESS 0)
    message(FATAL_ERROR "${LIBRARY} has no export name table")
endif()
string(SUBSTRING "${headers}" ${names_at} -1 name_section)
string(FIND "${name_section}" "\n\n" names_end)
string(SUBSTRING "${name_section}" 0 ${names_end} name_section)
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" entries "${name_section}")
set(names "")
foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${entry}")
    string(STRIP "${name}" name)
    list(APPEND names "${name}")
endforeach()
if(NOT ordinal_count EQUAL 1 OR NOT names STREQUAL "TarvikCalTransform")
    message(FATAL_ERROR "${LIBRARY} exports ${ordinal_count} entries named [${names}], "
                        "expected exactly one named TarvikCalTransform")
endif()

# Imports.
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
set(dlls "")
foreach(import IN LISTS imports)
    string(REGEX REPLACE "^DLL Name: " "" dll "${import}")
    string(STRIP "${dll}" dll)
    string(TOLOWER "${dll}" dll_lower)
    if(NOT dll_lower MATCHES "^(kernel32|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\\.dll$")
        message(FATAL_ERROR "${LIBRARY} needs ${dll}, which a plain Windows install lacks")
    endif()
    list(APPEND dlls "${dll}")
endforeach()
message(STATUS "${LIBRARY}: exports TarvikCalTransform; imports ${dlls}")
