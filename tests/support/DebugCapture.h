// SPDX-License-Identifier: MIT
// Captures what reaches KESBase::logDebug for the life of one object (logError's texts start
// with "Error "), so a test, a fuzz target or kesdict sees the exact reports of the text readers
// and the translator cache. The one capture of the repository; not for use from several threads.
#ifndef TESTS_SUPPORT_DEBUGCAPTURE_H
#define TESTS_SUPPORT_DEBUGCAPTURE_H

#include <cstddef>
#include <string>
#include <vector>

#include "kesbase_std/base/KESBase.h"
#include "wexautil/TStr.h"

namespace kesbase_test {

class DebugCapture {
 public:
  /// What a capture keeps: every text, or only how many arrived (a fuzz target, which reads
  /// millions of inputs and asks only whether a report came).
  enum Keep { kTexts, kCountOnly };

  explicit DebugCapture(Keep keep = kTexts) : keepTexts(keep == kTexts) {
    KESBase::setDebugHandler(&DebugCapture::receive, this);
  }
  ~DebugCapture() { KESBase::setDebugHandler(nullptr, nullptr); }
  DebugCapture(const DebugCapture&) = delete;
  DebugCapture& operator=(const DebugCapture&) = delete;

  /// Every text received so far, in order, byte for byte (none with kCountOnly).
  const std::vector<std::string>& messages() const { return received; }
  /// The number of texts received so far, with either Keep.
  std::size_t count() const { return arrived; }
  /// How many of the texts received hold `fragment`.
  int countHolding(const std::string& fragment) const {
    int n = 0;
    for (const std::string& text : received) n += text.find(fragment) != std::string::npos;
    return n;
  }
  /// Forgets what was received.
  void clear() {
    received.clear();
    arrived = 0;
  }

 private:
  static void receive(const TStr& message, void* context) {
    auto* self = static_cast<DebugCapture*>(context);
    ++self->arrived;
    if (self->keepTexts) self->received.emplace_back(message.toUtf8(), message.byteLength());
  }

  bool keepTexts;
  std::size_t arrived = 0;
  std::vector<std::string> received;
};

}  // namespace kesbase_test

#endif  // TESTS_SUPPORT_DEBUGCAPTURE_H
