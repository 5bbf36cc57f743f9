// SPDX-License-Identifier: MIT
// The debug handler changed while other threads report through the text readers. Each handler
// checks that it was called with its own context, so a handler and context torn apart by the
// change shows as a mismatch; the readers' results must not depend on who listens.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "kesbase_std/base/KESBase.h"
#include "kesbase_std/dictionary/KESDictionary.h"
#include "kesbase_std/dictionary/KESValue.h"
#include "kesbase_std/text/StringEscaping.h"
#include "kesbase_std/text/StringListEncoding.h"
#include "tests/threads/Stress.h"
#include "wexautil/TStr.h"

namespace {

struct Listener {
  char tag;
  std::atomic<int> calls{0};
  std::atomic<int> mismatches{0};  ///< calls with another listener's context or not an error
};

template <char Tag>
void listen(const TStr& message, void* context) {
  auto* listener = static_cast<Listener*>(context);
  ++listener->calls;
  const bool isError = std::strncmp(message.toUtf8(), "Error ", 6) == 0;
  if (listener->tag != Tag || !isError) ++listener->mismatches;
}

TEST(DebugHandler, ChangesWhileTextReadersReportOnOtherThreads) {
  Listener a{'a'};
  Listener b{'b'};
  std::atomic<int> readersLeft{stress::kThreads - 1};
  std::atomic<int> wrongResults{0};
  const int reads = stress::rounds(10000);

  stress::onThreads(stress::kThreads, [&](int t) {
    if (t == 0) {
      // Changes the handler for as long as any reader runs.
      for (int i = 0; readersLeft > 0; ++i) {
        if (i % 3 == 0) {
          KESBase::setDebugHandler(listen<'a'>, &a);
        } else {
          KESBase::setDebugHandler(listen<'b'>, &b);
        }
        if (i % 7 == 0) KESBase::setDebugHandler(nullptr, nullptr);
      }
      return;
    }
    for (int i = 0; i < reads; ++i) {
      // A bad escape: reported, decoding stops with the prefix.
      if (std::string(unmarshalString("ab!zzc")) != "ab") ++wrongResults;
      // A value text whose letter names no kind: reported, a null value.
      if (!KESValue::unmarshal("fx").isNull()) ++wrongResults;
      // A dictionary line with one bad value among good items.
      KESDictionary* d = KESDictionary::unmarshal("k=d12,bad=fx");
      if (d->getLong("k") != 12) ++wrongResults;
      d->release();
      // A list text with a bad escape in one field: that field decodes to its prefix.
      const TList<TStr> list = unmarshalStringList("#2:x!zzy,b");
      if (list.count() != 2 || std::string(list.at(0)) != "x" || std::string(list.at(1)) != "b")
        ++wrongResults;
    }
    --readersLeft;
  });

  // One report after the changes reaches the handler installed last, exactly once.
  const int before = a.calls;  // the readers have stopped
  KESBase::setDebugHandler(listen<'a'>, &a);
  unmarshalString("!zz");
  EXPECT_EQ(a.calls - before, 1);
  KESBase::setDebugHandler(nullptr, nullptr);

  EXPECT_EQ(a.mismatches + b.mismatches, 0);
  EXPECT_EQ(wrongResults.load(), 0);
}

}  // namespace
