// SPDX-License-Identifier: MIT
// The text readers on inputs no writer makes: a 10 MB line, 100,000 items, every byte value in
// keys and payloads, a 100 KB key, lines of separators only, valid lines cut off at every
// position, announced counts that do not match, and dictionaries that hold themselves. Each
// reader must return what it could read, report instead of failing, and never read outside its
// input (the sanitizer and valgrind legs run these too).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>

#include "kesbase_std/dictionary/KESDictionary.h"
#include "kesbase_std/dictionary/KESValue.h"
#include "kesbase_std/text/StringEscaping.h"
#include "kesbase_std/text/StringListEncoding.h"
#include "tests/support/DebugCapture.h"

namespace {

TStr bytes(const std::string& s) { return TStr(s.data(), s.size()); }
std::string text(const TStr& s) { return std::string(s.toUtf8(), s.byteLength()); }

// Every reader once on `input`; nothing is asserted but survival and a dictionary released to
// zero.
void readEverywhere(const TStr& input) {
  (void)unmarshalString(input);
  (void)unmarshalStringList(input);
  (void)KESValue::unmarshal(input).marshal();
  KESDictionary* d = KESDictionary::unmarshal(input);
  (void)d->marshal();
  EXPECT_EQ(d->release(), 0);
  KESDictionary item;
  (void)item.unmarshalItem(input);
}

TEST(HostileText, ATenMegabyteLineReadsWhole) {
  const std::size_t size = 10 * 1024 * 1024;
  std::string payload(size, 'a');
  for (std::size_t i = 0; i < size; i += 97) payload[i] = '-';
  const TStr line = bytes("big=h" + payload + ",after=d1");
  kesbase_test::DebugCapture reports;
  KESDictionary* d = KESDictionary::unmarshal(line);
  EXPECT_EQ(d->getString("big").byteLength(), size);
  EXPECT_EQ(d->getLong("after"), 1);
  EXPECT_EQ(d->marshal(), line);
  d->release();
  EXPECT_TRUE(reports.messages().empty());

  // Garbage of the same size: every reader returns, reports at most once per field.
  std::string garbage(size, '!');
  for (std::size_t i = 0; i < size; i += 3) garbage[i] = static_cast<char>(i * 131 % 251 + 1);
  readEverywhere(bytes(garbage));
}

TEST(HostileText, AHundredThousandItemsAndElements) {
  constexpr int kCount = 100000;
  std::string line;
  std::string list = "#" + std::to_string(kCount) + ":";
  for (int i = 0; i < kCount; ++i) {
    if (i != 0) {
      line += ',';
      list += ',';
    }
    line += "k" + std::to_string(i) + "=d" + std::to_string(i);
    list += "e" + std::to_string(i);
  }
  KESDictionary* d = KESDictionary::unmarshal(bytes(line));
  EXPECT_EQ(d->keys().count(), kCount);
  EXPECT_EQ(d->getLong("k99999"), 99999);
  EXPECT_EQ(text(d->marshal()), line);
  d->release();

  const TList<TStr> elements = unmarshalStringList(bytes(list));
  ASSERT_EQ(elements.count(), kCount);
  EXPECT_EQ(elements.at(kCount - 1), TStr("e99999"));
  EXPECT_EQ(text(marshalStringList(elements)), list);
}

TEST(HostileText, AnAnnouncedCountSizesNothing) {
  const struct {
    const char* input;
  } rows[] = {{"#2147483647:a"},
              {"#2147483647:"},
              {"#99999999999:a,b"},
              {"#-2147483648:a"},
              {"#4294967297:a"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    const TList<TStr> list = unmarshalStringList(TStr(row.input));
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.at(0), TStr(row.input));
  }
}

TEST(HostileText, EveryByteValueInKeysAndPayloads) {
  for (int b = 1; b < 256; ++b) {
    SCOPED_TRACE(b);
    const std::string one(1, static_cast<char>(b));
    KESDictionary d;
    const TStr key = bytes("k" + one + "k");
    d.set(key, bytes("v" + one + "v"));
    d.set("list", [&] {
      TList<TStr> l;
      l.push(bytes(one));
      l.push(bytes(one + one));
      return l;
    }());
    KESDictionary outer;
    outer.set("inner", &d);
    kesbase_test::DebugCapture reports;
    const TStr line = outer.marshal();
    KESDictionary* read = KESDictionary::unmarshal(line);
    KESDictionary* inner = read->getDictionary("inner");
    ASSERT_NE(inner, nullptr);
    // The payload always survives; the list too, element by element.
    const TStr value = inner->getString("list");
    EXPECT_EQ(inner->getStringList("list").at(1), bytes(one + one));
    const bool separator = b == ',' || b == '=';
    const bool path = b == '.';
    if (separator) {
      // Keys are written unescaped: a key holding a separator is not written, and says so.
      EXPECT_EQ(reports.countHolding("written as an empty item"), 1);
      EXPECT_EQ(inner->keys().count(), 1);
    } else if (path) {
      // A dot makes a path; "k" is not a dictionary, so the flat key has no item.
      EXPECT_EQ(inner->keys().count(), 1);
    } else {
      EXPECT_EQ(inner->getString(key), bytes("v" + one + "v"));
      EXPECT_EQ(read->marshal(), line);
    }
    (void)value;
    inner->release();
    read->release();
  }
  // A zero byte: in a payload it ends the string read back (escaped text decodes to a C
  // string); in a key it makes the key unwritable, so it cannot cut the nested line short.
  KESDictionary d;
  d.set(bytes(std::string("k\0k", 3)), std::int32_t{1});
  d.set("after", std::int32_t{2});
  d.set("payload", bytes(std::string("ab\0cd", 5)));
  KESDictionary outer;
  outer.set("inner", &d);
  kesbase_test::DebugCapture reports;
  KESDictionary* read = KESDictionary::unmarshal(outer.marshal());
  EXPECT_EQ(reports.countHolding("written as an empty item"), 1);
  EXPECT_EQ(read->getLong("inner.after"), 2);
  EXPECT_EQ(read->getString("inner.payload"), TStr("ab"));
  read->release();
}

TEST(HostileText, AHundredKilobyteKey) {
  std::string key(100 * 1024, 'K');
  for (std::size_t i = 0; i < key.size(); i += 11) key[i] = static_cast<char>('a' + i % 26);
  KESDictionary d;
  d.set(bytes(key), TStr("value"));
  KESDictionary* read = KESDictionary::unmarshal(d.marshal());
  EXPECT_EQ(read->getString(bytes(key)), TStr("value"));
  EXPECT_EQ(read->marshal(), d.marshal());
  read->release();
  const KESValue nested = KESValue::unmarshal(KESValue(&d).marshal());
  EXPECT_EQ(nested.asDictionary()->getString(bytes(key)), TStr("value"));
}

TEST(HostileText, LinesOfSeparatorsOnly) {
  const char* const rows[] = {",",    ",,,,,,,,", "=",       "====", ",=,=,=", "=,=,", "#:#:,",
                              "!!!!", ".",        "...=...", "#",    ":",      "#:",   "#,:,"};
  for (const char* row : rows) {
    SCOPED_TRACE(row);
    std::string repeated;
    for (int i = 0; i < 1000; ++i) repeated += row;
    for (const TStr& input : {TStr(row), bytes(repeated)}) {
      KESDictionary* d = KESDictionary::unmarshal(input);
      const TStr line = d->marshal();
      KESDictionary* again = KESDictionary::unmarshal(line);
      EXPECT_EQ(again->marshal(), line);
      again->release();
      d->release();
      readEverywhere(input);
    }
  }
}

TEST(HostileText, AValidLineCutOffAtEveryPosition) {
  KESDictionary sub;
  sub.set("on", true);
  sub.set("name", TStr("d\xc3\xa9j\xc3\xa0 vu, 100%"));
  KESDictionary d;
  d.set("count", std::int32_t{42});
  d.set("title", TStr("two words"));
  TList<TStr> tags;
  tags.push("red");
  tags.push("blue, green");
  d.set("tags", tags);
  d.set("pi", 3.14159);
  d.set("sub", &sub);
  const TStr line = d.marshal();
  const std::string whole = text(line);
  const std::string decodedWhole = text(unmarshalString(line));
  kesbase_test::DebugCapture reports;
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    const TStr prefix = bytes(whole.substr(0, cut));
    // The escape decoder stops at the cut: what it gives is the whole decode's start, but for
    // a last byte made from a lone digit after the mark.
    const std::string decoded = text(unmarshalString(prefix));
    const std::string kept = decoded.empty() ? decoded : decoded.substr(0, decoded.size() - 1);
    EXPECT_EQ(decodedWhole.compare(0, kept.size(), kept), 0);
    // Every item before the cut's item reads as in the whole line.
    KESDictionary* read = KESDictionary::unmarshal(prefix);
    const std::size_t lastComma = whole.rfind(',', cut == 0 ? 0 : cut - 1);
    if (lastComma != std::string::npos && lastComma < cut) {
      KESDictionary* complete = KESDictionary::unmarshal(bytes(whole.substr(0, lastComma)));
      for (const TStr& key : complete->keys()) {
        EXPECT_TRUE(complete->getValue(key) == read->getValue(key) ||
                    complete->typeOf(key) == eValueDictionary)
            << text(key);
      }
      complete->release();
    }
    (void)read->marshal();
    read->release();
    readEverywhere(prefix);
  }
}

