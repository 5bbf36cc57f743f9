// SPDX-License-Identifier: MIT
// One benchmark program for the library and its peers. Every workload builds its input from a
// fixed seed and runs, in the same binary, on kesbase_std and on the peers a caller would use
// instead: a hand-written std::unordered_map of std::variant ("baseline"), nlohmann::json and
// Boost.PropertyTree; the fastest open-addressing maps and the fastest DOM parser a caller could
// pick are the anchors: abseil's flat_hash_map ("abseil") and Boost 1.81's unordered_flat_map
// ("boost"), for the gets, the path get, the build and the heap, and RapidJSON ("rapidjson",
// its DOM with the default pool allocator, no SIMD flags, for the parse, the write, the build
// and the flat get). The escaping workloads also run memcpy, their physical limit. Each run
// checks its own result and aborts on a wrong sum or count, so a fast wrong answer never shows
// up as a figure. Next to the times, "allocs_per_item" counts heap allocations per item: it does
// not drift with the machine.
//
// Names are "<workload>/<implementation>"; scripts/bench.sh reads them to build its table.
//
// Instruction counts: under callgrind started with --collect-atstart=no, only the timed loops
// are collected (the counter below switches collection on and off around them), and the program
// prints the items each workload ran, so that scripts/bench-instructions.sh divides the one by
// the other. Outside valgrind the switch costs a few instructions per run, not per item.
#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/unordered/unordered_flat_map.hpp>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "bench/bench_alloc.h"
#include "kesbase_std/kesbase_std.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
// CALLGRIND_TOGGLE_COLLECT flips the collection state and does not set it, so uses must come in
// pairs. Starting from off, the first use switches collection on and the second off; an extra use
// would invert it for every workload that runs afterwards.
#define KESBASE_BENCH_COLLECT() CALLGRIND_TOGGLE_COLLECT
#define KESBASE_BENCH_ON_VALGRIND() (RUNNING_ON_VALGRIND != 0)
#else
// Without the valgrind header both macros still expand to expressions, so the code using them
// compiles unchanged, and the constant false leaves the printing branch in ~AllocCounter
// unreachable.
#define KESBASE_BENCH_COLLECT() ((void)0)
#define KESBASE_BENCH_ON_VALGRIND() false
#endif

namespace {

using json = nlohmann::json;
using boost::property_tree::ptree;

// Writes to stderr, apart from the benchmark table on stdout, and aborts on the spot: no
// destructor runs, so a failing run adds no counters to the report.
[[noreturn]] void fail(const char* workload, const char* what) {
  std::fprintf(stderr, "wrong result in %s: %s\n", workload, what);
  std::abort();
}

// Called inside timed loops, so its cost is part of the measured time. Callers pass string
// literals or pointers to them, which keeps a passing check free of allocations.
void check(bool ok, const char* workload, const char* what) {
  if (!ok) fail(workload, what);
}

// Counts allocations over the timed loop and reports them per item; under callgrind it also
// brackets the loop for collection and prints the items run, every run included.
class AllocCounter {
 public:
  // The start count is read when the counter is constructed, so whatever was allocated earlier
  // (keys, documents, expected lengths) is left out. Build a workload's inputs above this object.
  // itemsPerIteration is the number of operations in one pass of the loop, not in the whole run.
  explicit AllocCounter(benchmark::State& s, std::int64_t itemsPerIteration)
      : state(s), items(itemsPerIteration), start(benchAllocationCount()) {
    KESBASE_BENCH_COLLECT();
  }
  // Collection is switched off first, so the bookkeeping below is not collected, and the total is
  // read before anything is stored in state.counters, which may itself allocate. With 1000 items,
  // 50 iterations and 100,000 allocations, done is 50,000 and the figure is 2 per item.
  ~AllocCounter() {
    KESBASE_BENCH_COLLECT();
    const double total = static_cast<double>(benchAllocationCount() - start);
    const double done = static_cast<double>(state.iterations()) * static_cast<double>(items);
    // A run that made no iterations leaves done at 0; it then reports 0 instead of dividing by
    // zero.
    state.counters["allocs_per_item"] = done > 0 ? total / done : 0.0;
    state.SetItemsProcessed(state.iterations() * items);
    if (KESBASE_BENCH_ON_VALGRIND()) {
      std::fprintf(stderr, "collected-items %.0f allocations %.0f\n", done, total);
    }
  }
  // A copy would toggle collection once more in its destructor and overwrite the counters of the
  // original, so copying is ruled out.
  AllocCounter(const AllocCounter&) = delete;
  AllocCounter& operator=(const AllocCounter&) = delete;

