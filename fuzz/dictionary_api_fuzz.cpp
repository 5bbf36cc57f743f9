// SPDX-License-Identifier: MIT
// Fuzz target of the dictionary API: the input is a program of operations on a few
// dictionaries (sets of every kind through key paths, removes, copies, assignments, updates,
// parents, nested values, values read from text, a dictionary list). Along the way reference
// counts are checked where the API fixes them; at the end every dictionary's line must settle
// when written and read, and after every dictionary is cleared and its references given up
// nothing is left (the leak checker of the sanitizer build sees the rest).
//
// The program keeps the dictionaries it made or was handed in `known`, with a reference of its
// own; after every operation that makes dictionaries (copies, values read from text) every
// dictionary reachable is known, so no cycle is ever made of unknown ones alone. At the end it
// walks every dictionary reachable from them through the entries of their own stores (flat dotted
// keys included) and clears each, which breaks every cycle the program built, before it gives its
// references up.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "kesbase_std/dictionary/KESDictionary.h"
#include "kesbase_std/dictionary/KESDictionaryList.h"
#include "kesbase_std/dictionary/KESValue.h"
#include "kesbase_std/dictionary/internal/DictionaryAccess.h"
#include "tests/support/DebugCapture.h"

using kesbase_dictionary::KESDictionaryAccess;

namespace {

constexpr int kMaxOperations = 96;
// Each operation that adds an edge between dictionaries may double what a line writes (a
// dictionary shared by two entries is written twice); bounding them keeps lines small.
constexpr int kMaxDictionaryEdges = 12;

class Input {
 public:
  Input(const std::uint8_t* d, std::size_t n) : data(d), size(n) {}
  bool empty() const { return pos >= size; }
  std::uint8_t byte() { return pos < size ? data[pos++] : 0; }
  /// Up to `limit` bytes, as many as the next byte says.
  TStr text(std::size_t limit) {
    std::size_t n = byte() % (limit + 1);
    if (n > size - pos) n = size - pos;
    TStr t(reinterpret_cast<const char*>(data + pos), n);
    pos += n;
    return t;
  }

 private:
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;
};

std::int32_t countOf(KESBase* object) {
  object->retain();
  return object->release();
}

// Keys from a small alphabet, so paths meet: one to three segments of "a", "b", "c", "", or a
// few raw bytes.
TStr makeKey(Input& in) {
  static const char* const kSegments[] = {"a", "b", "c", "", "k"};
  const std::uint8_t shape = in.byte();
  if (shape % 8 == 7) return in.text(6);
  TStr key(kSegments[shape % 5]);
  const int more = (shape >> 3) % 3;
  for (int i = 0; i < more; ++i) {
    key += '.';
    key += TStr(kSegments[in.byte() % 5]);
  }
  return key;
}

// The value stored under exactly `key` in `d`'s own store, a flat dotted key included, through
// the protected lookup the text writer uses.
struct StorePeek : KESDictionary {
  static KESValue* own(const KESDictionary& d, const TStr& key) {
    return (d.*(&StorePeek::_internalGetValue))(key, false);
  }
};

// An upper bound of the bytes marshal() writes for `d`, or more than `budget` once it is past
// it. Shared dictionaries are written once per holder, so a program can build lines that grow
// exponentially with its length; operations that write lines are skipped for those. The walk
// adds at least two bytes per entry visited, so it costs at most `budget` / 2 visits.
std::size_t lineBound(const KESDictionary& d, std::vector<const KESDictionary*>& path,
                      std::size_t budget) {
  for (const KESDictionary* open : path) {
    if (open == &d) return 1;
  }
  if (path.size() >= 128) return 1;
  path.push_back(&d);
  std::size_t total = 0;
  for (const TStr& key : d.keys()) {
    total += key.byteLength() + 2;
    if (const KESValue* v = StorePeek::own(d, key)) {
      switch (v->type()) {
        case eValueString:
        case eValueStringList:
          total += 3 * v->asString().byteLength();
          break;
        case eValueDouble:
        case eValueLong:
          total += 48;
          break;
        case eValueDictionary:
          if (const KESDictionary* nested = v->asDictionary()) {
            const std::size_t left = total < budget ? (budget - total) / 3 : 0;
            total += 3 * lineBound(*nested, path, left);
          }
          break;
        default:
          total += 5;
          break;
      }
    }
    if (total > budget) break;
  }
  path.pop_back();
  return total;
}

// Whether every line that reading `d` may write (its own, a nested one, or one up its parent
// chain) stays small.
bool linesStaySmall(const KESDictionary& d) {
  constexpr std::size_t kBudget = 64 * 1024;
  std::vector<const KESDictionary*> path;
  for (const KESDictionary& p : KESDictionaryAccess::chainFrom(d)) {
    if (lineBound(p, path, kBudget) > kBudget) return false;
  }
  return true;
}

bool oneSegment(const TStr& key) {
  return key.byteLength() > 0 && std::memchr(key.toUtf8(), '.', key.byteLength()) == nullptr;
}

struct Program {
  std::vector<KESDictionary*> known;  ///< each entry holds one reference
  KESDictionaryList list;
  int edges = 0;

