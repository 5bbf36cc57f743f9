// SPDX-License-Identifier: MIT
#include "kesbase_std/dictionary/KESValue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "kesbase_std/dictionary/KESDictionary.h"
#include "tests/support/DebugCapture.h"
#include "tests/support/DictionaryTestSupport.h"

namespace {

using kesbase_test::countOf;
using kesbase_test::DebugCapture;
using kesbase_test::list;
using kesbase_test::strings;
using testing::ElementsAre;
using testing::IsEmpty;

// Besides being a value under test, this is what the table expects of asLong for a double outside
// the 32-bit range, and for NaN.
constexpr std::int32_t kLongMin = std::numeric_limits<std::int32_t>::min();
// Its address serves as a non-null pointer. The tests compare only that address and never read
// through it.
int pointee = 0;
void* const kPointer = &pointee;

// One row of the conversion table: a value and what each target conversion gives.
struct ConversionRow {
  const char* name;
  // A factory, not a ready value, so that the test runs the constructor itself and a row can first
  // call set() on what it built.
  std::function<KESValue()> make;
  eValueType kind;
  bool asBool;
  std::int32_t asLong;
  double asDouble;   // NaN: the conversion gives NaN
  const char* text;  // nullptr: a null TStr
  // An empty vector means no items at all, as for a null value. A null string differs: it gives
  // one item, the empty string.
  std::vector<std::string> list;
  void* pointer;
};

// The less obvious rules the rows fix: a double is cut toward zero (3.99 gives 3, -3.99 gives -3),
// and out of range it gives kLongMin, so 2147483647.9 still gives 2147483647 but 2147483648.0 does
// not. A double's text has six significant digits. A string is true unless it is null, so "false",
// "0" and "" all convert to true. The string "1e3" is 0 as a long but 1000.0 as a double.
std::vector<ConversionRow> conversionRows() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  return {
      {"null", [] { return KESValue(); }, eValueNull, false, 0, 0.0, nullptr, {}, nullptr},
      {"empty",
       [] {
         // set() with no argument makes the value empty, which is a kind of its own; a
         // default-constructed value is null.
         KESValue v;
         v.set();
         return v;
       },
       eValueEmpty,
       false,
       0,
       0.0,
       nullptr,
       {},
       nullptr},
      {"true", [] { return KESValue(true); }, eValueBool, true, 1, 1.0, "true", {"true"}, nullptr},
      {"false",
       [] { return KESValue(false); },
       eValueBool,
       false,
       0,
       0.0,
       "false",
       {"false"},
       nullptr},
      {"long 0",
       [] { return KESValue(std::int32_t{0}); },
       eValueLong,
       false,
       0,
       0.0,
       "0",
       {"0"},
       nullptr},
      {"long -7",
       [] { return KESValue(std::int32_t{-7}); },
       eValueLong,
       true,
       -7,
       -7.0,
       "-7",
       {"-7"},
       nullptr},
      {"long min",
       [] { return KESValue(kLongMin); },
       eValueLong,
       true,
       kLongMin,
       -2147483648.0,
       "-2147483648",
       {"-2147483648"},
       nullptr},
      {"double 0.5",
       [] { return KESValue(0.5); },
       eValueDouble,
       true,
       0,
       0.5,
       "0.5",
       {"0.5"},
       nullptr},
      {"double -0.0",
       [] { return KESValue(-0.0); },
       eValueDouble,
       false,
       0,
       -0.0,
       "-0",
       {"-0"},
       nullptr},
      {"double NaN",
       [nan] { return KESValue(nan); },
       eValueDouble,
       true,
       kLongMin,
       nan,
       "nan",
       {"nan"},
       nullptr},
      {"double 3.99",
       [] { return KESValue(3.99); },
       eValueDouble,
       true,
       3,
       3.99,
       "3.99",
       {"3.99"},
       nullptr},
      {"double -3.99",
       [] { return KESValue(-3.99); },
       eValueDouble,
       true,
       -3,
       -3.99,
       "-3.99",
       {"-3.99"},
       nullptr},
      {"double 1e10",
       [] { return KESValue(1e10); },
       eValueDouble,
       true,
       kLongMin,
       1e10,
       "1e+10",
       {"1e+10"},
       nullptr},
      {"double -1e10",
       [] { return KESValue(-1e10); },
       eValueDouble,
       true,
       kLongMin,
       -1e10,
       "-1e+10",
       {"-1e+10"},
       nullptr},
      {"double just below 2^31",
       [] { return KESValue(2147483647.9); },
       eValueDouble,
       true,
       2147483647,
       2147483647.9,
       "2.14748e+09",
       {"2.14748e+09"},
       nullptr},
      {"double 2^31",
       [] { return KESValue(2147483648.0); },
       eValueDouble,
       true,
       kLongMin,
       2147483648.0,
       "2.14748e+09",
       {"2.14748e+09"},
       nullptr},
      {"double -2^31 - 0.5",
       [] { return KESValue(-2147483648.5); },
       eValueDouble,
       true,
       kLongMin,
       -2147483648.5,
       "-2.14748e+09",
       {"-2.14748e+09"},
       nullptr},
      {"double six digits",
       [] { return KESValue(3.14159265); },
       eValueDouble,
       true,
       3,
       3.14159265,
       "3.14159",
       {"3.14159"},
       nullptr},
      {"pointer",
       [] { return KESValue(kPointer); },
       eValuePointer,
       false,
       0,
       0.0,
       nullptr,
       {},
       kPointer},
      {"null pointer",
       [] { return KESValue(static_cast<void*>(nullptr)); },
       eValuePointer,
       false,
       0,
       0.0,
       nullptr,
       {},
       nullptr},
      {"string 42",
       [] { return KESValue(TStr("42")); },
       eValueString,
       true,
       42,
       42.0,
       "42",
       {"42"},
       nullptr},
      {"string false",
       [] { return KESValue("false"); },
       eValueString,
       true,
       0,
       0.0,
       "false",
       {"false"},
       nullptr},
      {"string 0", [] { return KESValue("0"); }, eValueString, true, 0, 0.0, "0", {"0"}, nullptr},
      {"string x", [] { return KESValue("x"); }, eValueString, true, 0, 0.0, "x", {"x"}, nullptr},
      {"string 1e3",
       [] { return KESValue("1e3"); },
       eValueString,
       true,
       0,
       1000.0,
       "1e3",
       {"1e3"},
       nullptr},
      {"string -12",
       [] { return KESValue("-12"); },
       eValueString,
       true,
       -12,
       -12.0,
       "-12",
       {"-12"},
       nullptr},
      {"empty string",
       [] { return KESValue(TStr("")); },
       eValueString,
       true,
       0,
       0.0,
       "",
       {""},
       nullptr},
      {"null string",
       [] { return KESValue(TStr()); },
       eValueString,
       false,
       0,
       0.0,
       nullptr,
       {""},
       nullptr},
      {"string list",
       [] {
         // As text a list is '#', the number of items, ':' and the items joined by commas, so
         // these two items give "#2:red,blue".
         return KESValue(list({"red", "blue"}));
       },
       eValueStringList,
       true,
       0,
       0.0,
       "#2:red,blue",
       {"red", "blue"},
       nullptr},
      {"string list of numbers",
       [] { return KESValue(list({"42"})); },
       eValueStringList,
       true,
       0,
       0.0,
       "#1:42",
       {"42"},
       nullptr},
  };
}

