# Read by cpack before it builds a package. For the .deb: Depends are what
# dpkg-shlibdeps finds for the program; what it finds for the window module beyond that
# (GTK) is only recommended, since the program runs without the module.
cmake_policy(SET CMP0057 NEW)  # if(IN_LIST)
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
include("${CPACK_TAVREL_FILES}")

function(tavrel_shlibdeps file result)
  # dpkg-shlibdeps wants to run in a source package's folder.
  set(folder "${CPACK_TAVREL_WORK}")
  file(MAKE_DIRECTORY "${folder}/debian")
  file(TOUCH "${folder}/debian/control")
  execute_process(COMMAND dpkg-shlibdeps -O -e "${file}" WORKING_DIRECTORY "${folder}"
                  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE failed
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed OR NOT output MATCHES "^shlibs:Depends=")
    message(FATAL_ERROR "dpkg-shlibdeps failed for ${file}: ${errors}")
  endif()
  string(REGEX REPLACE "^shlibs:Depends=" "" output "${output}")
  set(${result} "${output}" PARENT_SCOPE)
endfunction()

tavrel_shlibdeps("${TAVREL_PROGRAM_FILE}" depends)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
if(TAVREL_MODULE_FILE)
  tavrel_shlibdeps("${TAVREL_MODULE_FILE}" module)
  # Only the packages the program does not depend on already, whatever the version.
  # Names are compared as list items: they hold characters a pattern would read (libstdc++6).
  string(REPLACE ", " ";" depends_list "${depends}")
  set(depends_names "")
  foreach(item IN LISTS depends_list)
    string(REGEX REPLACE " .*" "" name "${item}")
    list(APPEND depends_names "${name}")
  endforeach()
  string(REPLACE ", " ";" module "${module}")
  set(recommends "")
  foreach(item IN LISTS module)
    string(REGEX REPLACE " .*" "" name "${item}")
    if(NOT name IN_LIST depends_names)
      list(APPEND recommends "${item}")
    endif()
  endforeach()
  list(JOIN recommends ", " recommends)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${recommends}")
endif()
