# Debian packages of the install components, by CPack's DEB generator
# (`cmake --workflow --preset deb` leaves them in build/deb):
#
#   libtarvikstandard<SOVERSION>  Runtime      the shared library
#   libtarvikstandard-dev         Development  header, CMake package, pkg-config file
#   tarvik-convert                Converter    the program, its manual page, its completion
#
# The deb preset installs under /usr, where the library sits in the
# multiarch directory the loader searches, and leaves out the converter's
# RUNPATH, which only a private prefix needs.
get_target_property(tarvik_soversion TarvikStandard SOVERSION)
set(tarvik_runtime_package libtarvikstandard${tarvik_soversion})
set(tarvik_deb_revision 1)
set(tarvik_deb_version ${PROJECT_VERSION}-${tarvik_deb_revision})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvik-standard)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package's description is its own, summary line first; the project's
# summary is not put in front of it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGE_CONTACT "TarvikStandard developers <tarvik-standard@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
# Converter only where the build has it (TARVIK_BUILD_CLI).
get_cmake_property(tarvik_components COMPONENTS)
set(CPACK_COMPONENTS_ALL Runtime Development)
if(Converter IN_LIST tarvik_components)
    list(APPEND CPACK_COMPONENTS_ALL Converter)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${tarvik_deb_revision})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Control files 0644 and maintainer scripts 0755, as dpkg and lintian expect.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Dependencies on other packages' libraries, from dpkg-shlibdeps. The
# library is looked up in the build tree (it is in no installed package yet);
# the dependency on its own package is written below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
get_target_property(tarvik_library_dir TarvikStandard BINARY_DIR)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${tarvik_library_dir})

# The runtime: an shlibs file and a symbols file, so that other packages'
# dpkg-shlibdeps finds the library's package and the version each symbol
# came in (the library exports TarvikCalTransform alone: exports.map).
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${tarvik_runtime_package})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(tarvik_symbols_file ${PROJECT_BINARY_DIR}/debian/symbols)
file(STRINGS ${PROJECT_SOURCE_DIR}/src/transform/exports.map tarvik_exported
    REGEX "^[ \t]*[A-Za-z_][A-Za-z0-9_]*;")
set(tarvik_symbols "libTarvikStandard.so.${tarvik_soversion} ${tarvik_runtime_package} #MINVER#\n")
foreach(symbol IN LISTS tarvik_exported)
    string(STRIP "${symbol}" symbol)
    string(REPLACE ";" "" symbol "${symbol}")
    string(APPEND tarvik_symbols " ${symbol}@Base ${PROJECT_VERSION}\n")
endforeach()
file(WRITE ${tarvik_symbols_file} "${tarvik_symbols}")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${tarvik_symbols_file})
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "Converts spectral curves between instrument calibration standards (library)
The shared library behind a plain C interface with one function,
TarvikCalTransform: it converts a spectral curve of 31, 36 or 40 samples
on the 10 nm grid from one instrument calibration standard to another,
bit-exact on every compiler and CPU.")

# The development files need the very runtime they were built with.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtarvikstandard-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${tarvik_runtime_package} (= ${tarvik_deb_version})")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "Converts spectral curves between calibration standards (development files)
The C header TarvikStandard.h, the CMake package (find_package
TarvikStandard) and the pkg-config file (TarvikStandard) for building
against the TarvikStandard library.")

# The converter: the library's package by hand, the rest from shlibdeps.
set(CPACK_DEBIAN_CONVERTER_PACKAGE_NAME tarvik-convert)
set(CPACK_DEBIAN_CONVERTER_PACKAGE_SECTION science)
set(CPACK_DEBIAN_CONVERTER_PACKAGE_DEPENDS "${tarvik_runtime_package} (>= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_CONVERTER_DESCRIPTION "Converts CGATS and CSV measurement files between calibration standards
tarvik-convert converts the spectral data of CGATS, CSV and TSV
measurement files from one instrument calibration standard to another,
keeping every other byte, and recomputes their colorimetry with
LittleCMS. It has a manual page and bash completion.")

# Debian compresses manual pages; the staged tree is compressed before packing.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/TarvikCompressManualPages.cmake)

include(CPack)
