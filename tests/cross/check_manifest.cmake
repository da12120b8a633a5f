# Fails unless the program carries exactly one application manifest, as
# resource 1, and it asks for the UTF-8 code page, long paths, and names
# Windows 10 and 11 among the systems it supports (else Windows runs it
# under the compatibility shims of an older version).
#   cmake -DWINDRES=... -DPROGRAM=... -P check_manifest.cmake
execute_process(
    COMMAND ${WINDRES} -i ${PROGRAM} -O rc
    OUTPUT_VARIABLE resources
    ERROR_VARIABLE errors
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${WINDRES} cannot read the resources of ${PROGRAM}: ${errors}")
endif()
string(REGEX MATCHALL "\n[^ \n]+ 24 /\\* RT_MANIFEST \\*/" manifests "${resources}")
list(LENGTH manifests count)
if(NOT count EQUAL 1 OR NOT manifests MATCHES "^\n1 24 ")
    message(FATAL_ERROR "${PROGRAM} has ${count} manifests [${manifests}], expected one, resource 1")
endif()
# windres doubles the quotes inside its string literals.
set(wanted
    "<activeCodePage xmlns=\"\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\"\">UTF-8</activeCodePage>"
    "<longPathAware xmlns=\"\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\"\">true</longPathAware>"
    "<supportedOS Id=\"\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"\"/>"
    "<requestedExecutionLevel level=\"\"asInvoker\"\"")
foreach(entry IN LISTS wanted)
    string(FIND "${resources}" "${entry}" at)
    if(at LESS 0)
        message(FATAL_ERROR "${PROGRAM}'s manifest lacks ${entry}")
    endif()
endforeach()
