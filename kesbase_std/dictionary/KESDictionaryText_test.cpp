// SPDX-License-Identifier: MIT
// The dictionary line: marshal, marshalItem, unmarshal and unmarshalItem.
#include "kesbase_std/dictionary/KESDictionary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "kesbase_std/dictionary/internal/DictionaryAccess.h"
#include "kesbase_std/text/StringEscaping.h"
#include "kesbase_std/text/StringHelpers.h"
#include "tests/support/DebugCapture.h"
#include "tests/support/DictionaryTestSupport.h"

namespace {

using kesbase_test::countOf;
using kesbase_test::DebugCapture;
using kesbase_test::list;
using kesbase_test::strings;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

constexpr char kExample[] = "count=d42,title=htwo!20words,tags=j!232!3ared!2cblue,sub=ion!3dctrue";

KESDictionary* exampleDictionary() {
  auto* sub = new KESDictionary;
  sub->set("on", true);
  auto* d = new KESDictionary;
  d->set("count", std::int32_t{42});
  d->set("title", "two words");
  d->set("tags", list({"red", "blue"}));
  d->set("sub", sub);
  sub->release();
  return d;
}

TEST(KESDictionaryText, WorkedExampleWritten) {
  KESDictionary* d = exampleDictionary();
  EXPECT_EQ(std::string(d->marshal()), kExample);
  EXPECT_EQ(std::string(d->marshalItem("count")), "count=d42");
  EXPECT_EQ(std::string(d->marshalItem("title")), "title=htwo!20words");
  EXPECT_EQ(std::string(d->marshalItem("tags")), "tags=j!232!3ared!2cblue");
  EXPECT_EQ(std::string(d->marshalItem("sub")), "sub=ion!3dctrue");

  d->release();

  auto* sub = new KESDictionary;
  sub->set("on", true);
  auto* middle = new KESDictionary;
  middle->set("sub", sub);
  sub->release();
  KESDictionary outer;
  outer.set("outer", middle);
  middle->release();
  EXPECT_EQ(std::string(outer.marshal()), "outer=isub!3dion!213dctrue");
}

TEST(KESDictionaryText, WorkedExampleRead) {
  DebugCapture log;
  KESDictionary* d = KESDictionary::unmarshal(kExample);
  EXPECT_EQ(countOf(d), 1);
  EXPECT_THAT(strings(d->keys()), ElementsAre("count", "title", "tags", "sub"));
  EXPECT_EQ(d->typeOf("count"), eValueLong);
  EXPECT_EQ(d->getLong("count"), 42);
  EXPECT_EQ(d->typeOf("title"), eValueString);
  EXPECT_EQ(std::string(d->getString("title")), "two words");
  EXPECT_EQ(d->typeOf("tags"), eValueStringList);
  EXPECT_THAT(strings(d->getStringList("tags")), ElementsAre("red", "blue"));
  EXPECT_EQ(d->typeOf("sub"), eValueDictionary);
  EXPECT_EQ(d->typeOf("sub.on"), eValueBool);
  EXPECT_TRUE(d->getBool("sub.on"));
  KESDictionary* sub = d->getDictionary("sub");
  EXPECT_EQ(countOf(sub), 2);  // the value's and ours
  sub->release();
  EXPECT_EQ(std::string(d->marshal()), kExample);
  d->release();

  KESDictionary* deeper = KESDictionary::unmarshal("outer=isub!3dion!213dctrue");
  EXPECT_TRUE(deeper->getBool("outer.sub.on"));
  EXPECT_EQ(deeper->typeOf("outer.sub"), eValueDictionary);
  EXPECT_EQ(std::string(deeper->marshal()), "outer=isub!3dion!213dctrue");
  deeper->release();
  EXPECT_THAT(log.messages(), IsEmpty());
}

TEST(KESDictionaryText, EmptyDictionaryAndEmptyText) {
  KESDictionary d;
  EXPECT_EQ(std::string(d.marshal()), "");
  for (const TStr& text : {TStr(""), TStr()}) {
    KESDictionary* read = KESDictionary::unmarshal(text);
    EXPECT_THAT(strings(read->keys()), IsEmpty());
    EXPECT_EQ(read->release(), 0);
  }
}

TEST(KESDictionaryText, DoublesHaveSixDigits) {
  KESDictionary d;
  d.set("pi", 3.14159265);
  d.set("big", 1e10);
  d.set("neg", -0.5);
  EXPECT_EQ(std::string(d.marshal()), "pi=e3!2e14159,big=e1e!2b10,neg=e-0!2e5");
  KESDictionary* back = KESDictionary::unmarshal(d.marshal());
  EXPECT_EQ(back->getDouble("pi"), 3.14159);
  EXPECT_EQ(back->getDouble("big"), 1e10);
  EXPECT_EQ(back->getDouble("neg"), -0.5);
  back->release();
}

TEST(KESDictionaryText, KindsThatAreNotReadBackAreNullWithAReport) {
  KESDictionary d;
  d.set("null", KESValue());
  d.set("empty");
  d.set("pointer", static_cast<void*>(&d));
  EXPECT_EQ(std::string(d.marshal()), "null=a,empty=b,pointer=g");
  DebugCapture log;
  KESDictionary* back = KESDictionary::unmarshal(d.marshal());
  EXPECT_THAT(strings(back->keys()), ElementsAre("null", "empty", "pointer"));
  for (const char* key : {"null", "empty", "pointer"}) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(back->exists(key));
    EXPECT_TRUE(back->getValue(key).isNull());
  }
  EXPECT_THAT(log.messages(), ElementsAre("Error could not unmarshal data value a",
                                          "Error could not unmarshal data value b",
                                          "Error could not unmarshal data value g"));
  back->release();
}

