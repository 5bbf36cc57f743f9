#!/bin/sh
# SPDX-License-Identifier: MIT
# The Windows build's program runner (cmake/wine-run.sh) runs a program once more only when
# Wine failed it (a failure status and nothing written, or Wine's own report of a lost
# wineserver), and the Windows test preset
# retries nothing else. A stand-in for wine plays each case: it fails silently on its first
# run and reports whether it was run again.
#   wine_run.sh WINE_RUN PRESETS_JSON PYTHON
set -u
runner=$1
presets=$2
python=$3
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The stand-in: `fake MODE` with MODE one of
#   start-then-echo  silent status 53 on the first run, then echoes its input and succeeds
#   silent           silent status 53 on every run
#   loud             writes "boom" on standard error and fails with status 1
#   quiet-ok         succeeds and writes nothing
#   server-lost      on its first run writes a line, then loses the wineserver as Wine says it
#                    (on standard error) and fails; then echoes its input and succeeds
cat >"$work/wine" <<'FAKE'
#!/bin/sh
count_file="$FAKE_DIR/runs"
runs=$(($(cat "$count_file" 2>/dev/null || echo 0) + 1))
echo "$runs" >"$count_file"
case "$1" in
  start-then-echo) [ "$runs" -eq 1 ] && exit 53; cat; exit 0 ;;
  silent) exit 53 ;;
  loud) echo boom >&2; exit 1 ;;
  quiet-ok) exit 0 ;;
  server-lost)
    if [ "$runs" -eq 1 ]; then
      echo partial; echo "wine client error:3c: recvmsg: Connection reset by peer" >&2; exit 1
    fi
    cat; exit 0 ;;
esac
exit 99
FAKE
chmod +x "$work/wine"

# check MODE EXPECTED_STATUS EXPECTED_RUNS EXPECTED_STDOUT
check() {
  rm -f "$work/runs"
  out=$(printf 'the input\n' | FAKE_DIR="$work" KESBASE_WINE="$work/wine" "$runner" "$1" 2>"$work/err")
  status=$?
  runs=$(cat "$work/runs" 2>/dev/null || echo 0)
  [ "$status" -eq "$2" ] || fail "$1: status $status, expected $2"
  [ "$runs" -eq "$3" ] || fail "$1: run $runs times, expected $3"
  [ "$out" = "$4" ] || fail "$1: output \"$out\", expected \"$4\""
}
check start-then-echo 0 2 "the input"  # a start failure, run once more with the same input
check silent 53 2 ""                   # still not started: the second run's status
check loud 1 1 ""                      # a failure of the program's own: not run again
grep -q '^boom$' "$work/err" || fail "loud: its report was not passed on"
check quiet-ok 0 1 ""
check server-lost 0 2 "the input"      # Wine lost its server: run once more, its first output dropped
[ -s "$work/err" ] && fail "server-lost: the lost run's report was passed on"

# The preset repeats no failing test (the runner alone retries, and only a start failure).
"$python" - "$presets" <<'PY' || fail "the windows test preset repeats failing tests"
import json, sys
presets = json.load(open(sys.argv[1]))["testPresets"]
windows = [p for p in presets if p["name"] == "windows"][0]
sys.exit(1 if "repeat" in windows.get("execution", {}) else 0)
PY

[ "$failures" -eq 0 ] || exit 1
echo "wine-run retries only a failure of Wine's own"