 private:
  // Held by reference: the counter has to be destroyed while the benchmark's state is still alive,
  // which being a local of the benchmark function ensures.
  benchmark::State& state;
  std::int64_t items;
  std::uint64_t start;
};

// ---- the hand-written baseline --------------------------------------------------------------

namespace baseline {

// Declared ahead because Value and Map refer to each other: a Value owns a Map through a pointer,
// which an incomplete type allows, and a Map stores Values directly.
struct Map;
using List = std::vector<std::string>;
// The order of the alternatives is part of the contract: marshal switches on v.index(), where 1 is
// bool, 2 the integer, 3 double, 4 string, 5 the list and 6 the child map. Inserting or moving a
// type means renumbering those cases. The unique_ptr makes a Value movable but not copyable, and
// gives a child map exactly one owner.
struct Value {
  std::variant<std::monostate, bool, std::int32_t, double, std::string, List, std::unique_ptr<Map>>
      v;
};
// Transparent, so that a path segment is looked up in place, and not noexcept on purpose: like
// std::hash<std::string>, a hasher libstdc++ cannot call "fast and nothrow" makes its nodes
// cache their hash codes, so a lookup compares cached codes instead of rehashing the keys of a
// bucket. That is the map callers actually write.
struct Hash {
  using is_transparent = void;
  // Stored std::string keys and string_view probes both come through here, and the standard gives
  // equal hashes for equal text, so either form finds the same bucket.
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
// A struct rather than an alias, since an alias could neither be declared ahead of Value nor name
// itself through it.
struct Map : std::unordered_map<std::string, Value, Hash, std::equal_to<>> {};
#if defined(__GLIBCXX__)
// Adding noexcept to Hash::operator() makes this assertion fire: libstdc++ would then treat the
// hasher as fast and nothrow and stop storing the hash codes in the nodes, which changes what the
// baseline measures. __cache_default is internal to libstdc++, hence the guard around it.
static_assert(std::__cache_default<std::string, Hash>::value ==
                  std::__cache_default<std::string, std::hash<std::string>>::value,
              "the baseline caches hash codes as std::unordered_map<std::string, ...> does");
#endif

// The escaping of the library's text form, as a caller would write it: a table of plain bytes.
struct Plain {
  // Indexed by the unsigned value of a byte. Bytes from 128 up match none of the ranges below and
  // stay false, so every byte of a multi-byte UTF-8 character is escaped.
  bool plain[256] = {};
  Plain() {
    for (int c = 0; c < 256; ++c) {
      plain[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '_' || c == '-';
    }
  }
};
// Filled during static initialization, before main. Code that runs from an earlier static
// initializer must not call escape, because the table would still be all false.
const Plain kPlain;

// Appends to out without clearing it, so a caller can write a kind letter first. A byte that is
// not plain becomes '!' and two lower-case hex digits: "a b" gives "a!20b". Since '!' itself is
// not plain, escaping that again gives "a!2120b", and one unescape takes off exactly one layer.
void escape(std::string& out, std::string_view in) {
  static const char digits[] = "0123456789abcdef";
  // One input byte yields at most three output bytes, so after this the loop appends without
  // reallocating.
  out.reserve(out.size() + in.size() * 3);
  for (const char ch : in) {
    // Where char is signed, a byte such as 0xD0 is negative and would index in front of both
    // tables; as unsigned it selects digits 13 and 0 and is written "!d0".
    const auto c = static_cast<unsigned char>(ch);
    if (kPlain.plain[c]) {
      out += ch;
    } else {
      const char e[3] = {'!', digits[c >> 4], digits[c & 15]};
      // The array has no terminating zero, so the length has to be given.
      out.append(e, 3);
    }
  }
}

// Returns -1 for anything but a hex digit, which unescape uses as its validity test. Upper-case
// digits are accepted on reading although escape writes lower case.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decoding stops at the first '!' that is not followed by two hex digits, and what was decoded up
// to there is returned: "ab!2" and "ab!zzc" both give "ab". Nothing reports the cut, so the
// benchmarks verify the decoded text or its length themselves.
std::string unescape(std::string_view in) {
  std::string out;
  // Decoding never lengthens the text, so the input size is enough room for the result.
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '!') {
      out += in[i];
    } else if (i + 2 < in.size() + 0 && hexValue(in[i + 1]) >= 0 && hexValue(in[i + 2]) >= 0) {
      // For "!2c" this is 2 * 16 + 12 = 44, the code of ','.
      out += static_cast<char>(hexValue(in[i + 1]) * 16 + hexValue(in[i + 2]));
      // Skips the two digits; the loop's own increment steps past the '!'.
      i += 2;
    } else {
      break;
    }
  }
  return out;
}

// The text form: key=<kind letter><escaped payload>, items joined by ','; the letters are the
// library's, so both write comparable lines.
void marshal(std::string& out, const Map& m) {
  // Items come out in the map's iteration order, which is unspecified but stays the same while the
  // map is not modified. Comparing the lengths of repeated runs therefore works, while comparing
  // text with another implementation would not.
  bool first = true;
  for (const auto& [key, value] : m) {
    if (!first) out += ',';
    first = false;
    // Keys are written as they stand, so they must not contain ',' or '='. The benchmark documents
    // use keyN, x, y and z.
    out += key;
    out += '=';
    // Large enough for both conversions: an int32 takes at most 11 characters, and a double with
    // six significant digits stays well below 32. That is why the error code of to_chars is not
    // looked at.
    char buffer[32];
    switch (value.v.index()) {
      case 1:
        out += std::get<bool>(value.v) ? "ctrue" : "cfalse";
        break;
      // Digits and '-' are plain bytes, so the number goes out unescaped: -3 becomes "d-3".
      case 2: {
        const auto end = std::to_chars(buffer, buffer + 32, std::get<std::int32_t>(value.v)).ptr;
        out += 'd';
        out.append(buffer, end);
        break;
      }
      // Six significant digits are kept, so a double does not come back exactly. 1/7.0 is
      // formatted as 0.142857 and written as "e0!2e142857"; the point, and a '+' in an exponent,
      // are what make the escape necessary.
      case 3: {
        const auto end = std::to_chars(buffer, buffer + 32, std::get<double>(value.v),
                                       std::chars_format::general, 6)
                             .ptr;
        out += 'e';
        escape(out, std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
        break;
      }
      case 4:
        out += 'h';
        escape(out, std::get<std::string>(value.v));
        break;
      // A list is escaped twice. The elements are escaped first so that the joining commas are
      // unambiguous, then the joined text is escaped so that those commas do not end the outer
      // item: {"a b", "c"} becomes "a!20b,c" and is written as "ja!2120b!2cc".
      case 5: {
        std::string list;
        for (const auto& s : std::get<List>(value.v)) {
          if (!list.empty()) list += ',';
          escape(list, s);
        }
        out += 'j';
        escape(out, list);
        break;
      }
      // The child is written as a complete line of its own and then escaped, so its ',' and '='
      // are hidden from the outer line: a child with x = 5 gives "x=d5" and goes out as "ix!3dd5".
      // Every level of nesting escapes the inner text once more. The child pointer must not be
      // null.
      case 6: {
        std::string nested;
        marshal(nested, *std::get<std::unique_ptr<Map>>(value.v));
        out += 'i';
        escape(out, nested);
        break;
      }
      // An unset value (index 0) is the letter alone, with no payload.
      default:
        out += 'a';
    }
  }
}

// Calls f for the non-empty pieces in order: "a,,b" gives "a" and "b", and an empty text gives no
// call. The pieces are views into text, so f has to copy what it wants to keep beyond the life of
// text.
void split(std::string_view text, char sep, const std::function<void(std::string_view)>& f) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t stop = text.find(sep, start);
    if (stop == std::string_view::npos) stop = text.size();
    if (stop > start) f(text.substr(start, stop - start));
    // After the last piece stop equals the size, so start goes one past it and the loop condition
    // ends the walk.
    start = stop + 1;
  }
}

// Reverses marshal one layer at a time: split the line at its bare commas, unescape each payload
// once, then decode it by its kind letter. Malformed items are dropped without an error, and when
// a key occurs twice the later item replaces the earlier one.
std::unique_ptr<Map> unmarshal(std::string_view line) {
  auto m = std::make_unique<Map>();
  split(line, ',', [&](std::string_view item) {
    // The first '=' is the separator, because an '=' inside a payload has been written as "!3d".
    const std::size_t eq = item.find('=');
    // Ensures that a kind letter exists at eq + 1. "k=" is skipped, while "k=a" passes and gets an
    // empty payload, since taking a substring exactly at the end is allowed.
    if (eq == std::string_view::npos || eq + 1 >= item.size()) return;
    const std::string_view key = item.substr(0, eq);
    const char letter = item[eq + 1];
    const std::string payload = unescape(item.substr(eq + 2));
    Value v;
    switch (letter) {
      case 'c':
        v.v = payload == "true";
        break;
      // from_chars leaves its target untouched when it fails, so an unreadable payload is stored
      // as 0. The same holds for the double below.
      case 'd': {
        std::int32_t n = 0;
        std::from_chars(payload.data(), payload.data() + payload.size(), n);
        v.v = n;
        break;
      }
      case 'e': {
        double d = 0;
        std::from_chars(payload.data(), payload.data() + payload.size(), d);
        v.v = d;
        break;
      }
      case 'h':
        v.v = payload;
        break;
      case 'j': {
        List list;
        // Second half of the double escaping: the payload was unescaped once above, which laid
        // bare the commas between the elements, and now each element loses its own layer. The
        // views point into payload, which outlives the call.
        split(payload, ',', [&](std::string_view s) { list.push_back(unescape(s)); });
        v.v = std::move(list);
        break;
      }
      case 'i':
        // The payload is now a plain line again, so the same function reads it; the recursion goes
        // as deep as the dictionaries are nested.
        v.v = unmarshal(payload);
        break;
      // The letter 'a', and any letter not listed here, leaves the value unset, but the key is
      // still stored.
      default:
        break;
    }
    (*m)[std::string(key)] = std::move(v);
  });
  return m;
}

}  // namespace baseline

// ---- the open-addressing anchors -----------------------------------------------------------

// The baseline's values in abseil's and in Boost's open-addressing map: what a caller gets by
// changing the map type only. Each map holds children of its own type (the path get), and each
// hasher is transparent, so that a std::string key and a path segment are looked up in place.
template <class Value>
using AbseilOf = absl::flat_hash_map<std::string, Value>;

// boost::hash of a string, made transparent as abseil's default hasher is. Boost marks
// boost::hash<std::string> avalanching, which spares the table its extra mixing step; this is
// the same function, so it says so too.
struct BoostStringHash {
  using is_transparent = void;
  using is_avalanching = void;
  // Stored std::string keys convert to the view too, so inserting and looking up go through this
  // one function. If the two hashed differently, lookups in place would miss.
  std::size_t operator()(std::string_view s) const noexcept {
    return boost::hash<std::string_view>{}(s);
  }
};
// The transparent std::equal_to<> is needed along with the hasher's is_transparent; with only one
// of them, find would not accept a string_view probe.
template <class Value>
using BoostOf = boost::unordered_flat_map<std::string, Value, BoostStringHash, std::equal_to<>>;

// Takes a map template whose only open parameter is the value type and ties the knot of a
// recursive map: Value owns a Map of the same Anchor, and Map is the given table holding Values. A
// child of an AbseilMap is thus again an AbseilMap, and its lookups stay within one
// implementation.
template <template <class> class Of>
struct Anchor {
  struct Map;
  // The baseline's kinds, the child map of this map's own type.
  struct Value {
    // Apart from the child pointer, the alternatives match the baseline's, so the shared templates
    // (W1_map, W2_map, W3_map and the others) can use get_if and holds_alternative on any of the
    // three maps.
    std::variant<std::monostate, bool, std::int32_t, double, std::string, baseline::List,
                 std::unique_ptr<Map>>
        v;
  };
  struct Map : Of<Value> {};
};
using AbseilMap = Anchor<AbseilOf>::Map;
using BoostMap = Anchor<BoostOf>::Map;

// The string view a map's lookup in place takes: abseil's own absl::string_view, a type apart
// from std::string_view where abseil was built before C++17 (as Debian 12's is).
template <class Map>
struct SegmentOf {
  using type = std::string_view;
};
// W2_map builds the segment from a pointer and a length, a constructor both view types have, so
// this trait is the one place where the types differ.
template <>
struct SegmentOf<AbseilMap> {
  using type = absl::string_view;
};

// ---- inputs ---------------------------------------------------------------------------------

// Appended rather than `prefix + std::to_string(i)`, which gcc 12 at -O3 flags with a false
// -Wrestrict.
std::string keyName(const char* prefix, int i) {
  std::string name(prefix);
  name += std::to_string(i);
  return name;
}

// Keys are made once for each n and shared by the workloads. The returned reference stays valid
// when another size is added later, because std::unordered_map does not move its elements on a
// rehash.
const std::vector<std::string>& flatKeys(int n) {
  static std::unordered_map<int, std::vector<std::string>> cache;
  auto& keys = cache[n];
  if (keys.empty()) {
    for (int i = 0; i < n; ++i) keys.push_back(keyName("key", i));
  }
  return keys;
}

// Converts the keys ahead of the timed loops, so that building the library's strings is not
// charged to a get or a set.
std::vector<TStr> toTStr(const std::vector<std::string>& keys) {
  std::vector<TStr> out;
  out.reserve(keys.size());
  for (const auto& k : keys) out.emplace_back(k.c_str());
  return out;
}

