# Fails when the disassembled library holds a fused multiply-add instruction
# (vfmadd*, vfmsub*, vfnmadd*, vfnmsub*, vfmaddsub*, vfmsubadd*, FMA4's too).
execute_process(
    COMMAND ${OBJDUMP} -d --no-show-raw-insn ${LIBRARY}
    OUTPUT_VARIABLE listing
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} failed on ${LIBRARY}")
endif()
string(LENGTH "${listing}" length)
if(length LESS 1000)
    message(FATAL_ERROR "${OBJDUMP} gave no disassembly of ${LIBRARY}")
endif()
string(REGEX MATCHALL "[\t ]vfn?m(add|sub)[a-z0-9]*[\t ][^\n]*" fused "${listing}")
if(fused)
    list(LENGTH fused count)
    list(GET fused 0 example)
    message(FATAL_ERROR "${LIBRARY} holds ${count} fused multiply-add instructions, e.g. ${example}")
endif()
message(STATUS "no fused multiply-add in ${LIBRARY}")
