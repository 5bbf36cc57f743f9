// SPDX-License-Identifier: MIT
// The dictionary line: the items of the dictionary's own keys joined by ",", each item the key,
// "=" and the value text. Keys are written unescaped (stored lines rely on it), so a key holding
// ",", "=" or a zero byte cannot be written and gives an empty item. The writer builds the line in
// one buffer; the reader cuts it in place, without a list of copies.
#include "kesbase_std/dictionary/KESDictionary.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "kesbase_std/base/KESBase.h"
#include "kesbase_std/containers/internal/TMapAccess.h"
#include "kesbase_std/dictionary/internal/DictionaryAccess.h"
#include "kesbase_std/dictionary/internal/KeyBytes.h"
#include "kesbase_std/dictionary/internal/Release.h"
#include "kesbase_std/dictionary/internal/TextForm.h"
#include "kesbase_std/dictionary/internal/TextState.h"
#include "kesbase_std/text/StringHelpers.h"
#include "kesbase_std/text/internal/Escape.h"
#include "wexautil/internal/Compiler.h"

using kesbase_dictionary::KESDictionaryAccess;

namespace kd = kesbase_dictionary;

namespace {

// Trivially destructible on purpose (no thread-exit destructor; see Release.cpp). The path of
// lines being written is kept up to one more than the nesting limit, which mayWriteDictionary
// never lets a nested write pass; deeper direct calls are counted, not stored.
constexpr std::size_t kPathCapacity = kd::kMaxNesting + 1;

struct TextState {
  const KESDictionary* writing[kPathCapacity];  ///< lines being written, outermost first
  std::size_t writingCount;                     ///< may exceed kPathCapacity; see above
  std::size_t readDepth;
};

thread_local TextState state{{}, 0, 0};

// Keys are written unescaped, so a key cannot hold the separators of the line, nor a zero
// byte: inside a nested line that byte is escaped once and ends the payload when the outer
// line is read, losing every item after it. Reading reads every key as a path, so an entry
// stored under a key holding a dot (a flat dotted key: one set when its path did not resolve)
// cannot be carried either. Were it written, its value would be read into the place the path
// names once the path resolves, replacing what that nested dictionary holds there; so it is
// never written, whether the path resolves or not.
enum : unsigned char { kDotted = 1, kUnwritable = 2 };

struct KeyBytes {
  unsigned char kind[256];
  constexpr KeyBytes() : kind() {
    kind[static_cast<unsigned char>(kd::kPathDot)] = kDotted;
    kind[static_cast<unsigned char>(',')] = kUnwritable;
    kind[static_cast<unsigned char>('=')] = kUnwritable;
    kind[0] = kUnwritable;
  }
};
constexpr KeyBytes kKeyBytes;

/// kDotted, kUnwritable, both or neither; one pass over the key, which is short.
unsigned keyKind(const TStr& key) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(key.toUtf8());
  const std::size_t n = key.byteLength();
  unsigned kind = 0;
  for (std::size_t i = 0; i < n; ++i) kind |= kKeyBytes.kind[bytes[i]];
  return kind;
}

void reportUnwritableKey(const TStr& key) {
  KESBase::logError(
      TStr("Key holds ',', '=' or a zero byte and is written as an empty item: %1").arg(key));
}

}  // namespace

kd::WriteRefusal kd::mayWriteDictionary(const KESDictionary* d) {
  const KESDictionary* const* open = state.writing;
  const std::size_t stored = std::min(state.writingCount, kPathCapacity);
  if (std::find(open, open + stored, d) != open + stored) {
    KESBase::logError(
        TStr("Dictionary value holds its own dictionary and is written as a null value"));
    return WriteRefusal::kCycle;
  }
  if (state.writingCount >= kMaxNesting) {
    KESBase::logError(
        TStr("Dictionary value nested deeper than %1 levels is written as a null value")
            .arg(static_cast<std::int32_t>(kMaxNesting)));
    return WriteRefusal::kTooDeep;
  }
  return WriteRefusal::kNone;
}

std::size_t kd::readDepth() { return state.readDepth; }

kd::WritingScope::WritingScope(const KESDictionary* d) {
  if (state.writingCount < kPathCapacity) state.writing[state.writingCount] = d;
  ++state.writingCount;
}
kd::WritingScope::~WritingScope() { --state.writingCount; }
kd::ReadingScope::ReadingScope() { ++state.readDepth; }
kd::ReadingScope::~ReadingScope() { --state.readDepth; }

