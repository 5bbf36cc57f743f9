#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the packages a user installs:
#   - the Debian packages (libkesbase-std<N>, libkesbase-std-dev, kesbase-std-tools,
#     libkesbase-std-doc) from a build of what they hold and nothing else (the install preset:
#     no tests, no examples, so no GoogleTest), compiled and linked with Debian's hardening
#     flags (dpkg-buildflags with hardening=+all: stack protector, _FORTIFY_SOURCE=2, relro and
#     -z now) and stripped as dh_strip strips; then lintian on them: the script fails on any
#     error, on any warning cmake/debian/lintian-allowed does not list, and on any hardening or
#     stripping finding;
#   - with --windows, also the Windows .zip (DLLs, import libraries, kesdict.exe, headers, CMake
#     package) from the windows-install preset (MinGW-w64, Release, no tests).
# It installs what it needs when it is missing (scripts/install-deps.sh), so that it runs on a
# fresh Debian 12. Each build folder is configured afresh.
#   --out DIR     where the packages go (default build/packages; emptied first)
#   --build DIR   the folder of the build trees, DIR/package and DIR/package-windows (default build)
#   -j N          parallel jobs (default: the number of processors)
# The test suite makes packages of its own build tree (packaging.deb, packaging.zip) and runs
# this script (packaging.package_script). Install with `apt install ./build/packages/*.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
windows=0
out="$PWD/build/packages"
builds="$PWD/build"
usage() { echo "usage: scripts/package.sh [--windows] [--out DIR] [--build DIR] [-j N]" >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --windows) windows=1 ;;
    --out) [ $# -ge 2 ] || usage; out=$(realpath -m "$2"); shift ;;
    --build) [ $# -ge 2 ] || usage; builds=$(realpath -m "$2"); shift ;;
    -j) [ $# -ge 2 ] || usage; jobs=$2; shift ;;
    *) usage ;;
  esac
  shift
done

# dpkg-dev: dpkg-buildflags, and dpkg-shlibdeps for the Depends fields; file: CPack's test of
# what is a shared object; binutils (with g++): strip.
scripts/install-deps.sh cmake ninja-build g++ nlohmann-json3-dev lintian doxygen dpkg-dev file
rm -rf "$out"
mkdir -p "$out"

echo "== Debian packages (install preset, Debian's hardening flags)"
# Given on the command line, not through the environment, so that the Windows build below
# does not take them. CMake reads no CPPFLAGS: the preprocessor's flags go with the compilers'.
flag() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
linux="$builds/package"
cmake --preset install -B "$linux" --fresh -DCMAKE_C_FLAGS="$(flag CPPFLAGS) $(flag CFLAGS)" \
      -DCMAKE_CXX_FLAGS="$(flag CPPFLAGS) $(flag CXXFLAGS)" -DCMAKE_EXE_LINKER_FLAGS="$(flag LDFLAGS)" \
      -DCMAKE_SHARED_LINKER_FLAGS="$(flag LDFLAGS)" -DCMAKE_STRIP="$PWD/cmake/debian/strip.sh" >/dev/null
cmake --build "$linux" -j "$jobs"
cmake --build "$linux" -j "$jobs" --target docs
(cd "$linux" && cpack -G DEB -B "$out")
rm -rf "$out/_CPack_Packages"

if [ "$windows" -eq 1 ]; then
  echo "== Windows .zip (windows-install preset)"
  scripts/install-deps.sh g++-mingw-w64-x86-64-posix
  win="$builds/package-windows"
  cmake --preset windows-install -B "$win" --fresh >/dev/null
  cmake --build "$win" -j "$jobs"
  (cd "$win" && cpack -G ZIP -B "$out")
  rm -rf "$out/_CPack_Packages"
fi
ls -l "$out"

echo "== lintian"
cmake -DLINTIAN="$(command -v lintian)" -DDIR="$out" -DALLOWED=cmake/debian/lintian-allowed \
      "-DFAILING_INFO=hardening-.*|binary-has-unneeded-section" -P tests/packaging/lintian.cmake
