# CPack pre-build script: Debian installs manual pages compressed (gzip -9n:
# no name or time stamp inside, so the package builds the same each time);
# man reads them either way.
file(GLOB_RECURSE tarvik_manual_pages "${CPACK_TEMPORARY_DIRECTORY}/*.[1-9]")
list(FILTER tarvik_manual_pages INCLUDE REGEX "/share/man/man[1-9]/[^/]+$")
foreach(page IN LISTS tarvik_manual_pages)
    execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "gzip ${page} failed")
    endif()
endforeach()
