# The zip for Windows users, made with CPack from the mingw-w64 build:
#
#   cmake --build build/windows-x64 && cpack --config build/windows-x64/CPackConfig.cmake
#
# tarvik-convert.exe and tarvik-compare.exe beside TarvikStandard.dll, the
# header and import library, the documentation as text and a README that
# says how to put the program on PATH.
set(tarvik_windows_docs README.md docs/converter.md docs/conversions.md docs/colorimetry.md
    docs/compare.md docs/c-api.md docs/hosts.md)
foreach(doc IN LISTS tarvik_windows_docs)
    get_filename_component(tarvik_doc_name ${doc} NAME_WE)
    install(FILES ${PROJECT_SOURCE_DIR}/${doc} DESTINATION doc RENAME ${tarvik_doc_name}.txt
        COMPONENT Converter)
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/README.txt.in ${PROJECT_BINARY_DIR}/README.txt @ONLY
    NEWLINE_STYLE CRLF)
install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION . COMPONENT Converter)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tarvik-convert)
set(CPACK_PACKAGE_VENDOR TarvikStandard)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(tarvik_windows_arch x64)
else()
    set(tarvik_windows_arch x86)
endif()
set(CPACK_PACKAGE_FILE_NAME tarvik-convert-${PROJECT_VERSION}-windows-${tarvik_windows_arch})
# One folder, named as the zip, with everything installed: the programs,
# the library and what a program of the user's builds with (the CMake
# package and pkg-config files among it, for mingw-w64 builds).
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