TEST(KESDictionaryText, UnmarshalItemForms) {
  struct Row {
    const char* item;
    bool stored;
    const char* key;        // where the value lands
    const char* valueText;  // its value text afterwards
    const char* report;     // nullptr: none
  };
  const Row rows[] = {
      {"k=d1", true, "k", "d1", nullptr},
      {"k=", false, nullptr, nullptr, nullptr},
      {"k", false, nullptr, nullptr, nullptr},
      {"", false, nullptr, nullptr, nullptr},
      {"=", false, nullptr, nullptr, nullptr},
      {"a=b=c", false, nullptr, nullptr, nullptr},
      {"a=b=c=", false, nullptr, nullptr, nullptr},
      {"=d1", true, "", "d1", nullptr},
      {"k=d1=", true, "k", "d1", nullptr},
      {"==", true, "", "a", nullptr},    // a "=" at the very end adds no piece
      {"k==", true, "k", "a", nullptr},  // empty value text: null, silently
      {"k=cTRUE", true, "k", "cfalse", nullptr},
      {"k=cfalse", true, "k", "cfalse", nullptr},
      {"k=c", true, "k", "cfalse", nullptr},
      {"k=d-7", true, "k", "d-7", nullptr},
      {"k=dseven", true, "k", "d0", nullptr},
      {"k=a", true, "k", "a", "Error could not unmarshal data value a"},
      {"k=b", true, "k", "a", "Error could not unmarshal data value b"},
      {"k=f", true, "k", "a", "Error could not unmarshal data value f"},
      {"k=g", true, "k", "a", "Error could not unmarshal data value g"},
      {"k=fx!21", true, "k", "a", "Error could not unmarshal data value fx!21"},
      {"k=x1", true, "k", "a", "Error could not unmarshal data value x1"},
      {"k=Z", true, "k", "a", "Error could not unmarshal data value Z"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.item);
    KESDictionary d;
    DebugCapture log;
    EXPECT_EQ(d.unmarshalItem(row.item), row.stored);
    // The same cut as the list splitting of the text layer: exactly two pieces at "=".
    EXPECT_EQ(stringSplit(row.item, "=").count() == 2, row.stored);
    if (!row.stored) {
      EXPECT_THAT(strings(d.keys()), IsEmpty());
    } else {
      EXPECT_THAT(strings(d.keys()), ElementsAre(row.key));
      ASSERT_EQ(d.keys().count(), 1);
      // The empty key is read as a path by every getter: look at the store through the line.
      if (std::string(row.key) == "") {
        EXPECT_EQ(std::string(d.getValue(".").marshal()), row.valueText);
      } else {
        EXPECT_EQ(std::string(d.getValue(row.key).marshal()), row.valueText);
      }
    }
    if (row.report == nullptr) {
      EXPECT_THAT(log.messages(), IsEmpty());
    } else {
      EXPECT_THAT(log.messages(), ElementsAre(row.report));
    }
  }
}

