# What `cmake --install` puts where, and the packages `cpack` makes from it: a .deb of
# the installed Linux build (preset deb) and a .zip of the Windows program (preset win32).

set(CPACK_PACKAGE_NAME tavrel)
set(CPACK_PACKAGE_VENDOR "Tavrel developers")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "one-shot SNTP clock synchroniser")
set(CPACK_PACKAGE_CHECKSUM SHA256)

if(WIN32)
  # The zip: one folder with the program, the sample list and a short README.txt.
  install(TARGETS tavrel RUNTIME DESTINATION .)
  configure_file(packaging/windows/README.txt.in README.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES servers.txt "${CMAKE_CURRENT_BINARY_DIR}/README.txt" DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "Tavrel-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR}")
  include(CPack)
  return()
endif()

set(TAVREL_ETC_DIR "${CMAKE_INSTALL_FULL_SYSCONFDIR}/tavrel")
set(TAVREL_DOC_DIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/tavrel")
cmake_path(ABSOLUTE_PATH TAVREL_DOC_DIR BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}"
           OUTPUT_VARIABLE CMAKE_INSTALL_FULL_DOCDIR_TAVREL)
set(TAVREL_SYSTEMD_UNIT_DIR "" CACHE PATH
    "Where the systemd service and timer are installed; empty: systemd's folder for the prefix")
if(TAVREL_SYSTEMD_UNIT_DIR)
  set(unit_dir "${TAVREL_SYSTEMD_UNIT_DIR}")
elseif(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(unit_dir /lib/systemd/system)  # Debian 12's place for packaged units
else()
  set(unit_dir "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
endif()
if(TAVREL_PORTABLE)
  set(TAVREL_LOG_TEXT "next to the executable, named after it with the extension .log")
  set(TAVREL_MAN_LOG_NOTE ".")  # an empty request: no text
else()
  set(TAVREL_LOG_TEXT "${TAVREL_LOG_FOLDER}/tavrel.log")
  set(TAVREL_MAN_LOG_NOTE "The folder is made by the service's first start (systemd's\n.BR LogsDirectory= );\na run before that, or one that cannot write there, logs nothing.")
endif()

install(TARGETS tavrel RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

# The GTK status window: a module the program loads at run time, optional at build time.
# Its target (defined before this file is included) goes to TAVREL_MODULE_DIR.
set(tavrel_window_module tavrel_gtk)
if(TARGET ${tavrel_window_module})
  install(TARGETS ${tavrel_window_module} LIBRARY DESTINATION "${TAVREL_MODULE_DIR}")
  set(module_file "$<TARGET_FILE:${tavrel_window_module}>")
endif()

# Man page and changelog, compressed as Debian wants them.
configure_file(packaging/linux/tavrel.1.in tavrel.1 @ONLY)
configure_file(packaging/linux/changelog.in changelog @ONLY)
foreach(doc tavrel.1 changelog)
  add_custom_command(OUTPUT ${doc}.gz
    COMMAND gzip -9 -n -c ${doc} > ${doc}.gz
    DEPENDS "${CMAKE_CURRENT_BINARY_DIR}/${doc}" VERBATIM)
endforeach()
add_custom_target(tavrel_docs ALL DEPENDS tavrel.1.gz changelog.gz)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/tavrel.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES README.md packaging/linux/copyright "${CMAKE_CURRENT_BINARY_DIR}/changelog.gz"
        DESTINATION "${TAVREL_DOC_DIR}")
install(FILES packaging/linux/tavrel.desktop DESTINATION "${TAVREL_DOC_DIR}/examples")

# The sample list: the service's working folder, a conffile of the package.
install(FILES servers.txt DESTINATION "${TAVREL_ETC_DIR}")

# The service and its timer fit the installed build only: they give it its log folder
# (LogsDirectory=tavrel, which systemd keeps in /var/log).
if(NOT TAVREL_PORTABLE)
  if(NOT TAVREL_LOG_FOLDER STREQUAL "/var/log/tavrel")
    message(WARNING "tavrel.service lets the program write /var/log/tavrel only, but its log "
                    "folder is ${TAVREL_LOG_FOLDER}")
  endif()
  configure_file(packaging/linux/tavrel.service.in tavrel.service @ONLY)
  install(FILES "${CMAKE_CURRENT_BINARY_DIR}/tavrel.service" packaging/linux/tavrel.timer
          DESTINATION "${unit_dir}")
endif()

# The .deb. Its dependencies come from dpkg-shlibdeps (cmake/DebianDependencies.cmake):
# the program's are Depends, the window module's only Recommends.
file(GENERATE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/CPackTavrelFiles.cmake" CONTENT
  "set(TAVREL_PROGRAM_FILE \"$<TARGET_FILE:tavrel>\")\nset(TAVREL_MODULE_FILE \"${module_file}\")\n")
set(CPACK_TAVREL_FILES "${CMAKE_CURRENT_BINARY_DIR}/CPackTavrelFiles.cmake")
set(CPACK_TAVREL_WORK "${CMAKE_CURRENT_BINARY_DIR}/shlibdeps")
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_SOURCE_DIR}/cmake/DebianDependencies.cmake")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tavrel developers <tavrel@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "\
Tavrel sets the clock once from the first server in a list of SNTP time
servers that gives a usable answer, logs the run and exits. The package
holds a systemd service and timer (disabled) that run it at boot and every
hour with the one right it needs, CAP_SYS_TIME.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/debian/conffiles" "${TAVREL_ETC_DIR}/servers.txt\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_CURRENT_BINARY_DIR}/debian/conffiles")
include(CPack)