void kd::withFreshTextState(void (*call)(void*), void* context) {
  // The whole state is set aside: the call's own writes fill the path from its start.
  struct Restore {
    TextState saved;
    ~Restore() { state = saved; }
  } const restore{state};
  state.writingCount = 0;
  state.readDepth = 0;
  call(context);
}

// ---- writing ------------------------------------------------------------------------------

namespace {

/// The one item writer: the item of `key` written to `out` (the key, "=" and the value text),
/// or nothing when the key has no item. `own` is the value `key` holds in `d`'s own store when
/// the caller walks it; null asks `d` as marshalItem asks it (the key read as a path, up the
/// parent chain). An own key is its own item unless it is read as a path: a flat dotted key has
/// no item, and neither has the empty key (a path of no segment), just as marshalItem gives none
/// for them; nor has a key holding ",", "=" or a zero byte. Inline: it is the walk's body.
template <class Report>
WEXAUTIL_ALWAYS_INLINE void writeItem(kesbase_text::TextWriter& out, const KESDictionary& d,
                                      const TStr& key, const KESValue* own, Report& report) {
  const unsigned kind = keyKind(key);
  const KESValue* value = own;
  if ((kind & kDotted) != 0) {
    // Asked for by marshalItem, a dotted key that reaches into a nested dictionary has its item
    // there; only a flat one, stored under the whole key, has none.
    if (own != nullptr) {
      report.keyNotCarried(key);
    } else {
      report.keyNotCarriedIfStored(d, key);
    }
    return;
  }
  if (own == nullptr || key.byteLength() == 0) {
    // The empty key is stored, but as a path of no segment it never exists: it has no item.
    if (!d.exists(key)) {
      if (own != nullptr) {
        report.keyNotCarried(key);
      } else if (key.byteLength() == 0) {
        report.keyNotCarriedIfStored(d, key);
      }
      return;
    }
    if (own == nullptr) {
      value = KESDictionaryAccess::findExact(d, key.toUtf8(), key.byteLength(), true);
      if (value == nullptr) return;
    }
  }
  if ((kind & kUnwritable) != 0) {
    reportUnwritableKey(key);
    report.unwritableKey(key);
    return;
  }
  // Key and value text are put together in one pass: a key such as "rate%1" stays as it is.
  out.put(key.toUtf8(), key.byteLength(), key.isAscii());
  out.put('=');
  kd::writeValueText(out, *value, report);
}

template <class Report>
TStr itemOf(const KESDictionary& d, const TStr& key, Report& report) {
  TStr item;
  kesbase_text::TextWriter out(item);
  report.startItem(key, 0);
  writeItem(out, d, key, nullptr, report);
  out.finish();
  return item;
}

}  // namespace

TStr KESDictionary::marshalItem(const TStr& key) const {
  kd::NoWriteReport none;
  return itemOf(*this, key, none);
}

TStr KESDictionary::marshalItem(const TStr& key, KESTextReport& report) const {
  kd::WriteRecorder here(report);
  return itemOf(*this, key, here);
}

TStr KESDictionary::marshal() const { return kd::writeLine(*this, kd::NoWriteReport()); }

TStr KESDictionary::marshal(KESTextReport& report) const {
  return kd::writeLine(*this, kd::WriteRecorder(report));
}

template <class Report>
TStr kd::writeLine(const KESDictionary& d, Report report) {
  const kd::WritingScope scope(&d);
  TStr line;
  kesbase_text::TextWriter out(line);
  bool first = true;
  const auto item = [&](const TStr& key, const KESValue* own) {
    if (!first) out.put(',');
    first = false;
    report.startItem(key, out.size());
    writeItem(out, d, key, own, report);
  };
  if (typeid(d) != typeid(KESDictionary)) {
    // keys() may be another kind's: the general way, through it, each item asked for.
    const TList<TStr> own = d.keys();
    for (const TStr& key : own) item(key, nullptr);
  } else {
    kesbase_containers::forEachPair(
        KESDictionaryAccess::store(d),
        [&](const TStr& key, const KESValue& value) { item(key, &value); });
  }
  out.finish();
  return line;
}

// ---- reading ------------------------------------------------------------------------------

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