TEST(KESDictionaryText, UnmarshalSkipsMalformedItemsAndAppliesTheRestInOrder) {
  struct Row {
    const char* line;
    const char* written;  // the read dictionary's own line
  };
  const Row rows[] = {
      {"k=d1,k=d2", "k=d2"},
      {"a=d1,,b=d2", "a=d1,b=d2"},
      {",a=d1,", "a=d1"},
      {"a=d1,k,k=,x=y=z,b=d2", "a=d1,b=d2"},
      {"a=d1,a,b=d2", "a=d1,b=d2"},  // the key "a,b" of a writer that did not refuse it
      {",,,", ""},
      {"b=d1,a=d2,b=d3", "a=d2,b=d3"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    KESDictionary* d = KESDictionary::unmarshal(row.line);
    EXPECT_EQ(std::string(d->marshal()), row.written);
    d->release();
  }
}

TEST(KESDictionaryText, UnmarshalItemReadsTheKeyAsAPath) {
  auto* nested = new KESDictionary;
  KESDictionary d;
  d.set("n", nested);
  EXPECT_TRUE(d.unmarshalItem("n.k=d5"));
  EXPECT_EQ(nested->getLong("k"), 5);
  EXPECT_TRUE(d.unmarshalItem("missing.k=d6"));
  EXPECT_THAT(strings(d.keys()), ElementsAre("n", "missing.k"));
  nested->release();
}

TEST(KESDictionaryText, MarshalItemOfKeysThatAreNotOwnFlatEntries) {
  KESDictionary parent;
  parent.set("inherited", std::int32_t{1});
  auto* nested = new KESDictionary;
  nested->set("b", std::int32_t{2});
  KESDictionary d(&parent);
  d.set("a", nested);
  nested->release();
  d.set("x.y", std::int32_t{3});  // flat: x is missing
  d.set("own", std::int32_t{4});

  EXPECT_EQ(std::string(d.marshalItem("inherited")), "inherited=d1");
  EXPECT_TRUE(d.marshalItem("missing").isNull());
  EXPECT_TRUE(d.marshalItem("a.b").isNull());
  EXPECT_TRUE(d.marshalItem("x.y").isNull());
  EXPECT_TRUE(d.marshalItem("").isNull());
  // The parent's keys are not written; the flat dotted key is an empty item, lost on reading.
  EXPECT_EQ(std::string(d.marshal()), "a=ib!3dd2,,own=d4");
  d.remove("own");
  EXPECT_EQ(std::string(d.marshal()), "a=ib!3dd2,");
  KESDictionary* back = KESDictionary::unmarshal(d.marshal());
  EXPECT_THAT(strings(back->keys()), ElementsAre("a"));
  back->release();
}

TEST(KESDictionaryText, EmptyKeyIsAnEmptyItemAsItsMarshalItemIs) {
  KESDictionary d;
  d.set("", std::int32_t{1});
  d.set("k", std::int32_t{2});
  EXPECT_TRUE(d.marshalItem("").isNull());
  EXPECT_EQ(std::string(d.marshal()), ",k=d2");
}

// Keys are written unescaped, so a key holding "," or "=" cannot be carried: it gives an empty
// item with a report, and never items of its own choosing.
TEST(KESDictionaryText, KeysHoldingCommaOrEqualsAreNotWritten) {
  const char* keys[] = {"x,admin=ctrue", "a,b", "a=b", "=", ","};
  for (const char* key : keys) {
    SCOPED_TRACE(key);
    KESDictionary d;
    d.set("before", std::int32_t{1});
    d.set(key, "payload");
    d.set("after", std::int32_t{2});
    DebugCapture log;
    EXPECT_TRUE(d.marshalItem(key).isNull());
    EXPECT_EQ(log.messages().size(), 1U);
    EXPECT_THAT(log.messages().front(), testing::StartsWith("Error "));
    EXPECT_THAT(log.messages().front(), HasSubstr(key));
    EXPECT_EQ(std::string(d.marshal()), "before=d1,,after=d2");
    KESDictionary* back = KESDictionary::unmarshal(d.marshal());
    EXPECT_THAT(strings(back->keys()), ElementsAre("before", "after"));
    EXPECT_FALSE(back->exists("admin"));
    back->release();
  }
}

TEST(KESDictionaryText, KeysWithPlaceholdersRoundTrip) {
  KESDictionary d;
  d.set("rate%1", "x%2");
  d.set("%2%1", std::int32_t{5});
  EXPECT_EQ(std::string(d.marshalItem("rate%1")), "rate%1=hx!252");
  EXPECT_EQ(std::string(d.marshalItem("%2%1")), "%2%1=d5");
  KESDictionary* back = KESDictionary::unmarshal(d.marshal());
  EXPECT_THAT(strings(back->keys()), ElementsAre("rate%1", "%2%1"));
  EXPECT_EQ(std::string(back->getString("rate%1")), "x%2");
  back->release();
}

TEST(KESDictionaryText, NullDictionaryValueIsWrittenEmptyAndReadBackEmpty) {
  KESDictionary d;
  d.set("n", static_cast<KESDictionary*>(nullptr));
  EXPECT_TRUE(d.getString("n").isNull());
  EXPECT_EQ(std::string(d.marshal()), "n=i");
  KESDictionary* back = KESDictionary::unmarshal(d.marshal());
  KESDictionary* n = back->getDictionary("n");
  ASSERT_NE(n, nullptr);
  EXPECT_THAT(strings(n->keys()), IsEmpty());
  n->release();
  back->release();
}

// ---- dictionaries that hold themselves -----------------------------------------------------

TEST(KESDictionaryText, DictionaryHoldingItselfTerminates) {
  auto* d = new KESDictionary;
  d->set("k", std::int32_t{1});
  d->set("self", d);
  DebugCapture log;
  EXPECT_EQ(std::string(d->marshal()), "k=d1,self=a");
  EXPECT_EQ(log.messages().size(), 1U);
  EXPECT_THAT(strings(d->values()), ElementsAre("1", "k=d1,self=a"));
  EXPECT_EQ(std::string(d->getString("self")), "k=d1,self=a");
  EXPECT_EQ(std::string(d->getValue("self").asString()), "k=d1,self=a");
  EXPECT_EQ(std::string(d->getString("self.self.self.k")), "1");

  KESDictionary* back = KESDictionary::unmarshal(d->marshal());
  EXPECT_EQ(back->typeOf("self"), eValueNull);
  EXPECT_EQ(back->getLong("k"), 1);
  back->release();
  d->remove("self");  // breaks the cycle, so the dictionary can go
  EXPECT_EQ(d->release(), 0);
}

TEST(KESDictionaryText, CycleThroughAnotherDictionaryTerminates) {
  auto* a = new KESDictionary;
  auto* b = new KESDictionary;
  a->set("b", b);
  b->set("a", a);
  b->set("v", std::int32_t{2});
  DebugCapture log;
  EXPECT_EQ(std::string(a->marshal()), "b=ia!3da!2cv!3dd2");
  EXPECT_EQ(std::string(b->marshal()), "a=ib!3da,v=d2");
  EXPECT_EQ(log.messages().size(), 2U);
  KESDictionary* back = KESDictionary::unmarshal(a->marshal());
  EXPECT_EQ(back->getLong("b.v"), 2);
  EXPECT_TRUE(back->getValue("b.a").isNull());
  back->release();
  EXPECT_THAT(strings(a->values()), ElementsAre("a=ib!3da,v=d2"));
  b->remove("a");
  a->release();
  EXPECT_EQ(b->release(), 0);
}

TEST(KESDictionaryText, SharedDictionaryUnderTwoSiblingsIsWrittenTwice) {
  auto* shared = new KESDictionary;
  shared->set("x", std::int32_t{1});
  auto* left = new KESDictionary;
  left->set("s", shared);
  KESDictionary d;
  d.set("one", shared);
  d.set("two", shared);
  d.set("left", left);
  left->release();
  DebugCapture log;
  EXPECT_EQ(std::string(d.marshal()), "one=ix!3dd1,two=ix!3dd1,left=is!3dix!213dd1");
  EXPECT_THAT(log.messages(), IsEmpty());
  shared->release();
}

// Dictionaries nest at most 128 levels in the line, both ways.
TEST(KESDictionaryText, NestingDeeperThan128LevelsIsCut) {
  KESDictionary* current = nullptr;
  KESDictionary* top = kesbase_test::nestedChain(130, &current);
  current->set("leaf", std::int32_t{1});
  DebugCapture log;
  const TStr line = top->marshal();
  EXPECT_EQ(log.messages().size(), 1U);
  KESDictionary* back = KESDictionary::unmarshal(line);
  std::string path = "n";
  for (int level = 2; level < 128; ++level) path += ".n";
  EXPECT_EQ(back->typeOf(path.c_str()), eValueDictionary);      // level 128
  EXPECT_TRUE(back->getValue((path + ".n").c_str()).isNull());  // written as "a"
  back->release();
  top->release();

  // A line nested 129 levels deep (as another writer may make it) is read to 128.
  TStr text("leaf=d1");
  for (int level = 129; level > 1; --level) text = TStr("n=i") + marshalString(text);
  DebugCapture readLog;
  KESDictionary* read = KESDictionary::unmarshal(text);
  EXPECT_EQ(readLog.messages().size(), 1U);
  EXPECT_EQ(read->typeOf(path.c_str()), eValueDictionary);
  EXPECT_TRUE(read->getValue((path + ".n").c_str()).isNull());
  EXPECT_FALSE(read->exists((path + ".n.leaf").c_str()));
  read->release();
}

TEST(KESDictionaryText, EveryKindRoundTripsThroughALine) {
  auto* nested = new KESDictionary;
  nested->set("deep", list({"a=b", ",", ""}));
  KESDictionary d;
  d.set("bool", false);
  d.set("long", std::int32_t{-2147483647 - 1});
  d.set("double", 0.25);
  d.set("string", "é ,=!%1\n");
  d.set("list", list({"x", "y,z"}));
  d.set("dictionary", nested);
  nested->release();
  DebugCapture log;
  KESDictionary* back = KESDictionary::unmarshal(d.marshal());
  EXPECT_EQ(std::string(back->marshal()), std::string(d.marshal()));
  for (const TStr& key : d.keys()) {
    SCOPED_TRACE(std::string(key));
    EXPECT_EQ(back->typeOf(key), d.typeOf(key));
    if (d.typeOf(key) != eValueDictionary) {
      EXPECT_TRUE(back->getValue(key) == d.getValue(key));
    }
  }
  EXPECT_THAT(strings(back->getStringList("dictionary.deep")), ElementsAre("a=b", ",", ""));
  EXPECT_THAT(log.messages(), IsEmpty());
  back->release();
}

}  // namespace