// One leaf of the 10 x 10 x 10 tree in both forms: the dotted path for implementations that split
// it themselves, and the three segments for those indexed one step at a time. The value is g * 100
// + s * 10 + k, so "g3.s1.k4" holds 314.
struct PathKey {
  std::string path;  // "gI.sJ.kK"
  std::string g, s, k;
  int value;
};

// The nested loops emit the leaves in the order of their values, so entry i holds i, from 0 to
// 999. pathSet_kesbase and pathSet_nlohmann rely on this when they count along and then check the
// last leaf.
const std::vector<PathKey>& pathKeys() {
  static std::vector<PathKey> keys;
  if (keys.empty()) {
    for (int g = 0; g < 10; ++g) {
      for (int s = 0; s < 10; ++s) {
        for (int k = 0; k < 10; ++k) {
          PathKey p{"", keyName("g", g), keyName("s", s), keyName("k", k), g * 100 + s * 10 + k};
          p.path = p.g + "." + p.s + "." + p.k;
          keys.push_back(p);
        }
      }
    }
  }
  return keys;
}

// The sum of 0 to 999, which is 499500. The path documents store the same thousand values, hence
// the same figure below.
constexpr std::int64_t kFlatSum = 999 * 1000 / 2;
constexpr std::int64_t kPathSum = 999 * 1000 / 2;

// A deterministic generator (a 64-bit LCG), the same on every machine.
struct Lcg {
  // The starting state is fixed, so each new generator repeats the same sequence and the inputs do
  // not vary between runs.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // Keeps the upper 31 bits. In a generator modulo a power of two the low bits repeat with short
    // periods, which the callers' % would bring out.
    return static_cast<std::uint32_t>(state >> 33);
  }
};

// Exactly 1 MiB of words and punctuation, generated on the first call and kept for the rest of the
// program.
const std::string& asciiProse() {
  static std::string text;
  if (text.empty()) {
    static const char* words[] = {"the",  "quick", "brown",    "fox",   "jumps",      "over",
                                  "lazy", "dog",   "settings", "value", "dictionary", "of",
                                  "and",  "a",     "window",   "width", "message",    "text"};
    // The repeated entries are weights: 5 of the 11 choices are a bare space, the other 6 add
    // punctuation. Every entry contains a space, so words do not run together.
    static const char* punct[] = {" ", " ", " ", " ", " ", ", ", ". ", "; ", "! ", "? ", " - "};
    Lcg rng;
    while (text.size() < (1u << 20)) {
      text += words[rng.next() % (sizeof words / sizeof *words)];
      text += punct[rng.next() % (sizeof punct / sizeof *punct)];
    }
    // The last append can overshoot the target; cutting is harmless in ASCII, though it may
    // shorten the last word.
    text.resize(1u << 20);
  }
  return text;
}

// Covers the two- and three-byte forms, so cp must lie between 0x80 and 0xFFFF; the caller stays
// inside that range. 0x430 gives D0 B0, and 0x4E00 gives E4 B8 80.
void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

const std::string& unicodeText() {
  static std::string text;
  if (text.empty()) {
    Lcg rng;
    // Stops short of 1 MiB instead of cutting afterwards, which could split a character. A word
    // has at most 8 characters of 3 bytes plus a space, 25 bytes, so the text ends no more than 8
    // bytes above 1 MiB.
    while (text.size() < (1u << 20) - 16) {
      const int len = 2 + static_cast<int>(rng.next() % 7);
      const bool cjk = rng.next() % 2 == 0;
      for (int i = 0; i < len; ++i) {
        // Words are drawn either from 0x4E00 to 0x9DFF or from the 32 letters starting at 0x430.
        // Their bytes are all above 127 and the space is not plain either, so the baseline's
        // escape triples this whole text: the opposite extreme to the ASCII prose.
        appendUtf8(text, cjk ? 0x4E00 + rng.next() % 0x5000 : 0x0430 + rng.next() % 32);
      }
      text += ' ';
    }
  }
  return text;
}

// ---- W1 flat get ----------------------------------------------------------------------------

void W1_kesbase(benchmark::State& state) {
  const auto keys = toTStr(flatKeys(1000));
  auto* d = new KESDictionary();
  for (int i = 0; i < 1000; ++i) d->set(keys[i], static_cast<std::int32_t>(i));
  {
    // The inner block ends the counter before the dictionary is released, so that tearing it down
    // is not collected with the gets.
    AllocCounter counter(state, 1000);
    for (auto _ : state) {
      std::int64_t sum = 0;
      for (const TStr& k : keys) sum += d->getLong(k);
      check(sum == kFlatSum, "W1 kesbase", "sum");
      benchmark::DoNotOptimize(sum);
    }
  }
  d->release();
}

// The baseline's map and the anchors: a std::string key looked up in place.
template <class Map>
void W1_map(benchmark::State& state, const char* name) {
  const auto& keys = flatKeys(1000);
  Map m;
  for (int i = 0; i < 1000; ++i) m[keys[i]].v = static_cast<std::int32_t>(i);
  // Declared after the map and therefore destroyed before it: collection stops before the map is
  // torn down. Keep the counter the last of the locals.
  AllocCounter counter(state, 1000);
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (const auto& k : keys) {
      const auto it = m.find(k);
      // A miss or a value of another kind adds nothing, so losing key7, say, would leave the sum 7
      // short and the check would abort.
      if (it != m.end()) {
        if (const auto* n = std::get_if<std::int32_t>(&it->second.v)) sum += *n;
      }
    }
    check(sum == kFlatSum, name, "sum");
    benchmark::DoNotOptimize(sum);
  }
}

void W1_nlohmann(benchmark::State& state) {
  const auto& keys = flatKeys(1000);
  json j = json::object();
  for (int i = 0; i < 1000; ++i) j[keys[i]] = i;
  // Reading through a const reference rules out inserting by accident, and find, unlike [], can
  // report a missing key.
  const json& cj = j;
  AllocCounter counter(state, 1000);
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (const auto& k : keys) {
      const auto it = cj.find(k);
      if (it != cj.end()) sum += it->get<std::int32_t>();
    }
    check(sum == kFlatSum, "W1 nlohmann", "sum");
    benchmark::DoNotOptimize(sum);
  }
}

void W1_ptree(benchmark::State& state) {
  const auto& keys = flatKeys(1000);
  ptree pt;
  // put treats its key as a path separated by '.'; these keys have no dot, so they all become
  // direct children. A ptree stores its data as text, so each get below also parses a number.
  for (int i = 0; i < 1000; ++i) pt.put(keys[i], i);
  AllocCounter counter(state, 1000);
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (const auto& k : keys) sum += pt.get<std::int32_t>(k, 0);
    check(sum == kFlatSum, "W1 ptree", "sum");
    benchmark::DoNotOptimize(sum);
  }
}

// A RapidJSON object is an array of members searched in order (FindMember is linear): the row
// shows what a DOM's object costs as a dictionary, not a hash map's figure.
void W1_rapidjson(benchmark::State& state) {
  const auto& keys = flatKeys(1000);
  rapidjson::Document doc;
  doc.SetObject();
  auto& alloc = doc.GetAllocator();
  for (int i = 0; i < 1000; ++i) {
    // Passing the allocator makes the member name a copy in the document's pool, whereas StringRef
    // in the loop below only borrows the key's characters, so the lookups copy nothing.
    doc.AddMember(
        rapidjson::Value(keys[i].data(), static_cast<rapidjson::SizeType>(keys[i].size()), alloc),
        rapidjson::Value(i), alloc);
  }
  AllocCounter counter(state, 1000);
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (const auto& k : keys) {
      const auto it = doc.FindMember(
          rapidjson::StringRef(k.data(), static_cast<rapidjson::SizeType>(k.size())));
      if (it != doc.MemberEnd() && it->value.IsInt()) sum += it->value.GetInt();
    }
    check(sum == kFlatSum, "W1 rapidjson", "sum");
    benchmark::DoNotOptimize(sum);
  }
}

// ---- W9 random get in a big map ------------------------------------------------------------

// kRandomGets keys of a map of `n` entries, in a fixed random order (each get lands on a cold
// part of the tables, as in a large configuration read out of order), and the sum of the values
// stored under them (key i holds i).
struct RandomGets {
  // Indices into the key vector, not strings, so the same order serves the library's keys and the
  // std::string ones.
  std::vector<std::size_t> keys;
  // 64 bits are needed: for 100,000 entries read once each, the sum is 4,999,950,000.
  std::int64_t sum = 0;
};

constexpr int kRandomGets = 100000;