/// An item cut into its key (its first keyBytes bytes) and its value text, or the reason it
/// was not.
struct ItemCut {
  kd::ItemRefusal refusal;
  std::size_t keyBytes;
  std::size_t valueBytes;  ///< the value text starts after the key and its "="
};

/// The one rule of an item: it must cut into exactly two pieces at "=", by the list splitting
/// rules (every "=" ends a piece; the rest after the last one is a piece when not empty). So one
/// "=" not at the end, or two with the second at the very end. Given the item's size and where
/// its first two "=" are (kNone when missing).
ItemCut cutItem(std::size_t n, std::size_t firstEq, std::size_t secondEq) {
  if (n == 0) return {kd::ItemRefusal::kEmpty, 0, 0};
  if (firstEq == kNone) return {kd::ItemRefusal::kNoEquals, 0, 0};
  std::size_t valueBytes = n - firstEq - 1;
  if (valueBytes == 0) return {kd::ItemRefusal::kNoValueText, 0, 0};  // "k=": one piece
  if (secondEq != kNone) {
    if (secondEq != n - 1) return {kd::ItemRefusal::kMoreEquals, 0, 0};  // three pieces or more
    valueBytes -= 1;
  }
  return {kd::ItemRefusal::kNone, firstEq, valueBytes};
}

/// Where the item that starts at `start` of a line of `n` bytes ends (its comma, or `n`), and
/// its first two "=" (kNone when missing), counted from `start`: one pass for what three
/// searches would find.
struct ItemScan {
  std::size_t stop;
  std::size_t firstEq;
  std::size_t secondEq;
};

/// scanItem's end for an item past its first blocks, from `i` on, at the C library's speed; `eq`
/// holds the "=" found so far (offsets from `start`).
WEXAUTIL_NOINLINE ItemScan scanLongItem(const char* bytes, std::size_t start, std::size_t i,
                                        std::size_t n, std::size_t eq0, std::size_t eq1) {
  std::size_t eq[2] = {eq0, eq1};
  unsigned eqCount = eq0 == kNone ? 0 : eq1 == kNone ? 1 : 2;
  const void* comma = std::memchr(bytes + i, ',', n - i);
  const std::size_t stop =
      comma != nullptr ? static_cast<std::size_t>(static_cast<const char*>(comma) - bytes) : n;
  while (eqCount < 2 && i < stop) {
    const void* mark = std::memchr(bytes + i, '=', stop - i);
    if (mark == nullptr) break;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(mark) - bytes);
    eq[eqCount++] = at - start;
    i = at + 1;
  }
  return {stop, eq[0], eq[1]};
}

// Inline: it is the reader's inner loop, called once per item.
WEXAUTIL_ALWAYS_INLINE ItemScan scanItem(const char* bytes, std::size_t start, std::size_t n) {
  std::size_t eq[2] = {kNone, kNone};
  unsigned eqCount = 0;
  std::size_t i = start;
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i equals = _mm_set1_epi8('=');
  // Most items are short; past four blocks, an item is searched at the C library's speed.
  for (int block = 0; block < 4 && n - i >= 16; ++block) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const auto commas = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, comma)));
    auto eqs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, equals)));
    if (commas != 0) eqs &= (commas & (0u - commas)) - 1;  // only those before the comma
    for (; eqs != 0 && eqCount < 2; eqs &= eqs - 1) {
      eq[eqCount++] = i - start + static_cast<std::size_t>(__builtin_ctz(eqs));
    }
    if (commas != 0) return {i + static_cast<std::size_t>(__builtin_ctz(commas)), eq[0], eq[1]};
    i += 16;
  }
#endif
  if (n - i >= 16) return scanLongItem(bytes, start, i, n, eq[0], eq[1]);
  for (; i < n && bytes[i] != ','; ++i) {
    if (bytes[i] == '=' && eqCount < 2) eq[eqCount++] = i - start;
  }
  return {i, eq[0], eq[1]};
}

