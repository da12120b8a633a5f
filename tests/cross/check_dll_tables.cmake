# Fails unless the DLL exports exactly one name, the undecorated
# TarvikCalTransform, imports from nothing but Windows itself and its C
# runtime (a DLL that needs libstdc++-6.dll or libgcc_s_*.dll does not load
# on a machine without mingw), and enters at DllMain itself with no static
# constructors: the DLL has no start-up code that would run them.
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

# The loader's notifications go straight to DllMain.
execute_process(
    COMMAND ${OBJDUMP} -d --no-show-raw-insn ${LIBRARY}
    OUTPUT_VARIABLE disassembly
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -d failed on ${LIBRARY}")
endif()
if(NOT headers MATCHES "AddressOfEntryPoint[ \t]+([0-9a-fA-F]+)")
    message(FATAL_ERROR "${LIBRARY}: no entry point in the PE header")
endif()
set(entry_rva "0x${CMAKE_MATCH_1}")
if(NOT headers MATCHES "ImageBase[ \t]+([0-9a-fA-F]+)")
    message(FATAL_ERROR "${LIBRARY}: no image base in the PE header")
endif()
set(image_base "0x${CMAKE_MATCH_1}")
if(NOT disassembly MATCHES "\n([0-9a-f]+) <(DllMain|_DllMain@12)>:")
    message(FATAL_ERROR "${LIBRARY} has no DllMain")
endif()
math(EXPR dll_main_rva "0x${CMAKE_MATCH_1} - ${image_base}")
math(EXPR entry_rva "${entry_rva}")
if(NOT dll_main_rva EQUAL entry_rva)
    message(FATAL_ERROR "${LIBRARY} enters at RVA ${entry_rva}, not at DllMain (${dll_main_rva})")
endif()

# Nothing would run a static constructor, so there must be none: the
# constructor list holds only its two end markers.
if(headers MATCHES "Magic[ \t]+020b")
    set(pointer_size 8)
else()
    set(pointer_size 4)
endif()
if(NOT disassembly MATCHES "\n([0-9a-f]+) <_*CTOR_LIST__>:"
   OR NOT disassembly MATCHES "\n([0-9a-f]+) <_*DTOR_LIST__>:")
    message(FATAL_ERROR "${LIBRARY}: the constructor list is not where it should be")
endif()
string(REGEX MATCH "\n([0-9a-f]+) <_*CTOR_LIST__>:" unused "${disassembly}")
set(ctor_list "0x${CMAKE_MATCH_1}")
string(REGEX MATCH "\n([0-9a-f]+) <_*DTOR_LIST__>:" unused "${disassembly}")
math(EXPR ctor_bytes "0x${CMAKE_MATCH_1} - ${ctor_list}")
math(EXPR marker_bytes "2 * ${pointer_size}")
if(NOT ctor_bytes EQUAL marker_bytes)
    math(EXPR constructors "(${ctor_bytes} - ${marker_bytes}) / ${pointer_size}")
    message(FATAL_ERROR "${LIBRARY} holds ${constructors} static constructors, which would never run")
endif()

message(STATUS "${LIBRARY}: exports TarvikCalTransform; imports ${dlls}; enters at DllMain")