// Compares doubles more strictly than == in one way and more loosely in another: a NaN matches a
// NaN, and the two zeros are told apart.
void expectDouble(double actual, double expected) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << actual;
  } else {
    EXPECT_EQ(actual, expected);
    // -0.0 == 0.0 holds, so only the sign bit shows whether the "double -0.0" row kept its sign.
    EXPECT_EQ(std::signbit(actual), std::signbit(expected));
  }
}

TEST(KESValueConversion, EveryKindToEveryTarget) {
  // The range expression is a temporary vector; the loop keeps it alive to its end, so the row
  // references stay valid.
  for (const ConversionRow& row : conversionRows()) {
    SCOPED_TRACE(row.name);
    const KESValue v = row.make();
    EXPECT_EQ(v.type(), row.kind);
    EXPECT_EQ(v.isNull(), row.kind == eValueNull);
    EXPECT_EQ(v.isEmpty(), row.kind == eValueEmpty);

    EXPECT_EQ(v.asBool(), row.asBool);
    EXPECT_EQ(v.asLong(), row.asLong);
    expectDouble(v.asDouble(), row.asDouble);
    const TStr text = v.asString();
    // Null and empty text are distinct results, so null is tested apart. It also keeps a nullptr
    // out of the std::string comparison below, where it would be undefined behaviour.
    if (row.text == nullptr) {
      EXPECT_TRUE(text.isNull()) << std::string(text);
    } else {
      EXPECT_FALSE(text.isNull());
      EXPECT_EQ(std::string(text), row.text);
    }
    EXPECT_EQ(strings(v.asStringList()), row.list);
    EXPECT_EQ(v.asVoidPointer(), row.pointer);
    // No row holds a dictionary, so nullptr is right for all of them; dictionary values have their
    // own tests below.
    EXPECT_EQ(v.asDictionary(), nullptr);

    // The operators give exactly what the named forms give.
    EXPECT_EQ(static_cast<bool>(v), v.asBool());
    EXPECT_EQ(static_cast<std::int32_t>(v), v.asLong());
    expectDouble(static_cast<double>(v), v.asDouble());
    EXPECT_EQ(std::string(static_cast<TStr>(v)), std::string(v.asString()));
    EXPECT_EQ(strings(static_cast<TList<TStr>>(v)), row.list);
    EXPECT_EQ(static_cast<void*>(v), row.pointer);
    EXPECT_EQ(static_cast<KESDictionary*>(v), nullptr);
  }
}

