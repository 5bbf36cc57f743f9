#!/bin/sh
# SPDX-License-Identifier: MIT
# kesdict writing into a pipe whose reader went away ends at once and quietly, as cat does: no
# message, ended by SIGPIPE (status 141 as the shell shows it), also when SIGPIPE came ignored.
#   closed_pipe.sh KESDICT BIG_LINE WORK_DIR
kesdict=$1 line=$2 work=$3
mkdir -p "$work"
failed=0
for ignored in no yes; do
  rm -f "$work/status" "$work/err"
  (
    [ "$ignored" = yes ] && trap '' PIPE
    { "$kesdict" show "$line" 2>"$work/err"; echo $? >"$work/status"; } | head -c 1 >/dev/null
  )
  status=$(cat "$work/status")
  if [ "$status" != 141 ] || [ -s "$work/err" ]; then
    echo "SIGPIPE ignored: $ignored: status $status (expected 141), standard error:"
    cat "$work/err"
    failed=1
  fi
done
exit $failed
