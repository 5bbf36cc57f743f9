// SPDX-License-Identifier: MIT
// A consumer of kesbase_std: nested entries by dotted path, the text form both ways, and the
// reports of the text reader through the debug handler. Exit status 0 when every check holds.
#include <cstdio>
#include <cstring>

#include "kesbase_std/kesbase_std.h"

namespace {

int failures = 0;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "consumer: %s failed\n", what);
    ++failures;
  }
}

void countReport(const TStr& /*message*/, void* context) { ++*static_cast<int*>(context); }

}  // namespace

int main() {
  auto* outer = new KESDictionary;
  auto* inner = new KESDictionary;
  inner->set("on", true);
  outer->set("count", 42);
  outer->set("sub", inner);
  inner->release();

  check(outer->getBool("sub.on"), "nested lookup");
  check(outer->getLong("sub.missing") == 0, "missing path gives 0");

  const TStr line = outer->marshal();
  check(line == "count=d42,sub=ion!3dctrue", "marshal");
  KESDictionary* back = KESDictionary::unmarshal(line);
  check(back->marshal() == line, "round trip");
  back->release();

  int reports = 0;
  KESBase::setDebugHandler(countReport, &reports);
  KESDictionary* odd = KESDictionary::unmarshal("k=zzz");
  KESBase::setDebugHandler(nullptr, nullptr);
  check(reports == 1 && odd->typeOf("k") == eValueNull, "unreadable kind is reported");
  odd->release();

  // The library found at run time is the one this program was compiled against.
  check(kesbaseVersion() == KESBASE_VERSION, "loaded library's version");

  std::printf("consumer: %s (kesbase_std %s)\n", line.toUtf8(), kesbaseVersionString());
  outer->release();
  return failures == 0 ? 0 : 1;
}
