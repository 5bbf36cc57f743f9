// SPDX-License-Identifier: MIT
// Model-based fuzz target of the dictionary: the input is a program of operations (set, get,
// remove through key paths, parents, dictionaries nested in each other and in themselves, copy,
// assignment, update, clear, writing and reading lines) run on a few dictionaries and, side by
// side, on a small model of the rules written here from their definition: key paths split at
// ".", the first segment looked up in the own store (getters, remove) or up the parent chain
// (set), later segments up their chains; a set stored where the path ends, flat under the whole
// key when it does not resolve, moved to the end unless its name is empty or flat; a remove
// never changing a parent; lines of escaped items, a dictionary met again on its own path
// written as a null value. After every operation each dictionary's own entries, in order, must
// be the model's; every line written must be the model's line, and reading a line back must
// give what the model reads. The write report is empty exactly when the model carries every
// entry, and then the line reads back as the dictionary itself, deep, with an empty read report.
// Some children and copies are of a kind whose getValue override counts its calls: a read
// through a path must call each such dictionary of the chain it reaches exactly once, and no
// other.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "kesbase_std/dictionary/KESDictionary.h"
#include "kesbase_std/dictionary/KESValue.h"
#include "kesbase_std/text/KESTextReport.h"
#include "tests/support/DebugCapture.h"

namespace {

constexpr int kMaxNodes = 6;
constexpr int kMaxOperations = 64;
constexpr std::size_t kMaxLine = 1 << 16;  // lines the model would write longer are not compared

// ---- the model ------------------------------------------------------------------------------

struct MValue {
  enum Kind { kLong, kString, kDict } kind = kLong;
  std::int32_t number = 0;
  std::string text;
  int node = -1;
};

struct MEntry {
  std::string key;
  MValue value;
};

struct MNode {
  std::vector<MEntry> entries;  // in the store's order
  int parent = -1;
  bool counting = false;  // the library's dictionary counts its getValue calls
};

struct Model {
  std::vector<MNode> nodes;

  MValue* own(int d, const std::string& key) {
    for (MEntry& e : nodes[d].entries) {
      if (e.key == key) return &e.value;
    }
    return nullptr;
  }
  MValue* exact(int d, const std::string& key, bool searchParents) {
    for (int c = d; c >= 0; c = nodes[c].parent) {
      if (MValue* v = own(c, key)) return v;
      if (!searchParents) break;
    }
    return nullptr;
  }

