# SPDX-License-Identifier: MIT
# Packages, made with CPack from the install components of KesbaseInstall.cmake
# (`cpack -G DEB` or `cpack -G ZIP` in a build folder, or scripts/package.sh):
#
#   Debian (Linux builds)      libkesbase-std<SOVERSION>  runtime: libkesbase_std.so.N, libwexautil.so.N
#                              libkesbase-std-dev          development; depends on the runtime package
#                                                          of exactly the same version
#                              kesbase-std-tools           kesdict and kesdict(1); depends on the
#                                                          runtime package
#                              libkesbase-std-doc          the API reference in HTML (only when
#                                                          doxygen is there; build `docs` first)
#   .zip (Windows builds)      one archive: DLLs, import libraries, headers, CMake package,
#                              pkg-config file, kesdict when built, LICENSE
#
# The Debian packages take the debian_* components: the Debian layout of the same files, with
# the multiarch libdir (/usr/lib/x86_64-linux-gnu). The runtime package's name carries the
# SOVERSION (the major version), as Debian names library packages: an incompatible release is a
# new package that installs beside the old one.
set(CPACK_PACKAGE_NAME kesbase-std)
set(CPACK_PACKAGE_VENDOR "kesbase_std developers")
set(KESBASE_PACKAGE_CONTACT "kesbase_std developers <kesbase-std@example.org>" CACHE STRING
    "Maintainer of the packages, \"name <address>\"")
set(CPACK_PACKAGE_CONTACT "${KESBASE_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY kesbase_std)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_STRIP_FILES ON)  # the build tree keeps the debug information
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)  # one archive holding every component
  set(CPACK_PACKAGE_FILE_NAME "kesbase_std-${PROJECT_VERSION}-windows-x86_64")
