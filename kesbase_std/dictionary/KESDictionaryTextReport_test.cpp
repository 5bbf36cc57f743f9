// SPDX-License-Identifier: MIT
// The report overloads of the value and dictionary text form: one table of lines read and one
// of dictionaries written, each row walked through the report call and the plain call, which
// must give the same result and log the same texts; then the promise that an empty write report
// means the line reads back as the dictionary, with an empty read report.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kesbase_std/dictionary/KESDictionary.h"
#include "kesbase_std/dictionary/KESValue.h"
#include "kesbase_std/text/KESTextReport.h"
#include "kesbase_std/text/StringListEncoding.h"
#include "tests/support/DebugCapture.h"
#include "tests/support/DictionaryTestSupport.h"

namespace {

using kesbase_test::DebugCapture;
using kesbase_test::list;
using kesbase_test::strings;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;

/// What a test expects of one entry; an empty `detail` is not looked at, and `path`/`key`
/// must match exactly.
struct Expected {
  // The kind of loss, compared exactly, as are the place and the names below.
  eTextLoss loss;
  // Counts from 1 within the line that holds the item, skipped and empty items included: in
  // "k=d1,,x=d2" the empty item is 2. It is 0 where a value is read or written on its own, outside
  // a line.
  std::int32_t item;
  // Byte offset in the entry's own line. For a nested line that is the line after unescaping:
  // "k!3ddabc!2cq" is "k=dabc,q", so the item "q" stands at 7. When reading, a loss in the value
  // points at the value or at the escape, other losses at the item; when writing, the offset is
  // where the item starts in the written line.
  std::size_t offset;
  // Empty where the item was skipped before it gave a key, and for a value on its own.
  std::string key;
  std::string detail;
  // Keys of the dictionaries around the item, outermost first, without the item's own key. The
  // default lets rows about the top level leave it out.
  std::vector<std::string> path = {};
};

// Checks the whole report in order, so a row fails on a missing, an extra or a reordered entry
// alike.
void expectEntries(const KESTextReport& report, const std::vector<Expected>& expected) {
  // The assertion ends this helper at once on a wrong count, which keeps the loop from reading
  // entries that are not there. It does not end the calling test, which goes on to its next row.
  ASSERT_EQ(report.count(), static_cast<std::int32_t>(expected.size()));
  EXPECT_EQ(report.empty(), expected.empty());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i) + ": " +
                 std::string(report.describe(static_cast<int>(i))));
    const KESTextReport::Entry& e = report.at(static_cast<std::int32_t>(i));
    EXPECT_EQ(e.loss, expected[i].loss);
    EXPECT_EQ(e.item, expected[i].item);
    EXPECT_EQ(e.offset, expected[i].offset);
    EXPECT_EQ(std::string(e.key), expected[i].key);
    EXPECT_EQ(strings(e.path), expected[i].path);
    if (!expected[i].detail.empty()) {
      EXPECT_EQ(std::string(e.detail), expected[i].detail);
    }
    // A bound checked for every entry, since the rows themselves do not spell out the excerpt.
    EXPECT_LE(e.excerpt.byteLength(), KESTextReport::kExcerptBytes);
  }
}

/// The line `levels` dictionaries deep, each holding the next under "n", the innermost holding
/// n=d1.
std::string nestedLine(int levels) {
  // The innermost line comes first and the loop wraps it from the inside out, so levels = 1
  // returns "n=d1" unchanged.
  std::string line = "n=d1";
  // Each round escapes the whole line again, the "!" of earlier rounds included. Two levels give
  // "n=in!3dd1", three give "n=in!3din!213dd1": the inner "=" became "!3d" and then "!213d".
  for (int i = 1; i < levels; ++i) {
    std::string escaped;
    for (char c : line) {
      // The cast matters for bytes above 127: isalnum is undefined for a negative char.
      const bool plain = std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
      if (plain) {
        escaped += c;
      } else {
        // Room for "!", two hex digits and the closing zero. The unsigned cast below keeps the
        // value to two digits; a negative char would print as eight and be cut.
        char hex[4];
        std::snprintf(hex, sizeof hex, "!%02x", static_cast<unsigned char>(c));
        escaped += hex;
      }
    }
    line = "n=i" + escaped;
  }
  return line;
}

