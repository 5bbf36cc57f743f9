# SPDX-License-Identifier: MIT
# Makes the Debian packages of the build tree BUILD_DIR with CPack into OUT/packages and unpacks
# them with dpkg-deb -x into OUT/root, as apt would lay them out but without installing anything
# on the machine. Then checks what a user relies on: where each file went (the multiarch
# libdir), the dependencies between the packages and their Multi-Arch fields, the copyright
# file and changelogs, the maintainer scripts, what pkg-config prints, the man page, and that
# the unpacked kesdict runs on the unpacked libraries.
#   -DCPACK=... -DDPKG_DEB=... -DBUILD_DIR=... -DOUT=... -DVERSION=x.y.z -DSOVERSION=n
#   -DLIBDIR=lib/<triplet> -DSAMPLE=file -DWITH_TOOLS=0|1 (whether kesdict was built)
#   -DPKG_CONFIG=program (or empty) -DDOXYGEN=program (or empty: no documentation package)
#   -DDOXYFILE=... -DSOURCE_DIR=...
cmake_policy(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/RunCPack.cmake")
file(REMOVE_RECURSE "${OUT}")
# The API reference, as the docs target makes it, for the documentation package.
if(DOXYGEN)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "KESBASE_DOCS_OUTPUT=${BUILD_DIR}/docs"
            "KESBASE_SOURCE_DIR=${SOURCE_DIR}" "${DOXYGEN}" "${DOXYFILE}"
    WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "doxygen failed (${rc}): ${err}")
  endif()
endif()
kesbase_run_cpack(DEB "${OUT}/packages")
file(MAKE_DIRECTORY "${OUT}/root")

set(runtime "libkesbase-std${SOVERSION}")
set(release "${VERSION}-1")
set(names ${runtime} libkesbase-std-dev)
if(WITH_TOOLS)
  list(APPEND names kesbase-std-tools)
endif()
if(DOXYGEN)
  list(APPEND names libkesbase-std-doc)
endif()
foreach(name IN ITEMS ${names})
  set(arch amd64)
  if(name STREQUAL "libkesbase-std-doc")
    set(arch all)
  endif()
  set(deb "${OUT}/packages/${name}_${release}_${arch}.deb")
  if(NOT EXISTS "${deb}")
    file(GLOB made RELATIVE "${OUT}/packages" "${OUT}/packages/*.deb")
    message(FATAL_ERROR "no package ${name}_${release}_${arch}.deb; made: ${made}")
  endif()
  execute_process(COMMAND "${DPKG_DEB}" -x "${deb}" "${OUT}/root" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -x ${deb} failed: ${rc}")
  endif()
  execute_process(COMMAND "${DPKG_DEB}" -f "${deb}" Depends OUTPUT_VARIABLE depends_${name}
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND "${DPKG_DEB}" -f "${deb}" Multi-Arch Suggests Homepage
    OUTPUT_VARIABLE fields OUTPUT_STRIP_TRAILING_WHITESPACE)
  # The libraries and their development files install side by side for several architectures;
  # kesdict and the API reference serve any. A -dev package points to its documentation.
  set(multiarch foreign)
  if(name STREQUAL runtime OR name STREQUAL "libkesbase-std-dev")
    set(multiarch same)
  endif()
  set(expected_fields "Multi-Arch: ${multiarch}")
  if(name STREQUAL "libkesbase-std-dev" AND DOXYGEN)
    string(APPEND expected_fields "\nSuggests: libkesbase-std-doc")
  endif()
  if(NOT fields STREQUAL expected_fields)
    message(FATAL_ERROR "${name}: fields\n${fields}\nexpected\n${expected_fields}")
  endif()
  execute_process(COMMAND "${DPKG_DEB}" -c "${deb}" OUTPUT_VARIABLE contents_${name})
  # The maintainer scripts: none but the runtime package's ldconfig trigger (dpkg renews the
  # loader's cache then; a postinst or postrm calling ldconfig is what Debian no longer wants).
  set(control "${OUT}/control/${name}")
  file(MAKE_DIRECTORY "${OUT}/control")
  execute_process(COMMAND "${DPKG_DEB}" -e "${deb}" "${control}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -e ${deb} failed: ${rc}")
  endif()
  foreach(script preinst postinst prerm postrm)
    if(EXISTS "${control}/${script}")
      file(READ "${control}/${script}" text)
      message(FATAL_ERROR "${name} has a ${script}:\n${text}")
    endif()
  endforeach()
  if(name STREQUAL runtime)
    file(READ "${control}/triggers" triggers)
    if(NOT triggers STREQUAL "activate-noawait ldconfig\n")
      message(FATAL_ERROR "${name}: triggers file '${triggers}', expected the ldconfig trigger")
    endif()
  elseif(EXISTS "${control}/triggers")
    message(FATAL_ERROR "${name} activates a trigger it has no use for")
  endif()
  # Every package states its licence in the machine-readable copyright format.
  file(READ "${OUT}/root/usr/share/doc/${name}/copyright" copyright)
  foreach(field "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
      "\nFiles: \\*\nCopyright: [0-9]+ the kesbase_std authors\nLicense: MIT\n"
      "\nLicense: MIT\n Permission is hereby granted, free of charge")
    if(NOT copyright MATCHES "${field}")
      message(FATAL_ERROR "${name}: the copyright file lacks '${field}':\n${copyright}")
    endif()
  endforeach()
  # The upstream changelog is CHANGELOG.md as it stands.
  execute_process(COMMAND gzip -d -c "${OUT}/root/usr/share/doc/${name}/changelog.gz"
    OUTPUT_VARIABLE upstream RESULT_VARIABLE rc)
  file(READ "${SOURCE_DIR}/CHANGELOG.md" source_changelog)
  if(NOT rc EQUAL 0 OR NOT upstream STREQUAL source_changelog)
    message(FATAL_ERROR "${name}: usr/share/doc/${name}/changelog.gz is not CHANGELOG.md (${rc})")
  endif()
endforeach()

# The development and tools packages need the runtime package of exactly their version (the
# documentation package needs nothing).
list(REMOVE_ITEM names ${runtime})
foreach(name IN LISTS names)
  if(name STREQUAL "libkesbase-std-doc")
    continue()
  endif()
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
  "usr/${LIBDIR}/pkgconfig/kesbase_std.pc" "usr/share/doc/libkesbase-std-dev/README.md.gz"
  "usr/share/doc/libkesbase-std-dev/examples/road_of_one_request.cpp"
  "usr/share/doc/libkesbase-std-dev/examples/road_of_one_request.output")