// A Fisher-Yates shuffle of all indices, of which the first kRandomGets are kept, so no key is
// read twice. n must be at least kRandomGets: with 100,000 entries every key is read once, with
// 1,000,000 one in ten.
RandomGets randomGets(int n) {
  std::vector<std::size_t> order(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  Lcg rng;
  // Runs from the top down and swaps with a position at or below i, so a place that has been
  // settled is not touched again.
  for (std::size_t i = order.size() - 1; i > 0; --i) {
    std::swap(order[i], order[rng.next() % (i + 1)]);
  }
  RandomGets gets;
  gets.keys.assign(order.begin(), order.begin() + kRandomGets);
  for (const std::size_t k : gets.keys) gets.sum += static_cast<std::int64_t>(k);
  return gets;
}

void W9_kesbase(benchmark::State& state, int n) {
  const auto keys = toTStr(flatKeys(n));
  const RandomGets gets = randomGets(n);
  auto* d = new KESDictionary();
  for (int i = 0; i < n; ++i) d->set(keys[static_cast<std::size_t>(i)], std::int32_t{i});
  {
    AllocCounter counter(state, kRandomGets);
    for (auto _ : state) {
      std::int64_t sum = 0;
      for (const std::size_t k : gets.keys) sum += d->getLong(keys[k]);
      check(sum == gets.sum, "W9 kesbase", "sum");
      benchmark::DoNotOptimize(sum);
    }
  }
  d->release();
}

template <class Map>
void W9_map(benchmark::State& state, int n, const char* name) {
  const auto& keys = flatKeys(n);
  const RandomGets gets = randomGets(n);
  Map m;
  for (int i = 0; i < n; ++i) m[keys[static_cast<std::size_t>(i)]].v = std::int32_t{i};
  AllocCounter counter(state, kRandomGets);
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (const std::size_t k : gets.keys) {
      const auto it = m.find(keys[k]);
      if (it != m.end()) {
        if (const auto* x = std::get_if<std::int32_t>(&it->second.v)) sum += *x;
      }
    }
    check(sum == gets.sum, name, "sum");
    benchmark::DoNotOptimize(sum);
  }
}

// RapidJSON has no row here: its objects are searched in order, so a get in 10^5 entries costs
// 10^5 comparisons.

// ---- W2 path get ----------------------------------------------------------------------------

KESDictionary* kesPathDocument() {
  // Builds the tree of pathKeys with the library's own dictionaries. The result carries a
  // reference that the caller has to release.
  auto* top = new KESDictionary();
  for (int g = 0; g < 10; ++g) {
    auto* gd = new KESDictionary();
    for (int s = 0; s < 10; ++s) {
      auto* sd = new KESDictionary();
      for (int k = 0; k < 10; ++k) {
        sd->set(TStr(keyName("k", k).c_str()), static_cast<std::int32_t>(g * 100 + s * 10 + k));
      }
      gd->set(TStr(keyName("s", s).c_str()), sd);
      // The creator's reference is given up only once the child is attached to its parent;
      // releasing it before the set would hand over a dictionary that may already be gone.
      sd->release();
    }
    top->set(TStr(keyName("g", g).c_str()), gd);
    gd->release();
  }
  return top;
}

// The dotted path is passed whole, so splitting it is the dictionary's work and is part of the
// measured time, as it is in W2_map.
void W2_kesbase(benchmark::State& state) {
  std::vector<TStr> paths;
  for (const auto& p : pathKeys()) paths.emplace_back(p.path.c_str());
  KESDictionary* d = kesPathDocument();
  {
    AllocCounter counter(state, 1000);
    for (auto _ : state) {
      std::int64_t sum = 0;
      for (const TStr& p : paths) sum += d->getLong(p);
      check(sum == kPathSum, "W2 kesbase", "sum");
      benchmark::DoNotOptimize(sum);
    }
  }
  d->release();
}

// The baseline's map and the anchors, each holding maps of its own type: the dotted path split
// by hand and walked segment by segment, each segment looked up in place.
template <class Map>
void W2_map(benchmark::State& state, const char* name) {
  const auto& keys = pathKeys();
  using Child = std::unique_ptr<Map>;
  using Value = typename Map::mapped_type;
  Map top;
  for (const auto& p : keys) {
    // An open-addressing table moves its values when it grows, so gv and sv are valid only until
    // the next insert into the map they come from. Here each insert goes into a different level
    // than the reference in use.
    auto& gv = top[p.g].v;
    // A value just created by [] is unset, so the child map is made by the first leaf of each
    // group and reused by the following ones.
    if (!std::holds_alternative<Child>(gv)) gv = std::make_unique<Map>();
    auto& sv = (*std::get<Child>(gv))[p.s].v;
    if (!std::holds_alternative<Child>(sv)) sv = std::make_unique<Map>();
    (*std::get<Child>(sv))[p.k].v = p.value;
  }
  AllocCounter counter(state, 1000);
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (const auto& p : keys) {
      const Map* m = &top;
      const Value* v = nullptr;
      std::string_view rest = p.path;
      // For "g3.s1.k4" the walk looks up g3 in the top map, s1 in its child and k4 in the child of
      // that. v ends as the leaf, or null when a segment is missing or a value in the middle is
      // not a map.
      while (m != nullptr) {
        const std::size_t dot = rest.find('.');
        // On the last segment dot is npos, and substr then returns all that is left.
        const std::string_view segment = rest.substr(0, dot);
        const auto it = m->find(typename SegmentOf<Map>::type(segment.data(), segment.size()));
        if (it == m->end()) {
          v = nullptr;
          break;
        }
        v = &it->second;
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
        const auto* nested = std::get_if<Child>(&v->v);
        m = nested != nullptr ? nested->get() : nullptr;
        if (m == nullptr) v = nullptr;
      }
      if (v != nullptr) {
        if (const auto* n = std::get_if<std::int32_t>(&v->v)) sum += *n;
      }
    }
    check(sum == kPathSum, name, "sum");
    benchmark::DoNotOptimize(sum);
  }
}

json nlohmannPathDocument() {
  json top = json::object();
  // A missing key turns into null and then into an object on the next [], so the two upper levels
  // appear as they are first touched.
  for (const auto& p : pathKeys()) top[p.g][p.s][p.k] = p.value;
  return top;
}

void W2_nlohmann(benchmark::State& state) {
  const auto& keys = pathKeys();
  // Const on purpose of the lookup below: the const [] does not insert and requires the key to be
  // present, which holds because the document is made from the same pathKeys.
  const json top = nlohmannPathDocument();
  AllocCounter counter(state, 1000);
  for (auto _ : state) {
    std::int64_t sum = 0;
    // Chained [] on the segments, split beforehand: the fastest way nlohmann offers.
    for (const auto& p : keys) sum += top[p.g][p.s][p.k].get<std::int32_t>();
    check(sum == kPathSum, "W2 nlohmann", "sum");
    benchmark::DoNotOptimize(sum);
  }
}

void W2_nlohmann_pointer(benchmark::State& state) {
  std::vector<json::json_pointer> pointers;
  // Pointers such as "/g3/s1/k4" are parsed here, outside the loop, so the row measures resolving
  // them and not parsing them.
  for (const auto& p : pathKeys()) pointers.emplace_back("/" + p.g + "/" + p.s + "/" + p.k);
  const json top = nlohmannPathDocument();
  AllocCounter counter(state, 1000);
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (const auto& ptr : pointers) sum += top.at(ptr).get<std::int32_t>();
    check(sum == kPathSum, "W2 nlohmann_pointer", "sum");
    benchmark::DoNotOptimize(sum);
  }
}

void W2_ptree(benchmark::State& state) {
  const auto& keys = pathKeys();
  ptree pt;
  // put splits the path at the dots and creates the levels that do not exist yet.
  for (const auto& p : keys) pt.put(p.path, p.value);
  AllocCounter counter(state, 1000);
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (const auto& p : keys) sum += pt.get<std::int32_t>(p.path, 0);
    check(sum == kPathSum, "W2 ptree", "sum");
    benchmark::DoNotOptimize(sum);
  }
}

// ---- W3 build / W8 memory -------------------------------------------------------------------

constexpr int kBuildCount = 100000;

// The dictionary is created and released inside the loop, so the figure covers building plus
// tearing down, with no size announced in advance; growing the tables is part of the work.
void W3_kesbase(benchmark::State& state) {
  const auto keys = toTStr(flatKeys(kBuildCount));
  AllocCounter counter(state, kBuildCount);
  for (auto _ : state) {
    auto* d = new KESDictionary();
    for (int i = 0; i < kBuildCount; ++i) d->set(keys[i], static_cast<std::int32_t>(i));
    // key0 holds 0, so its presence is asked with exists rather than inferred from its value.
    check(d->getLong(keys[kBuildCount - 1]) == kBuildCount - 1 && d->exists(keys[0]), "W3 kesbase",
          "values");
    d->release();
  }
}

// Same terms as W3_kesbase: no reserve, and the map is destroyed at the end of each pass, within
// the measured time. The size check would expose lost or merged keys.
template <class Map>
void W3_map(benchmark::State& state, const char* name) {
  const auto& keys = flatKeys(kBuildCount);
  AllocCounter counter(state, kBuildCount);
  for (auto _ : state) {
    Map m;
    for (int i = 0; i < kBuildCount; ++i) m[keys[i]].v = static_cast<std::int32_t>(i);
    check(m.size() == kBuildCount, name, "count");
  }
}

void W3_nlohmann(benchmark::State& state) {
  const auto& keys = flatKeys(kBuildCount);
  AllocCounter counter(state, kBuildCount);
  for (auto _ : state) {
    json j = json::object();
    for (int i = 0; i < kBuildCount; ++i) j[keys[i]] = i;
    check(j.size() == kBuildCount, "W3 nlohmann", "count");
  }
}

