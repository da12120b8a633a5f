# WebAssembly with Debian's emscripten (Debian: emscripten). Builds the
# library, the JavaScript package's module and the web page's script.
#
#   cmake --preset wasm
#
# The preset also leaves out the native test suite, examples, benchmarks and
# tools, which load the library as a shared object or run it natively.
#
# Debian's emscripten ships its C library prebuilt in a frozen cache
# (/usr/share/emscripten/cache, FROZEN_CACHE in its config): emcc reads it and
# never writes there, so it works for root and for other users alike. EM_CACHE
# is left alone for that reason: an empty cache elsewhere could not be filled.
set(tarvik_emscripten_root /usr/share/emscripten)
if(DEFINED ENV{EMSCRIPTEN_ROOT})
    set(tarvik_emscripten_root $ENV{EMSCRIPTEN_ROOT})
endif()
include(${tarvik_emscripten_root}/cmake/Modules/Platform/Emscripten.cmake)

# emcc's JavaScript optimizer needs acorn, which Debian installs under
# /usr/share/nodejs; a node from elsewhere (nodesource) does not look there.
# The configure step gets it from this process's environment, the compile
# and link steps through launchers.
set(tarvik_node_path /usr/share/nodejs)
if(DEFINED ENV{NODE_PATH} AND NOT "$ENV{NODE_PATH}" MATCHES "(^|:)/usr/share/nodejs(:|$)")
    string(PREPEND tarvik_node_path "$ENV{NODE_PATH}:")
elseif(DEFINED ENV{NODE_PATH})
    set(tarvik_node_path "$ENV{NODE_PATH}")
endif()
set(ENV{NODE_PATH} ${tarvik_node_path})
foreach(tool_lang C CXX)
    set(CMAKE_${tool_lang}_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${tarvik_node_path})
    set(CMAKE_${tool_lang}_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${tarvik_node_path})
endforeach()

# ctest runs the Node tests with this node.
find_program(TARVIK_NODE NAMES node nodejs)

# The library's -fno-unsafe-math-optimizations implies -ftrapping-math, and
# WebAssembly has no floating-point exception flags to keep, so clang says it
# ignores that part. Nothing else changes: every value is still computed in
# binary64 in the written order (the Node tests compare every bit).
string(APPEND CMAKE_C_FLAGS_INIT " -Wno-unsupported-floating-point-opt")
string(APPEND CMAKE_CXX_FLAGS_INIT " -Wno-unsupported-floating-point-opt")
