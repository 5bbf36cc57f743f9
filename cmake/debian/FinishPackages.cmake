# SPDX-License-Identifier: MIT
# Run by CPack after it has made the Debian packages (CPACK_POST_BUILD_SCRIPTS; CPACK_PACKAGE_FILES
# lists them), for what CPack's DEB generator cannot say itself:
# - the Multi-Arch field, from CPACK_KESBASE_MULTIARCH ("package=same;other=foreign"; this CPack
#   has no setting for it): co-installable libraries and development files for several
#   architectures, tools that serve every architecture;
# - no ldconfig calls in the maintainer scripts. CPack gives every package holding a shared
#   library a postinst and a postrm that call ldconfig, and offers no switch to leave them out;
#   Debian renews the loader's cache through dpkg's ldconfig trigger instead, which the runtime
#   package activates (cmake/debian/triggers). A script that does anything else is kept.
# A package that needs either is rebuilt from its unpacked tree.
find_program(dpkg_deb dpkg-deb)
if(NOT dpkg_deb)
  message(WARNING "dpkg-deb is not installed: the packages keep CPack's ldconfig calls and have no Multi-Arch field")
  return()
endif()
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  get_filename_component(name "${deb}" NAME_WE)
  set(tree "${CPACK_TOPLEVEL_DIRECTORY}/finish/${name}")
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
  file(READ "${tree}/DEBIAN/control" control)
  string(REGEX MATCH "(^|\n)Package: ([^\n]+)" _ "${control}")
  set(package "${CMAKE_MATCH_2}")
  foreach(entry IN LISTS CPACK_KESBASE_MULTIARCH)
    if(entry MATCHES "^${package}=(.+)$")
      set(field "Multi-Arch: ${CMAKE_MATCH_1}")
      string(REGEX REPLACE "(^|\n)(Architecture: [^\n]+)" "\\1\\2\n${field}" control "${control}")
      file(WRITE "${tree}/DEBIAN/control" "${control}")
      set(changed TRUE)
    endif()
  endforeach()
  if(changed)
    execute_process(COMMAND "${dpkg_deb}" --root-owner-group --build "${tree}" "${deb}"
      OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE_RECURSE "${tree}")
endforeach()
