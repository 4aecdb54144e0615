# Read by cpack before it makes each package (CPACK_PROJECT_CONFIG_FILE). The Debian package is refused
# when it would lack something: what the configuration found missing (debian_package.cmake), or the tools
# with which CPack finds the package's dependencies. Without them CPack would only note that it leaves the
# dependencies out, and the package would install where the program cannot run.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(problems ${CPACK_TARVELLO_PACKAGE_PROBLEMS})
find_program(dpkg_shlibdeps dpkg-shlibdeps)
if(NOT dpkg_shlibdeps)
  list(APPEND problems "dpkg-shlibdeps is not installed (Debian package dpkg-dev)")
endif()
find_program(file_tool file)
if(NOT file_tool)
  list(APPEND problems "file is not installed (Debian package file)")
endif()
if(problems)
  list(JOIN problems "\n  " problem_lines)
  message(FATAL_ERROR "The Debian package cannot be made:\n  ${problem_lines}")
endif()