struct ReadRow {
  const char* name;
  std::string line;
  // Differs from the line wherever something was lost, and also where only the form changes, such
  // as a trailing comma that is dropped without a loss.
  std::string readBack;  ///< marshal() of what is read
  // In the order the reader finds the losses, which need not be offset order: in "k=x!zz" the bad
  // escape at 3 comes before the unknown kind at 2.
  std::vector<Expected> entries;
};

TEST(KESDictionaryTextReport, ReadTableReportsEveryLossAndChangesNothing) {
  // Offsets are counted by hand. In "k=d1,a=b=c,k=dabc" the items start at 0, 5 and 11, so the
  // repeated key is reported at 11 and its bad number at 13, where the value begins. A repeated
  // key also moves to the end: "k=d1,x=d2,k=d3" is written back as "x=d2,k=d3".
  const std::vector<ReadRow> rows = {
      {"clean",
       "b=cfalse,t=ctrue,n=d-7,x=e1!2e5,s=htwo!20words,l=j!231!3aa,e=h,sub=ik!3dd1,",
       "b=cfalse,t=ctrue,n=d-7,x=e1!2e5,s=htwo!20words,l=j!231!3aa,e=h,sub=ik!3dd1",
       {}},
      {"item with two equals signs",
       "k=d1,a=b=c",
       "k=d1",
       {{eLossItemSkipped, 2, 5, "", "more than one \"=\""}}},
      {"empty item", "k=d1,,x=d2", "k=d1,x=d2", {{eLossEmptyItem, 2, 5, "", ""}}},
      {"comma first", ",k=d1", "k=d1", {{eLossEmptyItem, 1, 0, "", ""}}},
      {"no equals sign", "noeq", "", {{eLossItemSkipped, 1, 0, "", "no \"=\""}}},
      {"no value text", "k=", "", {{eLossItemSkipped, 1, 0, "", "no value text after \"=\""}}},
      {"empty value text", "k==", "k=a", {{eLossUnknownKind, 1, 2, "k", "an empty value text"}}},
      {"long that does not parse", "k=dabc", "k=d0", {{eLossBadPayload, 1, 2, "k", "0"}}},
      {"long outside 32 bits", "k=d2147483648", "k=d0", {{eLossBadPayload, 1, 2, "k", "0"}}},
      {"double that does not parse", "k=e1!2e5x", "k=e0", {{eLossBadPayload, 1, 2, "k", "0"}}},
      {"bool that is neither", "k=c maybe", "k=cfalse", {{eLossBadPayload, 1, 2, "k", "false"}}},
      {"key given again", "k=d1,x=d2,k=d3", "x=d2,k=d3", {{eLossKeyRepeated, 3, 10, "k", "k=d1"}}},
      {"key given again over a bad number",
       "k=d1,a=b=c,k=dabc",
       "k=d0",
       {{eLossItemSkipped, 2, 5, "", ""},
        {eLossKeyRepeated, 3, 11, "k", "k=d1"},
        {eLossBadPayload, 3, 13, "k", "0"}}},
      {"null letter", "k=a", "k=a", {{eLossNoKindValue, 1, 2, "k", "null value"}}},
      {"empty letter", "k=b", "k=a", {{eLossNoKindValue, 1, 2, "k", "empty value"}}},
      {"pointer letter", "k=g", "k=a", {{eLossNoKindValue, 1, 2, "k", "pointer value"}}},
      {"letter of no kind",
       "k=f,j=x12",
       "k=a,j=a",
       {{eLossUnknownKind, 1, 2, "k", ""}, {eLossUnknownKind, 2, 6, "j", ""}}},
      {"bad escape", "k=habc!zz", "k=habc", {{eLossBadEscape, 1, 6, "k", ""}}},
      {"bad escape under a letter of no kind",
       "k=x!zz",
       "k=a",
       {{eLossBadEscape, 1, 3, "k", ""}, {eLossUnknownKind, 1, 2, "k", ""}}},
      {"zero byte", "k=hab!00cd", "k=hab", {{eLossZeroByte, 1, 5, "k", ""}}},
      {"flat dotted key", "a.b=d1", "", {{eLossFlatKeyStored, 1, 0, "a.b", ""}}},
      {"dotted key into a nested line is no loss",
       "a=ib!3dd1,a.b=d2",
       "a=ib!3dd2",
       {{eLossKeyRepeated, 2, 10, "a.b", "a.b=d1"}}},
      {"loss inside a nested line",
       "x=d1,sub=ik!3ddabc!2cq",
       "x=d1,sub=ik!3dd0",
       {{eLossBadPayload, 1, 2, "k", "0", {"sub"}}, {eLossItemSkipped, 2, 7, "", "", {"sub"}}}},
  };
  for (const ReadRow& row : rows) {
    SCOPED_TRACE(row.name);
    const TStr line(row.line.data(), row.line.size());
    std::vector<std::string> plainLog;
    std::string plainBack;
    {
      // The plain call gets a capture of its own, closed with this block, so that its texts and
      // those of the report call are not mixed.
      DebugCapture log;
      KESDictionary* d = KESDictionary::unmarshal(line);
      plainBack = std::string(d->marshal());
      d->release();
      // Copied out while the capture still exists. The list also covers the marshal() above.
      plainLog = log.messages();
    }
    DebugCapture log;
    KESTextReport report;
    KESDictionary* d = KESDictionary::unmarshal(line, report);
    // Taken before marshal() runs, unlike the plain list. For the two to be equal, writing the
    // result back must therefore log nothing in any row.
    const std::vector<std::string> reportLog = log.messages();
    EXPECT_EQ(std::string(d->marshal()), row.readBack);
    EXPECT_EQ(plainBack, row.readBack);
    EXPECT_EQ(reportLog, plainLog);
    d->release();
    expectEntries(report, row.entries);
  }
}