/// About how many entries a line of `n` bytes gives, for the reader to make its store once:
/// one per item, its commas counted in the line's first kCountedBytes and scaled to the whole, and
/// never more than (n + 1) / 3, as an item that gives an entry holds at least "=" and a kind
/// letter. Only a hint (the store grows past it as any map does), so a long line is sampled rather
/// than counted: every level of a deeply nested line is read from its own copy, and counting each
/// whole would cost a pass over the line per level.
std::size_t entriesHint(const char* bytes, std::size_t n) {
  constexpr std::size_t kCountedBytes = 65536;
  const std::size_t counted = std::min(n, kCountedBytes);
  std::size_t commas = 0;
  std::size_t i = 0;
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
  // Each byte lane counts its commas (a match is -1, subtracted) for up to 255 blocks, then the
  // lanes are summed: no population count, which SSE2 lacks.
  const __m128i comma = _mm_set1_epi8(',');
  while (counted - i >= 16) {
    __m128i lanes = _mm_setzero_si128();
    for (int block = 0; block < 255 && counted - i >= 16; ++block, i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v, comma));
    }
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    commas += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
              static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
#endif
  for (; i < counted; ++i) commas += bytes[i] == ',' ? 1 : 0;
  // The commas, not the items, are scaled: a line whose sample holds none (one long first item,
  // as at every level of a deeply nested line) is taken for one item, not one per sample.
  const std::uint64_t items = (counted == n ? commas : std::uint64_t{commas} * n / counted) + 1;
  return static_cast<std::size_t>(std::min<std::uint64_t>(items, (n + 1) / 3));
}

/// Stores the value of a cut item under its key in `d`, as set stores it: the general road, for
/// a key read as a path (the empty key, a dotted one) and for a dictionary not new from this
/// line. The report sees what is there before anything changes.
template <class Report>
void storeItem(KESDictionary& d, const char* item, const ItemCut& cut, bool writable,
               Report& report) {
  const TStr key = cut.keyBytes == 0 ? TStr() : TStr(item, cut.keyBytes);
  report.beforeStore(d, key);
  const char* valueText = item + cut.keyBytes + 1;
  // "k==": the value text is empty, and reads as a null value.
  if (cut.valueBytes == 0) report.emptyValueText(valueText);
  KESValue value;
  kd::readValueInto(value, valueText, cut.valueBytes, writable, report);
  KESDictionaryAccess::setValue(d, key, std::move(value));
}

}  // namespace

template <class Report>
bool kd::readItem(KESDictionary& d, const char* bytes, std::size_t n, Report& report) {
  // No comma ends this item: its first two "=" are looked for in the whole of it.
  const char* first = n == 0 ? nullptr : static_cast<const char*>(std::memchr(bytes, '=', n));
  const char* second =
      first == nullptr
          ? nullptr
          : static_cast<const char*>(std::memchr(first + 1, '=', n - (first - bytes) - 1));
  const ItemCut cut = cutItem(n, first == nullptr ? kNone : static_cast<std::size_t>(first - bytes),
                              second == nullptr ? kNone : static_cast<std::size_t>(second - bytes));
  report.startItem(bytes, n);
  if (cut.refusal != ItemRefusal::kNone) {
    report.refused(cut.refusal);
    return false;
  }
  report.setKey(bytes, cut.keyBytes);
  storeItem(d, bytes, cut, false, report);
  return true;
}

bool KESDictionary::unmarshalItem(const TStr& item) {
  kd::NoReadReport none;
  return kd::readItem(*this, item.toUtf8(), item.byteLength(), none);
}

bool KESDictionary::unmarshalItem(const TStr& item, KESTextReport& report) {
  kd::ReadRecorder here(report, item.toUtf8(), item.byteLength());
  return kd::readItem(*this, item.toUtf8(), item.byteLength(), here);
}

KESDictionary* KESDictionary::unmarshal(const TStr& text) {
  return kd::readLine(text.toUtf8(), text.byteLength(), false, kd::NoReadReport());
}

KESDictionary* KESDictionary::unmarshal(const TStr& text, KESTextReport& report) {
  return kd::readLine(text.toUtf8(), text.byteLength(), false,
                      kd::ReadRecorder(report, text.toUtf8(), text.byteLength()));
}

