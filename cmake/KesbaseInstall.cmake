# Install rules: headers under include/ (the repository root is the include root), both
# libraries, and the CMake package kesbase_std (find_package(kesbase_std CONFIG) gives
# kesbase_std::kesbase_std, which carries kesbase_std::wexautil).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(DIRECTORY "${PROJECT_SOURCE_DIR}/wexautil" "${PROJECT_SOURCE_DIR}/kesbase_std"
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h"
  PATTERN "internal" EXCLUDE
  PATTERN "*_test*" EXCLUDE)
install(FILES "${KESBASE_GENERATED_INCLUDE_DIR}/kesbase_std/Version.h"
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kesbase_std)

install(TARGETS wexautil kesbase_std EXPORT kesbase_stdTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT kesbase_stdTargets NAMESPACE kesbase_std::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kesbase_std)

configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/kesbase_stdConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/kesbase_stdConfig.cmake"
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kesbase_std)
write_basic_package_version_file("${PROJECT_BINARY_DIR}/kesbase_stdConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/kesbase_stdConfig.cmake"
  "${PROJECT_BINARY_DIR}/kesbase_stdConfigVersion.cmake"
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kesbase_std)

# pkg-config: kesbase_std.pc names both libraries (kesbase_std needs wexautil's symbols).
file(RELATIVE_PATH KESBASE_PC_PREFIX_FROM_PCDIR "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
string(REGEX REPLACE "/$" "" KESBASE_PC_PREFIX_FROM_PCDIR "${KESBASE_PC_PREFIX_FROM_PCDIR}")
configure_file("${PROJECT_SOURCE_DIR}/cmake/kesbase_std.pc.in" "${PROJECT_BINARY_DIR}/kesbase_std.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/kesbase_std.pc" DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