set(tools_files "usr/bin/kesdict" "usr/share/man/man1/kesdict.1.gz"
  "usr/share/doc/kesbase-std-tools/examples/sample.line")
set(doc_files "usr/share/doc/libkesbase-std-doc/html/index.html"
  "usr/share/doc-base/libkesbase-std-doc")
set(kinds runtime dev)
if(WITH_TOOLS)
  list(APPEND kinds tools)
endif()
if(DOXYGEN)
  list(APPEND kinds doc)
endif()
foreach(kind IN LISTS kinds)
  if(kind STREQUAL "runtime")
    set(name ${runtime})
  elseif(kind STREQUAL "dev")
    set(name libkesbase-std-dev)
  elseif(kind STREQUAL "doc")
    set(name libkesbase-std-doc)
  else()
    set(name kesbase-std-tools)
  endif()
  foreach(f IN LISTS ${kind}_files "usr/share/doc/${name}/copyright"
      "usr/share/doc/${name}/changelog.gz" "usr/share/doc/${name}/changelog.Debian.gz")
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
  "${OUT}/root/usr/include/*_test*")
if(private)
  message(FATAL_ERROR "private headers packaged: ${private}")
endif()
# Nothing outside the multiarch libdir: no library, CMake package or .pc file in /usr/lib itself.
file(GLOB stray RELATIVE "${OUT}/root" "${OUT}/root/usr/lib/*")
list(REMOVE_ITEM stray "usr/${LIBDIR}")
if(stray)
  message(FATAL_ERROR "outside usr/${LIBDIR}: ${stray}")
endif()

# pkg-config finds the package's .pc file and, its folders being the system's, prints the
# libraries alone.
if(PKG_CONFIG)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=PKG_CONFIG_SYSROOT_DIR
            "PKG_CONFIG_PATH=${OUT}/root/usr/${LIBDIR}/pkgconfig" "${PKG_CONFIG}" --cflags --libs kesbase_std
    OUTPUT_VARIABLE flags RESULT_VARIABLE rc)
  string(STRIP "${flags}" flags)
  if(NOT rc EQUAL 0 OR NOT flags STREQUAL "-lkesbase_std -lwexautil")
    message(FATAL_ERROR "pkg-config --cflags --libs kesbase_std: status ${rc}, '${flags}'")
  endif()
endif()

if(NOT WITH_TOOLS)
  return()
endif()
# The man page is gzipped, as Debian keeps them, and is kesdict's.
execute_process(COMMAND gzip -d -c "${OUT}/root/usr/share/man/man1/kesdict.1.gz" OUTPUT_VARIABLE page
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT page MATCHES "\n\\.TH KESDICT 1 ")
  message(FATAL_ERROR "usr/share/man/man1/kesdict.1.gz is no man page of kesdict (${rc})")
endif()
# The unpacked tool runs on the unpacked libraries (it has no RUNPATH: installed, the loader
# finds them in the multiarch libdir) and is the version the packages say.
set(ENV{LD_LIBRARY_PATH} "${OUT}/root/usr/${LIBDIR}")
execute_process(COMMAND "${OUT}/root/usr/bin/kesdict" --version OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "kesdict ${VERSION} (kesbase_std ${VERSION})\n")
  message(FATAL_ERROR "packaged kesdict --version: status ${rc}, output '${out}'")
endif()
execute_process(COMMAND "${OUT}/root/usr/bin/kesdict" get a INPUT_FILE "${SAMPLE}"
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "1\n")
  message(FATAL_ERROR "packaged kesdict get: status ${rc}, output '${out}'")
endif()