// Long payloads take the decoders' other roads: a nested line decoded over itself, a string
// decoded into a buffer of its own. The entries are the same, and the excerpt of an item whose
// payload was decoded over it is the item as it was read.
TEST(KESDictionaryTextReport, LongPayloadsReportTheSameLosses) {
  const std::string longText(200, 'x');
  // Offsets in this inner line: "s=h" and 200 letters put the first "!" at 203; "!00y" and the
  // comma fill 203 to 207, so "t" starts at 208 and its bad escape stands at 208 + 3 + 200 = 411.
  const std::string inner = "s=h" + longText + "!00y" + ",t=h" + longText + "!zz";
  std::string escapedInner;
  for (char c : inner) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
      escapedInner += c;
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "!%02x", static_cast<unsigned char>(c));
      escapedInner += hex;
    }
  }
  // The top item's zero byte stands at 5 + 200 = 205. The inner line is escaped once more to
  // become the payload of "sub", yet its entries keep the offsets of the unescaped inner line.
  const std::string line = "top=h" + longText + "!00," + "sub=i" + escapedInner;
  DebugCapture plainLog;
  KESDictionary* plain = KESDictionary::unmarshal(TStr(line.data(), line.size()));
  // A copy, made before the second capture is set up for the report call.
  const std::vector<std::string> plainMessages = plainLog.messages();
  const std::string plainBack = std::string(plain->marshal());
  plain->release();
  DebugCapture log;
  KESTextReport report;
  KESDictionary* d = KESDictionary::unmarshal(TStr(line.data(), line.size()), report);
  EXPECT_EQ(log.messages(), plainMessages);
  EXPECT_EQ(std::string(d->marshal()), plainBack);
  d->release();
  expectEntries(report, {{eLossZeroByte, 1, 205, "top", ""},
                         {eLossZeroByte, 1, 203, "s", "", {"sub"}},
                         {eLossBadEscape, 2, 411, "t", "", {"sub"}}});
  // The excerpt stops at 64 bytes: three for "s=h" and 61 of the 200 letters.
  EXPECT_EQ(std::string(report.at(1).excerpt), "s=h" + std::string(61, 'x'));
  // A key given again whose long payload is decoded over the item: the entry still quotes the
  // item as it was read, and stands before the entries of its value.
  const std::string again = "sub=i" + std::string("k!3dd1!2ck!3dh") + longText + "!2100";
  KESTextReport repeated;
  KESDictionary* r = KESDictionary::unmarshal(TStr(again.data(), again.size()), repeated);
  r->release();
  // Unescaped, the inner line is "k=d1,k=h", 200 letters and "!00". The second item starts at 5,
  // its letters at 8, and the zero byte's escape at 208.
  expectEntries(repeated, {{eLossKeyRepeated, 2, 5, "k", "k=d1", {"sub"}},
                           {eLossZeroByte, 2, 208, "k", "", {"sub"}}});
  EXPECT_EQ(std::string(repeated.at(0).excerpt), "k=h" + std::string(61, 'x'));
  EXPECT_EQ(std::string(report.at(2).excerpt), "t=h" + std::string(61, 'x'));
}

