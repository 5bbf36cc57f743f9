# kesbase_add_test(name SOURCES a.cpp b.cpp [LIBS extra...])
# One GoogleTest program per call. Natively every test case becomes its own CTest test; when
# cross-compiling (the Windows build under Wine) the whole program is one CTest test, since
# starting the emulator once per case would cost more than the cases themselves.
find_package(GTest REQUIRED)
include(GoogleTest)

function(kesbase_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  kesbase_configure_target(${name})
  target_link_libraries(${name} PRIVATE kesbase_std wexautil GTest::gmock_main GTest::gmock ${ARG_LIBS})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 at -O2 and above reports -Wrestrict inside std::string's own copies (a known false
    # positive of its optimiser), which the tests' string-keyed hooks reach.
    target_compile_options(${name} PRIVATE -Wno-restrict)
  endif()
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${name})
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# kesbase_skip_test(name reason): a test that tells why it cannot run and counts as skipped, for
# a tool (doxygen, gdb, pkg-config) missing on this machine.
function(kesbase_skip_test name reason)
  add_test(NAME ${name} COMMAND sh -c "echo 'skipped: ${reason}'; exit 77")
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()
