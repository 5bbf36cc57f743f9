# SPDX-License-Identifier: MIT
# Warning flags for the project's own targets. Third-party code never gets them.
function(kesbase_set_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4)
    if(KESBASE_WERROR)
      target_compile_options(${target} PRIVATE /WX)
    endif()
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(KESBASE_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()

# Settings every target of ours shares: C++20 inside (STANDARD 17 for a test of what a C++17
# caller compiles), warnings, sanitizers.
function(kesbase_configure_target target)
  cmake_parse_arguments(ARG "" "STANDARD" "" ${ARGN})
  if(ARG_STANDARD)
    set_target_properties(${target} PROPERTIES CXX_STANDARD ${ARG_STANDARD} CXX_STANDARD_REQUIRED ON)
  else()
    target_compile_features(${target} PRIVATE cxx_std_20)
  endif()
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
  kesbase_set_warnings(${target})
  kesbase_apply_sanitizers(${target})
endfunction()

# A shared library of ours exports its boundary only, and unloads for real on dlclose.
function(kesbase_export_only_boundary target version_script)
  if(WIN32)
    return()  # dllexport marks the boundary
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC makes exported template statics GNU unique symbols, which pin a library in memory after
    # dlclose; then the allocation counters' unload report would never run.
    target_compile_options(${target} PRIVATE -fno-gnu-unique)
  endif()
  # -Bsymbolic-functions: calls inside the library bind inside it (no PLT, no interposition);
  # exported data (the exported containers' records) stays one object for every module.
  target_link_options(${target} PRIVATE "LINKER:--version-script=${version_script}"
                      "LINKER:-Bsymbolic-functions")
  # The calls above bind inside the library; telling the compiler so lets it inline and
  # specialise exported functions inside the library.
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -fno-semantic-interposition)
  endif()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${version_script}")
endfunction()