// Pins the limit from both sides: 129 levels lose exactly one value, 128 levels lose nothing.
TEST(KESDictionaryTextReport, NestingCutAtTheLimitIsReportedWithItsPath) {
  const std::string deep = nestedLine(129);  // level 129 holds n=d1: one level too many
  DebugCapture log;
  KESTextReport report;
  KESDictionary* d = KESDictionary::unmarshal(TStr(deep.data(), deep.size()), report);
  d->release();
  ASSERT_EQ(report.count(), 1);
  const KESTextReport::Entry& e = report.at(0);
  EXPECT_EQ(e.loss, eLossNestingCut);
  EXPECT_EQ(e.path.count(), 127);  // the item of level 128 holds the cut value
  // The path has the 127 keys leading to level 128, and the key of the item there is kept apart
  // from it, so 128 names in all lead to the cut value.
  EXPECT_EQ(std::string(e.key), "n");
  // One cut logs one text, however many levels the line unwinds through.
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_THAT(log.messages()[0], HasSubstr("nested deeper than 128 levels read as a null value"));

  KESTextReport clean;
  const std::string limit = nestedLine(128);
  d = KESDictionary::unmarshal(TStr(limit.data(), limit.size()), clean);
  d->release();
  EXPECT_TRUE(clean.empty());
}

TEST(KESDictionaryTextReport, ValueAndItemOverloadsLocateInTheirOwnText) {
  DebugCapture log;
  // One report serves all four calls. Each call adds its entries after the earlier ones, so the
  // order of the calls is the order checked below.
  KESTextReport report;
  EXPECT_EQ(KESValue::unmarshal("dabc", report).asLong(), 0);
  EXPECT_TRUE(KESValue::unmarshal("g", report).isNull());
  EXPECT_EQ(std::string(KESValue::unmarshal("hx!00y", report).asString()), "x");
  EXPECT_TRUE(KESValue::unmarshal("", report).isNull());  // nothing lost, nothing said
  expectEntries(report, {{eLossBadPayload, 0, 0, "", "0"},
                         {eLossNoKindValue, 0, 0, "", "pointer value"},
                         {eLossZeroByte, 0, 2, "", ""}});

  // An item read on its own counts as item 1 at offset 0, whatever was read into the dictionary
  // before.
  KESTextReport items;
  KESDictionary d;
  EXPECT_TRUE(d.unmarshalItem("k=d1", items));
  // The return value tells whether the item was stored, not whether something was lost: this
  // skipped item gives false, while the repeated key below gives true and still adds an entry.
  EXPECT_FALSE(d.unmarshalItem("k=b=c", items));
  EXPECT_TRUE(d.unmarshalItem("k=d2", items));
  expectEntries(items, {{eLossItemSkipped, 1, 0, "", "more than one \"=\""},
                        {eLossKeyRepeated, 1, 0, "k", "k=d1"}});
  // The later value replaced the 1 that the entry quotes as "k=d1".
  EXPECT_EQ(d.getLong("k"), 2);
}

/// A dictionary value holding no dictionary.
KESValue nullDictionaryValue() { return KESValue(static_cast<KESDictionary*>(nullptr)); }

struct WriteRow {
  const char* name;
  // Fills a fresh dictionary once; both writes then use that same dictionary.
  std::function<void(KESDictionary&)> fill;
  std::string line;
  std::vector<Expected> entries;
};