TEST(KESValueConversion, DictionaryValue) {
  // A new dictionary starts with one reference, which belongs to this test and is given up by
  // release() at the end.
  auto* d = new KESDictionary;
  d->set("on", true);
  const KESValue v(d);
  EXPECT_EQ(v.type(), eValueDictionary);
  EXPECT_TRUE(v.asBool());
  EXPECT_EQ(v.asLong(), 0);
  EXPECT_EQ(v.asDouble(), 0.0);
  // A dictionary converts to its own line: the key, '=', then the value text, here the letter 'c'
  // for a bool followed by "true".
  EXPECT_EQ(std::string(v.asString()), "on=ctrue");
  // As a list, a dictionary value gives this one fixed item, whatever the dictionary holds.
  EXPECT_THAT(strings(v.asStringList()), ElementsAre("Value Table"));
  EXPECT_EQ(v.asVoidPointer(), nullptr);
  EXPECT_EQ(v.asDictionary(), d);
  EXPECT_EQ(static_cast<KESDictionary*>(v), d);
  // The text is made anew on each conversion: a later change shows.
  d->set("n", std::int32_t{5});
  // The new entry is joined on with a comma, and 'd' is the letter of a long.
  EXPECT_EQ(std::string(static_cast<TStr>(v)), "on=ctrue,n=d5");
  // Borrowing the pointer takes no reference.
  EXPECT_EQ(countOf(d), 2);
  // This drops the count from 2 to 1. The value still holds the last reference and gives it up
  // when it goes out of scope.
  d->release();
}

TEST(KESValueConversion, DictionaryValueHoldingNull) {
  // The cast chooses the dictionary constructor. The same null passed as void* would make a
  // pointer value instead.
  const KESValue v(static_cast<KESDictionary*>(nullptr));
  EXPECT_EQ(v.type(), eValueDictionary);
  EXPECT_FALSE(v.asBool());
  EXPECT_EQ(v.asDictionary(), nullptr);
  // With no dictionary to write, the text is null, yet the list conversion below still gives its
  // fixed item.
  EXPECT_TRUE(v.asString().isNull());
  EXPECT_THAT(strings(v.asStringList()), ElementsAre("Value Table"));
  KESValue copy;
  // Copying has to cope with a dictionary value that has no object to take a reference on, and
  // must keep the kind.
  copy = v;
  EXPECT_EQ(copy.type(), eValueDictionary);
  EXPECT_TRUE(copy == v);
}

TEST(KESValueConversion, ListIsDecodedAnewAndRoundTrips) {
  // Items chosen to upset the list text: one holds the separator, one is empty, one looks like a
  // list text itself, and one is not ASCII.
  const TList<TStr> given = list({"a,b", "", "#1:x", "é"});
  const KESValue v(given);
  EXPECT_EQ(strings(v.asStringList()), strings(given));
  // Asked a second time on purpose: the first decoding must leave the stored text as it was.
  EXPECT_EQ(strings(v.asStringList()), strings(given));
}

// ---- set -----------------------------------------------------------------------------------