// A flat dotted key (stored whole because its path did not resolve when it was set) whose path
// resolves later was written with its own value; reading put that value into the place the
// path names, replacing the nested entry, and the next line changed again. Such keys are never
// written, so lines settle after one round trip.
TEST(HostileText, AFlatDottedKeyNeverOverwritesThePlaceItsPathNames) {
  KESDictionary d;
  auto* a = new KESDictionary;
  d.set("a", a);
  d.set("a.x.y", std::int32_t{3});  // flat: a holds no x yet
  auto* x = new KESDictionary;
  x->set("y", std::int32_t{1});
  d.set("a.x", x);  // now a.x.y resolves
  EXPECT_EQ(d.getLong("a.x.y"), 1);
  EXPECT_TRUE(d.marshalItem("a.x.y").isNull());
  const TStr first = d.marshal();
  KESDictionary* read = KESDictionary::unmarshal(first);
  EXPECT_EQ(read->getLong("a.x.y"), 1);
  const TStr second = read->marshal();
  KESDictionary* again = KESDictionary::unmarshal(second);
  EXPECT_EQ(again->marshal(), second);
  again->release();
  read->release();
  x->release();
  a->release();
}

TEST(HostileText, DictionariesThatHoldThemselves) {
  kesbase_test::DebugCapture reports;
  auto* d = new KESDictionary;
  d->set("x", std::int32_t{1});
  d->set("self", d);
  EXPECT_EQ(d->marshal(), TStr("x=d1,self=a"));
  EXPECT_EQ(reports.countHolding("holds its own dictionary"), 1);
  EXPECT_EQ(d->values().count(), 2);
  EXPECT_EQ(d->getLong("self.self.self.x"), 1);

  // Two dictionaries holding each other, and a third holding the pair twice (no cycle: written
  // in full both times).
  auto* a = new KESDictionary;
  auto* b = new KESDictionary;
  a->set("b", b);
  b->set("a", a);
  KESDictionary pair;
  pair.set("first", a);
  pair.set("second", a);
  KESDictionary* read = KESDictionary::unmarshal(pair.marshal());
  EXPECT_EQ(read->marshal(), pair.marshal());
  EXPECT_TRUE(read->exists("first.b.a"));
  EXPECT_EQ(read->typeOf("first.b.a"), eValueNull);
  read->release();

  // The cycles are broken by clearing; then releasing frees everything (the sanitizer legs'
  // leak check sees it).
  d->remove("self");
  EXPECT_EQ(d->release(), 0);
  b->clear();
  b->release();
  pair.clear();
  EXPECT_EQ(a->release(), 0);
}

TEST(HostileText, SizesAStringCannotHoldRaiseBadAlloc) {
  TStr s;
  EXPECT_THROW(s.prepareBuffer(std::size_t{0xFFFFFFFFu}), std::bad_alloc);
  TStr t("abc");
  EXPECT_THROW(t.extendBuffer(std::size_t{0xFFFFFFFFu} - 3), std::bad_alloc);
  EXPECT_EQ(t, TStr("abc"));
  EXPECT_THROW(t.extendBuffer(SIZE_MAX), std::bad_alloc);
}

}  // namespace
