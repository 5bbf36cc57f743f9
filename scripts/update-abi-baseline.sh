#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Rewrites the ABI baselines tests/abi/wexautil.abi and tests/abi/kesbase_std.abi from the ci
# build (gcc, Debug: the build the abi.* tests check).
#
# When: with a change that alters the binary interface on purpose, in the same commit.
#   - An incompatible change (the abi.* tests fail): raise the MAJOR version in CMakeLists.txt
#     first, since it is the shared libraries' SOVERSION; this script refuses to record an
#     incompatible change under the old SONAME. --force records it anyway, which is right only
#     while that major version has not been released.
#   - Compatible additions (the tests pass with a note): run it when the release that ships
#     them raises the MINOR version, so that later changes are checked against them.
# Then add an entry to CHANGELOG.md and commit the baselines with the change.
set -euo pipefail
cd "$(dirname "$0")/.."
force=""
for a in "$@"; do
  case "$a" in
    --force) force=1 ;;
    *) echo "usage: scripts/update-abi-baseline.sh [--force]" >&2; exit 2 ;;
  esac
done
scripts/install-deps.sh abigail-tools
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$(nproc)"
KESBASE_ABI_UPDATE=1 KESBASE_ABI_FORCE="$force" ctest --preset ci -R '^abi\.' --output-on-failure
git diff --stat -- tests/abi/
git status --short -- tests/abi/
