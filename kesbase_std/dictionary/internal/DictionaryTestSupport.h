// SPDX-License-Identifier: MIT
// What the dictionary folder's tests share: reading a reference count without changing it,
// catching the texts that KESBase::logError hands on, and turning library strings and lists
// into standard ones so that matchers print them.
#ifndef KESBASE_STD_DICTIONARY_INTERNAL_DICTIONARYTESTSUPPORT_H
#define KESBASE_STD_DICTIONARY_INTERNAL_DICTIONARYTESTSUPPORT_H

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

inline std::string str(const TStr& s) { return std::string(s.toUtf8(), s.byteLength()); }

inline std::vector<std::string> strings(const TList<TStr>& list) {
  std::vector<std::string> out;
  for (const TStr& s : list) out.push_back(str(s));
  return out;
}

inline TList<TStr> list(const std::vector<std::string>& items) {
  TList<TStr> out;
  for (const std::string& s : items) out.push(TStr(s.data(), s.size()));
  return out;
}

/// Collects every logDebug text for its lifetime (logError lines start with "Error ").
class LogRecorder {
 public:
  LogRecorder() { KESBase::setDebugHandler(&LogRecorder::receive, this); }
  ~LogRecorder() { KESBase::setDebugHandler(nullptr, nullptr); }
  LogRecorder(const LogRecorder&) = delete;
  LogRecorder& operator=(const LogRecorder&) = delete;

  std::vector<std::string> messages;

 private:
  static void receive(const TStr& message, void* context) {
    static_cast<LogRecorder*>(context)->messages.push_back(str(message));
  }
};

}  // namespace kesbase_test

#endif  // KESBASE_STD_DICTIONARY_INTERNAL_DICTIONARYTESTSUPPORT_H
