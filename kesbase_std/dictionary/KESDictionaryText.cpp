// The dictionary line: the items of the dictionary's own keys joined by ",", each item the key,
// "=" and the value text. Keys are written unescaped (stored lines rely on it), so a key holding
// ",", "=" or a zero byte cannot be written and gives an empty item. The writer builds the line in
// one buffer; the reader cuts it in place, without a list of copies.
#include <algorithm>
#include <cstring>
#include <typeinfo>
#include <utility>
#include <vector>

#include "kesbase_std/base/KESBase.h"
#include "kesbase_std/dictionary/DictionaryAccessInternal.h"
#include "kesbase_std/dictionary/KESDictionary.h"
#include "kesbase_std/dictionary/internal/Release.h"
#include "kesbase_std/dictionary/internal/TextForm.h"
#include "kesbase_std/dictionary/internal/TextState.h"
#include "kesbase_std/text/EscapeInternal.h"
#include "kesbase_std/text/StringHelpers.h"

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
    kind[static_cast<unsigned char>('.')] = kDotted;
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

bool kd::mayWriteDictionary(const KESDictionary* d) {
  const KESDictionary* const* open = state.writing;
  const std::size_t stored = std::min(state.writingCount, kPathCapacity);
  if (std::find(open, open + stored, d) != open + stored) {
    KESBase::logError(
        TStr("Dictionary value holds its own dictionary and is written as a null value"));
    return false;
  }
  if (state.writingCount >= kMaxNesting) {
    KESBase::logError(
        TStr("Dictionary value nested deeper than %1 levels is written as a null value")
            .arg(static_cast<std::int32_t>(kMaxNesting)));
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

TStr KESDictionary::marshalItem(const TStr& key) const {
  const unsigned kind = keyKind(key);
  if ((kind & kDotted) != 0 || !exists(key)) return TStr();
  const KESValue* value = _internalGetValue(key, true);
  if (value == nullptr) return TStr();
  if ((kind & kUnwritable) != 0) {
    reportUnwritableKey(key);
    return TStr();
  }
  // Key and value text are put together in one pass: a key such as "rate%1" stays as it is.
  TStr item(key);
  item += '=';
  kd::appendValueText(item, *value);
  return item;
}

TStr KESDictionary::marshal() const {
  const kd::WritingScope scope(this);
  TStr line;
  if (typeid(*this) != typeid(KESDictionary)) {
    // keys() and marshalItem may be another kind's: the general way, through them.
    const TList<TStr> own = keys();
    bool first = true;
    for (const TStr& key : own) {
      if (!first) line += ',';
      first = false;
      line += marshalItem(key);
    }
    return line;
  }
  bool first = true;
  kesbase_text::TextWriter out(line);
  kesbase_containers::forEachPair(store, [&](const TStr& key, const KESValue& value) {
    if (!first) out.put(',');
    first = false;
    // An own key is its own item unless it is read as a path: a flat dotted key has no item,
    // and neither has the empty key (a path of no segment), just as marshalItem gives none
    // for them.
    const unsigned kind = keyKind(key);
    if ((kind & kDotted) != 0 || (key.byteLength() == 0 && !exists(key))) return;
    if ((kind & kUnwritable) != 0) {
      reportUnwritableKey(key);
      return;
    }
    out.put(key.toUtf8(), key.byteLength(), key.isAscii());
    out.put('=');
    kd::writeValueText(out, value);
  });
  out.finish();
  return line;
}

bool kd::readItem(KESDictionary& d, const char* bytes, std::size_t n, bool writable) {
  // The item must cut into exactly two pieces at "=", by the list splitting rules: every "="
  // ends a piece, the rest after the last one is a piece when not empty. So: one "=" not at the
  // end, or two with the second at the very end.
  if (n == 0) return false;
  const char* first = static_cast<const char*>(std::memchr(bytes, '=', n));
  if (first == nullptr) return false;
  const auto keyBytes = static_cast<std::size_t>(first - bytes);
  const char* rest = first + 1;
  std::size_t restBytes = n - keyBytes - 1;
  if (restBytes == 0) return false;  // "k=": one piece
  const char* second = static_cast<const char*>(std::memchr(rest, '=', restBytes));
  if (second != nullptr) {
    if (second != bytes + n - 1) return false;  // three pieces or more
    restBytes -= 1;
  }
  const TStr key = keyBytes == 0 ? TStr() : TStr(bytes, keyBytes);
  KESDictionaryAccess::setValue(d, key, kd::readValueText(rest, restBytes, writable));
  return true;
}

bool KESDictionary::unmarshalItem(const TStr& item) {
  return kd::readItem(*this, item.toUtf8(), item.byteLength());
}

KESDictionary* KESDictionary::unmarshal(const TStr& text) {
  return kd::readLine(text.toUtf8(), text.byteLength());
}

KESDictionary* kd::readLine(const char* bytes, std::size_t n, bool writable) {
  const kd::ReadingScope scope;
  kd::NewReference<KESDictionary> made(new KESDictionary);
  KESDictionary* d = made.get();
  std::size_t start = 0;
  // Every "," ends an item; an empty item (two commas, a comma at an end) is skipped as
  // unreadable, just as a list piece would be.
  while (start < n) {
    const void* comma = std::memchr(bytes + start, ',', n - start);
    const std::size_t stop =
        comma != nullptr ? static_cast<std::size_t>(static_cast<const char*>(comma) - bytes) : n;
    kd::readItem(*d, bytes + start, stop - start, writable);
    start = stop + 1;
  }
  return made.take();
}
