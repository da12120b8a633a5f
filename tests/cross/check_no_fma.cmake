# Fails when the disassembly of LIBRARY holds a fused multiply-add or
# multiply-subtract (x86 FMA3/FMA4, Arm scalar and vector forms): one fused
# instruction rounds once where the library's results are defined with two.
#   cmake -DOBJDUMP=... -DLIBRARY=... -P check_no_fma.cmake
execute_process(
    COMMAND ${OBJDUMP} -d --no-show-raw-insn ${LIBRARY}
    OUTPUT_VARIABLE disassembly
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -d failed on ${LIBRARY}")
endif()
# GNU objdump puts a tab after an instruction's address, llvm-objdump spaces
# and then a tab.
if(NOT disassembly MATCHES "\n[ \t]*[0-9a-f]+: *\t")
    message(FATAL_ERROR "${OBJDUMP} printed no instructions for ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]*: *\t(v?fn?m(add|sub)|fml[as])[^\n]*" fused "${disassembly}")
if(fused)
    list(LENGTH fused count)
    list(JOIN fused "\n" listing)
    message(FATAL_ERROR "${LIBRARY} holds ${count} fused multiply-add instructions:\n${listing}")
endif()
message(STATUS "${LIBRARY}: no fused multiply-add")