// A long text is kept in one block with the value's holder: what is read back, copied and
// compared is the text itself, its characters counted as characters (é is two bytes), at every
// length around the holder's inline capacity; null and empty texts stay what they are.
TEST(KESValueText, LongTextsLiveWithTheirHolder) {
  for (std::size_t n = 10; n <= 40; ++n) {
    SCOPED_TRACE(n);
    std::string ascii(n, 'a');
    std::string wide;
    for (std::size_t i = 0; i < n; ++i) wide += "\xc3\xa9";
    for (const std::string& text : {ascii, wide}) {
      const KESValue v{TStr(text.c_str())};
      const KESValue copy(v);
      KESValue assigned;
      assigned = v;
      EXPECT_EQ(std::string(v.asString()), text);
      EXPECT_EQ(v.asString().length(), static_cast<std::int32_t>(n));
      EXPECT_EQ(v.asString().isAscii(), text == ascii);
      EXPECT_TRUE(copy == v && assigned == v);
      const KESValue read = KESValue::unmarshal(v.marshal());
      EXPECT_TRUE(read == v);
      EXPECT_EQ(read.asString().length(), static_cast<std::int32_t>(n));
      KESValue list{kesbase_test::list({text.c_str(), "b"})};
      EXPECT_EQ(kesbase_test::strings(list.asStringList()), (std::vector<std::string>{text, "b"}));
    }
  }
  EXPECT_FALSE(KESValue(TStr()).asBool());  // a null text stays null
  EXPECT_TRUE(KESValue(TStr("")).asBool());
  EXPECT_FALSE(KESValue(static_cast<const char*>(nullptr)).asBool());
}

TEST(KESValueSet, EachSetGivesTheConstructorsContent) {
  // Used both as an argument of set() and in an expected value, so one object must serve both:
  // dictionary values are equal only when they hold the same object.
  auto* d = new KESDictionary;
  struct Row {
    const char* name;
    std::function<void(KESValue&)> set;
    KESValue expected;
  };
  const Row rows[] = {
      {"bool", [](KESValue& v) { v.set(true); }, KESValue(true)},
      {"pointer", [](KESValue& v) { v.set(kPointer); }, KESValue(kPointer)},
      {"string", [](KESValue& v) { v.set(TStr("s")); }, KESValue("s")},
      {"list", [](KESValue& v) { v.set(list({"a"})); }, KESValue(list({"a"}))},
      {"long", [](KESValue& v) { v.set(std::int32_t{9}); }, KESValue(std::int32_t{9})},
      {"double", [](KESValue& v) { v.set(2.5); }, KESValue(2.5)},
      {"dictionary", [d](KESValue& v) { v.set(d); }, KESValue(d)},
  };
  // Old contents that set() must replace, including a string, a list and a dictionary, which have
  // something to let go of. The last one combined with the dictionary row sets the dictionary the
  // value already holds. Seven rows over five old contents make 35 cases.
  const std::function<KESValue()> previous[] = {
      [] { return KESValue(); },    [] { return KESValue("old"); },
      [] { return KESValue(1.5); }, [] { return KESValue(list({"x"})); },
      [d] { return KESValue(d); },
  };
  for (const Row& row : rows) {
    for (const auto& makePrevious : previous) {
      SCOPED_TRACE(row.name);
      KESValue v = makePrevious();
      row.set(v);
      EXPECT_EQ(v.type(), row.expected.type());
      EXPECT_TRUE(v == row.expected);
    }
  }
  EXPECT_EQ(countOf(d), 2);  // rows[6].expected
  // The expected value in the table still holds a reference, so the dictionary lives until the
  // table is destroyed.
  d->release();
}

TEST(KESValueSet, EmptyIsNotNull) {
  KESValue v("x");
  // The old string must be gone, and the value must become empty rather than null.
  v.set();
  EXPECT_TRUE(v.isEmpty());
  EXPECT_FALSE(v.isNull());
  EXPECT_FALSE(v == KESValue());
  KESValue other;
  other.set();
  EXPECT_TRUE(v == other);
  // clear() goes back to null, unlike set() without an argument, which leaves an empty value.
  v.clear();
  EXPECT_TRUE(v.isNull());
  EXPECT_FALSE(v.isEmpty());
}

// ---- equality and assignment ---------------------------------------------------------------