// AddMember appends without looking for the key (a JSON object may repeat one), so this row does
// less than a map's insert: it is the floor of building a DOM object, keys copied.
void W3_rapidjson(benchmark::State& state) {
  // The document lives for one pass, so its pool is allocated and freed within the loop.
  const auto& keys = flatKeys(kBuildCount);
  AllocCounter counter(state, kBuildCount);
  for (auto _ : state) {
    rapidjson::Document doc;
    doc.SetObject();
    auto& alloc = doc.GetAllocator();
    for (int i = 0; i < kBuildCount; ++i) {
      doc.AddMember(
          rapidjson::Value(keys[i].data(), static_cast<rapidjson::SizeType>(keys[i].size()), alloc),
          rapidjson::Value(i), alloc);
    }
    check(doc.MemberCount() == kBuildCount, "W3 rapidjson", "count");
  }
}

void W3_ptree(benchmark::State& state) {
  const auto& keys = flatKeys(kBuildCount);
  AllocCounter counter(state, kBuildCount);
  for (auto _ : state) {
    ptree pt;
    for (int i = 0; i < kBuildCount; ++i) pt.put(keys[i], i);
    check(pt.size() == kBuildCount, "W3 ptree", "count");
  }
}

// Heap in use for the W3 container, per entry; the time of this workload means nothing.
template <class Build>
void heapPerEntry(benchmark::State& state, Build build) {
  // build must return an owner of the finished container. Its inputs have to exist before the
  // call, as the keys do in the W8 workloads; otherwise they would be counted as part of the
  // container.
  double perEntry = 0;
  for (auto _ : state) {
    malloc_trim(0);
    // uordblks counts the bytes in use in the heap proper and leaves out blocks served by mmap.
    // The 32 MiB threshold set in main keeps large tables in the heap, where this figure sees
    // them.
    const std::size_t before = mallinfo2().uordblks;
    auto holder = build();
    // Read while holder is still alive and after build's temporaries are gone, so the difference
    // is what the container keeps. A growth of 9,600,000 bytes over 100,000 entries reports 96.
    const std::size_t after = mallinfo2().uordblks;
    perEntry = static_cast<double>(after - before) / kBuildCount;
    benchmark::DoNotOptimize(holder);
  }
  state.counters["heap_B_per_entry"] = perEntry;
}

// A dictionary is given up with release, not delete, so the unique_ptr needs its own deleter to
// free it after the measurement.
void W8_kesbase(benchmark::State& state) {
  const auto keys = toTStr(flatKeys(kBuildCount));
  heapPerEntry(state, [&] {
    std::unique_ptr<KESDictionary, void (*)(KESDictionary*)> d(
        new KESDictionary(), [](KESDictionary* p) { p->release(); });
    for (int i = 0; i < kBuildCount; ++i) d->set(keys[i], static_cast<std::int32_t>(i));
    return d;
  });
}

template <class Map>
void W8_map(benchmark::State& state) {
  const auto& keys = flatKeys(kBuildCount);
  heapPerEntry(state, [&] {
    // The map object itself is put on the heap, so its own size counts, as it does for the
    // dictionary created with new.
    auto m = std::make_unique<Map>();
    for (int i = 0; i < kBuildCount; ++i) (*m)[keys[i]].v = static_cast<std::int32_t>(i);
    return m;
  });
}

// Heap of one small dictionary, the unit of a line of many tiny nested ones: 10,000 of them
// with 0, 1 and 4 integer entries, per dictionary; the vector holding them is made before the
// count starts. The time of this workload means nothing.
template <class Holder, class Fill>
void smallHeap(benchmark::State& state, Fill fill) {
  constexpr int kCount = 10000;
  for (auto _ : state) {
    for (const int entries : {0, 1, 4}) {
      Holder holder;
      // Has to come before the first reading: growing the vector during the fill would be charged
      // to the dictionaries. Holder must therefore offer a vector named all.
      holder.all.reserve(kCount);
      malloc_trim(0);
      const std::size_t before = mallinfo2().uordblks;
      for (int i = 0; i < kCount; ++i) fill(holder, entries);
      const std::size_t after = mallinfo2().uordblks;
      // Gives one counter for each size: heap_B_0, heap_B_1 and heap_B_4. The holder is destroyed
      // at the end of each round, so the next size starts without the previous dictionaries.
      state.counters["heap_B_" + std::to_string(entries)] =
          static_cast<double>(after - before) / kCount;
      benchmark::DoNotOptimize(holder);
    }
  }
}

void X_small_heap_kesbase(benchmark::State& state) {
  const auto keys = toTStr(flatKeys(4));
  struct Holder {
    std::vector<KESDictionary*> all;
    Holder() = default;
    // The destructor releases raw pointers, so a copied holder would release every dictionary
    // twice.
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    ~Holder() {
      for (KESDictionary* d : all) d->release();
    }
  };
  smallHeap<Holder>(state, [&](Holder& holder, int entries) {
    holder.all.push_back(new KESDictionary());
    for (int k = 0; k < entries; ++k) holder.all.back()->set(keys[k], static_cast<std::int32_t>(k));
  });
}

template <class Map>
void X_small_heap_map(benchmark::State& state) {
  const auto& keys = flatKeys(4);
  struct Holder {
    std::vector<std::unique_ptr<Map>> all;
  };
  smallHeap<Holder>(state, [&](Holder& holder, int entries) {
    holder.all.push_back(std::make_unique<Map>());
    for (int k = 0; k < entries; ++k)
      (*holder.all.back())[keys[k]].v = static_cast<std::int32_t>(k);
  });
}

void W8_nlohmann(benchmark::State& state) {
  const auto& keys = flatKeys(kBuildCount);
  heapPerEntry(state, [&] {
    auto j = std::make_unique<json>(json::object());
    for (int i = 0; i < kBuildCount; ++i) (*j)[keys[i]] = i;
    return j;
  });
}

void W8_ptree(benchmark::State& state) {
  const auto& keys = flatKeys(kBuildCount);
  heapPerEntry(state, [&] {
    auto pt = std::make_unique<ptree>();
    for (int i = 0; i < kBuildCount; ++i) pt->put(keys[i], i);
    return pt;
  });
}

// ---- W4 marshal / W5 unmarshal --------------------------------------------------------------

constexpr int kDocEntries = 10000;

// The spaces, the comma, '&' and '!' all need escaping in the text form, so these values exercise
// the escaping as well as the copying.
std::string itemText(int i) {
  return "item number " + std::to_string(i) + ", with spaces & punctuation!";
}

// Entry i gets its kind from i % 6. The other document builders follow the same cases and values,
// and a change has to be made in all of them or the rows stop being comparable. The W5 checks
// depend on it too: key6 holds 6 * 7 - 3 = 39, and key11, where 11 % 6 is 5, is a nested
// dictionary with x = 11.
KESDictionary* kesDocument() {
  auto* d = new KESDictionary();
  for (int i = 0; i < kDocEntries; ++i) {
    const TStr key(keyName("key", i).c_str());
    switch (i % 6) {
      case 0:
        d->set(key, static_cast<std::int32_t>(i * 7 - 3));
        break;
      case 1:
        d->set(key, i / 7.0);
        break;
      case 2:
        d->set(key, TStr(itemText(i).c_str()));
        break;
      case 3:
        d->set(key, i % 2 == 1);
        break;
      case 4: {
        TList<TStr> list;
        list.push("red");
        list.push("green");
        list.push(TStr(("blue " + std::to_string(i)).c_str()));
        d->set(key, list);
        break;
      }
      default: {
        auto* nested = new KESDictionary();
        nested->set("x", static_cast<std::int32_t>(i));
        nested->set("y", TStr(("v " + std::to_string(i)).c_str()));
        nested->set("z", true);
        d->set(key, nested);
        nested->release();
      }
    }
  }
  return d;
}

std::unique_ptr<baseline::Map> baselineDocument() {
  auto m = std::make_unique<baseline::Map>();
  for (int i = 0; i < kDocEntries; ++i) {
    // v refers into the map and is filled in place; the nested map is moved in, because a Value
    // cannot be copied.
    auto& v = (*m)[keyName("key", i)].v;
    switch (i % 6) {
      case 0:
        v = static_cast<std::int32_t>(i * 7 - 3);
        break;
      case 1:
        v = i / 7.0;
        break;
      case 2:
        v = itemText(i);
        break;
      case 3:
        v = i % 2 == 1;
        break;
      case 4:
        v = baseline::List{"red", "green", "blue " + std::to_string(i)};
        break;
      default: {
        auto nested = std::make_unique<baseline::Map>();
        (*nested)["x"].v = static_cast<std::int32_t>(i);
        (*nested)["y"].v = "v " + std::to_string(i);
        (*nested)["z"].v = true;
        v = std::move(nested);
      }
    }
  }
  return m;
}

