// SPDX-License-Identifier: MIT
// Per-thread state of the text form: the dictionaries whose lines are being written (to find a
// dictionary nested in itself) and how deep reading is. Each thread has its own, so writers and
// readers on different threads never share it.
#ifndef KESBASE_STD_DICTIONARY_INTERNAL_TEXTSTATE_H
#define KESBASE_STD_DICTIONARY_INTERNAL_TEXTSTATE_H

#include <cstddef>

#include "kesbase_std/dictionary/internal/TextReports.h"

class KESDictionary;

namespace kesbase_dictionary {

/// Whether `d`'s line can be written here: kCycle when `d` is already being written on this
/// thread (an ancestor of itself), kTooDeep when it would nest deeper than kMaxNesting levels,
/// each with a report through KESBase::logError.
WriteRefusal mayWriteDictionary(const KESDictionary* d);

/// Levels of dictionary lines being read on this thread.
std::size_t readDepth();

/// Marks one dictionary line as being written / read for the lifetime of the object.
class WritingScope {
 public:
  explicit WritingScope(const KESDictionary* d);
  ~WritingScope();
  WritingScope(const WritingScope&) = delete;
  WritingScope& operator=(const WritingScope&) = delete;
};

class ReadingScope {
 public:
  ReadingScope();
  ~ReadingScope();
  ReadingScope(const ReadingScope&) = delete;
  ReadingScope& operator=(const ReadingScope&) = delete;
};

/// Runs call(context) with this thread's text state fresh (no line being written or read) and
/// puts the state back afterwards, also when the call throws: a line then gives inside the call
/// what it gives outside.
void withFreshTextState(void (*call)(void*), void* context);

}  // namespace kesbase_dictionary

#endif  // KESBASE_STD_DICTIONARY_INTERNAL_TEXTSTATE_H
