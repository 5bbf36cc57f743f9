// SPDX-License-Identifier: MIT
// What everyday C++ writes against the installed headers: standard strings in and out, integers
// of every type, nullptr, and references that release themselves. Built twice, as C++17 (what a
// caller may use) and as C++20 (whose rewritten comparisons and conversions differ), so each row
// proves that the call compiles, picks the overload meant, and gives the documented result.
// The calls that must not compile are in refused.cpp.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "kesbase_std/kesbase_std.h"
#include "tests/support/DebugCapture.h"
#include "tests/support/TStrPrinter.h"

namespace {

using kesbase_test::DebugCapture;

// The count, read without changing it.
std::int32_t countOf(KESBase* object) {
  object->retain();
  return object->release();
}

// ---- the rows that failed to compile or were ambiguous --------------------------------------

TEST(ModernCalls, StandardStringsInAndOut) {
  auto d = adoptRef(new KESDictionary);
  d->set("k", std::string("v"));
  EXPECT_EQ(d->typeOf("k"), eValueString);
  EXPECT_EQ(d->getString("k"), "v");

  const TStr t = std::string("v");
  EXPECT_EQ(t, "v");

  d->set(std::string_view("n"), 1);
  EXPECT_EQ(d->getLong("n"), 1);
  d->set(std::string("s"), std::string_view("sv"));
  EXPECT_EQ(d->getString(std::string("s")), "sv");

  const std::string s = d->getString("k");
  EXPECT_EQ(s, "v");
  EXPECT_EQ(std::string_view(t), "v");

  std::ostringstream out;
  out << t << '=' << d->getString("n");
  EXPECT_EQ(out.str(), "v=1");

  // Zero bytes reach the store and come back whole.
  const std::string withZero("a\0b", 3);
  d->set("z", withZero);
  EXPECT_EQ(std::string(d->getString("z")), withZero);

  // Through the abstract interface, the virtual set(key, TStr) takes them too.
  KESDictionaryBase* base = d.get();
  base->set(std::string("b"), std::string_view("via base"));
  EXPECT_EQ(std::string_view(base->get("b")), "via base");

  // A value takes a standard string through TStr.
  const KESValue value(std::string("x"));
  EXPECT_EQ(value.type(), eValueString);
  EXPECT_EQ(value.asString(), "x");
}

TEST(ModernCalls, IntegersOfEveryTypeStoreTheInteger) {
  auto d = adoptRef(new KESDictionary);
  DebugCapture reports;
  struct Row {
    const char* name;
    std::function<void(KESDictionary&)> set;
    std::function<KESValue()> make;
  };
  const Row rows[] = {
      {"5L", [](KESDictionary& x) { x.set("k", 5L); }, [] { return KESValue(5L); }},
      {"5u", [](KESDictionary& x) { x.set("k", 5u); }, [] { return KESValue(5u); }},
      {"size_t", [](KESDictionary& x) { x.set("k", std::size_t{5}); },
       [] { return KESValue(std::size_t{5}); }},
      {"5LL", [](KESDictionary& x) { x.set("k", 5LL); }, [] { return KESValue(5LL); }},
      {"5ULL", [](KESDictionary& x) { x.set("k", 5ULL); }, [] { return KESValue(5ULL); }},
      {"uint64_t", [](KESDictionary& x) { x.set("k", std::uint64_t{5}); },
       [] { return KESValue(std::uint64_t{5}); }},
      {"ptrdiff_t", [](KESDictionary& x) { x.set("k", std::ptrdiff_t{5}); },
       [] { return KESValue(std::ptrdiff_t{5}); }},
      {"short", [](KESDictionary& x) { x.set("k", short{5}); }, [] { return KESValue(short{5}); }},
      {"unsigned short", [](KESDictionary& x) { x.set("k", static_cast<unsigned short>(5)); },
       [] { return KESValue(static_cast<unsigned short>(5)); }},
      {"char32_t", [](KESDictionary& x) { x.set("k", U'\x05'); }, [] { return KESValue(U'\x05'); }},
      {"int (as before)", [](KESDictionary& x) { x.set("k", 5); }, [] { return KESValue(5); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.set(*d);
    EXPECT_EQ(d->typeOf("k"), eValueLong);
    EXPECT_EQ(d->getLong("k"), 5);
    const KESValue value = row.make();
    EXPECT_EQ(value.type(), eValueLong);
    EXPECT_EQ(value.asLong(), 5);
  }

  KESValue assigned;
  assigned = 7L;
  EXPECT_EQ(assigned, KESValue(7));
  assigned.set(std::uint64_t{8});
  EXPECT_EQ(assigned, KESValue(8));
  const KESValue copyInitialised = 9u;
  EXPECT_EQ(copyInitialised, KESValue(9));
  EXPECT_TRUE(reports.messages().empty()) << "values that fit are not reported";
}

TEST(ModernCalls, NullptrMeansTheNullValue) {
  auto d = adoptRef(new KESDictionary);
  d->set("k", 5);
  d->set("k", nullptr);
  EXPECT_TRUE(d->exists("k"));
  EXPECT_EQ(d->typeOf("k"), eValueNull);
  EXPECT_TRUE(d->getValue("k").isNull());

  const KESValue fromNullptr(nullptr);
  EXPECT_TRUE(fromNullptr.isNull());
  KESValue v(3);
  v.set(nullptr);
  EXPECT_TRUE(v.isNull());
  v = 4;
  v = nullptr;
  EXPECT_TRUE(v.isNull());
  EXPECT_TRUE(v == nullptr);
  EXPECT_FALSE(KESValue(static_cast<void*>(nullptr)) == nullptr) << "a pointer value is not null";
  EXPECT_TRUE(KESValue(1) != nullptr);
  EXPECT_TRUE(nullptr == KESValue());

  // A null pointer of a kind keeps its kind.
  d->set("p", static_cast<void*>(nullptr));
  EXPECT_EQ(d->typeOf("p"), eValuePointer);
  d->set("d", static_cast<KESDictionary*>(nullptr));
  EXPECT_EQ(d->typeOf("d"), eValueDictionary);
}

TEST(ModernCalls, ReferencesReleaseOnEveryPath) {
  auto outer = adoptRef(new KESDictionary);
  KESDictionary* inner = nullptr;
  {
    auto made = adoptRef(new KESDictionary);
    inner = made.get();
    made->set("on", true);
    outer->set("sub", made.get());  // the entry retains
    EXPECT_EQ(countOf(inner), 2);
  }
  EXPECT_EQ(countOf(inner), 1) << "only the entry's count is left";
  {
    auto sub = adoptRef(outer->getDictionary("sub"));  // getDictionary's count, adopted
    EXPECT_EQ(sub.get(), inner);
    EXPECT_TRUE(sub->getBool("on"));
    const KESValue held = outer->getValue("sub");
    auto borrowed = retainRef(held.asDictionary());  // a borrowed pointer, a count of its own
    EXPECT_TRUE(borrowed == sub);
    EXPECT_EQ(countOf(inner), 4);
  }
  EXPECT_EQ(countOf(inner), 1);
  auto back = adoptRef(KESDictionary::unmarshal(outer->marshal()));
  EXPECT_EQ(back->marshal(), outer->marshal());
}

// ---- what did compile before keeps its meaning ----------------------------------------------

TEST(ModernCalls, ExistingOverloadsKeepTheirKind) {
  auto d = adoptRef(new KESDictionary);
  auto nested = adoptRef(new KESDictionary);
  int pointee = 0;
  TList<TStr> list;
  list.push("a");
  list.push("b");
  const TStr listText = marshalStringList(list);
  struct Row {
    const char* name;
    std::function<void(KESDictionary&)> set;
    eValueType kind;
    const char* text;
  };
  const Row rows[] = {
      {"true", [](KESDictionary& x) { x.set("k", true); }, eValueBool, "true"},
      {"'x' is the integer 120", [](KESDictionary& x) { x.set("k", 'x'); }, eValueLong, "120"},
      {"signed char", [](KESDictionary& x) { x.set("k", static_cast<signed char>(-1)); },
       eValueLong, "-1"},
      {"unsigned char", [](KESDictionary& x) { x.set("k", static_cast<unsigned char>(255)); },
       eValueLong, "255"},
      {"wchar_t", [](KESDictionary& x) { x.set("k", L'x'); }, eValueLong, "120"},
      {"char16_t", [](KESDictionary& x) { x.set("k", u'x'); }, eValueLong, "120"},
      {"int", [](KESDictionary& x) { x.set("k", -7); }, eValueLong, "-7"},
      {"0", [](KESDictionary& x) { x.set("k", 0); }, eValueLong, "0"},
      {"enumerator", [](KESDictionary& x) { x.set("k", eValueDouble); }, eValueLong, "4"},
      {"double", [](KESDictionary& x) { x.set("k", 1.5); }, eValueDouble, "1.5"},
      {"float", [](KESDictionary& x) { x.set("k", 1.5f); }, eValueDouble, "1.5"},
      {"C string", [](KESDictionary& x) { x.set("k", "text"); }, eValueString, "text"},
      {"TStr", [](KESDictionary& x) { x.set("k", TStr("t")); }, eValueString, "t"},
      {"void*", [&](KESDictionary& x) { x.set("k", static_cast<void*>(&pointee)); }, eValuePointer,
       nullptr},
      {"list", [&](KESDictionary& x) { x.set("k", list); }, eValueStringList, listText.toUtf8()},
      {"KESValue", [](KESDictionary& x) { x.set("k", KESValue(2)); }, eValueLong, "2"},
      {"dictionary", [&](KESDictionary& x) { x.set("k", nested.get()); }, eValueDictionary, ""},
      {"dictionary copy", [&](KESDictionary& x) { x.set("k", *nested); }, eValueDictionary, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.set(*d);
    EXPECT_EQ(d->typeOf("k"), row.kind);
    EXPECT_EQ(d->getString("k"), TStr(row.text));
  }

  // The value constructors, likewise.
  EXPECT_EQ(KESValue(true).type(), eValueBool);
  EXPECT_EQ(KESValue('x'), KESValue(120));
  EXPECT_EQ(KESValue(1.5f).type(), eValueDouble);
  EXPECT_EQ(KESValue("s").type(), eValueString);
  EXPECT_EQ(KESValue(static_cast<void*>(&pointee)).type(), eValuePointer);
}

// The conversions from standard strings make every TStr parameter a candidate for a standard
// string argument: what the standard library and callers compared before must still pick the
// same operator (a free TStr comparison taking a view made "a" == view ambiguous).
TEST(ModernCalls, StandardComparisonsAndStreamsKeepTheirOperators) {
  const std::string_view view("a");
  const std::string text("a");
  EXPECT_TRUE(view == "a");
  EXPECT_TRUE("a" == view);
  EXPECT_TRUE(text == "a");
  EXPECT_TRUE("a" == text);
  EXPECT_TRUE(view == text);
  EXPECT_TRUE(text == view);
  EXPECT_FALSE(view != "a");
  EXPECT_FALSE("a" != text);
  std::ostringstream out;
  out << view << text << "a";
  EXPECT_EQ(out.str(), "aaa");

  // A C string compared with a TStr, a TPath or a value's text, as before.
  EXPECT_TRUE("a" == TStr("a"));
  EXPECT_TRUE("a" == TPath("a"));
  EXPECT_TRUE("42" == KESValue(42));
  EXPECT_FALSE("42" == KESValue(41));
  // A TStr compared with standard strings goes through TStr.
  EXPECT_TRUE(TStr("a") == text);
  EXPECT_TRUE(TStr("a") == TStr(view));
}

// ---- the out-of-range rule at its boundaries ------------------------------------------------

struct Stored {
  eValueType kind;
  double number;       // asDouble() of the stored value
  const char* report;  // what the debug handler receives; null for none
};

// The three doors an integer comes through must agree: the constructor, KESValue::set and
// KESDictionary::set.
template <class T>
void expectStored(T n, const Stored& expected) {
  std::vector<KESValue> values;
  std::vector<std::string> reports;
  {
    DebugCapture capture;
    values.emplace_back(n);
    KESValue set;
    set.set(n);
    values.push_back(set);
    auto d = adoptRef(new KESDictionary);
    d->set("k", n);
    values.push_back(d->getValue("k"));
    reports = capture.messages();
  }
  for (const KESValue& value : values) {
    EXPECT_EQ(value.type(), expected.kind);
    EXPECT_EQ(value.asDouble(), expected.number);
    if (expected.kind == eValueLong) {
      EXPECT_EQ(value.asLong(), expected.number);
    }
  }
  if (expected.report == nullptr) {
    EXPECT_TRUE(reports.empty());
  } else {
    EXPECT_EQ(reports, std::vector<std::string>(3, expected.report));
  }
}

TEST(ModernCalls, OutsideThirtyTwoBitsIsADoubleAndReported) {
  using I32 = std::numeric_limits<std::int32_t>;
  using I64 = std::numeric_limits<std::int64_t>;
  const std::int64_t min32 = I32::min();
  const std::int64_t max32 = I32::max();
  {
    SCOPED_TRACE("INT32_MIN and INT32_MAX as 64 bits fit");
    expectStored(min32, {eValueLong, -2147483648.0, nullptr});
    expectStored(max32, {eValueLong, 2147483647.0, nullptr});
  }
  {
    SCOPED_TRACE("INT32_MIN - 1");
    expectStored(min32 - 1,
                 {eValueDouble, -2147483649.0,
                  "Error Integer -2147483649 does not fit 32 bits and is stored as a double"});
  }
  {
    SCOPED_TRACE("INT32_MAX + 1");
    expectStored(max32 + 1,
                 {eValueDouble, 2147483648.0,
                  "Error Integer 2147483648 does not fit 32 bits and is stored as a double"});
  }
  {
    SCOPED_TRACE("INT64_MIN is a power of two: exact");
    expectStored(I64::min(), {eValueDouble, -9223372036854775808.0,
                              "Error Integer -9223372036854775808 does not fit 32 bits and is "
                              "stored as a double"});
  }
  {
    SCOPED_TRACE("INT64_MAX rounds");
    expectStored(I64::max(),
                 {eValueDouble, 9223372036854775808.0,
                  "Error Integer 9223372036854775807 does not fit 32 bits and is stored as a "
                  "double, rounded to 9223372036854775808"});
  }
  {
    SCOPED_TRACE("2^53 is exact, 2^53 + 1 rounds");
    const std::int64_t p53 = std::int64_t{1} << 53;
    expectStored(p53, {eValueDouble, 9007199254740992.0,
                       "Error Integer 9007199254740992 does not fit 32 bits and is stored as a "
                       "double"});
    expectStored(p53 + 1, {eValueDouble, 9007199254740992.0,
                           "Error Integer 9007199254740993 does not fit 32 bits and is stored as a "
                           "double, rounded to 9007199254740992"});
  }
  {
    // long is 64 bits on Linux and 32 on Windows: its limits are integers on one, doubles on
    // the other, by the same rule.
    SCOPED_TRACE("LONG_MAX");
    const long maxLong = std::numeric_limits<long>::max();
    if (sizeof(long) == 4) {
      expectStored(maxLong, {eValueLong, 2147483647.0, nullptr});
    } else {
      expectStored(maxLong, {eValueDouble, 9223372036854775808.0,
                             "Error Integer 9223372036854775807 does not fit 32 bits and is "
                             "stored as a double, rounded to 9223372036854775808"});
    }
  }
  {
    SCOPED_TRACE("unsigned values never wrap to negative integers");
    expectStored(2147483647u, {eValueLong, 2147483647.0, nullptr});
    expectStored(2147483648u,
                 {eValueDouble, 2147483648.0,
                  "Error Integer 2147483648 does not fit 32 bits and is stored as a double"});
    expectStored(static_cast<unsigned>(-1),
                 {eValueDouble, 4294967295.0,
                  "Error Integer 4294967295 does not fit 32 bits and is stored as a double"});
    expectStored(std::numeric_limits<std::uint64_t>::max(),
                 {eValueDouble, 18446744073709551616.0,
                  "Error Integer 18446744073709551615 does not fit 32 bits and is stored as a "
                  "double, rounded to 18446744073709551616"});
  }
}

}  // namespace