TEST(KESDictionaryTextReport, WriteTableReportsWhatWillNotReadBack) {
  // An item that cannot be written keeps its number and its comma. With "a,b" first the line is
  // ",c=d2", and with "a.b" second it is "x=d1,".
  const std::vector<WriteRow> rows = {
      {"clean",
       [](KESDictionary& d) {
         d.set("n", std::int32_t{-7});
         d.set("x", 1.5);
         d.set("s", "two words");
         // The list goes out as "#2:a," before escaping. The leading count keeps the empty second
         // string from being lost.
         d.set("l", list({"a", ""}));
         d.set("b", true);
       },
       "n=d-7,x=e1!2e5,s=htwo!20words,l=j!232!3aa!2c,b=ctrue",
       {}},
      {"double of more than six digits",
       [](KESDictionary& d) { d.set("pi", 3.14159265); },
       "pi=e3!2e14159",
       {{eLossDoubleRounded, 1, 0, "pi", "3.14159265"}}},
      {"null, empty and pointer values",
       [](KESDictionary& d) {
         d.set("n", KESValue());
         KESValue empty;
         // Calling set() with no argument makes the value empty, a kind apart from null: it is
         // written "b", not "a".
         empty.set();
         d.set("e", empty);
         // Static because the dictionary is written after this lambda has returned, and the
         // pointer it holds must still point at something. The line carries only the letter "g",
         // no address.
         static int target = 0;
         d.set("p", KESValue(static_cast<void*>(&target)));
       },
       "n=a,e=b,p=g",
       {{eLossNoKindValue, 1, 0, "n", "null value"},
        {eLossNoKindValue, 2, 4, "e", "empty value"},
        {eLossNoKindValue, 3, 8, "p", "pointer value"}}},
      {"dictionary value of no dictionary",
       [](KESDictionary& d) { d.set("d", nullDictionaryValue()); },
       "d=i",
       {{eLossNullDictionary, 1, 0, "d", ""}}},
      {"key holding a comma",
       [](KESDictionary& d) {
         d.set("a,b", std::int32_t{1});
         d.set("c", std::int32_t{2});
       },
       ",c=d2",
       {{eLossUnwritableKey, 1, 0, "a,b", ""}}},
      {"flat dotted key",
       [](KESDictionary& d) {
         d.set("x", std::int32_t{1});
         d.set("a.b", std::int32_t{2});  // "a" is missing: stored flat
       },
       "x=d1,",
       {{eLossDottedKey, 2, 5, "a.b", "a flat dotted key"}}},
      {"empty key",
       [](KESDictionary& d) { d.set("", std::int32_t{1}); },
       "",
       {{eLossDottedKey, 1, 0, "", "the empty key"}}},
      {"string holding a zero byte",
       [](KESDictionary& d) { d.set("s", TStr("ab\0cd", 5)); },
       "s=hab!00cd",
       {{eLossZeroByte, 1, 0, "s", "cut at byte 2 of the string"}}},
      {"loss inside a nested dictionary",
       [](KESDictionary& d) {
         auto* sub = new KESDictionary;
         sub->set("ok", std::int32_t{1});
         // The value is written with six digits as "3.14159", its point escaped to "!2e". Being
         // nested, that "!" is escaped again, which gives "3!212e14159" in the outer line.
         sub->set("pi", 3.14159265);
         d.set("sub", sub);
         // The outer dictionary has its own hold on the nested one by now, so this gives up only
         // the hold that came with new.
         sub->release();
       },
       "sub=iok!3dd1!2cpi!3de3!212e14159",
       {{eLossDoubleRounded, 2, 6, "pi", "3.14159265", {"sub"}}}},
      {"cycle",
       [](KESDictionary& d) {
         auto* sub = new KESDictionary;
         d.set("sub", sub);
         // Closes the loop: the row's dictionary is now held by one that it holds itself. The
         // writer stops at the second meeting and writes "a" in its place.
         sub->set("up", &d);
         sub->release();
       },
       "sub=iup!3da",
       {{eLossCycle, 1, 0, "up", "", {"sub"}}}},
  };
  for (const WriteRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Made with new, not on the stack, because the cycle row lets a nested dictionary hold it.
    auto* d = new KESDictionary;
    row.fill(*d);
    std::vector<std::string> plainLog;
    std::string plain;
    {
      DebugCapture log;
      plain = std::string(d->marshal());
      plainLog = log.messages();
    }
    DebugCapture log;
    KESTextReport report;
    EXPECT_EQ(std::string(d->marshal(report)), row.line);
    EXPECT_EQ(plain, row.line);
    // Both lists cover one marshal() and nothing else, so the report overload may neither silence
    // a text nor add one.
    EXPECT_EQ(log.messages(), plainLog);
    expectEntries(report, row.entries);
    d->clear();  // breaks a cycle
    d->release();
  }
}

