// SPDX-License-Identifier: MIT
// Captures what reaches KESBase::logDebug for the life of one object, so a test sees the exact
// reports of the text readers and the translator cache. Not for use from several threads.
#ifndef TESTS_SUPPORT_DEBUGCAPTURE_H
#define TESTS_SUPPORT_DEBUGCAPTURE_H

#include <string>
#include <vector>

#include "kesbase_std/base/KESBase.h"
#include "wexautil/TStr.h"

namespace kesbase_test {

class DebugCapture {
 public:
  DebugCapture() { KESBase::setDebugHandler(&DebugCapture::receive, this); }
  ~DebugCapture() { KESBase::setDebugHandler(nullptr, nullptr); }
  DebugCapture(const DebugCapture&) = delete;
  DebugCapture& operator=(const DebugCapture&) = delete;

  /// Every text received so far, in order, byte for byte.
  const std::vector<std::string>& messages() const { return received; }
  void clear() { received.clear(); }

 private:
  static void receive(const TStr& message, void* context) {
    static_cast<DebugCapture*>(context)->received.emplace_back(message.toUtf8(),
                                                               message.byteLength());
  }
  std::vector<std::string> received;
};

}  // namespace kesbase_test

#endif  // TESTS_SUPPORT_DEBUGCAPTURE_H