template <class Report>
KESDictionary* kd::readLine(const char* bytes, std::size_t n, bool writable, Report report) {
  const kd::ReadingScope scope;
  // The store is made at once for the entries the line is likely to give: a short line's in
  // one block with the store's header and cells. A longer line's store is made for at most
  // kFirstReserve entries at first and then, each time new keys fill the room, for as many
  // more as it holds: a line of one key given many times holds one entry, and a dictionary
  // keeps its tables, so no line makes its dictionary keep tables far beyond what its entries
  // need.
  constexpr std::size_t kSizedEntries = 16;
  constexpr std::size_t kFirstReserve = 65536;
  const std::size_t hint = entriesHint(bytes, n);
  const bool sized = hint != 0 && hint <= kSizedEntries;
  kd::NewReference<KESDictionary> made(
      sized ? KESDictionaryAccess::makeSized(static_cast<int>(hint)) : new KESDictionary);
  KESDictionary* d = made.get();
  TMap<TStr, KESValue>& store = KESDictionaryAccess::store(*d);
  std::size_t newKeys = 0;
  std::size_t roomUntil = sized ? hint : std::min(hint, kFirstReserve);
  if (!sized) kesbase_containers::reserve(store, static_cast<std::uint32_t>(roomUntil));
  std::size_t start = 0;
  // Every "," ends an item; an empty item (two commas, a comma at an end) is skipped as
  // unreadable, just as a list piece would be.
  while (start < n) {
    const ItemScan scan = scanItem(bytes, start, n);
    const char* item = bytes + start;
    const ItemCut cut = cutItem(scan.stop - start, scan.firstEq, scan.secondEq);
    report.startItem(item, scan.stop - start);
    start = scan.stop + 1;
    if (cut.refusal != ItemRefusal::kNone) {
      report.refused(cut.refusal);
      continue;
    }
    const std::size_t keyBytes = cut.keyBytes;
    report.setKey(item, keyBytes);
    if (keyBytes == 0 || kd::hasDot(item, keyBytes)) {
      storeItem(*d, item, cut, writable, report);
      continue;
    }
    // A key of one segment lands in this new dictionary's own store under itself, as set
    // stores it (a key given twice: the later value, at the later place). The key is hashed
    // once and probed inline; a new one is moved into its cell, and the value is read into the
    // cell: the dictionary is thrown away whole if reading fails. A key given again is
    // reported before its entry moves and before what its value reports, with the item as it
    // stands, before its payload may be decoded over it.
    const std::uint32_t keyHash = kesbase_containers::hashKey(item, keyBytes);
    const auto sameKey = [item, keyBytes](const TStr& stored) {
      return kd::sameKeyBytes(stored, item, keyBytes);
    };
    KESValue* cell = kesbase_containers::findHashed(store, keyHash, sameKey);
    if (cell == nullptr) {
      if (++newKeys > roomUntil && scan.stop < n) {
        const std::size_t more = std::min(entriesHint(bytes + scan.stop, n - scan.stop), roomUntil);
        kesbase_containers::reserve(store, static_cast<std::uint32_t>(more));
        roomUntil += more;
      }
      cell = &kesbase_containers::placeNew(store, TStr(item, keyBytes), keyHash);
    } else {
      report.keyRepeated(*cell);
      cell = kesbase_containers::placeLastFound(store, keyHash, sameKey);
      if (!cell->isNull()) cell->clear();
    }
    const char* valueText = item + keyBytes + 1;
    if (cut.valueBytes == 0) report.emptyValueText(valueText);
    kd::readValueInto(*cell, valueText, cut.valueBytes, writable, report);
  }
  // A line of far more items than entries (a key given again and again, items that give none)
  // leaves a store made for its items: the entries are stored again in a store made for them,
  // so that a dictionary keeps tables about the size of what it holds once its line is read.
  constexpr std::size_t kRebuiltFrom = 1024;
  if (!sized && roomUntil >= kRebuiltFrom &&
      static_cast<std::size_t>(store.count()) * 4 < roomUntil) {
    kd::NewReference<KESDictionary> tight(new KESDictionary);
    KESDictionaryAccess::store(*tight.get()) = store;
    return tight.take();
  }
  return made.take();
}

template TStr kd::writeLine(const KESDictionary&, NoWriteReport);
template TStr kd::writeLine(const KESDictionary&, WriteRecorder);
template bool kd::readItem(KESDictionary&, const char*, std::size_t, NoReadReport&);
template bool kd::readItem(KESDictionary&, const char*, std::size_t, ReadRecorder&);
template KESDictionary* kd::readLine(const char*, std::size_t, bool, NoReadReport);
template KESDictionary* kd::readLine(const char*, std::size_t, bool, ReadRecorder);