// Regression (found by the model fuzzer once it made dictionaries of another kind): a
// dictionary of another kind, written through its keys(), left the empty key out of its line
// without a report, so an empty report promised a line that read back whole.
TEST(KESDictionaryTextReport, ADictionaryOfAnotherKindReportsAsAPlainOne) {
  // Adds nothing to its base: being of another class is the whole difference, so any difference in
  // line or report comes from the way the writer treats it.
  class Other : public KESDictionary {};
  const auto fill = [](KESDictionary& d) {
    d.set("", std::int32_t{1});
    d.set("x", std::int32_t{2});
    d.set("a.b", std::int32_t{3});  // "a" is missing: stored flat
  };
  KESDictionary plain;
  Other other;
  fill(plain);
  fill(other);
  KESTextReport plainReport;
  KESTextReport otherReport;
  // Each write has its own report, so it does not matter which argument is evaluated first.
  EXPECT_EQ(std::string(other.marshal(otherReport)), std::string(plain.marshal(plainReport)));
  ASSERT_EQ(otherReport.count(), plainReport.count());
  // The empty key and the flat "a.b" are lost, "x" is not. Without this check, two equally empty
  // reports would pass.
  ASSERT_EQ(plainReport.count(), 2);
  for (std::int32_t i = 0; i < plainReport.count(); ++i) {
    // The description holds the place, the key and the reason, so comparing the texts compares the
    // entries in one step.
    EXPECT_EQ(std::string(otherReport.describe(i)), std::string(plainReport.describe(i)));
  }
}

TEST(KESDictionaryTextReport, NestingCutOnWritingIsReported) {
  // 129 levels: the 129th is written as a null value.
  KESDictionary* current = nullptr;
  // One level more than the writer follows, the counterpart of the reading test above.
  KESDictionary* top = kesbase_test::nestedChain(129, &current);
  current->set("n", std::int32_t{1});
  DebugCapture log;
  KESTextReport report;
  top->marshal(report);
  ASSERT_EQ(report.count(), 1);
  EXPECT_EQ(report.at(0).loss, eLossNestingCut);
  // Counted as in reading: the item of level 128 holds the cut value, and its own key is not part
  // of the path.
  EXPECT_EQ(report.at(0).path.count(), 127);
  EXPECT_EQ(log.messages().size(), 1u);
  top->release();
}

TEST(KESDictionaryTextReport, ItemAndValueWritersReportTheirOwnLosses) {
  KESDictionary d;
  d.set("pi", 3.14159265);
  d.set("k", std::int32_t{1});
  // Collects the losses of all the calls below; those that lose nothing add no entry, so seven
  // writes leave three.
  KESTextReport report;
  EXPECT_EQ(std::string(d.marshalItem("pi", report)), "pi=e3!2e14159");
  EXPECT_EQ(std::string(d.marshalItem("k", report)), "k=d1");
  // A missing key gives an empty text and no entry: there was nothing to lose.
  EXPECT_EQ(std::string(d.marshalItem("missing", report)), "");
  // Six digits of 3.33...e299 are "3.33333e+299"; the point and the plus sign are escaped as "!2e"
  // and "!2b".
  EXPECT_EQ(std::string(KESValue(1e300 / 3).marshal(report)), "e3!2e33333e!2b299");
  EXPECT_EQ(std::string(KESValue().marshal(report)), "a");
  // "nan" reads back as NaN.
  EXPECT_EQ(std::string(KESValue(std::nan("")).marshal(report)), "enan");
  // The sign of negative zero survives the text, so this is no loss.
  EXPECT_EQ(std::string(KESValue(-0.0).marshal(report)), "e-0");
  expectEntries(report, {{eLossDoubleRounded, 1, 0, "pi", "3.14159265"},
                         {eLossDoubleRounded, 0, 0, "", ""},
                         {eLossNoKindValue, 0, 0, "", "null value"}});
  // The excerpt shows the number as written, the detail shows it before rounding.
  EXPECT_EQ(std::string(report.at(0).excerpt), "3.14159");
}

