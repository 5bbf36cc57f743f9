# Packages, made with CPack from the install components of KesbaseInstall.cmake
# (`cpack -G DEB` or `cpack -G ZIP` in a build folder, or scripts/package.sh):
#
#   Debian (Linux builds)      libkesbase-std<SOVERSION>  runtime: libkesbase_std.so.N, libwexautil.so.N
#                              libkesbase-std-dev          development; depends on the runtime package
#                                                          of exactly the same version
#                              kesbase-std-tools           kesdict; depends on the runtime package
#   .zip (Windows builds)      one archive: DLLs, import libraries, headers, CMake package,
#                              pkg-config file, kesdict when built
#
# The runtime package's name carries the SOVERSION (the major version), as Debian names library
# packages: an incompatible release is a new package that installs beside the old one.
set(CPACK_PACKAGE_NAME kesbase-std)
set(CPACK_PACKAGE_VENDOR "kesbase_std developers")
set(KESBASE_PACKAGE_CONTACT "kesbase_std developers <kesbase-std@example.org>" CACHE STRING
    "Maintainer of the packages, \"name <address>\"")
set(CPACK_PACKAGE_CONTACT "${KESBASE_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY kesbase_std)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_STRIP_FILES ON)  # the build tree keeps the debug information
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)  # one archive holding every component
  set(CPACK_PACKAGE_FILE_NAME "kesbase_std-${PROJECT_VERSION}-windows-x86_64")
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  # Depends: on the runtime package of the same version (component dependencies), and on the C
  # and C++ runtimes as dpkg-shlibdeps finds them.
  set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
      "${PROJECT_BINARY_DIR}/kesbase_std" "${PROJECT_BINARY_DIR}/wexautil")

  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME "libkesbase-std${PROJECT_VERSION_MAJOR}")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
  # Each description's first line is its package's synopsis.
  set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "base classes, values and dictionaries: shared libraries
The shared libraries kesbase_std and wexautil: a reference-counted base object,
a variant value, string-keyed dictionaries with dotted key paths and a one-line
text form, typed list and hash-map templates and string encodings.")
  # A shlibs file for programs packaged against these libraries, and the ldconfig trigger.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA "${PROJECT_SOURCE_DIR}/cmake/debian/triggers")

  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libkesbase-std-dev)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "base classes, values and dictionaries: development files
Headers, the CMake package (find_package(kesbase_std)), the pkg-config file
and the GDB pretty-printers of kesbase_std and wexautil.")

  set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME kesbase-std-tools)
  set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_TOOLS_DESCRIPTION "base classes, values and dictionaries: command-line tools
kesdict reads and writes the one-line text form of a kesbase_std dictionary:
shows it as a tree, converts it to and from JSON, reads one value by its path.")

  # Every package carries its copyright file and a Debian changelog in its doc folder. The
  # changelog's date is the release date of this version in CHANGELOG.md.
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
  # -n: no name or time stamp in the gzip header, so the same sources make the same file.
  execute_process(COMMAND gzip -9 -n -c "${debian_dir}/changelog"
    OUTPUT_FILE "${debian_dir}/changelog.Debian.gz" COMMAND_ERROR_IS_FATAL ANY)
  foreach(component IN ITEMS runtime development tools)
    string(TOUPPER ${component} upper)
    install(FILES "${PROJECT_SOURCE_DIR}/cmake/debian/copyright" "${debian_dir}/changelog.Debian.gz"
      DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}"
      COMPONENT ${component})
  endforeach()
endif()

include(CPack)