json nlohmannDocument() {
  json j = json::object();
  for (int i = 0; i < kDocEntries; ++i) {
    json& v = j[keyName("key", i)];
    switch (i % 6) {
      case 0:
        v = i * 7 - 3;
        break;
      case 1:
        v = i / 7.0;
        break;
      case 2:
        v = itemText(i);
        break;
      case 3:
        v = i % 2 == 1;
        break;
      case 4:
        v = json::array({"red", "green", "blue " + std::to_string(i)});
        break;
      default:
        // nlohmann reads a braced list of pairs that each start with a string as an object, so
        // this is {"x": ..., "y": ..., "z": ...} and not an array of arrays.
        v = json{{"x", i}, {"y", "v " + std::to_string(i)}, {"z", true}};
    }
  }
  return j;
}

// Scalars are kept as text, and write_json puts them out as quoted strings, so the JSON of this
// document differs from nlohmann's. The ptree workloads therefore write and read their own text.
ptree ptreeDocument() {
  ptree pt;
  for (int i = 0; i < kDocEntries; ++i) {
    const std::string key = keyName("key", i);
    switch (i % 6) {
      case 0:
        pt.put(key, i * 7 - 3);
        break;
      case 1:
        pt.put(key, i / 7.0);
        break;
      case 2:
        pt.put(key, itemText(i));
        break;
      case 3:
        pt.put(key, i % 2 == 1);
        break;
      case 4: {
        ptree list;
        for (const std::string& s :
             {std::string("red"), std::string("green"), "blue " + std::to_string(i)}) {
          ptree element;
          element.put_value(s);
          // Children with empty names are how a ptree represents an array; write_json turns such a
          // node into [ ... ].
          list.push_back({"", element});
        }
        pt.add_child(key, list);
        break;
      }
      default: {
        ptree nested;
        nested.put("x", i);
        nested.put("y", "v " + std::to_string(i));
        nested.put("z", true);
        pt.add_child(key, nested);
      }
    }
  }
  return pt;
}

void W4_kesbase(benchmark::State& state) {
  KESDictionary* d = kesDocument();
  // A first run outside the counter sets the expected length. The loop compares lengths only,
  // which costs next to nothing beside the writing itself.
  const std::size_t expected = d->marshal().byteLength();
  {
    AllocCounter counter(state, kDocEntries);
    for (auto _ : state) {
      const TStr line = d->marshal();
      check(line.byteLength() == expected, "W4 kesbase", "length");
      benchmark::DoNotOptimize(line.toUtf8());
    }
  }
  // Throughput is based on the bytes written, so implementations with longer output are not
  // directly comparable by this figure; the items are the common measure.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * expected));
  d->release();
}