TEST(KESValueEquality, ByKindAndContent) {
  auto* d1 = new KESDictionary;
  auto* d2 = new KESDictionary;  // same (empty) content as d1, another object
  KESValue empty1;
  empty1.set();
  KESValue empty2;
  empty2.set();
  struct Row {
    const char* name;
    KESValue a;
    KESValue b;
    bool equal;
  };
  // Kind is compared before content: a long 3 is not a double 3.0, and the string "#1:a" is not
  // the list of "a", though both have the same text. Doubles follow the usual == rules, so 0.0
  // equals -0.0 and a NaN equals nothing. Dictionaries compare by object, so two empty ones
  // differ.
  const Row rows[] = {
      {"null, null", KESValue(), KESValue(), true},
      {"empty, empty", empty1, empty2, true},
      {"null, empty", KESValue(), empty1, false},
      {"bool equal", KESValue(true), KESValue(true), true},
      {"bool differs", KESValue(true), KESValue(false), false},
      {"long equal", KESValue(std::int32_t{3}), KESValue(std::int32_t{3}), true},
      {"long differs", KESValue(std::int32_t{3}), KESValue(std::int32_t{4}), false},
      {"long and double", KESValue(std::int32_t{3}), KESValue(3.0), false},
      {"long and bool", KESValue(std::int32_t{1}), KESValue(true), false},
      {"double equal", KESValue(0.25), KESValue(0.25), true},
      {"double 0 and -0", KESValue(0.0), KESValue(-0.0), true},
      {"double NaN", KESValue(std::nan("")), KESValue(std::nan("")), false},
      {"pointer equal", KESValue(kPointer), KESValue(kPointer), true},
      {"pointer differs", KESValue(kPointer), KESValue(static_cast<void*>(nullptr)), false},
      {"string equal, built apart", KESValue(TStr("ab")), KESValue("ab"), true},
      {"string differs", KESValue("ab"), KESValue("abc"), false},
      {"string and list of the same text", KESValue("#1:a"), KESValue(list({"a"})), false},
      {"list equal", KESValue(list({"a", "b"})), KESValue(list({"a", "b"})), true},
      {"list differs", KESValue(list({"a", "b"})), KESValue(list({"b", "a"})), false},
      {"same dictionary", KESValue(d1), KESValue(d1), true},
      {"equal dictionaries, two objects", KESValue(d1), KESValue(d2), false},
      {"dictionary and null", KESValue(d1), KESValue(), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.a == row.b, row.equal);
    // Asked in both orders, since a comparison that looks at only one side's kind could give
    // different answers.
    EXPECT_EQ(row.b == row.a, row.equal);
    // Must be the exact opposite of ==, also for the NaN row, where == is false and != is true.
    EXPECT_EQ(row.a != row.b, !row.equal);
  }
  d1->release();
  d2->release();
}

// The factories capture the bare pointer and take no reference, so the caller must keep `d` alive
// while it uses them. Each value made from it adds one reference for its own lifetime. No NaN is
// among them, because callers compare copies with ==.
std::vector<std::function<KESValue()>> valuesOfEveryKind(KESDictionary* d) {
  return {
      [] { return KESValue(); },
      [] {
        KESValue v;
        v.set();
        return v;
      },
      [] { return KESValue(false); },
      [] { return KESValue(std::int32_t{-5}); },
      [] { return KESValue(6.25); },
      [] { return KESValue(kPointer); },
      [] { return KESValue("text"); },
      [] {
        return KESValue(list({"x", "y"}));
      },
      [d] { return KESValue(d); },
      [] { return KESValue(static_cast<KESDictionary*>(nullptr)); },
  };
}

TEST(KESValueAssignment, EveryKindOverEveryKind) {
  auto* d = new KESDictionary;
  const auto makers = valuesOfEveryKind(d);
  for (const auto& makeSource : makers) {
    // Ten sources over ten targets give 100 pairs, among them a dictionary assigned over the same
    // dictionary, and a null dictionary over a real one.
    for (const auto& makeTarget : makers) {
      const KESValue source = makeSource();
      // The trace names only the source, by its value text; a pointer shows as "g" and a null
      // dictionary as "i".
      SCOPED_TRACE(std::string(source.marshal()));
      KESValue target = makeTarget();
      target = source;
      EXPECT_EQ(target.type(), source.type());
      EXPECT_TRUE(target == source);
      EXPECT_EQ(std::string(target.asString()), std::string(source.asString()));
      KESValue copied(source);
      EXPECT_EQ(copied.type(), source.type());
      EXPECT_TRUE(copied == source);
    }
  }
  // The factories in `makers` are still alive here but hold no reference, so only the test's own
  // is left.
  EXPECT_EQ(countOf(d), 1);  // every value holding it is gone
  d->release();
}

TEST(KESValueAssignment, SelfAssignmentKeepsTheContent) {
  auto* d = new KESDictionary;
  d->set("k", std::int32_t{1});
  for (const auto& make : valuesOfEveryKind(d)) {
    KESValue v = make();
    // This copy holds a second reference to a dictionary, so a self-assignment that released too
    // early would not delete it here. The case with a single holder is tested further down.
    const KESValue before = v;
    // Going through a reference makes a real self-assignment without the literal `v = v`, which
    // some compilers warn about.
    KESValue& alias = v;
    v = alias;
    EXPECT_EQ(v.type(), before.type());
    EXPECT_TRUE(v == before);
    EXPECT_EQ(std::string(v.asString()), std::string(before.asString()));
  }
  d->release();
}