namespace {

// Reading decodes a nested line over the bytes it was decoded from, once a payload is too long
// for the stack: every level past the first, items after a nested value, long and short
// payloads side by side, and the reports, which name the text as it stood before decoding.
TEST(KESDictionaryText, LongNestedPayloadsReadAsTheyWereWritten) {
  const std::string longText(300, 'x');
  const std::string spaced = "a b!c=d,e " + std::string(200, '!') + " \xc3\xa9";
  KESDictionary* levels[4];
  for (int i = 3; i >= 0; --i) {
    levels[i] = new KESDictionary;
    levels[i]->set("first", TStr(longText.data(), longText.size()));
    if (i < 3) levels[i]->set("next", levels[i + 1]);
    levels[i]->set("after", TStr(spaced.data(), spaced.size()));
    levels[i]->set("n", i);
    levels[i]->set("list", list({longText, spaced, ""}));
  }
  const TStr line = levels[0]->marshal();
  KESDictionary* read = KESDictionary::unmarshal(line);
  EXPECT_EQ(std::string(read->marshal()), std::string(line));
  EXPECT_EQ(std::string(read->getString("next.next.next.after")), spaced);
  EXPECT_EQ(read->getLong("next.next.n"), 2);
  read->release();
  for (KESDictionary* d : levels) d->release();

  // Faults two levels down: a bad escape, a decoded zero byte, a letter of no kind.
  const std::string inner =
      "bad=h" + longText + "!zz,zero=h" + longText + "!00yy,odd=z" + longText + ",good=hok";
  const TStr innerLine(inner.data(), inner.size());
  const TStr middle = TStr("pad=h") + TStr(longText.data(), longText.size()) + TStr(",in=i") +
                      marshalString(innerLine);
  const TStr outer = TStr("mid=i") + marshalString(middle);
  DebugCapture log;
  read = KESDictionary::unmarshal(outer);
  EXPECT_EQ(std::string(read->getString("mid.in.bad")), longText);
  EXPECT_EQ(std::string(read->getString("mid.in.zero")), longText);
  EXPECT_TRUE(read->exists("mid.in.odd"));
  EXPECT_EQ(std::string(read->getString("mid.in.good")), "ok");
  EXPECT_EQ(std::string(read->getString("mid.pad")), longText);
  EXPECT_THAT(log.messages(),
              ElementsAre("Error Could not decode escape in string: " + longText + "!zz (zz)",
                          "Error could not unmarshal data value z" + longText));
  read->release();
}

}  // namespace

