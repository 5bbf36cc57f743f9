# SPDX-License-Identifier: MIT
# Builds and runs a program the way docs/guide.md tells a user to, from the guide's own text: the
# block after "<!-- consumer: cmake -->" as the body of a CMake project, and the pkg-config block
# for the layout under test run with sh. The program is tests/consumer/main.cpp, as app.cpp.
#   -DGUIDE=docs/guide.md -DAPP=main.cpp -DOUT=folder -DGENERATOR=... -DCXX=compiler
#   -DLAYOUT=packages  -DROOT=unpacked packages -DLIBDIR=lib/<triplet>
#   -DLAYOUT=source    -DPREFIX=the source install
cmake_policy(VERSION 3.25)
file(READ "${GUIDE}" guide)

# guide_block(mark var): the text of the fenced block just after "<!-- consumer: mark -->".
function(guide_block mark var)
  string(FIND "${guide}" "\n<!-- consumer: ${mark} -->\n```" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${GUIDE} has no block marked \"consumer: ${mark}\"")
  endif()
  string(SUBSTRING "${guide}" ${at} -1 rest)
  string(REGEX MATCH "```[a-z]*\n(.*)" rest "${rest}")
  set(rest "${CMAKE_MATCH_1}")
  string(FIND "${rest}" "```" end)
  string(SUBSTRING "${rest}" 0 ${end} text)
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

# run(what dir command...): runs a command in dir, fails the test with its output if it fails.
function(run what dir)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${dir}" RESULT_VARIABLE rc
    OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
endfunction()

file(REMOVE_RECURSE "${OUT}")
guide_block(cmake cmake_text)
set(project "${OUT}/cmake")
file(MAKE_DIRECTORY "${project}")
file(COPY_FILE "${APP}" "${project}/app.cpp")
file(WRITE "${project}/CMakeLists.txt" "cmake_minimum_required(VERSION 3.25)
project(app LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 17)
add_executable(app app.cpp)
${cmake_text}")

if(LAYOUT STREQUAL "packages")
  # Installed, the packages are in /usr, which find_package searches anyway; unpacked, the
  # root's /usr stands for it. pkg-config's sysroot does the same for the .pc file's /usr.
  set(prefix "${ROOT}/usr")
  guide_block("pkg-config packages" shell_text)
  set(shell_env "PKG_CONFIG_PATH=${ROOT}/usr/${LIBDIR}/pkgconfig" "PKG_CONFIG_SYSROOT_DIR=${ROOT}")
  set(run_env "LD_LIBRARY_PATH=${ROOT}/usr/${LIBDIR}")
elseif(LAYOUT STREQUAL "source")
  # The guide installs into $HOME/kesbase: a home of the test's own holds the install there.
  set(prefix "${PREFIX}")
  guide_block("pkg-config source install" shell_text)
  file(MAKE_DIRECTORY "${OUT}/home")
  file(CREATE_LINK "${PREFIX}" "${OUT}/home/kesbase" SYMBOLIC)
  set(shell_env --unset=PKG_CONFIG_PATH --unset=PKG_CONFIG_SYSROOT_DIR "HOME=${OUT}/home")
  set(run_env "")
else()
  message(FATAL_ERROR "LAYOUT is packages or source, not '${LAYOUT}'")
endif()

run("the guide's CMake block: configure" "${project}" "${CMAKE_COMMAND}" -S . -B build
  -G "${GENERATOR}" "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_PREFIX_PATH=${prefix}")
run("the guide's CMake block: build" "${project}" "${CMAKE_COMMAND}" --build build)
run("the program of the guide's CMake block" "${project}" "${CMAKE_COMMAND}" -E env ${run_env}
  "${project}/build/app")

set(shell "${OUT}/shell")
file(MAKE_DIRECTORY "${shell}")
file(COPY_FILE "${APP}" "${shell}/app.cpp")
run("the guide's pkg-config block" "${shell}" "${CMAKE_COMMAND}" -E env ${shell_env}
  sh -e -c "${shell_text}")
run("the program of the guide's pkg-config block" "${shell}" "${CMAKE_COMMAND}" -E env ${run_env}
  "${shell}/a.out")
