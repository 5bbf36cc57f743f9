# SPDX-License-Identifier: MIT
# Install rules, in two layouts that hold the same files:
#
#   the source install    `cmake --install <build> --prefix P`: headers in P/include, libraries,
#                         CMake package and pkg-config file in P/lib (a relocatable .pc file);
#   the Debian packages   (Linux) CPack's components debian_*, excluded from a plain install:
#                         the multiarch libdir /usr/lib/<triplet>, a .pc file naming /usr, no
#                         RUNPATH in kesdict beyond its libdir, the man page gzipped, and each
#                         package's copyright file and changelog (KesbasePackaging).
#
# find_package(kesbase_std CONFIG) gives kesbase_std::kesbase_std, which carries
# kesbase_std::wexautil. Every rule names its component, which is what the packages are cut along:
#   runtime      the two shared libraries (on Windows the DLLs)
#   development  headers, the link-time library names (.so links, import libraries), the CMake
#                package, the pkg-config file, the GDB printers
#   tools        kesdict and its man page
#   doc          the API reference (HTML), when the docs target can be built
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KESBASE_LICENSE MIT)
set(KESBASE_MAN_PAGE "${PROJECT_SOURCE_DIR}/tools/kesdict/kesdict.1")

write_basic_package_version_file("${PROJECT_BINARY_DIR}/kesbase_stdConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)

# kesbase_install_layout(PREFIX p LIBDIR dir PC_PREFIX text [EXCLUDE_FROM_ALL]): every install
# rule, into components named p<component>, with the libraries, CMake package and .pc file
# under LIBDIR; PC_PREFIX is the .pc file's prefix line.
function(kesbase_install_layout)
  cmake_parse_arguments(ARG "EXCLUDE_FROM_ALL" "PREFIX;LIBDIR;PC_PREFIX" "" ${ARGN})
  set(p "${ARG_PREFIX}")
  set(libdir "${ARG_LIBDIR}")
  set(exclude "")  # EXCLUDE_FROM_ALL: a rule CPack runs by its component, a plain install never
  if(ARG_EXCLUDE_FROM_ALL)
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  set(out "${PROJECT_BINARY_DIR}/install-${p}layout")

  # Not installed: each layer's internal/ headers, which only the libraries' own layers read
  # (the test boundary.layering keeps every header that is not installed in one).
  install(DIRECTORY "${PROJECT_SOURCE_DIR}/wexautil" "${PROJECT_SOURCE_DIR}/kesbase_std"
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT ${p}development ${exclude}
    FILES_MATCHING PATTERN "*.h"
    PATTERN "internal" EXCLUDE
    PATTERN "*_test*" EXCLUDE)
  install(FILES "${KESBASE_GENERATED_INCLUDE_DIR}/kesbase_std/Version.h"
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kesbase_std COMPONENT ${p}development ${exclude})

  install(TARGETS wexautil kesbase_std EXPORT kesbase_stdTargets${p}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${p}runtime ${exclude}
    LIBRARY DESTINATION ${libdir} COMPONENT ${p}runtime NAMELINK_COMPONENT ${p}development ${exclude}
    ARCHIVE DESTINATION ${libdir} COMPONENT ${p}development ${exclude}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(EXPORT kesbase_stdTargets${p} NAMESPACE kesbase_std:: FILE kesbase_stdTargets.cmake
    DESTINATION ${libdir}/cmake/kesbase_std COMPONENT ${p}development ${exclude})
  configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/kesbase_stdConfig.cmake.in"
    "${out}/kesbase_stdConfig.cmake" INSTALL_DESTINATION ${libdir}/cmake/kesbase_std)
  install(FILES "${out}/kesbase_stdConfig.cmake" "${PROJECT_BINARY_DIR}/kesbase_stdConfigVersion.cmake"
    DESTINATION ${libdir}/cmake/kesbase_std COMPONENT ${p}development ${exclude})

  # pkg-config: kesbase_std.pc names both libraries (kesbase_std needs wexautil's symbols).
  set(KESBASE_PC_PREFIX "${ARG_PC_PREFIX}")
  set(KESBASE_PC_LIBDIR "${libdir}")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/kesbase_std.pc.in" "${out}/kesbase_std.pc" @ONLY)
  install(FILES "${out}/kesbase_std.pc" DESTINATION ${libdir}/pkgconfig
    COMPONENT ${p}development ${exclude})

  if(KESBASE_BUILD_TOOLS)
    install(FILES "${PROJECT_SOURCE_DIR}/tools/gdb/kesbase_printers.py"
      DESTINATION ${CMAKE_INSTALL_DATADIR}/kesbase_std/gdb COMPONENT ${p}development ${exclude})
  endif()

  if(TARGET kesdict)
    install(TARGETS kesdict RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${p}tools ${exclude})
    if(ARG_EXCLUDE_FROM_ALL AND NOT WIN32)
      # The package's kesdict finds its libraries in the multiarch libdir, where the loader
      # looks anyway: no RUNPATH, as Debian wants of a program in /usr/bin.
      install(CODE "file(RPATH_REMOVE FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/kesdict\")"
        COMPONENT ${p}tools ${exclude})
    endif()
    if(NOT WIN32)
      set(man "${KESBASE_MAN_PAGE}")
      if(ARG_EXCLUDE_FROM_ALL)
        # Debian's man pages are gzipped, without name or time stamp (the same file each time).
        set(man "${out}/kesdict.1.gz")
        execute_process(COMMAND gzip -9 -n -c "${KESBASE_MAN_PAGE}" OUTPUT_FILE "${man}"
          COMMAND_ERROR_IS_FATAL ANY)
        set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
          "${KESBASE_MAN_PAGE}")
      endif()
      install(FILES "${man}" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${p}tools ${exclude})
    endif()
  endif()
endfunction()

# The source install: the libdir of GNUInstallDirs (lib, unless configured otherwise), and a
# prefix found from where the .pc file sits, so that an install moved elsewhere still resolves.
file(RELATIVE_PATH pc_up "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
string(REGEX REPLACE "/$" "" pc_up "${pc_up}")
kesbase_install_layout(LIBDIR ${CMAKE_INSTALL_LIBDIR} PC_PREFIX "\${pcfiledir}/${pc_up}")
install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kesbase_std
  COMPONENT development)

include(KesbasePackaging)
