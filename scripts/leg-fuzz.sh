#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every fuzz target over its committed seed corpus, then a short fresh run of each
# (FUZZ_SECONDS, 60 by default), as many at once as there are cores. Built with the `fuzz`
# preset (clang 14, libFuzzer, address + undefined). Exit status 0 only when no target found
# anything.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
jobs=$(nproc)
targets=(unmarshal_string unmarshal_string_list value_unmarshal dictionary_unmarshal dictionary_api dictionary_model)
scripts/install-deps.sh cmake ninja-build clang-14 libclang-rt-14-dev nlohmann-json3-dev
echo "== fuzz build"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
echo "== fuzz: each target over its seed corpus"
for t in "${targets[@]}"; do
  build/fuzz/fuzz/fuzz_"$t" -runs=0 "fuzz/corpus/$t" 2>&1 | grep -E '^#[0-9]+[[:space:]]+DONE|ERROR|property' || {
    echo "fuzz_$t failed on its seed corpus" >&2
    exit 1
  }
done
echo "== fuzz: ${seconds} s fresh run of each target"
logs=build/fuzz-work/logs
mkdir -p "$logs"
status=0
printf '%s\n' "${targets[@]}" |
  xargs -P "$jobs" -I{} sh -c "scripts/fuzz.sh {} $seconds 1 > $logs/{}.log 2>&1 || exit 255" ||
  status=$?
for t in "${targets[@]}"; do
  runs=$(grep -Eo 'stat::number_of_executed_units: [0-9]+' "$logs/$t.log" | grep -Eo '[0-9]+$' || echo '?')
  echo "fuzz_$t: $runs executions in ${seconds} s"
done
if [ "$status" -ne 0 ]; then
  echo "a fuzz target found something; logs and inputs in build/fuzz-work/" >&2
  tail -n 40 "$logs"/*.log >&2
fi
exit "$status"
