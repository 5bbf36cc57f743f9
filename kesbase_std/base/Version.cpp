// SPDX-License-Identifier: MIT
// The run-time version query. Both functions answer with the numbers this library was built
// with, which is what a program asks for when the header it compiled against may be older or
// newer than the library the loader found.
#include "kesbase_std/Version.h"

extern "C" int kesbaseVersion(void) { return KESBASE_VERSION; }

extern "C" const char* kesbaseVersionString(void) { return KESBASE_VERSION_STRING; }