namespace {

// A line is read as its items would be read one by one into an empty dictionary with
// unmarshalItem, which cuts each item and stores it through set's own path: the line reader's
// single pass over the items, its once-hashed keys, its values made in their cells and its
// presized store must give the same entries, in the same order, with the same reports. Lines
// are made of random items around the reader's 16-byte steps: keys short and long, dotted and
// empty, repeated; "=" at every place; payloads plain, escaped, badly escaped, with zero bytes,
// nested, numbers of every form; empty items.
TEST(KESDictionaryText, LineReadsAsItsItemsReadOneByOne) {
  const std::vector<std::string> keys = {
      "a", "b", "k1", "", "a.b", "b.", "key_of_seventeen_", "k.e.y", "\xc3\xa9", "x"};
  const std::vector<std::string> payloads = {
      "d5",
      "d-7",
      "d+3",
      "d2147483648",
      "d-2147483648",
      "d 5",
      "d!35",
      "d",
      "e1.5",
      "e1!2e5",
      "e-inf",
      "enan",
      "ex",
      "ctrue",
      "cfalse",
      "ctru",
      "h",
      "hplain",
      "h!20spaced!20",
      "hab" + std::string(1, '\0') + "cd",
      "h!00z",
      "h!zz",
      "h!4",
      "j!232!3ared!2cblue",
      "jone",
      "ia!3dd1!2cb!3dhx",
      "ib!3dd1!2cb!3dd2",
      "i",
      "a",
      "zq",
      "\xc3\xa9x",
      "h" + std::string(40, 'p'),
      "h" + std::string(20, 'q') + "!21" + std::string(20, 'r'),
      "h" + std::string(140, 's') + "!2c",
      "d1="};
  std::mt19937 random(20261226);
  int failures = 0;
  for (int round = 0; round < 3000 && failures < 3; ++round) {
    std::string line;
    std::vector<std::string> items;
    const int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) {
      std::string item;
      switch (random() % 10) {
        case 0:
          break;  // an empty item
        case 1:
          item = keys[random() % keys.size()];  // no "=" at all
          break;
        case 2:
          item = keys[random() % keys.size()] + "=";
          break;
        default:
          item = keys[random() % keys.size()] + "=" + payloads[random() % payloads.size()];
      }
      if (random() % 8 == 0) item += "=";
      items.push_back(item);
      if (i != 0) line += ',';
      line += item;
    }
    DebugCapture lineLog;
    KESDictionary* read = KESDictionary::unmarshal(TStr(line.data(), line.size()));
    const std::vector<std::string> lineReports = lineLog.messages();
    lineLog.clear();
    KESDictionary byItems;
    for (const std::string& item : items) byItems.unmarshalItem(TStr(item.data(), item.size()));
    if (std::string(read->marshal()) != std::string(byItems.marshal()) ||
        read->count() != byItems.count() || strings(read->keys()) != strings(byItems.keys()) ||
        lineReports != lineLog.messages()) {
      ADD_FAILURE() << "round " << round << ": line \"" << line << "\" read as \""
                    << std::string(read->marshal()) << "\", item by item \""
                    << std::string(byItems.marshal()) << "\"";
      ++failures;
    }
    read->release();
  }
}

