// SPDX-License-Identifier: MIT
// Lines read and written by a debug handler that is called from inside a read or a write: the
// handler's own lines give what they give outside any handler, and the outer read or write
// goes on as if the handler had done nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kesbase_std/base/KESBase.h"
#include "kesbase_std/dictionary/KESDictionary.h"
#include "kesbase_std/text/StringEscaping.h"
#include "tests/support/DictionaryTestSupport.h"

namespace {

using testing::ElementsAre;

constexpr int kOuterLevels = 100;
constexpr int kHandlerLevels = 40;
constexpr int kHandlersDeep = 3;
// A value text whose letter names no kind: it reads as a null value, with a report.
constexpr char kReportingItem[] = "k=f";

// The line of a dictionary holding `levels` - 1 dictionaries nested under "n", the innermost
// holding `leafItem`.
TStr nestedLine(int levels, const char* leafItem) {
  TStr line(leafItem);
  for (int i = 1; i < levels; ++i) line = TStr("n=i") + marshalString(line);
  return line;
}

// Levels of dictionaries held under "n", counting `d` itself; releases `d`.
int depthAndRelease(KESDictionary* d) {
  const int depth = kesbase_test::nestedDepth(d);
  if (d != nullptr) d->release();
  return depth;
}

// Installs a handler for its lifetime.
class Handler {
 public:
  Handler(void (*handler)(const TStr&, void*), void* context) {
    KESBase::setDebugHandler(handler, context);
  }
  ~Handler() { KESBase::setDebugHandler(nullptr, nullptr); }
  Handler(const Handler&) = delete;
  Handler& operator=(const Handler&) = delete;
};

// Each handler reads a line whose innermost item reports, which calls the next handler, down
// to kHandlersDeep handlers.
struct Reading {
  int level = 0;
  std::vector<int> depths;  ///< the depth each handler read, innermost handler first
};
void readInHandler(const TStr&, void* context) {
  auto* reading = static_cast<Reading*>(context);
  if (reading->level == kHandlersDeep) return;
  ++reading->level;
  reading->depths.push_back(
      depthAndRelease(KESDictionary::unmarshal(nestedLine(kHandlerLevels, kReportingItem))));
  --reading->level;
}

// Regression: the reader's depth count stayed in force while a report was handed to the
// handler, so a 40-level line read by a handler inside a report raised 100 levels deep was cut
// at 28 levels, and a handler inside that one read less still.
TEST(KESDictionaryTextInHandler, AHandlerReadsItsLinesWhole) {
  ASSERT_EQ(depthAndRelease(KESDictionary::unmarshal(nestedLine(kHandlerLevels, kReportingItem))),
            kHandlerLevels);
  Reading reading;
  int outerDepth = 0;
  {
    const Handler handler(&readInHandler, &reading);
    outerDepth =
        depthAndRelease(KESDictionary::unmarshal(nestedLine(kOuterLevels, kReportingItem)));
  }
  EXPECT_THAT(reading.depths, ElementsAre(kHandlerLevels, kHandlerLevels, kHandlerLevels));
  EXPECT_EQ(outerDepth, kOuterLevels) << "the outer read goes on at its own depth";
}

// Each handler writes a dictionary holding the one being written; that one holds itself, which
// reports inside the handler's write and calls the next handler.
struct Writing {
  KESDictionary* written = nullptr;
  int level = 0;
  std::vector<std::string> lines;  ///< each handler's line, innermost handler first
};
void writeInHandler(const TStr&, void* context) {
  auto* writing = static_cast<Writing*>(context);
  if (writing->level == kHandlersDeep) return;
  ++writing->level;
  KESDictionary holder;
  holder.set("w", writing->written);
  writing->lines.push_back(std::string(holder.marshal()));
  --writing->level;
}

// Regression: the writer's path of open dictionaries stayed in force while a report was handed
// to the handler, so a handler that wrote a dictionary holding the one being written had it
// written as a null value ("a"), a cycle that was not there.
TEST(KESDictionaryTextInHandler, AHandlerWritesItsLinesWhole) {
  auto* self = new KESDictionary;
  self->set("x", 1);
  self->set("self", self);  // a real cycle: reported, and written as "a"
  KESDictionary holder;
  holder.set("w", self);
  const std::string expectedHolder = std::string(holder.marshal());
  const std::string expectedSelf = std::string(self->marshal());
  ASSERT_EQ(expectedHolder, "w=i" + std::string(marshalString(TStr(expectedSelf.c_str()))));
  ASSERT_EQ(expectedSelf, "x=d1,self=a");

  Writing writing;
  writing.written = self;
  std::string outer;
  {
    const Handler handler(&writeInHandler, &writing);
    outer = std::string(self->marshal());
  }
  EXPECT_THAT(writing.lines, ElementsAre(expectedHolder, expectedHolder, expectedHolder));
  EXPECT_EQ(outer, expectedSelf) << "the outer write goes on with its own open lines";
  self->remove("self");
  self->release();
}

}  // namespace
