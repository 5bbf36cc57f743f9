#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a Windows program under Wine, quietly: CMAKE_CROSSCOMPILING_EMULATOR of the Windows build.
# The exit status is the program's. Wine's crash debugger is switched off: attached to a crashed
# process it waits for a person, and the test run would hang instead of failing.
#
# Wine now and then fails a program under load that is not the program's failure: it ends at
# once with a failure status (53, a DLL it could not load, and the like) and writes nothing, or
# it loses its wineserver mid-run and says so itself ("wine client error:...", "recvmsg:
# Connection reset by peer"). Those failures, and only those, are run once more, without a word
# (a test may compare every byte of standard error): any other run that wrote anything, or that
# succeeded, is the program's own and stands as it is, so a test that fails by itself fails here
# too. A program whose own answer is a silent failure (an
# absent path) is run twice and gives the same answer. The program's input is kept for the
# second run, and its output and reports are passed on once it ends.
WINEDEBUG=-all
WINEDLLOVERRIDES="winedbg.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
export WINEDEBUG WINEDLLOVERRIDES
wine=${KESBASE_WINE:-wine}
work=$(mktemp -d) || exit 125
trap 'rm -rf "$work"' EXIT
# The input is kept for a second run; a terminal is left as it is.
input=/dev/stdin
if [ ! -t 0 ]; then
  cat >"$work/in"
  input="$work/in"
fi
attempt=1
while :; do
  "$wine" "$@" <"$input" >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" -eq 0 ] || [ "$attempt" -eq 2 ] && break
  if [ -s "$work/out" ] || [ -s "$work/err" ]; then
    grep -q -E '^wine client error:|recvmsg: Connection reset by peer' "$work/err" || break
  fi
  attempt=2
done
cat "$work/out"
cat "$work/err" >&2
exit "$status"