// A payload that holds no escape and no zero byte is read where it stands; any other is
// decoded as a string would be: a zero byte, as it stands or escaped, ends the text, short
// payloads and long ones alike.
TEST(KESDictionaryText, PayloadsReadAsTheStringDecoderReadsThem) {
  const std::string zero(1, '\0');
  const std::vector<std::string> payloads = {"",
                                             "plain",
                                             "ab" + zero + "cd",
                                             zero,
                                             "ab!00cd",
                                             "a!21b",
                                             std::string(31, 'x') + zero,
                                             std::string(32, 'x') + zero + "y",
                                             zero + std::string(40, 'x'),
                                             std::string(200, 'x'),
                                             std::string(200, 'x') + zero + "tail",
                                             std::string(150, 'x') + "!20" + std::string(5, 'y')};
  for (const std::string& payload : payloads) {
    SCOPED_TRACE(payload.size());
    const std::string expected = std::string(unmarshalString(TStr(payload.data(), payload.size())));
    const std::string item = "k=h" + payload;
    KESDictionary* read = KESDictionary::unmarshal(TStr(item.data(), item.size()));
    EXPECT_EQ(std::string(read->getString("k")), expected);
    read->release();
    // As the last field of a nested line too, where a long payload is decoded in place.
    const std::string nested = "n=i" + std::string(marshalString(TStr(item.data(), item.size())));
    read = KESDictionary::unmarshal(TStr(nested.data(), nested.size()));
    EXPECT_EQ(std::string(read->getString("n.k")), expected);
    read->release();
  }
}

}  // namespace

