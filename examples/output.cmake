# SPDX-License-Identifier: MIT
# Runs an example program and compares what it prints with its .output file, which the
# development package installs beside it.   -DPROGRAM=... -DEXPECTED=file
cmake_policy(VERSION 3.25)
execute_process(COMMAND "${PROGRAM}" OUTPUT_VARIABLE out RESULT_VARIABLE rc)
file(READ "${EXPECTED}" expected)
if(NOT rc EQUAL 0 OR NOT out STREQUAL expected)
  message(FATAL_ERROR "${PROGRAM}: status ${rc}, output\n${out}--- expected\n${expected}---")
endif()