  KESDictionary* pick(Input& in) { return known[in.byte() % known.size()]; }
  void keep(KESDictionary* d) {  // takes over one reference
    if (d != nullptr) known.push_back(d);
  }
  /// Keeps, with a reference of our own, every dictionary reachable from the known ones that
  /// is not known yet.
  void adoptReachable() {
    std::unordered_set<KESDictionary*> seen(known.begin(), known.end());
    for (std::size_t i = 0; i < known.size(); ++i) {
      for (const TStr& key : known[i]->keys()) {
        const KESValue* v = StorePeek::own(*known[i], key);
        KESDictionary* nested = v != nullptr ? v->asDictionary() : nullptr;
        if (nested != nullptr && seen.insert(nested).second) {
          nested->retain();
          known.push_back(nested);
        }
      }
    }
  }
  /// Keeps the dictionary a value holds, with a reference of our own.
  void keepValue(const KESValue& v) {
    if (KESDictionary* d = v.asDictionary()) {
      d->retain();
      keep(d);
    }
  }

  void step(Input& in);
  void finish();
};

void Program::step(Input& in) {
  KESDictionary* d = pick(in);
  const std::uint8_t op = in.byte();
  const TStr key = makeKey(in);
  switch (op % 20) {
    case 0:
      d->set(key);
      break;
    case 1:
      d->set(key, (in.byte() & 1) != 0);
      break;
    case 2:
      d->set(key, static_cast<std::int32_t>(in.byte() * 0x01010101u));
      break;
    case 3:
      d->set(key, static_cast<double>(static_cast<std::int8_t>(in.byte())) / 7.0);
      break;
    case 4:
      d->set(key, in.text(12));
      break;
    case 5: {
      TList<TStr> l;
      for (int n = in.byte() % 4; n > 0; --n) l.push(in.text(6));
      d->set(key, l);
      break;
    }
    case 6:
      d->set(key, reinterpret_cast<void*>(static_cast<std::uintptr_t>(in.byte())));
      break;
    case 7: {  // store a known dictionary: one more reference, handed back by getDictionary
      if (edges++ >= kMaxDictionaryEdges) break;
      KESDictionary* x = pick(in);
      const bool checkable = oneSegment(key) && d->typeOf(key) != eValueDictionary;
      const std::int32_t before = countOf(x);
      d->set(key, x);
      if (checkable) {
        FUZZ_CHECK(countOf(x) == before + 1, "storing a dictionary takes one reference");
        KESDictionary* back = d->getDictionary(key);
        FUZZ_CHECK(back == x && countOf(x) == before + 2, "getDictionary retains what it gives");
        back->release();
      }
      break;
    }
    case 8: {  // store a copy; the copy becomes known at once
      if (edges++ >= kMaxDictionaryEdges) break;
      d->set(key, *pick(in));
      // Wherever the copy went, it is known from then on: a copy of a dictionary that holds
      // the place it is stored in makes a cycle, which only a known member lets the end break.
      // Copying sets the source's entries again, and a flat dotted key read as a path may
      // change what the key names (even in a parent), so the copy is looked for everywhere.
      adoptReachable();
      break;
    }
    case 9: {  // a value read from text, stored once or twice
      const KESValue v = KESValue::unmarshal(in.text(40));
      d->set(key, v);
      if (in.byte() & 1) pick(in)->set(makeKey(in), v);
      // The second set may go through the first one's place into the new dictionary itself.
      adoptReachable();
      break;
    }
    case 10: {
      const bool checkable = oneSegment(key) && d->typeOf(key) == eValueDictionary;
      KESDictionary* held = checkable ? d->getValue(key).asDictionary() : nullptr;
      const std::int32_t before = held != nullptr ? countOf(held) : 0;
      if (held != nullptr) held->retain();  // keeps it alive to be counted
      d->remove(key);
      if (held != nullptr) {
        FUZZ_CHECK(countOf(held) == before, "removing an entry gives up its reference");
        keep(held);
      }
      FUZZ_CHECK(!oneSegment(key) || d->typeOf(key) == eValueEmpty, "a removed key is gone");
      break;
    }
    case 11: {  // getters
      (void)d->exists(key);
      (void)d->getBool(key);
      (void)d->getPointer(key);
      (void)d->getStringList(key);
      (void)d->getLong(key);
      (void)d->getDouble(key);
      (void)d->typeOf(key);
      if (linesStaySmall(*d)) {
        (void)d->getString(key);
        (void)d->marshalItem(key);
      }
      keep(d->getDictionary(key));
      keepValue(d->getValue(key));
      break;
    }
    case 12:
      keep(new KESDictionary(*d));
      break;
    case 13:
      *d = *pick(in);
      break;
    case 14:
      d->update(*pick(in));
      break;
    case 15:
      d->clear();
      break;
    case 16:
      keep(new KESDictionary(d));
      break;
    case 17: {
      TStr item = key;
      item += '=';
      item += in.text(24);
      (void)d->unmarshalItem(item);
      adoptReachable();
      break;
    }
    case 18: {
      list.append(d);
      KESDictionaryBase* found = nullptr;
      const KESValue v = list.search(key, &found);
      FUZZ_CHECK(found == nullptr || found->contains(key), "search names a dictionary that has it");
      FUZZ_CHECK(found != nullptr || v.isNull(), "a miss is a null value");
      break;
    }
    default: {
      (void)d->keys();
      if (linesStaySmall(*d)) {
        (void)d->values();
        (void)d->marshal();
      }
      break;
    }
  }
}

void Program::finish() {
  // A dictionary the program built may hold cycles or be nested deeper than the text form
  // carries; its first line then turns those into null values ("a"), which can leave a flat
  // dotted key of the dictionary read from it without a place, so that key's item is empty in
  // the next line. From the dictionary read from the first line on, the rule of text-read
  // dictionaries holds: from its second line on, each line equals the one before.
  for (KESDictionary* d : known) {
    if (!linesStaySmall(*d)) continue;
    TStr lines[4];
    lines[0] = d->marshal();
    for (int i = 1; i < 4; ++i) {
      KESDictionary* read = KESDictionary::unmarshal(lines[i - 1]);
      lines[i] = read->marshal();
      FUZZ_CHECK(read->release() == 0, "a dictionary read from text is unshared");
    }
    if (!kesfuzz::sameBytes(lines[2], lines[3])) kesfuzz::printLines(lines[1], lines[2], lines[3]);
    FUZZ_CHECK(kesfuzz::sameBytes(lines[2], lines[3]), "lines settle");
  }
  list = KESDictionaryList();

  // Every dictionary reachable through entries, each retained so that clearing one cannot
  // delete another before its turn.
  std::vector<KESDictionary*> reachable;
  std::unordered_set<KESDictionary*> seen;
  for (KESDictionary* d : known) {
    if (seen.insert(d).second) reachable.push_back(d);
  }
  for (std::size_t i = 0; i < reachable.size(); ++i) {
    for (const TStr& key : reachable[i]->keys()) {
      const KESValue* v = StorePeek::own(*reachable[i], key);
      KESDictionary* nested = v != nullptr ? v->asDictionary() : nullptr;
      if (nested != nullptr && seen.insert(nested).second) reachable.push_back(nested);
    }
  }
  for (KESDictionary* d : reachable) d->retain();
  for (KESDictionary* d : reachable) d->clear();
  for (KESDictionary* d : reachable) {
    FUZZ_CHECK(d->keys().count() == 0, "a cleared dictionary has no keys");
    d->release();
  }
  for (KESDictionary* d : known) FUZZ_CHECK(countOf(d) >= 1, "known dictionaries are alive");
  for (KESDictionary* d : known) d->release();
  known.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kesbase_test::DebugCapture quiet(kesbase_test::DebugCapture::kCountOnly);
  Input in(data, size);
  Program program;
  program.known.push_back(new KESDictionary);
  program.known.push_back(new KESDictionary(program.known[0]));
  program.known.push_back(new KESDictionary);
  for (int i = 0; i < kMaxOperations && !in.empty(); ++i) program.step(in);
  program.finish();
  return 0;
}
