#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the packages a user installs, into build/packages:
#   - the Debian packages from the release build (libkesbase-std<N>, libkesbase-std-dev,
#     kesbase-std-tools, libkesbase-std-doc), then lintian on them: the script fails on any
#     error lintian reports, and on any warning cmake/debian/lintian-allowed does not list;
#   - with --windows, also the Windows .zip from the windows preset (MinGW-w64).
# The test suite makes packages of its own build tree (packaging.deb, packaging.zip); this is the
# script for the ones handed out. Install with `apt install ./build/packages/<name>.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
windows=0
for a in "$@"; do
  case "$a" in
    --windows) windows=1 ;;
    *) echo "usage: scripts/package.sh [--windows]" >&2; exit 2 ;;
  esac
done

scripts/install-deps.sh cmake ninja-build g++ nlohmann-json3-dev lintian doxygen
out="$PWD/build/packages"
rm -rf "$out"
mkdir -p "$out"

echo "== Debian packages (release build)"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target kesbase_std wexautil kesdict docs
(cd build/release && cpack -G DEB -B "$out")
rm -rf "$out/_CPack_Packages"

if [ "$windows" -eq 1 ]; then
  echo "== Windows .zip (windows preset)"
  scripts/install-deps.sh g++-mingw-w64-x86-64-posix
  cmake --preset windows >/dev/null
  cmake --build --preset windows -j "$jobs" --target kesbase_std wexautil
  (cd build/windows && cpack -G ZIP -B "$out")
  rm -rf "$out/_CPack_Packages"
fi
ls -l "$out"

echo "== lintian"
cmake -DLINTIAN="$(command -v lintian)" -DDIR="$out" -DALLOWED=cmake/debian/lintian-allowed \
      -P tests/packaging/lintian.cmake
