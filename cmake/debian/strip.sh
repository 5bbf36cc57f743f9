#!/bin/sh
# SPDX-License-Identifier: MIT
# The strip of the Debian packages (scripts/package.sh sets it as CMAKE_STRIP, which CPack's
# install runs on each program and library): what strip removes, and the sections Debian's
# dh_strip removes as well, the compilers' .comment and the plain .note.
exec strip --remove-section=.comment --remove-section=.note "$@"