else()
  include(KesbaseDebianLayout)
  # The packages install under /usr: the .pc file names /usr itself, so that pkg-config
  # leaves the system folders out of its flags (and a sysroot applies to them).
  kesbase_install_layout(PREFIX debian_ LIBDIR "${KESBASE_DEB_LIBDIR}" PC_PREFIX /usr EXCLUDE_FROM_ALL)

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL debian_runtime debian_development debian_tools)
  set(CPACK_COMPONENT_DEBIAN_DEVELOPMENT_DEPENDS debian_runtime)
  set(CPACK_COMPONENT_DEBIAN_TOOLS_DEPENDS debian_runtime)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  # Depends: on the runtime package of the same version (component dependencies), and on the C
  # and C++ runtimes as dpkg-shlibdeps finds them.
  set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
      "${PROJECT_BINARY_DIR}/kesbase_std" "${PROJECT_BINARY_DIR}/wexautil")
  # No Homepage field: the project has no public page to name.
  # Multi-Arch (FinishPackages.cmake writes it): the library and its development files install
  # side by side for several architectures (every architecture's files in its multiarch
  # libdir, the shared ones the same bytes everywhere); kesdict and the API reference serve a
  # program of any architecture.
  set(CPACK_KESBASE_MULTIARCH "libkesbase-std${PROJECT_VERSION_MAJOR}=same" "libkesbase-std-dev=same"
      "kesbase-std-tools=foreign" "libkesbase-std-doc=foreign")

  # Each description is a synopsis line, then the long description: a paragraph on the
  # library, shared by every package, and one on what this package holds. CPack indents the
  # lines by one space and writes an empty line as " .". The summary is empty, else CPack puts
  # the project's description before each synopsis.
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
  set(about "kesbase_std is a C++ library of base classes: a reference-counted, lockable
base object, a variant value with fixed conversion rules, string-keyed
dictionaries addressed by dotted key paths with parent fallback and a one-line
escaped text form, typed list and hash-map templates, and string helpers. It
rests on wexautil, a second library of string, hashing, memory, list and
hash-map services, shipped with it.")
  set(CPACK_DEBIAN_DEBIAN_RUNTIME_PACKAGE_NAME "libkesbase-std${PROJECT_VERSION_MAJOR}")
  set(CPACK_DEBIAN_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_DEBIAN_RUNTIME_DESCRIPTION "C++ base objects, values and dotted-path dictionaries (shared libraries)
${about}

This package holds the shared libraries libkesbase_std and libwexautil.")
  # A shlibs file for programs packaged against these libraries. The loader's cache is renewed
  # by dpkg's ldconfig trigger alone (the triggers file); the ldconfig calls CPack writes into
  # postinst and postrm are taken out again after packaging (FinishPackages.cmake).
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  set(CPACK_DEBIAN_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA "${PROJECT_SOURCE_DIR}/cmake/debian/triggers")
  # The triggers file with the mode Debian asks of it (0644), whatever mode the sources were
  # unpacked with (a tarball's files are often 0664).
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/debian/FinishPackages.cmake")

  set(CPACK_DEBIAN_DEBIAN_DEVELOPMENT_PACKAGE_NAME libkesbase-std-dev)
  set(CPACK_DEBIAN_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEBIAN_DEVELOPMENT_DESCRIPTION "C++ base objects, values and dotted-path dictionaries (development files)
${about}

This package holds the headers, the CMake package (find_package), the
pkg-config file and the GDB pretty-printers.")

  set(CPACK_DEBIAN_DEBIAN_TOOLS_PACKAGE_NAME kesbase-std-tools)
  set(CPACK_DEBIAN_DEBIAN_TOOLS_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_DEBIAN_TOOLS_DESCRIPTION "command-line tool for the kesbase_std dictionary text form
${about}

This package holds kesdict, which shows a dictionary's one-line text
form as a tree, converts it to and from JSON, reads one value by its path and
escapes or unescapes strings.")

  # The API reference, where doxygen is there to make it (the docs target).
  if(TARGET docs)
    list(APPEND CPACK_COMPONENTS_ALL debian_doc)
    install(DIRECTORY "${PROJECT_BINARY_DIR}/docs/html"
      DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/libkesbase-std-doc" COMPONENT debian_doc
      EXCLUDE_FROM_ALL)
    # Registered with doc-base, so that documentation browsers list it.
    install(FILES "${PROJECT_SOURCE_DIR}/cmake/debian/doc-base" RENAME libkesbase-std-doc
      DESTINATION "${CMAKE_INSTALL_DATADIR}/doc-base" COMPONENT debian_doc EXCLUDE_FROM_ALL)
    # Left out at packaging time when the docs target has not been built (DocPackage.cmake).
    set(CPACK_KESBASE_DOC_HTML "${PROJECT_BINARY_DIR}/docs/html")
    set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/debian/DocPackage.cmake")
    set(CPACK_DEBIAN_DEBIAN_DOC_PACKAGE_NAME libkesbase-std-doc)
    set(CPACK_DEBIAN_DEBIAN_DOC_PACKAGE_SECTION doc)
    set(CPACK_DEBIAN_DEBIAN_DOC_PACKAGE_ARCHITECTURE all)
    set(CPACK_DEBIAN_DEBIAN_DOC_PACKAGE_SHLIBDEPS OFF)
    # As Debian's -dev packages point to their documentation (left out with it, DocPackage.cmake).
    set(CPACK_DEBIAN_DEBIAN_DEVELOPMENT_PACKAGE_SUGGESTS libkesbase-std-doc)
    set(CPACK_DEBIAN_DEBIAN_DOC_DESCRIPTION "C++ base objects, values and dotted-path dictionaries (API reference)
${about}

This package holds the API reference in HTML, in
/usr/share/doc/libkesbase-std-doc/html.")
  endif()

  # Every package carries in its doc folder its copyright file, the upstream changelog
  # (CHANGELOG.md as changelog.gz) and a Debian changelog (changelog.Debian.gz), whose date is
  # the release date of this version in CHANGELOG.md.
  file(READ "${PROJECT_SOURCE_DIR}/CHANGELOG.md" changelog)
  string(REPLACE "." "\\." version_pattern "${PROJECT_VERSION}")
  if(NOT changelog MATCHES "\n## \\[${version_pattern}\\] - ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])")
    message(FATAL_ERROR "CHANGELOG.md has no section for ${PROJECT_VERSION} "
                        "(\"## [${PROJECT_VERSION}] - YYYY-MM-DD\")")
  endif()
  execute_process(COMMAND date -u -R -d "${CMAKE_MATCH_1} 00:00:00"
    OUTPUT_VARIABLE KESBASE_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/CHANGELOG.md")
  set(debian_dir "${PROJECT_BINARY_DIR}/debian")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in" "${debian_dir}/changelog" @ONLY)
  # -n: no name or time stamp in the gzip header, so the same sources make the same file (and
  # a Multi-Arch: same package the same file on every architecture).
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/README.md")
  foreach(pair "changelog;changelog.Debian.gz" "${PROJECT_SOURCE_DIR}/CHANGELOG.md;changelog.gz"
      "${PROJECT_SOURCE_DIR}/README.md;README.md.gz")
    list(GET pair 0 from)
    list(GET pair 1 to)
    execute_process(COMMAND gzip -9 -n -c "${from}" OUTPUT_FILE "${debian_dir}/${to}"
      WORKING_DIRECTORY "${debian_dir}" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  foreach(component IN LISTS CPACK_COMPONENTS_ALL)
    string(TOUPPER ${component} upper)
    install(FILES "${PROJECT_SOURCE_DIR}/cmake/debian/copyright" "${debian_dir}/changelog.Debian.gz"
      "${debian_dir}/changelog.gz"
      DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}"
      COMPONENT ${component} EXCLUDE_FROM_ALL)
  endforeach()
  # The README with the development files, and the example program of its main job with what
  # it prints; the sample
  # line that kesdict(1) and the guide read with kesdict.
  install(FILES "${debian_dir}/README.md.gz" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/libkesbase-std-dev"
    COMPONENT debian_development EXCLUDE_FROM_ALL)
  install(FILES "${PROJECT_SOURCE_DIR}/examples/road_of_one_request.cpp"
    "${PROJECT_SOURCE_DIR}/examples/road_of_one_request.output" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/libkesbase-std-dev/examples"
    COMPONENT debian_development EXCLUDE_FROM_ALL)
  if(TARGET kesdict)
    install(FILES "${PROJECT_SOURCE_DIR}/examples/sample.line"
      DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/kesbase-std-tools/examples"
      COMPONENT debian_tools EXCLUDE_FROM_ALL)
  endif()
endif()

include(CPack)
