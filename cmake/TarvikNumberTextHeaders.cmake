# For builds whose compiler must not see the host's /usr/include (WebAssembly,
# Windows): fast_float's and Dragonbox's headers, header-only, through a directory
# that holds them alone: /usr/include itself is the host's and must stay out.
set(tarvik_header_only_include ${PROJECT_BINARY_DIR}/header-only-include)
file(MAKE_DIRECTORY ${tarvik_header_only_include})
file(GLOB tarvik_dragonbox_dirs /usr/include/dragonbox-*/dragonbox)
set(tarvik_dragonbox_dir "")
if(tarvik_dragonbox_dirs)
    list(SORT tarvik_dragonbox_dirs COMPARE NATURAL ORDER DESCENDING)
    list(GET tarvik_dragonbox_dirs 0 tarvik_dragonbox_dir)
endif()
foreach(header_dir fast_float:/usr/include/fast_float:libfast-float-dev
                   dragonbox:${tarvik_dragonbox_dir}:libdragonbox-dev)
    string(REPLACE ":" ";" header_dir ${header_dir})
    list(GET header_dir 0 header_name)
    list(GET header_dir 1 header_path)
    list(GET header_dir 2 header_package)
    if(NOT IS_DIRECTORY "${header_path}")
        message(FATAL_ERROR "the converter core's number text needs the ${header_name} headers (Debian: ${header_package})")
    endif()
    file(CREATE_LINK ${header_path} ${tarvik_header_only_include}/${header_name} SYMBOLIC)
endforeach()
