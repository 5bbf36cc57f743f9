# Makes the Debian packages of the build tree BUILD_DIR with CPack into OUT/packages and unpacks
# them with dpkg-deb -x into OUT/root, as apt would lay them out but without installing anything
# on the machine. Then checks what a user relies on: where each file went, the dependencies
# between the packages, and that the unpacked kesdict runs from the unpacked libraries.
#   -DCPACK=... -DDPKG_DEB=... -DBUILD_DIR=... -DOUT=... -DVERSION=x.y.z -DSOVERSION=n
#   -DLIBDIR=lib -DSAMPLE=file -DWITH_TOOLS=0|1 (whether kesdict was built)
cmake_policy(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/RunCPack.cmake")
file(REMOVE_RECURSE "${OUT}")
kesbase_run_cpack(DEB "${OUT}/packages")
file(MAKE_DIRECTORY "${OUT}/root")

set(runtime "libkesbase-std${SOVERSION}")
set(release "${VERSION}-1")
set(names ${runtime} libkesbase-std-dev)
if(WITH_TOOLS)
  list(APPEND names kesbase-std-tools)
endif()
foreach(name IN ITEMS ${names})
  set(deb "${OUT}/packages/${name}_${release}_amd64.deb")
  if(NOT EXISTS "${deb}")
    file(GLOB made RELATIVE "${OUT}/packages" "${OUT}/packages/*.deb")
    message(FATAL_ERROR "no package ${name}_${release}_amd64.deb; made: ${made}")
  endif()
  execute_process(COMMAND "${DPKG_DEB}" -x "${deb}" "${OUT}/root" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -x ${deb} failed: ${rc}")
  endif()
  execute_process(COMMAND "${DPKG_DEB}" -f "${deb}" Depends OUTPUT_VARIABLE depends_${name}
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND "${DPKG_DEB}" -c "${deb}" OUTPUT_VARIABLE contents_${name})
endforeach()

# The development and tools packages need the runtime package of exactly their version.
list(REMOVE_ITEM names ${runtime})
foreach(name IN LISTS names)
  string(FIND "${depends_${name}}" "${runtime} (= ${release})" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${name} does not depend on ${runtime} (= ${release}): '${depends_${name}}'")
  endif()
endforeach()

# Each file in the package that should hold it, and in no other.
set(runtime_files "usr/${LIBDIR}/libkesbase_std.so.${SOVERSION}" "usr/${LIBDIR}/libwexautil.so.${SOVERSION}"
  "usr/${LIBDIR}/libkesbase_std.so.${VERSION}" "usr/${LIBDIR}/libwexautil.so.${VERSION}")
set(dev_files "usr/include/kesbase_std/kesbase_std.h" "usr/include/kesbase_std/Version.h"
  "usr/include/wexautil/TStr.h" "usr/${LIBDIR}/libkesbase_std.so" "usr/${LIBDIR}/libwexautil.so"
  "usr/${LIBDIR}/cmake/kesbase_std/kesbase_stdConfig.cmake"
  "usr/${LIBDIR}/cmake/kesbase_std/kesbase_stdConfigVersion.cmake"
  "usr/${LIBDIR}/pkgconfig/kesbase_std.pc")
set(tools_files "usr/bin/kesdict")
set(kinds runtime dev)
if(WITH_TOOLS)
  list(APPEND kinds tools)
endif()
foreach(kind IN LISTS kinds)
  if(kind STREQUAL "runtime")
    set(name ${runtime})
  elseif(kind STREQUAL "dev")
    set(name libkesbase-std-dev)
  else()
    set(name kesbase-std-tools)
  endif()
  foreach(f IN LISTS ${kind}_files "usr/share/doc/${name}/copyright")
    if(NOT contents_${name} MATCHES " \\./${f}( |\n)")
      message(FATAL_ERROR "${name} does not hold ${f}:\n${contents_${name}}")
    endif()
  endforeach()
endforeach()
foreach(name IN LISTS names)
  if(contents_${name} MATCHES "\\./usr/[^ \n]*\\.so\\.[0-9]")
    message(FATAL_ERROR "${name} holds a shared library of the runtime package:\n${contents_${name}}")
  endif()
endforeach()
file(GLOB_RECURSE private RELATIVE "${OUT}/root" "${OUT}/root/usr/include/*/internal/*"
  "${OUT}/root/usr/include/*Internal.h" "${OUT}/root/usr/include/*_test*")
if(private)
  message(FATAL_ERROR "private headers packaged: ${private}")
endif()

if(NOT WITH_TOOLS)
  return()
endif()
# The unpacked tool runs on the unpacked libraries alone (found through its RUNPATH) and is the
# version the packages say.
execute_process(COMMAND "${OUT}/root/usr/bin/kesdict" --version OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "kesdict ${VERSION} (kesbase_std ${VERSION})\n")
  message(FATAL_ERROR "packaged kesdict --version: status ${rc}, output '${out}'")
endif()
execute_process(COMMAND "${OUT}/root/usr/bin/kesdict" get a INPUT_FILE "${SAMPLE}"
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "1\n")
  message(FATAL_ERROR "packaged kesdict get: status ${rc}, output '${out}'")
endif()
