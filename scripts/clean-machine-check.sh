#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The project on a clean machine, as a new user meets it: a fresh Debian 12 (bookworm) made with
# mmdebstrap from this machine's own apt sources, this source tree copied into it (the tracked
# files and the new ones git does not ignore), and there, as root:
#   1. scripts/package.sh and scripts/package.sh --windows, run to the end with nothing but what
#      they install themselves;
#   2. apt install ./build/packages/*.deb;
#   3. the guide's CMake block and its pkg-config line, built and run against the installed
#      packages (tests/packaging/guide_consumer.cmake); the example program the -dev package
#      installs, built with pkg-config and run, printing what its .output file says; the kesdict transcripts of the man page and of
#      the guide, run with the installed kesdict (tests/packaging/transcripts.py);
#   4. apt purge of the packages, after which none of their files, no dpkg record and no entry
#      in the loader's cache is left.
# Each step is timed; the whole transcript goes to WORK/transcript.log and to
# build/clean-machine-transcript.log. Needs root (it mounts /proc, /sys and /dev into the new
# system and chroots into it), mmdebstrap (installed when missing) and the apt sources on the
# network. Not part of scripts/test.sh.
# Usage: scripts/clean-machine-check.sh [--keep] [WORK]   (WORK: /var/tmp/kesbase-clean-machine,
# outside the source tree, so that nothing that walks the tree meets the mounts; --keep leaves
# the new system in WORK/root afterwards)
set -euo pipefail
cd "$(dirname "$0")/.."
keep=0
work=/var/tmp/kesbase-clean-machine
for a in "$@"; do
  case "$a" in
    --keep) keep=1 ;;
    -*) echo "usage: scripts/clean-machine-check.sh [--keep] [WORK]" >&2; exit 2 ;;
    *) work=$(realpath -m "$a") ;;
  esac
done
if [ "$(id -u)" -ne 0 ]; then
  echo "clean-machine-check: needs root (mmdebstrap, mounts and chroot)" >&2
  exit 1
fi
scripts/install-deps.sh mmdebstrap
root="$work/root"
log="$work/transcript.log"
mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
  # Never a removal through a mount that is still there (it would reach the machine's /dev).
  if [ "$keep" -eq 0 ] && ! findmnt -rn -o TARGET | grep -q "^$root/"; then rm -rf "$root"; fi
  mkdir -p build && cp "$log" build/clean-machine-transcript.log 2>/dev/null || true
}
trap cleanup EXIT
if findmnt -rn -o TARGET | grep -q "^$root/"; then
  echo "clean-machine-check: $root still has mounts of an earlier run; unmount them first" >&2
  exit 1
fi
rm -rf "$work"
mkdir -p "$work"
exec > >(tee "$log") 2>&1

start=$(date +%s)
step_start=$start
step() {
  local now
  now=$(date +%s)
  [ -n "${step_name:-}" ] && echo "== done: $step_name in $((now - step_start)) s"
  step_name=$1
  step_start=$now
  echo "== $(date -u +%H:%M:%S) $step_name"
}

step "a fresh Debian 12 (mmdebstrap --variant=apt bookworm, this machine's apt sources)"
sources=()
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] && sources+=("$f")
done
# The machine's own apt options (a mirror or snapshot whose Release files have expired, say).
aptopts=()
for f in /etc/apt/apt.conf.d/*; do
  grep -q "^Acquire::" "$f" 2>/dev/null && aptopts+=(--aptopt="$f")
done
mmdebstrap --variant=apt "${aptopts[@]}" bookworm "$root" "${sources[@]}"
echo "installed packages: $(chroot "$root" dpkg-query -W -f='${Package}\n' | wc -l)"

for m in proc sys dev dev/pts; do
  mkdir -p "$root/$m"
  case "$m" in
    proc) mount -t proc proc "$root/proc" ;;
    *) mount --bind "/$m" "$root/$m" ;;
  esac
  mounted+=("$root/$m")
done
cp /etc/resolv.conf "$root/etc/resolv.conf"

step "the sources copied into /src"
mkdir -p "$root/src"
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  tar --null -T - -cf - | tar -xf - -C "$root/src"
in_root() { chroot "$root" env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }

step "scripts/package.sh"
in_root bash -c 'cd /src && scripts/package.sh'
step "scripts/package.sh --windows"
in_root bash -c 'cd /src && scripts/package.sh --windows && ls -l build/packages'

step "apt install ./build/packages/*.deb"
before=$(in_root dpkg-query -W -f='${Package}\n' | sort)
in_root bash -c 'cd /src && DEBIAN_FRONTEND=noninteractive apt-get install -y ./build/packages/*.deb'
in_root bash -c 'dpkg -L libkesbase-std1 libkesbase-std-dev kesbase-std-tools libkesbase-std-doc' |
  sort -u > "$work/package-files.txt"
in_root ldconfig -p | grep kesbase

step "the checks' own tools (python3 for the transcripts, pkg-config for the guide's line)"
in_root bash -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends python3 pkg-config'

step "the guide's CMake block and pkg-config line against the installed packages"
in_root bash -c 'cd /src && cmake -DGUIDE=docs/guide.md -DAPP=tests/consumer/main.cpp \
  -DOUT=/tmp/guide-consumer -DGENERATOR=Ninja -DCXX=c++ -DLAYOUT=packages -DROOT= \
  "-DLIBDIR=lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)" -P tests/packaging/guide_consumer.cmake && echo "guide consumer: built and ran both ways"'
step "the example program of /usr/share/doc/libkesbase-std-dev/examples"
in_root bash -c 'cd /tmp && c++ -std=c++17 /usr/share/doc/libkesbase-std-dev/examples/road_of_one_request.cpp \
  $(pkg-config --cflags --libs kesbase_std) -o road && ./road > road.output &&
  diff -u /usr/share/doc/libkesbase-std-dev/examples/road_of_one_request.output road.output &&
  echo "road_of_one_request: prints what its .output file holds"'
step "the man page's and the guide's kesdict transcripts with the installed kesdict"
in_root bash -c 'man_page=$(mktemp) && gzip -dc /usr/share/man/man1/kesdict.1.gz > "$man_page.1" &&
  python3 /src/tests/packaging/transcripts.py "$man_page.1" --work /tmp/man-transcripts &&
  python3 /src/tests/packaging/transcripts.py /src/docs/guide.md --work /tmp/guide-transcripts --source /src'

step "apt purge of the packages, and nothing of them left"
in_root bash -c 'DEBIAN_FRONTEND=noninteractive apt-get purge -y libkesbase-std1 libkesbase-std-dev kesbase-std-tools libkesbase-std-doc'
left=0
while IFS= read -r f; do
  if [ -e "$root$f" ] && [ ! -d "$root$f" ]; then echo "left after purge: $f"; left=1; fi
done < "$work/package-files.txt"
if in_root dpkg-query -W -f='${Package} ${Status}\n' 2>/dev/null | grep -E "kesbase"; then
  echo "dpkg still knows the packages above"; left=1
fi
if in_root ldconfig -p | grep kesbase; then echo "the loader's cache still lists the libraries above"; left=1; fi
after=$(in_root dpkg-query -W -f='${Package}\n' | sort)
echo "packages the checks installed beside the project's (kept): $(comm -13 <(echo "$before") <(echo "$after") | wc -l)"
[ "$left" -eq 0 ] && echo "purged: $(wc -l < "$work/package-files.txt") paths of the packages checked, nothing left"
[ "$left" -eq 0 ]
step "end"
echo "== clean-machine check passed in $(($(date +%s) - start)) s"