TEST(KESValueAssignment, CopiesAreIndependent) {
  KESValue a(1.5);
  KESValue b(a);
  b.set(2.5);
  EXPECT_EQ(a.asDouble(), 1.5);

  KESValue s("one");
  KESValue t;
  t = s;
  // Replacing the string in the copy must not reach the original, whether or not the two shared
  // their bytes.
  t.set(TStr("two"));
  EXPECT_EQ(std::string(s.asString()), "one");

  KESValue l(list({"a"}));
  KESValue m(l);
  m.clear();
  EXPECT_THAT(strings(l.asStringList()), ElementsAre("a"));
}

TEST(KESValueAssignment, MoveTakesTheContent) {
  auto* d = new KESDictionary;
  KESValue a(d);
  KESValue b(std::move(a));
  EXPECT_TRUE(a.isNull());  // NOLINT(bugprone-use-after-move): moved-from is documented null
  EXPECT_EQ(b.asDictionary(), d);
  // One reference for the test and one for `b`: a move hands the reference over, where a copy
  // would have made it 3.
  EXPECT_EQ(countOf(d), 2);
  KESValue c("x");
  // The target holds a string, so the move must drop that content and still leave the count at 2.
  c = std::move(b);
  EXPECT_EQ(c.asDictionary(), d);
  EXPECT_EQ(countOf(d), 2);
  c.clear();
  EXPECT_EQ(countOf(d), 1);
  d->release();
}

// ---- dictionaries held by values -------------------------------------------------------------

TEST(KESValueDictionaryReference, CopyAssignClearAndDestroy) {
  auto* d = new KESDictionary;
  EXPECT_EQ(countOf(d), 1);
  {
    KESValue a(d);
    EXPECT_EQ(countOf(d), 2);
    {
      KESValue b(a);
      EXPECT_EQ(countOf(d), 3);
      KESValue c("x");
      // Assigning over a string takes a reference just as copy construction does: the test, `a`,
      // `b` and `c` now make 4.
      c = a;
      EXPECT_EQ(countOf(d), 4);
      c.clear();
      EXPECT_EQ(countOf(d), 3);
      c.set(d);
      EXPECT_EQ(countOf(d), 4);
      c.set(std::int32_t{1});  // replacing the content releases
      EXPECT_EQ(countOf(d), 3);
    }
    // `b` has been destroyed, and `c` had already given up its reference when it was set to a
    // long, so the test and `a` remain.
    EXPECT_EQ(countOf(d), 2);
    a.set(d);  // the same dictionary again: still one reference from this value
    EXPECT_EQ(countOf(d), 2);
  }
  EXPECT_EQ(countOf(d), 1);
  d->release();
}

TEST(KESValueDictionaryReference, LastHolderDeletesAndSelfAssignmentWithNoOtherHolder) {
  auto* d = new KESDictionary;
  d->set("k", std::int32_t{7});
  KESValue v(d);
  // From here on a release before the new reference is taken would delete the dictionary in the
  // middle of an assignment.
  d->release();  // v holds the only reference
  KESValue& alias = v;
  v = alias;
  // Fatal on failure, because the lines below use the dictionary pointer without a check.
  ASSERT_EQ(v.type(), eValueDictionary);
  EXPECT_EQ(countOf(v.asDictionary()), 1);
  EXPECT_EQ(v.asDictionary()->getLong("k"), 7);
  // The argument is the value's own pointer, so dropping the old content first would leave it
  // dangling.
  v.set(v.asDictionary());  // setting the held dictionary keeps it alive
  EXPECT_EQ(countOf(v.asDictionary()), 1);
  EXPECT_EQ(v.asDictionary()->getLong("k"), 7);
  v.clear();  // deletes it: leak checkers see no leftover
  EXPECT_TRUE(v.isNull());
}

// ---- the value text ------------------------------------------------------------------------