  // The segments of a key: none for an empty key; one dot at the very end adds none; every
  // other dot ends a segment, empty ones included.
  static std::vector<std::string> segments(std::string key) {
    std::vector<std::string> out;
    if (key.empty()) return out;
    if (key.back() == '.') key.pop_back();
    std::size_t start = 0;
    for (;;) {
      const std::size_t dot = key.find('.', start);
      out.push_back(key.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    return out;
  }

  struct Place {
    int holder = -1;
    std::string leaf;
    MValue* value = nullptr;
  };

  Place locate(int d, const std::string& key, bool searchParents) {
    Place p;
    const std::vector<std::string> seg = segments(key);
    if (seg.empty()) return p;
    int current = d;
    MValue* v = exact(current, seg[0], searchParents);
    if (v == nullptr) return p;
    std::size_t i = 0;
    while (i + 1 < seg.size() && v->kind == MValue::kDict) {
      current = v->node;
      ++i;
      v = exact(current, seg[i], true);
      if (v == nullptr) break;
    }
    if (i + 1 < seg.size()) return p;
    p.holder = current;
    p.leaf = seg[i];
    p.value = v;
    return p;
  }

  // Stored as if removed and stored again: to the end; a name removal cannot reach (empty, or a
  // flat dotted key) keeps its place.
  void store(int d, const std::string& name, const MValue& v, bool keepPlace) {
    std::vector<MEntry>& es = nodes[d].entries;
    for (std::size_t i = 0; i < es.size(); ++i) {
      if (es[i].key != name) continue;
      if (keepPlace) {
        es[i].value = v;
        return;
      }
      es.erase(es.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
    es.push_back({name, v});
  }

  void set(int d, const std::string& key, const MValue& v) {
    if (key.find('.') == std::string::npos) {
      store(d, key, v, key.empty());
      return;
    }
    const Place p = locate(d, key, true);
    if (p.holder >= 0 && p.holder != d) {
      set(p.holder, p.leaf, v);
    } else if (p.holder < 0) {
      store(d, key, v, true);
    } else {
      store(d, p.leaf, v, p.leaf.empty());
    }
  }

  // What a getter finds: the path from each dictionary of the chain, first segment in its own
  // store.
  MValue* get(int d, const std::string& key) {
    for (int c = d; c >= 0; c = nodes[c].parent) {
      if (MValue* v = locate(c, key, false).value) return v;
    }
    return nullptr;
  }

  // The getValue calls a read of `key` on `d` makes, per node: `d` is asked through its slot,
  // then each parent in turn while none below it has the path.
  std::vector<int> callsOfGet(int d, const std::string& key) {
    std::vector<int> calls(nodes.size(), 0);
    for (int c = d; c >= 0; c = nodes[c].parent) {
      if (nodes[c].counting) calls[static_cast<std::size_t>(c)] = 1;
      if (locate(c, key, false).value != nullptr) break;
    }
    return calls;
  }

  void remove(int d, const std::string& key) {
    const Place p = locate(d, key, false);
    if (p.holder < 0) return;
    if (p.holder != d) {
      remove(p.holder, p.leaf);
      return;
    }
    std::vector<MEntry>& es = nodes[d].entries;
    for (std::size_t i = 0; i < es.size(); ++i) {
      if (es[i].key == p.leaf) {
        es.erase(es.begin() + static_cast<std::ptrdiff_t>(i));
        return;
      }
    }
  }

  // Entries of `source` stored in `target` one by one, each looked up again when its turn
  // comes (a set through a path may change `source`).
  void setEntries(int target, int source) {
    std::vector<std::string> keys;
    for (const MEntry& e : nodes[source].entries) keys.push_back(e.key);
    for (const std::string& k : keys) {
      if (MValue* v = own(source, k)) {
        const MValue copy = *v;
        set(target, k, copy);
      }
    }
  }

  void assign(int d, int e) {
    if (d == e) return;
    int newParent = nodes[e].parent;
    for (int c = newParent; c >= 0; c = nodes[c].parent) {
      if (c == d) newParent = -1;  // never its own ancestor
    }
    nodes[d].parent = -1;
    nodes[d].entries.clear();
    setEntries(d, e);
    nodes[d].parent = newParent;
  }

  // ---- text form ----

  static std::string escape(const std::string& s) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '_' || c == '-';
      if (plain) {
        out += static_cast<char>(c);
      } else {
        out += '!';
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
    return out;
  }
  static std::string unescape(const std::string& s) {
    std::string out;
    const auto hex = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] != '!') {
        out += s[i];
      } else {
        out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
        i += 2;
      }
    }
    return out;
  }

  // The line of node `d`; false when it would pass kMaxLine.
  bool write(int d, std::vector<int>& path, std::string& out) {
    path.push_back(d);
    bool first = true;
    for (const MEntry& e : nodes[d].entries) {
      if (!first) out += ',';
      first = false;
      const std::string& k = e.key;
      if (k.empty() || k.find_first_of(std::string(".,=\0", 4)) != std::string::npos) continue;
      out += k;
      out += '=';
      const MValue& v = e.value;
      if (v.kind == MValue::kLong) {
        out += 'd' + std::to_string(v.number);
      } else if (v.kind == MValue::kString) {
        out += 'h' + escape(v.text);
      } else {
        bool onPath = false;
        for (int p : path) onPath = onPath || p == v.node;
        if (onPath || path.size() >= 128) {
          out += 'a';
        } else {
          std::string inner;
          if (!write(v.node, path, inner)) return false;
          out += 'i' + escape(inner);
        }
      }
      if (out.size() > kMaxLine) return false;
    }
    path.pop_back();
    return true;
  }

  // Whether the line of node `d` carries every entry: no key the line cannot hold, no
  // dictionary met again on its own path or nested too deep.
  bool carries(int d, std::vector<int>& path) {
    path.push_back(d);
    for (const MEntry& e : nodes[d].entries) {
      if (e.key.empty() || e.key.find_first_of(std::string(".,=\0", 4)) != std::string::npos) {
        return false;
      }
      if (e.value.kind != MValue::kDict) continue;
      for (int p : path) {
        if (p == e.value.node) return false;
      }
      if (path.size() >= 128 || !carries(e.value.node, path)) return false;
    }
    path.pop_back();
    return true;
  }

  // A line read into a tree and written again: items cut at ",", each into exactly two pieces
  // at "=", set in order; a nested line read the same way.
  static std::string reread(const std::string& line) {
    std::vector<std::pair<std::string, std::string>> items;  // key, value text written again
    std::size_t start = 0;
    while (start < line.size()) {
      std::size_t comma = line.find(',', start);
      if (comma == std::string::npos) comma = line.size();
      const std::string item = line.substr(start, comma - start);
      start = comma + 1;
      const std::size_t eq = item.find('=');
      if (item.empty() || eq == std::string::npos || eq + 1 == item.size()) continue;
      const std::string key = item.substr(0, eq);
      std::string text = item.substr(eq + 1);
      if (text[0] == 'i') text = 'i' + escape(reread(unescape(text.substr(1))));
      bool replaced = false;
      for (auto& it : items) {
        if (it.first == key) {
          it.second = text;
          replaced = true;
        }
      }
      if (!replaced) items.emplace_back(key, text);
    }
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i != 0) out += ',';
      out += items[i].first + '=' + items[i].second;
    }
    return out;
  }
};

