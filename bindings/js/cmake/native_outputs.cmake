# Brings the native side of the WebAssembly tests' comparisons up to date:
# the release build's tarvik-convert and tarvik-compare and its dump (tests/cross), through the
# release presets (configured anew, which also makes a missing build). The
# wasm workflow then passes after the release build alone, and never
# compares with the outputs of older sources.
#
#   cmake -DPRESET=release -DDUMP=... -DCLI=... -P native_outputs.cmake
#   (run from the source directory)
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        list(JOIN ARGN " " command)
        message(FATAL_ERROR "native outputs: '${command}' failed (${status})")
    endif()
endfunction()

run(${CMAKE_COMMAND} --preset ${PRESET})
run(${CMAKE_COMMAND} --build --preset ${PRESET} --target tarvik-convert tarvik-compare tarvik_dump_host)
run(${CMAKE_CTEST_COMMAND} --preset ${PRESET} -R "^dump_host$")
foreach(output DUMP CLI)
    if(NOT EXISTS "${${output}}")
        message(FATAL_ERROR "native outputs: no ${${output}} after the ${PRESET} build; "
            "TARVIK_NATIVE_${output} must name its file in the ${PRESET} preset's build")
    endif()
endforeach()