TEST(KESValueText, MarshalEveryKind) {
  auto* d = new KESDictionary;
  d->set("on", true);
  KESValue empty;
  empty.set();
  struct Row {
    const char* name;
    KESValue value;
    const char* text;
  };
  // The first letter is the kind, and special characters in the rest become '!' and two hex
  // digits: '.' is "!2e", '+' is "!2b", and '!' itself is "!21". The list text "#2:red,blue" thus
  // becomes "!23", "2", "!3a", "red", "!2c", "blue". A dictionary's line is escaped again as a
  // whole, so "on=ctrue" turns into "on!3dctrue" after the 'i'.
  const Row rows[] = {
      {"null", KESValue(), "a"},
      {"empty", empty, "b"},
      {"true", KESValue(true), "ctrue"},
      {"false", KESValue(false), "cfalse"},
      {"long", KESValue(std::int32_t{42}), "d42"},
      {"negative long", KESValue(std::int32_t{-7}), "d-7"},
      {"long min", KESValue(kLongMin), "d-2147483648"},
      {"double six digits", KESValue(3.14159265), "e3!2e14159"},
      {"double 1e10", KESValue(1e10), "e1e!2b10"},
      {"double -0.0", KESValue(-0.0), "e-0"},
      {"double NaN", KESValue(std::nan("")), "enan"},
      {"pointer, not written", KESValue(kPointer), "g"},
      {"string", KESValue("two words"), "htwo!20words"},
      {"string of specials", KESValue("a,b=c!d%1"), "ha!2cb!3dc!21d!251"},
      {"empty string", KESValue(""), "h"},
      {"list", KESValue(list({"red", "blue"})), "j!232!3ared!2cblue"},
      {"dictionary", KESValue(d), "ion!3dctrue"},
      {"null dictionary", KESValue(static_cast<KESDictionary*>(nullptr)), "i"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(std::string(row.value.marshal()), row.text);
  }
  d->release();
}

TEST(KESValueText, UnmarshalReadableKinds) {
  struct Row {
    const char* text;
    KESValue expected;
  };
  // Payloads that do not fit their kind still give a value of that kind. Only the exact text
  // "true" is true, so "cTRUE" and "cyes" are false, and a number that cannot be read or does not
  // fit 32 bits is 0. The double comes back as 3.14159, since its text carries only six digits.
  const Row rows[] = {
      {"ctrue", KESValue(true)},
      {"cfalse", KESValue(false)},
      {"cTRUE", KESValue(false)},
      {"c", KESValue(false)},
      {"cyes", KESValue(false)},
      {"d42", KESValue(std::int32_t{42})},
      {"d-7", KESValue(std::int32_t{-7})},
      {"dx", KESValue(std::int32_t{0})},
      {"d99999999999", KESValue(std::int32_t{0})},
      {"e3!2e14159", KESValue(3.14159)},
      {"e1e!2b10", KESValue(1e10)},
      {"ex", KESValue(0.0)},
      {"htwo!20words", KESValue("two words")},
      {"ha!2cb!3dc", KESValue("a,b=c")},
      {"j!232!3ared!2cblue", KESValue(list({"red", "blue"}))},
  };
  // Opened before the loop, so one check afterwards covers all the rows.
  DebugCapture log;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const KESValue v = KESValue::unmarshal(row.text);
    EXPECT_EQ(v.type(), row.expected.type());
    EXPECT_TRUE(v == row.expected) << std::string(v.asString());
  }
  // The plain unmarshal says nothing about a bad payload such as "dx"; only the overload taking a
  // report records it.
  EXPECT_THAT(log.messages(), IsEmpty());
  // A list text that is not well formed is kept as it is and decoded when asked for.
  const KESValue malformed = KESValue::unmarshal("jnot!20a!20list");
  EXPECT_EQ(malformed.type(), eValueStringList);
  EXPECT_EQ(std::string(malformed.asString()), "not a list");
  // A text that is not in list form is given back as a single item, so nothing of it is lost.
  EXPECT_THAT(strings(malformed.asStringList()), ElementsAre("not a list"));
}

// The payload of "h" and "j" is decoded from an empty text, which is empty, not null: a null
// string is written "h" and comes back as an empty string, whose bool conversion is true.
TEST(KESValueText, EmptyPayloadIsAnEmptyText) {
  for (const char* text : {"h", "j"}) {
    SCOPED_TRACE(text);
    const KESValue v = KESValue::unmarshal(text);
    EXPECT_EQ(v.type(), text[0] == 'h' ? eValueString : eValueStringList);
    // A payload of no bytes must still become a string that is not null; the bool check below
    // depends on that difference.
    EXPECT_FALSE(v.asString().isNull());
    EXPECT_EQ(std::string(v.asString()), "");
    EXPECT_TRUE(v.asBool());
  }
  // Braces are needed: with parentheses the line would declare a function.
  const KESValue nullString{TStr()};
  EXPECT_EQ(std::string(nullString.marshal()), "h");
  EXPECT_FALSE(nullString.asBool());
  EXPECT_TRUE(KESValue::unmarshal(nullString.marshal()).asBool());
}

