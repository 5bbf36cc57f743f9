# SPDX-License-Identifier: MIT
# kesbase_add_test(name SOURCES a.cpp b.cpp [LIBS extra...] [STANDARD 17] [TEST_PREFIX p.]
#                  [ENVIRONMENT VAR=value])
# One GoogleTest program per call, C++20 unless STANDARD names another (a caller's standard);
# TEST_PREFIX tells apart the cases of two programs built from the same sources. Natively every test case becomes its own CTest test; when
# cross-compiling (the Windows build under Wine) the whole program is one CTest test, since
# starting the emulator once per case would cost more than the cases themselves.
#
# GoogleTest comes from the system natively; a cross build compiles it from the sources that
# Debian's googletest package installs, since no prebuilt copy exists for the target.
option(KESBASE_GTEST_FROM_SOURCE "Build GoogleTest from KESBASE_GTEST_SOURCE_DIR" ${CMAKE_CROSSCOMPILING})
set(KESBASE_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest sources")

# In a function, so that its settings for GoogleTest stay out of the rest of the build.
function(kesbase_gtest_from_source)
  set(INSTALL_GTEST OFF)
  set(BUILD_SHARED_LIBS OFF)  # static: the test programs need no GoogleTest DLL
  add_subdirectory("${KESBASE_GTEST_SOURCE_DIR}" "${PROJECT_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
  foreach(lib gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${lib})  # GoogleTest 1.11 and later name them so themselves
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
endfunction()

if(KESBASE_GTEST_FROM_SOURCE)
  kesbase_gtest_from_source()
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)
include(KesbaseLocale)

function(kesbase_add_test name)
  cmake_parse_arguments(ARG "" "STANDARD;TEST_PREFIX" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_STANDARD)
    kesbase_configure_target(${name} STANDARD ${ARG_STANDARD})
  else()
    kesbase_configure_target(${name})
  endif()
  target_link_libraries(${name} PRIVATE kesbase_std wexautil GTest::gmock_main GTest::gmock ${ARG_LIBS})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 at -O2 and above reports -Wrestrict inside std::string's own copies (a known false
    # positive of its optimiser), which the tests' string-keyed hooks reach.
    target_compile_options(${name} PRIVATE -Wno-restrict)
  endif()
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${name})
    if(ARG_ENVIRONMENT)
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
  else()
    set(properties "")
    if(ARG_ENVIRONMENT)
      # One variable only: the discovery splits a list of them into separate properties.
      set(properties PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         TEST_PREFIX "${ARG_TEST_PREFIX}" ${properties})
  endif()
endfunction()

# kesbase_skip_test(name reason): a test that tells why it cannot run in this kind of build and
# counts as skipped.
function(kesbase_skip_test name reason)
  add_test(NAME ${name} COMMAND sh -c "echo 'skipped: ${reason}'; exit 77")
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()

# kesbase_missing_tool_test(name reason): stands in for a test whose tool (Python, doxygen, gdb,
# pkg-config, nlohmann-json) is missing on this machine. It fails, naming the tool: a test that
# cannot run must not vanish from the run, nor count as passed. Configuring says so in a status
# line, not a warning: the build itself is sound, and the test run is where it fails.
function(kesbase_missing_tool_test name reason)
  message(STATUS "${name} cannot run: ${reason}")
  add_test(NAME ${name} COMMAND sh -c "echo 'cannot run: ${reason}'; exit 1")
endfunction()
