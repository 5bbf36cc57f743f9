#!/bin/sh
# Runs a Windows program under Wine, quietly: CMAKE_CROSSCOMPILING_EMULATOR of the Windows build.
# The exit status is the program's.
WINEDEBUG=-all
export WINEDEBUG
exec wine "$@"