TEST(KESValueText, UnreadableLettersGiveNullWithAReport) {
  // These cover the letters written for null, empty and pointer values, letters that name no
  // readable kind, capitals, a digit, a bare '!', and a first character of two bytes. The reader
  // takes a letter only from a one-byte character, so the last one is treated as having none.
  const char* texts[] = {"a", "b", "f", "g", "bx", "g12",      "k",
                         "z", "A", "C", "1", "!",  "\xc3\xa9x"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    // A fresh capture for each text, so the check below can demand exactly one message.
    DebugCapture log;
    const KESValue v = KESValue::unmarshal(text);
    EXPECT_TRUE(v.isNull());
    // The message quotes the whole value text, letter and payload, as in "bx" or "g12".
    EXPECT_THAT(log.messages(),
                ElementsAre("Error could not unmarshal data value " + std::string(text)));
  }
}

TEST(KESValueText, EmptyTextIsNullWithoutReport) {
  DebugCapture log;
  // The reader returns on zero bytes before it looks for a letter, so the message for unreadable
  // kinds is not reached.
  EXPECT_TRUE(KESValue::unmarshal("").isNull());
  EXPECT_TRUE(KESValue::unmarshal(TStr()).isNull());
  EXPECT_THAT(log.messages(), IsEmpty());
}

TEST(KESValueText, BadEscapeIsReportedWhateverTheLetter) {
  // One letter that can be read and one that cannot: the payload is decoded before the letter is
  // acted on, so both must report the escape.
  for (const char* text : {"h!zz", "a!zz"}) {
    SCOPED_TRACE(text);
    DebugCapture log;
    KESValue::unmarshal(text);
    // Fatal on failure, because front() of an empty list would be undefined.
    ASSERT_FALSE(log.messages().empty());
    // Only the first message is checked: "a!zz" goes on to log that the value could not be
    // unmarshalled.
    EXPECT_THAT(log.messages().front(), testing::StartsWith("Error Could not decode escape"));
  }
}

TEST(KESValueText, DictionaryTextGivesAValueHoldingTheOnlyReference) {
  DebugCapture log;
  KESValue v = KESValue::unmarshal("ion!3dctrue");
  ASSERT_EQ(v.type(), eValueDictionary);
  KESDictionary* d = v.asDictionary();
  ASSERT_NE(d, nullptr);
  // The value takes over the reference the reader created, without adding one; a count of 2 here
  // would mean a leak.
  EXPECT_EQ(countOf(d), 1);
  EXPECT_TRUE(d->getBool("on"));
  // The letter alone is an empty dictionary, not a null one, although a null dictionary is written
  // the same way.
  const KESValue empty = KESValue::unmarshal("i");
  ASSERT_NE(empty.asDictionary(), nullptr);
  EXPECT_THAT(strings(empty.asDictionary()->keys()), IsEmpty());
  EXPECT_THAT(log.messages(), IsEmpty());
}

TEST(KESValueText, EveryKindRoundTripsButThoseThatAreNotWritten) {
  auto* d = new KESDictionary;
  d->set("x", std::int32_t{1});
  for (const auto& make : valuesOfEveryKind(d)) {
    const KESValue v = make();
    SCOPED_TRACE(std::string(v.marshal()));
    DebugCapture log;
    // Runs after the capture is opened, so the messages counted below come from this round trip
    // alone.
    const KESValue back = KESValue::unmarshal(v.marshal());
    switch (v.type()) {
      case eValueNull:
      case eValueEmpty:
      case eValuePointer:
        EXPECT_TRUE(back.isNull());
        // One error for each kind that is written as a letter only and read back as null.
        EXPECT_EQ(log.messages().size(), 1U);
        break;
      case eValueDictionary:
        ASSERT_EQ(back.type(), eValueDictionary);
        ASSERT_NE(back.asDictionary(), nullptr);
        // Compared by text, since the copy is another object and == would be false. The null
        // dictionary is written "i" and comes back as an empty one, hence the empty text.
        EXPECT_EQ(std::string(back.asString()), v.asDictionary() ? "x=d1" : "");
        break;
      default:
        // Full equality holds for the double too, because 6.25 fits in six significant digits; one
        // with more digits would come back rounded.
        EXPECT_TRUE(back == v);
        EXPECT_THAT(log.messages(), IsEmpty());
    }
  }
  d->release();
}

}  // namespace