/// Deep equality of own entries: kinds, values (doubles by bits, NaN as NaN), nested
/// dictionaries' own entries, key order.
bool sameDeep(const KESDictionary& a, const KESDictionary& b);

bool sameValue(const KESValue& a, const KESValue& b) {
  // Comes first so that the accessors below are called on two values of one kind.
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case eValueDouble: {
      const double x = a.asDouble();
      const double y = b.asDouble();
      // Comparing bytes tells -0.0 from 0.0, which == would call equal. NaN needs its own test: it
      // is unequal to itself under ==, and two NaNs may differ in their bits.
      return (std::isnan(x) && std::isnan(y)) || std::memcmp(&x, &y, sizeof x) == 0;
    }
    case eValueDictionary:
      // Two values without a dictionary are equal, one with and one without are not. This must
      // come before the dereference below.
      if (a.asDictionary() == nullptr || b.asDictionary() == nullptr) {
        return a.asDictionary() == b.asDictionary();
      }
      return sameDeep(*a.asDictionary(), *b.asDictionary());
    case eValuePointer:
      return a.asVoidPointer() == b.asVoidPointer();
    default:
      return std::string(a.asString()) == std::string(b.asString());
  }
}

// Calls sameValue, which calls back here for nested dictionaries. Neither side may hold a cycle,
// since nothing else would end the recursion.
bool sameDeep(const KESDictionary& a, const KESDictionary& b) {
  const TList<TStr> keys = a.keys();
  // Compared as ordered lists, so the same entries in another order count as different. Past this
  // line, each key of the first is known to be a key of the second.
  if (strings(keys) != strings(b.keys())) return false;
  for (const TStr& key : keys) {
    if (!sameValue(a.getValue(key), b.getValue(key))) return false;
  }
  return true;
}

// The values are picked from the edges of the text form, where a loss without a report would be
// easiest to miss.
TEST(KESDictionaryTextReport, EmptyWriteReportMeansTheLineReadsBackAsTheDictionary) {
  auto* sub = new KESDictionary;
  // A character of more than one byte, then the characters that separate items, keys and nested
  // names.
  sub->set("e", "é,=.");
  // The lowest 32-bit number: its digits, 2147483648, do not fit without the minus sign.
  sub->set("min", std::int32_t{INT32_MIN});
  sub->set("nan", std::nan(""));
  sub->set("neg0", -0.0);
  auto* d = new KESDictionary;
  d->set("sub", sub);
  d->set("twice", sub);  // shared, not a cycle: written twice
  // An empty string, one holding a comma, and one that looks like the count a list text begins
  // with.
  d->set("list", list({"", "a,b", "#1:"}));
  d->set("empty", "");
  d->set("half", 0.5);
  sub->release();

  KESTextReport written;
  const TStr line = d->marshal(written);
  // The promise holds only for an empty report, so the test ends here otherwise. The message is
  // built only on failure, when there is an entry 0 to describe.
  ASSERT_TRUE(written.empty()) << std::string(written.describe(0));
  KESTextReport read;
  KESDictionary* back = KESDictionary::unmarshal(line, read);
  EXPECT_TRUE(read.empty()) << std::string(read.describe(0));
  // Compares content, not identity, so "twice" passes even if it comes back as a dictionary
  // separate from "sub".
  EXPECT_TRUE(sameDeep(*d, *back)) << std::string(line) << "\n" << std::string(back->marshal());
  back->release();
  d->release();
}

