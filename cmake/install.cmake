# Install rules, included at the end of the top-level CMakeLists.txt so that
# every target is known by then (the tools come from cli/ and server/).
#
# Components:
#   runtime    the shared object (libverez.so.0 / verez.dll)
#   devel      the headers, the link library, verez.pc, the CMake package
#              and (Windows) the module-definition file
#   tools      the command-line client and the trading-server simulator
#   companion  the stand-in for the companion library DU20RAVA.DLL; not
#              installed unless asked for (cmake --install --component
#              companion), since a host installation brings the real one
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VEREZ_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/verez)

# A library directory outside the system's own: the tools find the library
# through a run path relative to themselves.  The system's directories are
# the compiler's own (on a multiarch system /usr/lib/<triplet> and /usr/lib),
# which the loader searches too; CMake's fixed list of link directories
# names /usr/lib64 and /usr/lib32 on every system, where a multiarch loader
# never looks.
set(verez_system_libdirs ${CMAKE_C_IMPLICIT_LINK_DIRECTORIES} ${CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES})
if(NOT "${CMAKE_INSTALL_FULL_LIBDIR}" IN_LIST verez_system_libdirs AND NOT WIN32)
  file(RELATIVE_PATH verez_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set(VEREZ_TOOLS_RPATH "$ORIGIN/${verez_bin_to_lib}")
endif()

target_include_directories(verez PUBLIC "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")
install(TARGETS verez EXPORT verezTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT devel
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT devel)
install(FILES ${PROJECT_SOURCE_DIR}/include/verez/verez.h
              ${PROJECT_BINARY_DIR}/include/verez/version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/verez COMPONENT devel)
if(WIN32)
  # The module-definition file lists the DLL's exports.  mingw-w64 names
  # the import library libverez.dll.a; the same file goes in as verez.lib,
  # the name that Microsoft's linker looks for.
  install(FILES ${VEREZ_DEF} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT devel)
  if(NOT MSVC)
    install(FILES $<TARGET_LINKER_FILE:verez> DESTINATION ${CMAKE_INSTALL_LIBDIR}
            RENAME verez.lib COMPONENT devel)
  endif()
endif()

# The companion stand-in goes where the library looks for it: beside the
# library file (the DLL's directory on Windows).
if(WIN32)
  set(verez_companion_dir ${CMAKE_INSTALL_BINDIR})
else()
  set(verez_companion_dir ${CMAKE_INSTALL_LIBDIR})
endif()
install(FILES $<TARGET_FILE:du20rava> DESTINATION ${verez_companion_dir}
        COMPONENT companion EXCLUDE_FROM_ALL)

foreach(tool verez_cli verez_sim verez-sim)
  if(TARGET ${tool})
    if(VEREZ_TOOLS_RPATH)
      set_target_properties(${tool} PROPERTIES INSTALL_RPATH "${VEREZ_TOOLS_RPATH}")
    endif()
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  endif()
endforeach()

# Documentation: the README (the manual beside the header), the changes,
# the settings file's form and the walkthrough.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
              ${PROJECT_SOURCE_DIR}/verez.ini.example
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT devel)
install(FILES ${PROJECT_SOURCE_DIR}/examples/walkthrough.c
              ${PROJECT_SOURCE_DIR}/examples/walkthrough.cpp
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT devel)

# pkg-config: cc host.c $(pkg-config --cflags --libs verez)
# verez.pc is written when the tree is installed, with the prefix that it is
# installed to: the configured one, one given to cmake --install --prefix, or
# CPack's packaging prefix (/usr for the Debian packages; DESTDIR is not part
# of it).  An archive is unpacked anywhere (the Windows zip, or any archive
# that CPack stages in its _CPack_Packages folder): its verez.pc finds the
# prefix from its own place.  Elsewhere the prefix is absolute, as usual (a
# path through pkgconfig/../.. would defeat pkg-config's filtering of the
# system directories).
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(VEREZ_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
  set(verez_pc_up "")
else()
  set(VEREZ_PC_LIBDIR "\${exec_prefix}/${CMAKE_INSTALL_LIBDIR}")
  file(RELATIVE_PATH verez_pc_up ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" verez_pc_up "${verez_pc_up}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(VEREZ_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(VEREZ_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
# Everything but the prefix now, the prefix when installing.
set(VEREZ_PC_PREFIX "@VEREZ_PC_PREFIX@")
configure_file(${PROJECT_SOURCE_DIR}/cmake/verez.pc.in ${PROJECT_BINARY_DIR}/verez.pc.in @ONLY)
# 1 or 0, which the install script's if() reads as such under any policy
# setting (TRUE and FALSE there draw a warning of policy CMP0012).
if(WIN32)
  set(verez_pc_archive 1)
else()
  set(verez_pc_archive 0)
endif()
# A prefix given as a relative path (cmake --install --prefix stage) is the
# directory that the files go to, below the current one: verez.pc names it
# in full, as a relative prefix would lead elsewhere from any other place.
install(CODE "
  get_filename_component(VEREZ_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
  if(${verez_pc_archive} OR VEREZ_PC_PREFIX MATCHES \"/_CPack_Packages/\")
    if(\"${verez_pc_up}\" STREQUAL \"\")
      message(FATAL_ERROR \"verez.pc: an archive needs CMAKE_INSTALL_LIBDIR below the prefix\")
    endif()
    set(VEREZ_PC_PREFIX \"\\\${pcfiledir}/${verez_pc_up}\")
  endif()
  configure_file(\"${PROJECT_BINARY_DIR}/verez.pc.in\" \"${PROJECT_BINARY_DIR}/verez.pc\" @ONLY)
" COMPONENT devel)
install(FILES ${PROJECT_BINARY_DIR}/verez.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT devel)

# The CMake package: find_package(verez) gives the target verez::verez.
install(EXPORT verezTargets NAMESPACE verez:: DESTINATION ${VEREZ_CMAKE_DIR}
        COMPONENT devel)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/verezConfig.cmake.in
  ${PROJECT_BINARY_DIR}/verezConfig.cmake INSTALL_DESTINATION ${VEREZ_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/verezConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/verezConfig.cmake
              ${PROJECT_BINARY_DIR}/verezConfigVersion.cmake
        DESTINATION ${VEREZ_CMAKE_DIR} COMPONENT devel)
