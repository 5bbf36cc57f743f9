#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages the build and the tests need, only those that are missing.
# Usage: scripts/install-deps.sh [native] [PACKAGE...]
#   no arguments, or the word "native": the packages of the native build and its whole suite;
#   further names are added to them (each leg script names the extras it needs).
# Runs apt-get directly as root, through sudo otherwise; fails, saying so, when neither works.
set -euo pipefail
native=(cmake ninja-build g++ googletest libgtest-dev libgmock-dev python3 locales
        pkg-config nlohmann-json3-dev doxygen gdb abigail-tools)
pkgs=()
[ $# -eq 0 ] && set -- native
for arg in "$@"; do
  if [ "$arg" = native ]; then pkgs+=("${native[@]}"); else pkgs+=("$arg"); fi
done
if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "install-deps: this is not a Debian-like system (no dpkg-query); install by hand: ${pkgs[*]}" >&2
  exit 1
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    as_root=(sudo)
  elif command -v sudo >/dev/null 2>&1 && [ -t 0 ]; then
    as_root=(sudo)  # it asks for the password on this terminal
  else
    echo "install-deps: cannot install ${missing[*]}: not running as root, and sudo is" \
         "$(command -v sudo >/dev/null 2>&1 && echo "not allowed without a password here" || echo "not installed")." >&2
    echo "install-deps: run this script as root, or install them: apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
