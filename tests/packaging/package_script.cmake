# SPDX-License-Identifier: MIT
# Runs scripts/package.sh --windows as a user does, with its build trees and packages in OUT, and
# checks what it made: the four Debian packages (lintian has passed them inside the script,
# hardening included) and the Windows .zip with kesdict.exe beside the DLLs. The script
# configures builds of its own (no tests, so no GoogleTest) and installs what it misses.
#   -DSOURCE_DIR=... -DOUT=folder -DVERSION=x.y.z -DSOVERSION=n -DJOBS=n
cmake_policy(VERSION 3.25)
execute_process(COMMAND "${SOURCE_DIR}/scripts/package.sh" --windows --out "${OUT}/packages"
                        --build "${OUT}" -j ${JOBS}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "scripts/package.sh --windows failed (${rc}):\n${out}\n${err}")
endif()
foreach(f "libkesbase-std${SOVERSION}_${VERSION}-1_amd64.deb" "libkesbase-std-dev_${VERSION}-1_amd64.deb"
    "kesbase-std-tools_${VERSION}-1_amd64.deb" "libkesbase-std-doc_${VERSION}-1_all.deb"
    "kesbase_std-${VERSION}-windows-x86_64.zip")
  if(NOT EXISTS "${OUT}/packages/${f}")
    file(GLOB made RELATIVE "${OUT}/packages" "${OUT}/packages/*")
    message(FATAL_ERROR "scripts/package.sh made no ${f}; made: ${made}")
  endif()
endforeach()
set(top "kesbase_std-${VERSION}-windows-x86_64")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar tf "${OUT}/packages/${top}.zip"
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
foreach(f bin/kesdict.exe bin/kesbase_std.dll bin/wexautil.dll)
  if(NOT rc EQUAL 0 OR NOT listing MATCHES "(^|\n)${top}/${f}\n")
    message(FATAL_ERROR "${top}.zip does not hold ${f}:\n${listing}")
  endif()
endforeach()
message(STATUS "scripts/package.sh --windows made:\n${out}")
