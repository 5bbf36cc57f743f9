// SPDX-License-Identifier: MIT
// GUIDE_CHECK of the guide's example programs: a claim of the guide that does not hold fails
// the program, naming the guide line that makes it.
#include <cstdio>
#include <cstdlib>

void guideCheck(bool ok, const char* what, const char* file, int line);

void guideCheck(bool ok, const char* what, const char* file, int line) {
  if (!ok) {
    std::fprintf(stderr, "%s:%d: the guide says %s, which does not hold\n", file, line, what);
    std::exit(1);
  }
}