namespace {

// The reader sizes a line's dictionary from its items before it stores any: an empty line, and
// an empty nested dictionary, cost only what a new dictionary costs (no tables for an entry
// they never hold), and a line of a few items no more than the tables of the default size.
TEST(KESDictionaryText, ReadDictionariesAreSizedForWhatTheyHold) {
  using kesbase_dictionary::KESDictionaryAccess;
  KESDictionary fresh;
  const std::int32_t empty = KESDictionaryAccess::store(fresh).allocatedStorageBytes();
  KESDictionary* read = KESDictionary::unmarshal("");
  EXPECT_EQ(KESDictionaryAccess::store(*read).allocatedStorageBytes(), empty);
  read->release();
  read = KESDictionary::unmarshal("n=i,m=i!2c!2c");
  for (const char* key : {"n", "m"}) {
    SCOPED_TRACE(key);
    KESDictionary* nested = read->getDictionary(key);
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->count(), 0);
    EXPECT_LE(KESDictionaryAccess::store(*nested).allocatedStorageBytes(), empty + 256);
    nested->release();
  }
  read->release();
  KESDictionary grown;
  for (const char* key : {"a", "b", "c"}) grown.set(key, 1);
  read = KESDictionary::unmarshal("a=d1,b=d1,c=d1");
  EXPECT_LE(KESDictionaryAccess::store(*read).allocatedStorageBytes(),
            KESDictionaryAccess::store(grown).allocatedStorageBytes());
  read->release();
}