// The one table of loss texts: every kind has its own text, with and without a detail, and
// describe() ends with it; a number outside the kinds is named, never left blank.
TEST(KESTextReport, EveryLossHasItsOwnText) {
  constexpr std::int32_t kKinds = eLossFlatKeyStored + 1;
  std::vector<std::string> bare;
  for (std::int32_t loss = 0; loss < kKinds; ++loss) {
    SCOPED_TRACE(loss);
    KESTextReport::Entry e;
    e.loss = static_cast<eTextLoss>(loss);
    const std::string text = std::string(KESTextReport::whatIsLost(e));
    EXPECT_FALSE(text.empty());
    EXPECT_THAT(text, testing::Not(HasSubstr("unknown kind")));
    e.detail = "DETAIL";
    e.excerpt = "EXCERPT";
    const std::string withDetail = std::string(KESTextReport::whatIsLost(e));
    EXPECT_FALSE(withDetail.empty());
    bare.push_back(text);
  }
  std::vector<std::string> sorted = bare;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end())
      << "two kinds, one text";
  KESTextReport::Entry odd;
  odd.loss = static_cast<eTextLoss>(kKinds);
  EXPECT_THAT(std::string(KESTextReport::whatIsLost(odd)), HasSubstr("unknown kind"));
  // Texts that are the same for reading and writing are told as the line carries them.
  KESTextReport::Entry nullDictionary;
  nullDictionary.loss = eLossNullDictionary;
  EXPECT_THAT(std::string(KESTextReport::whatIsLost(nullDictionary)),
              HasSubstr("written as an empty dictionary"));

  KESTextReport report;
  KESDictionary::unmarshal("k=dabc,k=d1", report)->release();
  ASSERT_EQ(report.count(), 2);
  for (std::int32_t i = 0; i < report.count(); ++i) {
    EXPECT_THAT(std::string(report.describe(i)),
                testing::EndsWith(std::string(KESTextReport::whatIsLost(report.at(i)))));
  }
  EXPECT_EQ(std::string(KESTextReport::whatIsLost(report.at(1))),
            "key given again; it replaces \"k=d0\"");
}

TEST(KESTextReport, ValueTypeCopiesMovesAndDescribes) {
  KESTextReport report;
  KESDictionary::unmarshal("k=d1,x=ik!3ddabc,noeq", report)->release();
  ASSERT_EQ(report.count(), 2);
  EXPECT_EQ(std::string(report.describe(0)),
            "item 1 at byte 2 of the line under \"x\" (\"k=dabc\"): the payload does not parse; "
            "0 given instead");
  EXPECT_EQ(std::string(report.describe(1)),
            "item 3 at byte 17 (\"noeq\"): skipped, not of the form key=value-text (no \"=\")");
  EXPECT_TRUE(report.describe(2).isNull());
  KESTextReport underEmpty;
  KESDictionary::unmarshal("=ik!3ddabc", underEmpty)->release();
  ASSERT_GE(underEmpty.count(), 1);
  EXPECT_THAT(std::string(underEmpty.describe(underEmpty.count() - 1)),
              ::testing::StartsWith("item 1 at byte 2 of the line under \"\" (\"k=dabc\")"))
      << "the empty key is named, not left out";
  EXPECT_EQ(report.at(7).item, 0);  // outside: an empty entry, never undefined behaviour

  KESTextReport copy(report);
  KESTextReport moved(std::move(report));
  EXPECT_EQ(copy.count(), 2);
  EXPECT_EQ(moved.count(), 2);
  EXPECT_TRUE(report.empty());  // NOLINT(bugprone-use-after-move): moved-from is empty
  copy = moved;
  const KESTextReport& same = copy;  // a self-assignment the compiler does not see as one
  copy = same;
  EXPECT_EQ(copy.count(), 2);
  moved.clear();
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(copy.at(1).loss, eLossItemSkipped);

  // Each key of the path in its own quotes: where the flat key "y.z" ends is plain.
  KESTextReport dotted;
  KESDictionary::unmarshal("x=iy.z!3dik!213ddabc", dotted)->release();
  ASSERT_EQ(dotted.count(), 2);
  EXPECT_THAT(std::string(dotted.describe(1)),
              HasSubstr("item 1 at byte 2 of the line under \"x\".\"y.z\" (\"k=dabc\")"));

  // The null letter reads as what it is, not as corruption.
  KESTextReport nulls;
  KESDictionary::unmarshal("k=a", nulls)->release();
  EXPECT_THAT(std::string(nulls.describe(0)), HasSubstr("null value: a line keeps no kind for it"));
}

}  // namespace
