# Packages made with CPack, after the install rules (cmake/install.cmake):
#   Linux:   cpack -G DEB  gives libverez0, libverez-dev, verez-tools (when
#            the tools are built) and verez-companion-standin
#   Windows: cpack -G ZIP  gives one zip per architecture with the DLL, its
#            import library and module-definition file, the headers, the
#            pkg-config file and CMake package, and the companion stand-in
# Configure with -DCMAKE_INSTALL_PREFIX=/usr for a Debian package, so that
# the library lands in the multiarch directory.
set(CPACK_PACKAGE_NAME verez)
set(CPACK_PACKAGE_VENDOR "VEREZ")
set(CPACK_PACKAGE_CONTACT "VEREZ maintainers <verez@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)

# Each Debian package's description: its first line is the package's own
# synopsis.  (No CPACK_PACKAGE_DESCRIPTION_SUMMARY: CPack would put that one
# line before each of them as the synopsis of every package.)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "VEREZ client library for open-end fund trading
The shared library that a counter-trading host loads to trade open-end
fund units through a remote trading server over its binary protocol:
purchases, redemptions, conversions, cancellations and queries.")
set(CPACK_DEBIAN_DEVEL_DESCRIPTION
    "VEREZ client library for open-end fund trading - development files
The C header verez/verez.h (the manual of the interface), the link
library, the pkg-config file verez.pc and the CMake package verez
(find_package(verez) gives the target verez::verez).")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
    "VEREZ command-line client and trading-server simulator
verez runs counter sessions through the library; verez-sim is a
trading-server simulator with a SQLite book, for trying hosts out.")
set(CPACK_DEBIAN_COMPANION_DESCRIPTION
    "stand-in for the companion library DU20RAVA.DLL of VEREZ
A trivial DU20RAVA.DLL for trying the library out and for tests, installed
beside the library where it looks for the companion.  A host installation
provides the real one instead.")
set(CPACK_COMPONENTS_ALL runtime devel companion)
get_cmake_property(verez_components COMPONENTS)
if(tools IN_LIST verez_components)
  list(APPEND CPACK_COMPONENTS_ALL tools)
endif()

# Debian: one package per component, named and related as Debian names
# library packages; dpkg-shlibdeps finds the system dependencies.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The tools link libverez.so.0 of this build: dpkg-shlibdeps finds it here,
# and verez-tools depends on libverez0 by name.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
set(verez_exact "libverez0 (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libverez0)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SUGGESTS verez-companion-standin)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_DEVEL_PACKAGE_NAME libverez-dev)
set(CPACK_DEBIAN_DEVEL_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVEL_PACKAGE_DEPENDS "${verez_exact}")
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME verez-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION net)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${verez_exact}")
set(CPACK_DEBIAN_TOOLS_PACKAGE_SUGGESTS verez-companion-standin)
set(CPACK_DEBIAN_COMPANION_PACKAGE_NAME verez-companion-standin)
set(CPACK_DEBIAN_COMPANION_PACKAGE_SECTION libs)

if(WIN32)
  # Every component in one zip per architecture.
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
endif()

include(CPack)
