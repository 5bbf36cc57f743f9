// SPDX-License-Identifier: MIT
// What the dictionary tests share: reading a reference count without changing it, turning
// lists of library strings into standard ones and back so that matchers print them, and chains
// of dictionaries nested under "n" for the nesting limits. The texts that KESBase::logError
// hands on are caught with DebugCapture.h.
#ifndef TESTS_SUPPORT_DICTIONARYTESTSUPPORT_H
#define TESTS_SUPPORT_DICTIONARYTESTSUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "kesbase_std/base/KESBase.h"
#include "kesbase_std/containers/TList.h"
#include "kesbase_std/dictionary/KESDictionary.h"
#include "wexautil/TStr.h"

namespace kesbase_test {

/// The reference count of `object`: one retain, then the count that release() returns.
inline std::int32_t countOf(KESBase* object) {
  object->retain();
  return object->release();
}

/// The elements of `list` as standard strings, in order.
inline std::vector<std::string> strings(const TList<TStr>& list) {
  std::vector<std::string> out;
  for (const TStr& s : list) out.push_back(std::string(s));
  return out;
}

/// A list of `items`, in order.
inline TList<TStr> list(const std::vector<std::string>& items) {
  TList<TStr> out;
  for (const std::string& s : items) out.push(TStr(s.data(), s.size()));
  return out;
}

/// A chain of `levels` (>= 1) dictionaries, each after the first held under "n" by the one
/// before; the caller owns the outermost, which is returned, and `*innermost` is the last.
inline KESDictionary* nestedChain(int levels, KESDictionary** innermost) {
  auto* outermost = new KESDictionary;
  KESDictionary* current = outermost;
  for (int i = 1; i < levels; ++i) {
    auto* next = new KESDictionary;
    current->set("n", next);
    next->release();
    current = next;
  }
  *innermost = current;
  return outermost;
}

/// Levels of dictionaries held under "n", counting `d` itself; the caller's reference to `d`
/// is left as it was. 0 for a null `d`.
inline int nestedDepth(KESDictionary* d) {
  int depth = 0;
  if (d != nullptr) d->retain();
  while (d != nullptr) {
    ++depth;
    KESDictionary* next = d->getDictionary("n");
    d->release();
    d = next;
  }
  return depth;
}

}  // namespace kesbase_test

#endif  // TESTS_SUPPORT_DICTIONARYTESTSUPPORT_H