// A reader sizes its store from the line at once; a line whose items are one key given again
// and again holds one entry, and must not keep tables made for every item. A line of more new
// keys than the first room still reads whole, in order.
TEST(KESDictionaryText, LinesOfManyItemsHoldWhatTheirEntriesNeed) {
  using kesbase_dictionary::KESDictionaryAccess;
  KESDictionary* oneEntry = KESDictionary::unmarshal("a=d1");
  const std::int32_t oneEntryBytes = KESDictionaryAccess::store(*oneEntry).allocatedStorageBytes();
  oneEntry->release();
  // Lines of 100,000 items or more that give one entry, also one level down: each dictionary
  // read keeps tables for about one entry (they were made for 65,536 entries, 3.5 MB).
  std::string repeated;
  for (int i = 0; i < 200000; ++i) repeated += "k=d" + std::to_string(i % 10) + ",";
  const std::string empties = std::string(100000, ',') + "k=d9";
  std::string skipped;
  for (int i = 0; i < 100000; ++i) skipped += "x,";
  skipped += "k=d9";
  for (const std::string& line : {repeated, empties, skipped}) {
    const std::string nested = "n=i" + std::string(marshalString(TStr(line)).toUtf8());
    for (const std::string& text : {line, nested}) {
      SCOPED_TRACE(text.substr(0, 12));
      KESDictionary* read = KESDictionary::unmarshal(TStr(text));
      KESDictionary* level = text == line ? read : read->getDictionary("n");
      ASSERT_NE(level, nullptr);
      EXPECT_EQ(level->count(), 1);
      EXPECT_EQ(level->getLong("k"), 9);
      EXPECT_LE(KESDictionaryAccess::store(*level).allocatedStorageBytes(), oneEntryBytes + 256);
      if (level != read) level->release();
      read->release();
    }
  }
  KESDictionary* read = nullptr;

  // Every level of a deeply nested line is one long item: its store is made for one entry,
  // not for one per sample of the line.
  KESDictionary* chain = new KESDictionary();
  chain->set("blob", TStr(std::string(4 << 20, 'x').c_str()));
  for (int level = 0; level < 5; ++level) {
    auto* up = new KESDictionary();
    up->set("down", chain);
    chain->release();
    chain = up;
  }
  const TStr deep = chain->marshal();
  chain->release();
  read = KESDictionary::unmarshal(deep);
  for (KESDictionary* level = read; level != nullptr;) {
    EXPECT_LE(KESDictionaryAccess::store(*level).allocatedStorageBytes(), oneEntryBytes + 64);
    KESDictionary* down = level->getDictionary("down");
    if (level != read) level->release();
    level = down;
  }
  read->release();

  std::string distinct;
  constexpr int kKeys = 70000;
  for (int i = 0; i < kKeys; ++i)
    distinct += "k" + std::to_string(i) + "=d" + std::to_string(i) + ",";
  read = KESDictionary::unmarshal(TStr(distinct.c_str()));
  ASSERT_EQ(read->count(), kKeys);
  const TList<TStr> keys = read->keys();
  bool inOrder = true;
  for (int i = 0; i < kKeys; ++i) {
    inOrder = inOrder && keys.at(i) == TStr(("k" + std::to_string(i)).c_str()) &&
              read->getLong(keys.at(i)) == i;
  }
  EXPECT_TRUE(inOrder);
  read->release();
}

}  // namespace

namespace {

// Regression: a long payload (past the stack buffer) that decodes to a short text (a zero byte
// ends it) was read, for a number, a flag or a nested line, from where its string had been
// before it was moved: a read of dead stack, which AddressSanitizer reports.
TEST(KESDictionaryText, LongPayloadsDecodedToAShortTextAreReadFromTheirString) {
  const std::string padding = "!00" + std::string(140, 'p');
  DebugCapture log;
  EXPECT_EQ(KESValue::unmarshal(TStr(("e-2.5" + padding).c_str())).asDouble(), -2.5);
  EXPECT_EQ(KESValue::unmarshal(TStr(("d-42" + padding).c_str())).asLong(), -42);
  EXPECT_TRUE(KESValue::unmarshal(TStr(("ctrue" + padding).c_str())).asBool());
  const KESValue nested = KESValue::unmarshal(TStr(("ik!3dd7" + padding).c_str()));
  ASSERT_NE(nested.asDictionary(), nullptr);
  EXPECT_EQ(nested.asDictionary()->getLong("k"), 7);
  EXPECT_EQ(std::string(KESValue::unmarshal(TStr(("hshort" + padding).c_str())).asString()),
            "short");
  EXPECT_THAT(log.messages(), IsEmpty());
}

}  // namespace
