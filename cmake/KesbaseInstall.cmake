# Install rules: headers under include/ (the repository root is the include root), both
# libraries, and the CMake package kesbase_std (find_package(kesbase_std CONFIG) gives
# kesbase_std::kesbase_std, which carries kesbase_std::wexautil).
#
# Every rule names its component, which is what the packages are cut along (KesbasePackaging):
#   runtime      the two shared libraries (on Windows the DLLs)
#   development  headers, the link-time library names (.so links, import libraries), the CMake
#                package, the pkg-config file, the GDB printers
#   tools        kesdict
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Not installed: a folder's own helpers (internal/) and what a layer offers the library's other
# layers only (*Internal.h), which reads internals that are not installed either.
install(DIRECTORY "${PROJECT_SOURCE_DIR}/wexautil" "${PROJECT_SOURCE_DIR}/kesbase_std"
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development
  FILES_MATCHING PATTERN "*.h"
  PATTERN "internal" EXCLUDE
  PATTERN "*Internal.h" EXCLUDE
  PATTERN "*_test*" EXCLUDE)
install(FILES "${KESBASE_GENERATED_INCLUDE_DIR}/kesbase_std/Version.h"
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kesbase_std COMPONENT development)

install(TARGETS wexautil kesbase_std EXPORT kesbase_stdTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT kesbase_stdTargets NAMESPACE kesbase_std::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kesbase_std COMPONENT development)

configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/kesbase_stdConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/kesbase_stdConfig.cmake"
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kesbase_std)
write_basic_package_version_file("${PROJECT_BINARY_DIR}/kesbase_stdConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/kesbase_stdConfig.cmake"
  "${PROJECT_BINARY_DIR}/kesbase_stdConfigVersion.cmake"
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kesbase_std COMPONENT development)

# pkg-config: kesbase_std.pc names both libraries (kesbase_std needs wexautil's symbols).
file(RELATIVE_PATH KESBASE_PC_PREFIX_FROM_PCDIR "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
string(REGEX REPLACE "/$" "" KESBASE_PC_PREFIX_FROM_PCDIR "${KESBASE_PC_PREFIX_FROM_PCDIR}")
configure_file("${PROJECT_SOURCE_DIR}/cmake/kesbase_std.pc.in" "${PROJECT_BINARY_DIR}/kesbase_std.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/kesbase_std.pc" DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)

include(KesbasePackaging)
