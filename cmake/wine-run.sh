#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a Windows program under Wine, quietly: CMAKE_CROSSCOMPILING_EMULATOR of the Windows build.
# The exit status is the program's. Wine's crash debugger is switched off: attached to a crashed
# process it waits for a person, and the test run would hang instead of failing.
WINEDEBUG=-all
WINEDLLOVERRIDES="winedbg.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
export WINEDEBUG WINEDLLOVERRIDES
exec wine "$@"
