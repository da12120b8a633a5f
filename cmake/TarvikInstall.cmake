# Installation: the header, the library, a CMake package and a pkg-config file,
# laid out under the GNU directory names so the tree suits distribution
# packaging as well as a private prefix.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(tarvik_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/TarvikStandard)

# Only the shared library goes into the export set: the object library's
# code is already inside it, and its settings are private to the build.
install(TARGETS TarvikStandard
    EXPORT TarvikStandardTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime
        NAMELINK_COMPONENT Development
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
install(FILES ${PROJECT_SOURCE_DIR}/include/TarvikStandard.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)

install(EXPORT TarvikStandardTargets
    NAMESPACE TarvikStandard::
    DESTINATION ${tarvik_cmake_dir}
    COMPONENT Development)
configure_package_config_file(
    ${CMAKE_CURRENT_LIST_DIR}/TarvikStandardConfig.cmake.in
    ${PROJECT_BINARY_DIR}/TarvikStandardConfig.cmake
    INSTALL_DESTINATION ${tarvik_cmake_dir})
# A new major version may change the boundary; minor versions only add.
write_basic_package_version_file(
    ${PROJECT_BINARY_DIR}/TarvikStandardConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
        ${PROJECT_BINARY_DIR}/TarvikStandardConfig.cmake
        ${PROJECT_BINARY_DIR}/TarvikStandardConfigVersion.cmake
    DESTINATION ${tarvik_cmake_dir}
    COMPONENT Development)

# The pkg-config file is written at install time, so that a prefix given to
# `cmake --install --prefix` rather than at configure time still lands in it.
foreach(kind LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
        set(tarvik_pc_${kind} "${CMAKE_INSTALL_${kind}}")
    else()
        set(tarvik_pc_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
    endif()
endforeach()
set(TARVIK_INSTALL_PREFIX "@TARVIK_INSTALL_PREFIX@") # left for install time
configure_file(${CMAKE_CURRENT_LIST_DIR}/TarvikStandard.pc.in
    ${PROJECT_BINARY_DIR}/TarvikStandard.pc.stage @ONLY)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(tarvik_pc_destination "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
else()
    set(tarvik_pc_destination "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
endif()
install(CODE "
    set(TARVIK_INSTALL_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    set(tarvik_pc_file \"\$ENV{DESTDIR}${tarvik_pc_destination}/TarvikStandard.pc\")
    message(STATUS \"Installing: \${tarvik_pc_file}\")
    configure_file(\"${PROJECT_BINARY_DIR}/TarvikStandard.pc.stage\" \"\${tarvik_pc_file}\" @ONLY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${tarvik_pc_file}\")
" COMPONENT Development)
