// SPDX-License-Identifier: MIT
// Collects the reports the library makes through KESBase::logError while it lives.
#ifndef KESBASE_TESTS_HOSTILE_REPORTS_H
#define KESBASE_TESTS_HOSTILE_REPORTS_H

#include <string>
#include <vector>

#include "kesbase_std/base/KESBase.h"
#include "wexautil/TStr.h"

namespace hostile {

class Reports {
 public:
  Reports() { KESBase::setDebugHandler(&Reports::collect, this); }
  ~Reports() { KESBase::setDebugHandler(nullptr, nullptr); }
  Reports(const Reports&) = delete;
  Reports& operator=(const Reports&) = delete;

  std::vector<std::string> lines;

  /// How many reports hold `fragment`.
  int countHolding(const std::string& fragment) const {
    int n = 0;
    for (const std::string& line : lines) n += line.find(fragment) != std::string::npos;
    return n;
  }

 private:
  static void collect(const TStr& message, void* self) {
    static_cast<Reports*>(self)->lines.emplace_back(message.toUtf8(), message.byteLength());
  }
};

}  // namespace hostile

#endif  // KESBASE_TESTS_HOSTILE_REPORTS_H
