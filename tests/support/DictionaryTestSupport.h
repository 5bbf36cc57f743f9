// SPDX-License-Identifier: MIT
// What the dictionary tests share: reading a reference count without changing it, and turning
// lists of library strings into standard ones and back so that matchers print them. The texts
// that KESBase::logError hands on are caught with DebugCapture.h.
#ifndef TESTS_SUPPORT_DICTIONARYTESTSUPPORT_H
#define TESTS_SUPPORT_DICTIONARYTESTSUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "kesbase_std/base/KESBase.h"
#include "kesbase_std/containers/TList.h"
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

}  // namespace kesbase_test

#endif  // TESTS_SUPPORT_DICTIONARYTESTSUPPORT_H
