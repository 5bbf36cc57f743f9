# SPDX-License-Identifier: MIT
# CPack's project configuration file (CPACK_PROJECT_CONFIG_FILE), read at packaging time: the
# documentation package is made only when the API reference has been built (the docs target),
# so that `cpack -G DEB` without it still makes the other packages (and the development
# package suggests no package that is not there).
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_KESBASE_DOC_HTML
   AND NOT EXISTS "${CPACK_KESBASE_DOC_HTML}/index.html")
  list(REMOVE_ITEM CPACK_COMPONENTS_ALL debian_doc)
  unset(CPACK_DEBIAN_DEBIAN_DEVELOPMENT_PACKAGE_SUGGESTS)
  message(STATUS "no libkesbase-std-doc: ${CPACK_KESBASE_DOC_HTML} is not built (the docs target)")
endif()