void W4_baseline(benchmark::State& state) {
  // Built once and not modified, so the iteration order, and with it the length of the line, is
  // the same in each pass.
  const auto m = baselineDocument();
  std::string first;
  baseline::marshal(first, *m);
  {
    AllocCounter counter(state, kDocEntries);
    for (auto _ : state) {
      std::string line;
      baseline::marshal(line, *m);
      check(line.size() == first.size(), "W4 baseline", "length");
      benchmark::DoNotOptimize(line.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * first.size()));
}

void W4_nlohmann(benchmark::State& state) {
  const json j = nlohmannDocument();
  const std::size_t expected = j.dump().size();
  {
    AllocCounter counter(state, kDocEntries);
    for (auto _ : state) {
      const std::string text = j.dump();
      check(text.size() == expected, "W4 nlohmann", "length");
      benchmark::DoNotOptimize(text.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * expected));
}

// The same document as nlohmann's (parsed from its text), so both write the same JSON.
std::unique_ptr<rapidjson::Document> rapidjsonDocument() {
  auto doc = std::make_unique<rapidjson::Document>();
  const std::string text = nlohmannDocument().dump();
  doc->Parse(text.data(), text.size());
  // Stops before anything is timed if the text did not parse or lost members; a partial document
  // would make the writing look faster.
  if (doc->HasParseError() || doc->MemberCount() != kDocEntries) fail("rapidjson", "document");
  return doc;
}

void W4_rapidjson(benchmark::State& state) {
  const auto doc = rapidjsonDocument();
  std::size_t expected = 0;
  {
    // The expected length comes from RapidJSON's own writer, so the check does not depend on how
    // another library formats numbers. A Writer produces one root value, which is why the loop
    // makes a new one for each pass.
    rapidjson::StringBuffer out;
    rapidjson::Writer<rapidjson::StringBuffer> writer(out);
    doc->Accept(writer);
    expected = out.GetSize();
  }
  {
    AllocCounter counter(state, kDocEntries);
    for (auto _ : state) {
      rapidjson::StringBuffer out;
      rapidjson::Writer<rapidjson::StringBuffer> writer(out);
      doc->Accept(writer);
      check(out.GetSize() == expected, "W4 rapidjson", "length");
      benchmark::DoNotOptimize(out.GetString());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * expected));
}

void W4_ptree(benchmark::State& state) {
  const ptree pt = ptreeDocument();
  std::size_t expected = 0;
  {
    std::ostringstream out;
    boost::property_tree::write_json(out, pt, false);
    expected = out.str().size();
  }
  {
    AllocCounter counter(state, kDocEntries);
    for (auto _ : state) {
      std::ostringstream out;
      boost::property_tree::write_json(out, pt, false);
      // str() copies the whole text, and that copy is part of the measured pass.
      check(out.str().size() == expected, "W4 ptree", "length");
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * expected));
}

void W5_kesbase(benchmark::State& state) {
  KESDictionary* d = kesDocument();
  // The line is independent of the dictionary, which is released before timing starts.
  const TStr line = d->marshal();
  d->release();
  {
    AllocCounter counter(state, kDocEntries);
    for (auto _ : state) {
      KESDictionary* back = KESDictionary::unmarshal(line);
      check(back->count() == kDocEntries, "W5 kesbase", "count");
      // Three probes: an integer near the start, a value inside a nested dictionary, which shows
      // that the second layer was decoded, and one near the end (9996 * 7 - 3 = 69969), which
      // shows that reading did not stop early.
      check(back->getLong("key6") == 39 && back->getLong("key11.x") == 11 &&
                back->getLong("key9996") == 9996 * 7 - 3,
            "W5 kesbase", "value");
      back->release();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.byteLength()));
}

// The same line read with a report: a clean line, so the report stays empty; what is measured is
// the cost of asking.
void W5_kesbase_report(benchmark::State& state) {
  KESDictionary* d = kesDocument();
  const TStr line = d->marshal();
  d->release();
  {
    AllocCounter counter(state, kDocEntries);
    for (auto _ : state) {
      // A new report for each pass, so creating and destroying it belongs to the cost being
      // measured.
      KESTextReport report;
      KESDictionary* back = KESDictionary::unmarshal(line, report);
      check(report.empty(), "W5 kesbase_report", "report");
      check(back->count() == kDocEntries, "W5 kesbase_report", "count");
      check(back->getLong("key6") == 39 && back->getLong("key11.x") == 11 &&
                back->getLong("key9996") == 9996 * 7 - 3,
            "W5 kesbase_report", "value");
      back->release();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.byteLength()));
}

void W5_baseline(benchmark::State& state) {
  std::string line;
  baseline::marshal(line, *baselineDocument());
  {
    AllocCounter counter(state, kDocEntries);
    for (auto _ : state) {
      const auto back = baseline::unmarshal(line);
      check(back->size() == kDocEntries, "W5 baseline", "count");
      // std::get throws if the value was decoded as another kind, so this verifies both the letter
      // and the number of "key6=d39".
      check(std::get<std::int32_t>(back->find("key6")->second.v) == 39, "W5 baseline", "value");
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}

void W5_nlohmann(benchmark::State& state) {
  const std::string text = nlohmannDocument().dump();
  {
    AllocCounter counter(state, kDocEntries);
    for (auto _ : state) {
      const json back = json::parse(text);
      check(back.size() == kDocEntries, "W5 nlohmann", "count");
      // back is const, so [] requires these keys to be present; the count check above runs first.
      check(back["key6"].get<int>() == 39 && back["key11"]["x"].get<int>() == 11, "W5 nlohmann",
            "value");
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The DOM parse (default pool allocator, strings copied out of the text, which stays const).
void W5_rapidjson(benchmark::State& state) {
  const std::string text = nlohmannDocument().dump();
  {
    AllocCounter counter(state, kDocEntries);
    for (auto _ : state) {
      rapidjson::Document back;
      back.Parse(text.data(), text.size());
      check(!back.HasParseError() && back.MemberCount() == kDocEntries, "W5 rapidjson", "count");
      check(back["key6"].GetInt() == 39 && back["key11"]["x"].GetInt() == 11, "W5 rapidjson",
            "value");
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void W5_ptree(benchmark::State& state) {
  std::string text;
  {
    std::ostringstream out;
    boost::property_tree::write_json(out, ptreeDocument(), false);
    text = out.str();
  }
  {
    AllocCounter counter(state, kDocEntries);
    for (auto _ : state) {
      // The stream copies the text on construction, which is part of the pass because read_json
      // takes a stream.
      std::istringstream in(text);
      ptree back;
      boost::property_tree::read_json(in, back);
      check(back.size() == kDocEntries, "W5 ptree", "count");
      check(back.get<int>("key6") == 39, "W5 ptree", "value");
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// ---- W6 escape / W7 unescape ----------------------------------------------------------------

std::size_t escapedLength(const std::string& text) {
  // The baseline's escaping serves as the reference: W6_kesbase must reach the same length, so a
  // change to the set of plain bytes on one side alone makes the check abort.
  std::string out;
  baseline::escape(out, text);
  return out.size();
}

void W6_kesbase(benchmark::State& state, const std::string& text) {
  const TStr input(text.data(), text.size());
  const std::size_t expected = escapedLength(text);
  {
    // The whole text is one item here, so allocs_per_item reads as allocations per call.
    AllocCounter counter(state, 1);
    for (auto _ : state) {
      const TStr escaped = marshalString(input);
      check(escaped.byteLength() == expected, "W6 kesbase", "length");
      benchmark::DoNotOptimize(escaped.toUtf8());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void W6_baseline(benchmark::State& state, const std::string& text) {
  const std::size_t expected = escapedLength(text);
  {
    AllocCounter counter(state, 1);
    for (auto _ : state) {
      std::string out;
      baseline::escape(out, text);
      check(out.size() == expected, "W6 baseline", "length");
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void copyBench(benchmark::State& state, const std::string& text) {
  // The destination exists before the counter starts, so the loop itself allocates nothing.
  std::vector<char> out(text.size());
  {
    AllocCounter counter(state, 1);
    for (auto _ : state) {
      std::memcpy(out.data(), text.data(), text.size());
      benchmark::DoNotOptimize(out.data());
      // Together with the pointer handed to DoNotOptimize this makes the compiler assume the
      // copied bytes are read; otherwise it could drop the memcpy.
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void W6_memcpy(benchmark::State& state, const std::string& text) { copyBench(state, text); }

std::string escapedOf(const std::string& text) {
  std::string out;
  baseline::escape(out, text);
  return out;
}

void W7_kesbase(benchmark::State& state, const std::string& text) {
  // The input is escaped by the baseline and decoded by the library, so the check below also shows
  // that the two agree on the format.
  const std::string escaped = escapedOf(text);
  const TStr input(escaped.data(), escaped.size());
  {
    // The full comparison is made once, ahead of the timing; the loop then checks only the length,
    // which keeps a compare of about 1 MiB out of each pass.
    const TStr once = unmarshalString(input);
    check(once.byteLength() == text.size() &&
              std::memcmp(once.toUtf8(), text.data(), text.size()) == 0,
          "W7 kesbase", "decoded text");
  }
  {
    AllocCounter counter(state, 1);
    for (auto _ : state) {
      const TStr decoded = unmarshalString(input);
      check(decoded.byteLength() == text.size(), "W7 kesbase", "length");
      benchmark::DoNotOptimize(decoded.toUtf8());
    }
  }
  // Counts the escaped bytes read, whereas W6 counts the plain text; in both cases that is the
  // input, and it is also what the memcpy row of the same workload copies.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * escaped.size()));
}

void W7_baseline(benchmark::State& state, const std::string& text) {
  const std::string escaped = escapedOf(text);
  check(baseline::unescape(escaped) == text, "W7 baseline", "decoded text");
  {
    AllocCounter counter(state, 1);
    for (auto _ : state) {
      const std::string decoded = baseline::unescape(escaped);
      check(decoded.size() == text.size(), "W7 baseline", "length");
      benchmark::DoNotOptimize(decoded.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * escaped.size()));
}

void W7_memcpy(benchmark::State& state, const std::string& text) {
  copyBench(state, escapedOf(text));
}

// ---- further operations of the library ------------------------------------------------------

void flatSet_kesbase(benchmark::State& state) {
  const auto keys = toTStr(flatKeys(1000));
  auto* d = new KESDictionary();
  for (int i = 0; i < 1000; ++i) d->set(keys[i], static_cast<std::int32_t>(i));
  {
    AllocCounter counter(state, 1000);
    // Changes the values from pass to pass, so every set overwrites an existing entry with a
    // different number, and the final check can tell the last pass from an earlier one: after 50
    // passes key999 holds 1049. The count shows that no entry was added.
    std::int32_t round = 0;
    for (auto _ : state) {
      ++round;
      for (int i = 0; i < 1000; ++i) d->set(keys[i], static_cast<std::int32_t>(i + round));
    }
    check(d->getLong(keys[999]) == 999 + round && d->count() == 1000, "flat set kesbase", "value");
  }
  d->release();
}

void flatSet_baseline(benchmark::State& state) {
  const auto& keys = flatKeys(1000);
  baseline::Map m;
  for (int i = 0; i < 1000; ++i) m[keys[i]].v = static_cast<std::int32_t>(i);
  AllocCounter counter(state, 1000);
  std::int32_t round = 0;
  for (auto _ : state) {
    ++round;
    for (int i = 0; i < 1000; ++i) m[keys[i]].v = static_cast<std::int32_t>(i + round);
  }
  check(std::get<std::int32_t>(m[keys[999]].v) == 999 + round, "flat set baseline", "value");
}

void flatSet_nlohmann(benchmark::State& state) {
  const auto& keys = flatKeys(1000);
  json j = json::object();
  for (int i = 0; i < 1000; ++i) j[keys[i]] = i;
  AllocCounter counter(state, 1000);
  std::int32_t round = 0;
  for (auto _ : state) {
    ++round;
    for (int i = 0; i < 1000; ++i) j[keys[i]] = i + round;
  }
  check(j[keys[999]].get<int>() == 999 + round, "flat set nlohmann", "value");
}

void pathSet_kesbase(benchmark::State& state) {
  std::vector<TStr> paths;
  for (const auto& p : pathKeys()) paths.emplace_back(p.path.c_str());
  KESDictionary* d = kesPathDocument();
  {
    AllocCounter counter(state, 1000);
    std::int32_t round = 0;
    for (auto _ : state) {
      ++round;
      // paths[i] originally holds i, following the order of pathKeys, so the leaf at index 999
      // ends up with 999 + round.
      for (int i = 0; i < 1000; ++i) d->set(paths[i], static_cast<std::int32_t>(i + round));
    }
    check(d->getLong(paths[999]) == 999 + round, "path set kesbase", "value");
  }
  d->release();
}

void pathSet_nlohmann(benchmark::State& state) {
  const auto& keys = pathKeys();
  json top = nlohmannPathDocument();
  AllocCounter counter(state, 1000);
  std::int32_t round = 0;
  for (auto _ : state) {
    ++round;
    int i = 0;
    // i counts along the leaves in the same order as pathSet_kesbase, so both workloads store the
    // same values.
    for (const auto& p : keys) top[p.g][p.s][p.k] = i++ + round;
  }
  check(top["g9"]["s9"]["k9"].get<int>() == 999 + round, "path set nlohmann", "value");
}

void marshalItem_kesbase(benchmark::State& state) {
  const auto keys = toTStr(flatKeys(1000));
  auto* d = new KESDictionary();
  for (int i = 0; i < 1000; ++i) d->set(keys[i], static_cast<std::int32_t>(i));
  std::size_t expected = 0;
  // The total length of the thousand items is taken once beforehand and serves as the expected
  // result of each pass.
  for (const TStr& k : keys) expected += d->marshalItem(k).byteLength();
  {
    AllocCounter counter(state, 1000);
    for (auto _ : state) {
      std::size_t total = 0;
      for (const TStr& k : keys) total += d->marshalItem(k).byteLength();
      check(total == expected, "marshalItem kesbase", "length");
    }
  }
  d->release();
}

void valueConversions_kesbase(benchmark::State& state) {
  const KESValue text(TStr("12345"));
  const KESValue real(3.25);
  const KESValue number(static_cast<std::int32_t>(-42));
  const KESValue decimal(TStr("2.5"));
  AllocCounter counter(state, 4);
  for (auto _ : state) {
    const std::int32_t a = text.asLong();
    const TStr b = real.asString();
    const TStr c = number.asString();
    const double e = decimal.asDouble();
    // The values are chosen to have exact results: 3.25 is written in 4 bytes, -42 in 3, and 2.5
    // is exactly representable in binary, so comparing doubles with == is sound here.
    check(a == 12345 && b.byteLength() == 4 && c.byteLength() == 3 && e == 2.5, "KESValue",
          "conversion");
  }
}

void listSearch_kesbase(benchmark::State& state) {
  const auto keys = toTStr(flatKeys(1000));
  KESDictionaryList list;
  std::vector<KESDictionary*> dictionaries;
  for (int n = 0; n < 4; ++n) {
    auto* d = new KESDictionary();
    // Dictionary n gets the keys whose number leaves the remainder n when divided by 4, 250 in
    // each. A key is in exactly one dictionary, so the sum reaches 499500 only if the search finds
    // entries in all four.
    for (int i = n; i < 1000; i += 4) d->set(keys[i], static_cast<std::int32_t>(i));
    list.append(d);
    d->release();
  }
  AllocCounter counter(state, 1000);
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (const TStr& k : keys) sum += list.search(k, nullptr).asLong();
    check(sum == kFlatSum, "KESDictionaryList::search", "sum");
  }
}

void deepLineRead_kesbase(benchmark::State& state) {
  constexpr int kLevels = 128;
  std::string bottom(1u << 20, 'x');
  // Letters and digits are plain in the text form, so the blob keeps its size however often it is
  // escaped; what grows with depth is the separators around it.
  for (std::size_t i = 0; i < bottom.size(); ++i)
    bottom[i] = "abcdefghijklmnopqrstuvwxyz0123456789"[i % 36];
  auto* innermost = new KESDictionary();
  innermost->set("s", TStr(bottom.data(), bottom.size()));
  KESDictionary* current = innermost;
  // Wraps from the inside out: 127 outer dictionaries around the innermost make 128 levels. Each
  // one is released after its parent has received it.
  for (int level = 1; level < kLevels; ++level) {
    auto* outer = new KESDictionary();
    outer->set("n", current);
    current->release();
    current = outer;
  }
  const TStr line = current->marshal();
  current->release();
  std::string path;
  // One "n." for each of the 127 wrappers and then "s", the path from the outermost dictionary
  // down to the blob.
  for (int level = 1; level < kLevels; ++level) path += "n.";
  path += "s";
  const TStr key(path.c_str());
  {
    AllocCounter counter(state, 1);
    for (auto _ : state) {
      KESDictionary* back = KESDictionary::unmarshal(line);
      check(back != nullptr && back->getString(key).byteLength() == bottom.size(), "deep line",
            "bottom string");
      back->release();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.byteLength()));
}

// The names are read by a script, so the "<workload>/<implementation>" form has to be kept. Extra
// arguments after the function are passed on to it, which is how the templates get their label and
// W9 its size.
void registerAll() {
  using benchmark::RegisterBenchmark;
  RegisterBenchmark("W1_flat_get/kesbase", W1_kesbase);
  RegisterBenchmark("W1_flat_get/baseline", W1_map<baseline::Map>, "W1 baseline");
  RegisterBenchmark("W1_flat_get/abseil", W1_map<AbseilMap>, "W1 abseil");
  RegisterBenchmark("W1_flat_get/boost", W1_map<BoostMap>, "W1 boost");
  RegisterBenchmark("W1_flat_get/rapidjson", W1_rapidjson);
  RegisterBenchmark("W1_flat_get/nlohmann", W1_nlohmann);
  RegisterBenchmark("W1_flat_get/ptree", W1_ptree);
  for (const int n : {100000, 1000000}) {
    const std::string size = n == 100000 ? "1e5" : "1e6";
    RegisterBenchmark(("W9_random_get_" + size + "/kesbase").c_str(), W9_kesbase, n);
    RegisterBenchmark(("W9_random_get_" + size + "/baseline").c_str(), W9_map<baseline::Map>, n,
                      "W9 baseline");
    RegisterBenchmark(("W9_random_get_" + size + "/abseil").c_str(), W9_map<AbseilMap>, n,
                      "W9 abseil");
    RegisterBenchmark(("W9_random_get_" + size + "/boost").c_str(), W9_map<BoostMap>, n,
                      "W9 boost");
  }
  RegisterBenchmark("W2_path_get/kesbase", W2_kesbase);
  RegisterBenchmark("W2_path_get/baseline", W2_map<baseline::Map>, "W2 baseline");
  RegisterBenchmark("W2_path_get/abseil", W2_map<AbseilMap>, "W2 abseil");
  RegisterBenchmark("W2_path_get/boost", W2_map<BoostMap>, "W2 boost");
  RegisterBenchmark("W2_path_get/nlohmann", W2_nlohmann);
  RegisterBenchmark("W2_path_get/nlohmann_pointer", W2_nlohmann_pointer);
  RegisterBenchmark("W2_path_get/ptree", W2_ptree);
  RegisterBenchmark("W3_build/kesbase", W3_kesbase)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("W3_build/baseline", W3_map<baseline::Map>, "W3 baseline")
      ->Unit(benchmark::kMillisecond);
  RegisterBenchmark("W3_build/abseil", W3_map<AbseilMap>, "W3 abseil")
      ->Unit(benchmark::kMillisecond);
  RegisterBenchmark("W3_build/boost", W3_map<BoostMap>, "W3 boost")->Unit(benchmark::kMillisecond);
  RegisterBenchmark("W3_build/rapidjson", W3_rapidjson)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("W3_build/nlohmann", W3_nlohmann)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("W3_build/ptree", W3_ptree)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("W4_marshal/kesbase", W4_kesbase)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("W4_marshal/baseline", W4_baseline)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("W4_marshal/rapidjson", W4_rapidjson)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("W4_marshal/nlohmann", W4_nlohmann)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("W4_marshal/ptree", W4_ptree)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("W5_unmarshal/kesbase", W5_kesbase)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("W5_unmarshal/kesbase_report", W5_kesbase_report)
      ->Unit(benchmark::kMillisecond);
  RegisterBenchmark("W5_unmarshal/baseline", W5_baseline)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("W5_unmarshal/rapidjson", W5_rapidjson)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("W5_unmarshal/nlohmann", W5_nlohmann)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("W5_unmarshal/ptree", W5_ptree)->Unit(benchmark::kMillisecond);
  // Both texts are generated here, at registration, so they exist before the first workload runs
  // and are not part of one.
  const std::string& prose = asciiProse();
  const std::string& unicode = unicodeText();
  RegisterBenchmark("W6_escape_ascii/kesbase", W6_kesbase, prose);
  RegisterBenchmark("W6_escape_ascii/baseline", W6_baseline, prose);
  RegisterBenchmark("W6_escape_ascii/memcpy", W6_memcpy, prose);
  RegisterBenchmark("W6_escape_utf8/kesbase", W6_kesbase, unicode);
  RegisterBenchmark("W6_escape_utf8/baseline", W6_baseline, unicode);
  RegisterBenchmark("W6_escape_utf8/memcpy", W6_memcpy, unicode);
  RegisterBenchmark("W7_unescape_ascii/kesbase", W7_kesbase, prose);
  RegisterBenchmark("W7_unescape_ascii/baseline", W7_baseline, prose);
  RegisterBenchmark("W7_unescape_ascii/memcpy", W7_memcpy, prose);
  RegisterBenchmark("W7_unescape_utf8/kesbase", W7_kesbase, unicode);
  RegisterBenchmark("W7_unescape_utf8/baseline", W7_baseline, unicode);
  RegisterBenchmark("W7_unescape_utf8/memcpy", W7_memcpy, unicode);
  // The heap workloads measure a state, not a duration; one iteration is enough, and without the
  // limit the library would repeat the build to fill its minimum time.
  RegisterBenchmark("W8_heap_per_entry/kesbase", W8_kesbase)->Iterations(1);
  RegisterBenchmark("W8_heap_per_entry/baseline", W8_map<baseline::Map>)->Iterations(1);
  RegisterBenchmark("W8_heap_per_entry/abseil", W8_map<AbseilMap>)->Iterations(1);
  RegisterBenchmark("W8_heap_per_entry/boost", W8_map<BoostMap>)->Iterations(1);
  RegisterBenchmark("X_small_dictionary_heap/kesbase", X_small_heap_kesbase)->Iterations(1);
  RegisterBenchmark("X_small_dictionary_heap/abseil", X_small_heap_map<AbseilMap>)->Iterations(1);
  RegisterBenchmark("X_small_dictionary_heap/boost", X_small_heap_map<BoostMap>)->Iterations(1);
  RegisterBenchmark("W8_heap_per_entry/nlohmann", W8_nlohmann)->Iterations(1);
  RegisterBenchmark("W8_heap_per_entry/ptree", W8_ptree)->Iterations(1);
  RegisterBenchmark("X_flat_set/kesbase", flatSet_kesbase);
  RegisterBenchmark("X_flat_set/baseline", flatSet_baseline);
  RegisterBenchmark("X_flat_set/nlohmann", flatSet_nlohmann);
  RegisterBenchmark("X_path_set/kesbase", pathSet_kesbase);
  RegisterBenchmark("X_path_set/nlohmann", pathSet_nlohmann);
  RegisterBenchmark("X_marshalItem/kesbase", marshalItem_kesbase);
  RegisterBenchmark("X_value_conversions/kesbase", valueConversions_kesbase);
  RegisterBenchmark("X_list_search_4/kesbase", listSearch_kesbase);
  RegisterBenchmark("X_deep_line_read_128/kesbase", deepLineRead_kesbase)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

// The heap settings come first so that they apply to the inputs built during registration as well
// as to the workloads.
int main(int argc, char** argv) {
  // Fixed heap thresholds: glibc otherwise raises them as large blocks come and go, so a
  // workload's cost would depend on what ran before it (the build workloads by up to 2x).
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  // Up to this much free memory at the top of the heap is kept instead of being returned to the
  // system, so repeated builds do not pay for page faults again. The heap workloads call
  // malloc_trim themselves.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  registerAll();
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows from argv, so whatever is left is a mistyped option;
  // the program stops instead of running with a setting ignored.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
