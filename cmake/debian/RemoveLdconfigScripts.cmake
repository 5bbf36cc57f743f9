# SPDX-License-Identifier: MIT
# Run by CPack after it has made the Debian packages (CPACK_POST_BUILD_SCRIPTS; CPACK_PACKAGE_FILES
# lists them). CPack gives every package holding a shared library a postinst and a postrm that
# call ldconfig, and offers no switch to leave them out; Debian renews the loader's cache through
# dpkg's ldconfig trigger instead, which the runtime package activates (cmake/debian/triggers).
# Each package whose maintainer scripts do nothing but that is rebuilt without them; a script
# that does anything else is kept as it is.
find_program(dpkg_deb dpkg-deb)
if(NOT dpkg_deb)
  message(WARNING "dpkg-deb is not installed: the packages keep CPack's ldconfig calls")
  return()
endif()
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  get_filename_component(name "${deb}" NAME_WE)
  set(tree "${CPACK_TOPLEVEL_DIRECTORY}/without-ldconfig/${name}")
  file(REMOVE_RECURSE "${tree}")
  file(MAKE_DIRECTORY "${tree}/..")
  execute_process(COMMAND "${dpkg_deb}" --raw-extract "${deb}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  set(changed FALSE)
  foreach(script postinst postrm)
    set(file "${tree}/DEBIAN/${script}")
    if(NOT EXISTS "${file}")
      continue()
    endif()
    file(STRINGS "${file}" lines)
    list(FILTER lines EXCLUDE REGEX "^[ \t]*(#.*|set -e|ldconfig|if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then|fi)?[ \t]*$")
    if(lines)
      message(STATUS "${name}: ${script} does more than call ldconfig; kept")
    else()
      file(REMOVE "${file}")
      set(changed TRUE)
    endif()
  endforeach()
  if(changed)
    execute_process(COMMAND "${dpkg_deb}" --root-owner-group --build "${tree}" "${deb}"
      OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE_RECURSE "${tree}")
endforeach()