// ---- the program ------------------------------------------------------------------------------

class Input {
 public:
  Input(const std::uint8_t* d, std::size_t n) : data(d), size(n) {}
  bool empty() const { return pos >= size; }
  std::uint8_t byte() { return pos < size ? data[pos++] : 0; }

 private:
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;
};

const char* const kSegments[] = {"a", "b", "c", "", "k,x", "x=y", "me"};
const char* const kTexts[] = {"", "v", "two words", "\xc3\xa9", "!", "a.b", "0"};

std::string pathFrom(Input& in) {
  const int count = 1 + in.byte() % 3;
  std::string key;
  for (int i = 0; i < count; ++i) {
    if (i != 0) key += '.';
    key += kSegments[in.byte() % (sizeof kSegments / sizeof *kSegments)];
  }
  if (in.byte() % 8 == 0) key += '.';
  return key;
}

// A dictionary whose getValue override counts its calls and answers as the base does.
class CountingDictionary : public KESDictionary {
 public:
  explicit CountingDictionary(KESDictionary* parent) : KESDictionary(parent) {}
  explicit CountingDictionary(const KESDictionary& other) : KESDictionary(other) {}
  KESValue getValue(const TStr& key) const override {
    ++calls;
    return KESDictionary::getValue(key);
  }
  mutable int calls = 0;
};

struct Run {
  Model model;
  std::vector<KESDictionary*> nodes;
  std::vector<CountingDictionary*> counting;  // per node; null for a plain one

