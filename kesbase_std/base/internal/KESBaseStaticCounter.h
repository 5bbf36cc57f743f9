// SPDX-License-Identifier: MIT
// KESBaseStaticCounter: a process-wide signed 32-bit balance that reports itself on the standard
// error stream when it is destroyed unbalanced. The two allocation counters of KESBase are
// static instances of it, so their reports come out when the library is unloaded (or the process
// ends). Internal to the library: not installed, not exported.
#ifndef KESBASE_STD_BASE_INTERNAL_KESBASESTATICCOUNTER_H
#define KESBASE_STD_BASE_INTERNAL_KESBASESTATICCOUNTER_H

#include <cstdint>

#include "kesbase_std/base/KESBase.h"

class KESBaseStaticCounter : public KESBase {
 public:
  /// `name` must outlive the counter (a literal): it is kept, not copied.
  KESBaseStaticCounter(const char* name, std::int32_t initialValue);
  /// Writes the discrepancy report to stderr when discrepancy() is not 0.
  ~KESBaseStaticCounter() override;

  // Each of these runs under the counter's own lock(0); should that fail, the value is still
  // read or changed. Arithmetic wraps at 32 bits.
  void increment(std::int32_t n);
  void decrement(std::int32_t n);
  std::int32_t value();
  /// currentValue − initialValue.
  std::int32_t discrepancy();

 private:
  std::int32_t initialValue;  ///< fixed at construction
  std::int32_t currentValue;  ///< guarded by lock()
  const char* name;           ///< borrowed, never null
};

#endif  // KESBASE_STD_BASE_INTERNAL_KESBASESTATICCOUNTER_H
