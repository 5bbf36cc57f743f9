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
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "kesbase_std/base/KESBase.h"
#include "kesbase_std/containers/TMapInternal.h"
#include "kesbase_std/dictionary/DictionaryAccessInternal.h"
#include "kesbase_std/dictionary/internal/KeyBytes.h"
#include "kesbase_std/dictionary/internal/Release.h"
#include "kesbase_std/dictionary/internal/TextForm.h"
#include "kesbase_std/dictionary/internal/TextState.h"
#include "kesbase_std/text/EscapeInternal.h"
#include "kesbase_std/text/StringHelpers.h"
#include "kesbase_std/text/TextReportInternal.h"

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

bool kd::mayWriteDictionary(const KESDictionary* d, const WriteReport* report) {
  const KESDictionary* const* open = state.writing;
  const std::size_t stored = std::min(state.writingCount, kPathCapacity);
  if (std::find(open, open + stored, d) != open + stored) {
    KESBase::logError(
        TStr("Dictionary value holds its own dictionary and is written as a null value"));
    if (report != nullptr) report->add(eLossCycle, TStr("a"));
    return false;
  }
  if (state.writingCount >= kMaxNesting) {
    KESBase::logError(
        TStr("Dictionary value nested deeper than %1 levels is written as a null value")
            .arg(static_cast<std::int32_t>(kMaxNesting)));
    if (report != nullptr) report->add(eLossNestingCut, TStr("a"));
    return false;
  }
  return true;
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

namespace {

/// The entry of a key that has no item in the line: a flat dotted key, the empty key (a path of
/// no segment).
void reportKeyNotCarried(const kd::WriteReport* report, const TStr& key) {
  if (report == nullptr) return;
  report->add(eLossDottedKey, key).detail =
      key.byteLength() == 0 ? TStr("the empty key") : TStr("a flat dotted key");
}

/// marshalItem, with the item's losses added to `report` when given.
TStr writeItem(const KESDictionary& d, const TStr& key, const kd::WriteReport* report) {
  const unsigned kind = keyKind(key);
  if ((kind & kDotted) != 0) {
    // A dotted key that reaches into a nested dictionary has its item there; only a flat one,
    // stored under the whole key, has none.
    if (report != nullptr &&
        KESDictionaryAccess::findExact(d, key.toUtf8(), key.byteLength(), true) != nullptr) {
      reportKeyNotCarried(report, key);
    }
    return TStr();
  }
  if (!d.exists(key)) {
    // The empty key is stored, but as a path of no segment it never exists: it has no item.
    if (report != nullptr && key.byteLength() == 0 &&
        KESDictionaryAccess::findExact(d, key.toUtf8(), 0, true) != nullptr) {
      reportKeyNotCarried(report, key);
    }
    return TStr();
  }
  const KESValue* value = KESDictionaryAccess::findExact(d, key.toUtf8(), key.byteLength(), true);
  if (value == nullptr) return TStr();
  if ((kind & kUnwritable) != 0) {
    reportUnwritableKey(key);
    if (report != nullptr) report->add(eLossUnwritableKey, key);
    return TStr();
  }
  // Key and value text are put together in one pass: a key such as "rate%1" stays as it is.
  TStr item(key);
  item += '=';
  kd::appendValueText(item, *value, report);
  return item;
}

}  // namespace

TStr KESDictionary::marshalItem(const TStr& key) const { return writeItem(*this, key, nullptr); }

TStr KESDictionary::marshalItem(const TStr& key, KESTextReport& report) const {
  const kd::WriteReport here{&report, nullptr, &key, 1, 0};
  return writeItem(*this, key, &here);
}

TStr KESDictionary::marshal() const { return kd::writeLine<false>(*this); }

TStr KESDictionary::marshal(KESTextReport& report) const {
  return kd::writeLine<true>(*this, &report);
}

template <bool kReport>
TStr kd::writeLine(const KESDictionary& d, KESTextReport* report, const WriteReport* outer) {
  const kd::WritingScope scope(&d);
  WriteReport here{report, outer, nullptr, 0, 0};
  WriteReport* const itemReport = kReport ? &here : nullptr;
  TStr line;
  if (typeid(d) != typeid(KESDictionary)) {
    // keys() may be another kind's: the general way, through it.
    const TList<TStr> own = d.keys();
    bool first = true;
    for (const TStr& key : own) {
      if (!first) line += ',';
      first = false;
      if (kReport) {
        ++here.item;
        here.key = &key;
        here.offset = line.byteLength();
      }
      line += writeItem(d, key, itemReport);
    }
    return line;
  }
  bool first = true;
  kesbase_text::TextWriter out(line);
  kesbase_containers::forEachPair(
      KESDictionaryAccess::store(d), [&](const TStr& key, const KESValue& value) {
        if (!first) out.put(',');
        first = false;
        if (kReport) {
          ++here.item;
          here.key = &key;
          here.offset = out.size();
        }
        // An own key is its own item unless it is read as a path: a flat dotted key has no item,
        // and neither has the empty key (a path of no segment), just as marshalItem gives none
        // for them.
        const unsigned kind = keyKind(key);
        if ((kind & kDotted) != 0 || (key.byteLength() == 0 && !d.exists(key))) {
          reportKeyNotCarried(itemReport, key);
          return;
        }
        if ((kind & kUnwritable) != 0) {
          reportUnwritableKey(key);
          if (kReport) itemReport->add(eLossUnwritableKey, key);
          return;
        }
        out.put(key.toUtf8(), key.byteLength(), key.isAscii());
        out.put('=');
        kd::writeValueText<kReport>(out, value, itemReport);
      });
  out.finish();
  return line;
}

namespace {

/// Why an item that is not empty is skipped; null when it is read.
const char* skipReason(const char* bytes, std::size_t n) {
  const char* first = static_cast<const char*>(std::memchr(bytes, '=', n));
  if (first == nullptr) return "no \"=\"";
  if (first == bytes + n - 1) return "no value text after \"=\"";
  return "more than one \"=\"";
}

/// The old value's item, for the entry of a key given again: a nested dictionary is named, not
/// written (writing it could report, which the plain call does not).
TStr replacedItem(const char* key, std::size_t keyBytes, const KESValue& old) {
  TStr item(key, keyBytes);
  item += '=';
  if (old.type() == eValueDictionary) {
    const KESDictionary* nested = old.asDictionary();
    item += TStr("i… (a dictionary of %1 entries)").arg(nested != nullptr ? nested->count() : 0);
  } else {
    kd::appendValueText(item, old);
  }
  return kesbase_text::excerpt(item.toUtf8(), item.byteLength());
}

/// The entries of a key about to be stored by a reader: given before, or one that does not
/// resolve and lands under a flat dotted key.
void reportKeyStored(const KESDictionary& d, const kd::ReadReport& report, const TStr& key) {
  const char* bytes = key.toUtf8();
  const std::size_t n = key.byteLength();
  const KESValue* old = nullptr;
  bool flat = false;
  if (!kd::hasDot(bytes, n)) {
    old = KESDictionaryAccess::findExact(d, bytes, n, false);
  } else {
    const kd::KeyPlace place = KESDictionaryAccess::locate(d, key, false);
    if (place.holder != nullptr) {
      old = place.value;
    } else {
      flat = true;
      old = KESDictionaryAccess::findExact(d, bytes, n, false);
    }
  }
  if (old != nullptr) {
    report.add(eLossKeyRepeated, report.itemBytes).detail = replacedItem(bytes, n, *old);
  }
  if (flat) report.add(eLossFlatKeyStored, report.itemBytes);
}

/// The entry of a plain key given again, made when storing finds the old value.
struct KeyRepeat {
  KeyRepeat(const kd::ReadReport& report, std::int32_t position)
      : shown(report), item(report.itemBytes), position(position) {}
  kd::ReadReport shown;  ///< the item's report
  const char* item;      ///< where the item starts in its line
  std::int32_t position;

  static void seen(const KESValue& old, void* context) {
    auto& self = *static_cast<KeyRepeat*>(context);
    self.shown.add(eLossKeyRepeated, self.item, self.position).detail =
        replacedItem(self.shown.key, self.shown.keyBytes, old);
  }
};

}  // namespace

namespace {

/// An item of a line cut into its key and its value text; see cutScanned.
struct ItemParts {
  std::size_t keyBytes;  ///< the key is the item's first keyBytes bytes
  const char* value;
  std::size_t valueBytes;
};

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

/// Where the item that starts at `start` of a line of `n` bytes ends (its comma, or `n`), and
/// its first two "=" (kNone when missing): one pass for what three searches would find.
struct ItemScan {
  std::size_t stop;
  std::size_t firstEq;
  std::size_t secondEq;
};

ItemScan scanItem(const char* bytes, std::size_t start, std::size_t n) {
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
      eq[eqCount++] = i + static_cast<std::size_t>(__builtin_ctz(eqs));
    }
    if (commas != 0) {
      return {i + static_cast<std::size_t>(__builtin_ctz(commas)), eq[0], eq[1]};
    }
    i += 16;
  }
#endif
  if (n - i >= 16) {
    const void* comma = std::memchr(bytes + i, ',', n - i);
    const std::size_t stop =
        comma != nullptr ? static_cast<std::size_t>(static_cast<const char*>(comma) - bytes) : n;
    while (eqCount < 2 && i < stop) {
      const void* mark = std::memchr(bytes + i, '=', stop - i);
      if (mark == nullptr) break;
      eq[eqCount++] = static_cast<std::size_t>(static_cast<const char*>(mark) - bytes);
      i = eq[eqCount - 1] + 1;
    }
    return {stop, eq[0], eq[1]};
  }
  for (; i < n && bytes[i] != ','; ++i) {
    if (bytes[i] == '=' && eqCount < 2) eq[eqCount++] = i;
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

/// readItem's rules on a scanned item of the line: it must cut into exactly two pieces at "=",
/// by the list splitting rules (one "=" not at the end, or two with the second at the very end);
/// false for any other item, which is unreadable.
bool cutScanned(const char* bytes, std::size_t start, const ItemScan& scan, ItemParts& parts) {
  if (scan.firstEq == kNone) return false;
  parts.keyBytes = scan.firstEq - start;
  parts.value = bytes + scan.firstEq + 1;
  parts.valueBytes = scan.stop - scan.firstEq - 1;
  if (parts.valueBytes == 0) return false;  // "k=": one piece
  if (scan.secondEq != kNone) {
    if (scan.secondEq != scan.stop - 1) return false;  // three pieces or more
    parts.valueBytes -= 1;
  }
  return true;
}

TStr keyOf(const char* bytes, const ItemParts& parts) {
  return parts.keyBytes == 0 ? TStr() : TStr(bytes, parts.keyBytes);
}

}  // namespace

template <bool kReport>
bool kd::readItem(KESDictionary& d, const char* bytes, std::size_t n, bool writable,
                  ReadReport* report) {
  // The item must cut into exactly two pieces at "=", by the list splitting rules: every "="
  // ends a piece, the rest after the last one is a piece when not empty. So: one "=" not at the
  // end, or two with the second at the very end.
  if (n == 0) {
    if (kReport) report->add(eLossEmptyItem, bytes);
    return false;
  }
  const char* first = static_cast<const char*>(std::memchr(bytes, '=', n));
  const auto skip = [&] {
    if (kReport) report->add(eLossItemSkipped, bytes).detail = skipReason(bytes, n);
    return false;
  };
  if (first == nullptr) return skip();
  const auto keyBytes = static_cast<std::size_t>(first - bytes);
  const char* rest = first + 1;
  std::size_t restBytes = n - keyBytes - 1;
  if (restBytes == 0) return skip();  // "k=": one piece
  const char* second = static_cast<const char*>(std::memchr(rest, '=', restBytes));
  if (second != nullptr) {
    if (second != bytes + n - 1) return skip();  // three pieces or more
    restBytes -= 1;
  }
  const TStr key = keyBytes == 0 ? TStr() : TStr(bytes, keyBytes);
  if constexpr (kReport) {
    report->key = bytes;
    report->keyBytes = keyBytes;
    // A key without a dot lands under itself: whether it was given before is seen as it is
    // stored, without a lookup of its own. The others walk a path, looked at first.
    const bool plainKey = keyBytes != 0 && !kd::hasDot(bytes, keyBytes);
    if (!plainKey) reportKeyStored(d, *report, key);
    // "k==": the value text is empty, and reads as a null value.
    if (restBytes == 0) report->add(eLossUnknownKind, rest).detail = TStr("an empty value text");
    // The entry of a key given again goes before the entries of its value, in the order of the
    // item. (A line's plain keys are read by readLine itself, before any payload is decoded
    // over its item; here a plain key's value is empty, or its item is not the reader's own.)
    KeyRepeat repeat(*report, report->report->count());
    KESValue value = kd::readValueText<true>(rest, restBytes, writable, report);
    if (plainKey) {
      KESDictionaryAccess::setValueSeeingOld(d, key, std::move(value), &KeyRepeat::seen, &repeat);
    } else {
      KESDictionaryAccess::setValue(d, key, std::move(value));
    }
    return true;
  } else {
    KESDictionaryAccess::setValue(d, key, kd::readValueText<false>(rest, restBytes, writable));
    return true;
  }
}

bool KESDictionary::unmarshalItem(const TStr& item) {
  return kd::readItem<false>(*this, item.toUtf8(), item.byteLength());
}

bool KESDictionary::unmarshalItem(const TStr& item, KESTextReport& report) {
  kd::ReadReport here{&report,       nullptr,           item.toUtf8(), 1,
                      item.toUtf8(), item.byteLength(), nullptr,       0};
  return kd::readItem<true>(*this, item.toUtf8(), item.byteLength(), false, &here);
}

KESDictionary* KESDictionary::unmarshal(const TStr& text) {
  return kd::readLine<false>(text.toUtf8(), text.byteLength());
}

KESDictionary* KESDictionary::unmarshal(const TStr& text, KESTextReport& report) {
  return kd::readLine<true>(text.toUtf8(), text.byteLength(), false, &report);
}

template <bool kReport>
KESDictionary* kd::readLine(const char* bytes, std::size_t n, bool writable, KESTextReport* report,
                            const ReadReport* outer) {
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
  ReadReport here{report, outer, bytes, 0, nullptr, 0, nullptr, 0};
  ReadReport* const itemReport = kReport ? &here : nullptr;
  std::size_t start = 0;
  // Every "," ends an item; an empty item (two commas, a comma at an end) is skipped as
  // unreadable, just as a list piece would be.
  while (start < n) {
    const ItemScan scan = scanItem(bytes, start, n);
    const char* item = bytes + start;
    if (kReport) {
      ++here.item;
      here.itemBytes = item;
      here.itemByteCount = scan.stop - start;
      here.key = nullptr;
      here.keyBytes = 0;
    }
    ItemParts parts{};
    const bool cut = cutScanned(bytes, start, scan, parts);
    if (cut && parts.keyBytes != 0 && !kd::hasDot(item, parts.keyBytes) &&
        (!kReport || parts.valueBytes != 0)) {
      // A key of one segment lands in this new dictionary's own store under itself, as set
      // stores it (a key given twice: the later value, at the later place). The key is hashed
      // once and probed inline; a new one is moved into its cell, and the value is read into
      // the cell: the dictionary is thrown away whole if reading fails. A key given again is
      // reported before what its value reports, with the item as it stands, before its
      // payload may be decoded over it.
      const std::size_t keyBytes = parts.keyBytes;
      if (kReport) {
        here.key = item;
        here.keyBytes = keyBytes;
      }
      const std::uint32_t keyHash = kesbase_containers::hashKey(item, keyBytes);
      KESValue* cell =
          kesbase_containers::placeLastFound(store, keyHash, [item, keyBytes](const TStr& stored) {
            return kd::sameKeyBytes(stored, item, keyBytes);
          });
      if (cell == nullptr) {
        if (++newKeys > roomUntil && scan.stop < n) {
          const std::size_t more =
              std::min(entriesHint(bytes + scan.stop, n - scan.stop), roomUntil);
          kesbase_containers::reserve(store, static_cast<std::uint32_t>(more));
          roomUntil += more;
        }
        cell = &kesbase_containers::placeNew(store, TStr(item, keyBytes), keyHash);
      } else {
        if (kReport) {
          KeyRepeat repeat(here, here.report->count());
          KeyRepeat::seen(*cell, &repeat);
        }
        if (!cell->isNull()) cell->clear();
      }
      kd::readValueInto<kReport>(*cell, parts.value, parts.valueBytes, writable, itemReport);
    } else if (kReport) {
      // Everything else, with its reports: an item that does not cut, a path, the empty key, an
      // empty value text.
      kd::readItem<kReport>(*d, item, scan.stop - start, writable, itemReport);
    } else if (cut) {
      KESDictionaryAccess::setValue(*d, keyOf(item, parts),
                                    kd::readValueText(parts.value, parts.valueBytes, writable));
    }
    start = scan.stop + 1;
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

template TStr kd::writeLine<false>(const KESDictionary&, KESTextReport*, const WriteReport*);
template TStr kd::writeLine<true>(const KESDictionary&, KESTextReport*, const WriteReport*);
template bool kd::readItem<false>(KESDictionary&, const char*, std::size_t, bool, ReadReport*);
template bool kd::readItem<true>(KESDictionary&, const char*, std::size_t, bool, ReadReport*);
template KESDictionary* kd::readLine<false>(const char*, std::size_t, bool, KESTextReport*,
                                            const ReadReport*);
template KESDictionary* kd::readLine<true>(const char*, std::size_t, bool, KESTextReport*,
                                           const ReadReport*);