  int add(KESDictionary* d, int parent, CountingDictionary* countingView = nullptr) {
    nodes.push_back(d);
    counting.push_back(countingView);
    model.nodes.push_back(MNode{{}, parent, countingView != nullptr});
    return static_cast<int>(nodes.size()) - 1;
  }
  void resetCalls() {
    for (CountingDictionary* c : counting) {
      if (c != nullptr) c->calls = 0;
    }
  }
  std::vector<int> calls() const {
    std::vector<int> out;
    for (const CountingDictionary* c : counting) out.push_back(c != nullptr ? c->calls : 0);
    return out;
  }
  int indexOf(const KESDictionary* d) const {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (nodes[i] == d) return static_cast<int>(i);
    }
    return -1;
  }

  // The library's value against the model's.
  bool same(const KESValue& v, const MValue* m) const {
    if (m == nullptr) return v.isNull();
    switch (m->kind) {
      case MValue::kLong:
        return v.type() == eValueLong && v.asLong() == m->number;
      case MValue::kString:
        return v.type() == eValueString && std::string(v.asString()) == m->text;
      case MValue::kDict:
        return v.type() == eValueDictionary && indexOf(v.asDictionary()) == m->node;
    }
    return false;
  }

  // Two dictionaries' own entries, deep: the same keys in the same order, kinds and values.
  static bool sameDeep(const KESDictionary& a, const KESDictionary& b) {
    const TList<TStr> keys = a.keys();
    const TList<TStr> otherKeys = b.keys();
    if (keys.count() != otherKeys.count()) return false;
    for (int i = 0; i < keys.count(); ++i) {
      if (std::string(keys.at(i)) != std::string(otherKeys.at(i))) return false;
      const KESValue x = a.getValue(keys.at(i));
      const KESValue y = b.getValue(keys.at(i));
      if (x.type() != y.type()) return false;
      if (x.type() == eValueDictionary) {
        if (!sameDeep(*x.asDictionary(), *y.asDictionary())) return false;
      } else if (std::string(x.asString()) != std::string(y.asString())) {
        return false;
      }
    }
    return true;
  }

  // Each dictionary's own entries, in order, against the model's.
  void compareAll() {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const TList<TStr> keys = nodes[i]->keys();
      const std::vector<MEntry>& es = model.nodes[i].entries;
      FUZZ_CHECK(keys.count() == static_cast<int>(es.size()), "the number of own keys");
      for (int k = 0; k < keys.count(); ++k) {
        FUZZ_CHECK(std::string(keys.at(k)) == es[static_cast<std::size_t>(k)].key,
                   "the order of keys");
      }
    }
    // Values through a one-segment read of each own key, which never walks a path.
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      for (const MEntry& e : model.nodes[i].entries) {
        if (e.key.empty() || e.key.find('.') != std::string::npos) continue;
        FUZZ_CHECK(same(nodes[i]->getValue(TStr(e.key.data(), e.key.size())), &e.value),
                   "an own entry's value");
      }
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  // Reports (cycles written as null) are expected; kept quiet.
  kesbase_test::DebugCapture reports(kesbase_test::DebugCapture::kCountOnly);
  Run run;
  run.add(new KESDictionary, -1);
  run.add(new KESDictionary(run.nodes[0]), 0);
  for (int op = 0; op < kMaxOperations && !in.empty(); ++op) {
    const int n = static_cast<int>(run.nodes.size());
    const int d = in.byte() % n;
    const int e = in.byte() % n;
    KESDictionary& lib = *run.nodes[static_cast<std::size_t>(d)];
    switch (in.byte() % 11) {
      case 0: {  // set a number through a path
        const std::string key = pathFrom(in);
        MValue v;
        v.number = static_cast<std::int8_t>(in.byte());
        lib.set(TStr(key.data(), key.size()), v.number);
        run.model.set(d, key, v);
        break;
      }
      case 1: {  // set a string through a path
        const std::string key = pathFrom(in);
        MValue v;
        v.kind = MValue::kString;
        v.text = kTexts[in.byte() % (sizeof kTexts / sizeof *kTexts)];
        lib.set(TStr(key.data(), key.size()), TStr(v.text.data(), v.text.size()));
        run.model.set(d, key, v);
        break;
      }
      case 2: {  // set a dictionary (maybe itself, maybe an ancestor) through a path
        const std::string key = pathFrom(in);
        MValue v;
        v.kind = MValue::kDict;
        v.node = e;
        lib.set(TStr(key.data(), key.size()), run.nodes[static_cast<std::size_t>(e)]);
        run.model.set(d, key, v);
        break;
      }
      case 3: {  // read through a path, up the parent chain
        const std::string key = pathFrom(in);
        const TStr k(key.data(), key.size());
        const MValue* m = run.model.get(d, key);
        run.resetCalls();
        FUZZ_CHECK(run.same(lib.getValue(k), m), "getValue through a path");
        FUZZ_CHECK(run.calls() == run.model.callsOfGet(d, key),
                   "one getValue call of each overriding dictionary the read reaches");
        FUZZ_CHECK(lib.exists(k) == (m != nullptr), "exists through a path");
        const MValue* here = run.model.locate(d, key, false).value;
        const eValueType kind = here == nullptr                 ? eValueEmpty
                                : here->kind == MValue::kLong   ? eValueLong
                                : here->kind == MValue::kString ? eValueString
                                                                : eValueDictionary;
        FUZZ_CHECK(lib.typeOf(k) == kind, "typeOf never asks the parent");
        break;
      }
      case 4: {
        const std::string key = pathFrom(in);
        lib.remove(TStr(key.data(), key.size()));
        run.model.remove(d, key);
        break;
      }
      case 5:
        if (n < kMaxNodes) {  // a copy, which shares nested dictionaries and the parent
          // Of the counting kind when `e` is odd (a byte read anyway, so seeds keep their sense).
          int c = 0;
          if (e % 2 == 1) {
            auto* copy = new CountingDictionary(lib);
            c = run.add(copy, run.model.nodes[d].parent, copy);
          } else {
            c = run.add(new KESDictionary(lib), run.model.nodes[d].parent);
          }
          run.model.setEntries(c, d);
        }
        break;
      case 6:
        if (n < kMaxNodes) {  // a child, of the counting kind when `e` is odd
          if (e % 2 == 1) {
            auto* child = new CountingDictionary(&lib);
            run.add(child, d, child);
          } else {
            run.add(new KESDictionary(&lib), d);
          }
        }
        break;
      case 7:
        lib = *run.nodes[static_cast<std::size_t>(e)];
        run.model.assign(d, e);
        break;
      case 8:
        lib.update(*run.nodes[static_cast<std::size_t>(e)]);
        if (d != e) run.model.setEntries(d, e);
        break;
      case 9:
        lib.clear();
        run.model.nodes[d].entries.clear();
        break;
      case 10: {  // write the line, read it back
        std::string line;
        std::vector<int> path;
        if (!run.model.write(d, path, line)) break;
        const TStr written = lib.marshal();
        FUZZ_CHECK(std::string(written) == line, "the line written");
        KESDictionary* read = KESDictionary::unmarshal(written);
        FUZZ_CHECK(std::string(read->marshal()) == Model::reread(line), "the line read back");
        read->release();
        // The reports' promise.
        KESTextReport wrote;
        FUZZ_CHECK(std::string(lib.marshal(wrote)) == line, "the line written with a report");
        std::vector<int> walk;
        if (wrote.empty() != run.model.carries(d, walk)) {
          std::fprintf(stderr, "line: %s\n", line.c_str());
          for (int i = 0; i < wrote.count(); ++i) {
            std::fprintf(stderr, "entry: %s\n", wrote.describe(i).toUtf8());
          }
        }
        walk.clear();
        FUZZ_CHECK(wrote.empty() == run.model.carries(d, walk), "the write report");
        if (wrote.empty()) {
          KESTextReport readReport;
          KESDictionary* back = KESDictionary::unmarshal(written, readReport);
          FUZZ_CHECK(readReport.empty(), "an empty write report, an empty read report");
          FUZZ_CHECK(Run::sameDeep(lib, *back), "an empty write report, the dictionary back");
          back->release();
        }
        break;
      }
    }
    run.compareAll();
  }
  // Break every cycle, then give up the program's references.
  for (KESDictionary* d : run.nodes) d->clear();
  for (KESDictionary* d : run.nodes) d->release();
  return 0;
}
