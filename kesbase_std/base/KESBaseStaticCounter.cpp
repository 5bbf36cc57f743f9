// SPDX-License-Identifier: MIT
// The self-locking balance behind KESBase's allocation counters and its report at shutdown.
#include "kesbase_std/base/internal/KESBaseStaticCounter.h"

#include <cstdio>

namespace {

// Wrapping 32-bit arithmetic: an unbalanced caller may push a counter past its range, which
// must not be undefined behaviour.
std::int32_t wrappingAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t wrappingSubtract(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

}  // namespace

KESBaseStaticCounter::KESBaseStaticCounter(const char* name, std::int32_t initialValue)
    : initialValue(initialValue), currentValue(initialValue), name(name) {}

KESBaseStaticCounter::~KESBaseStaticCounter() {
  if (discrepancy() != 0) {
    std::fprintf(stderr,
                 "!!!!! -----------\n!!!!! Counter Discrepancy detected at shutdown in %s: "
                 "%ld\n!!!!! ---------\n\n",
                 name, static_cast<long>(discrepancy()));
  }
}

void KESBaseStaticCounter::increment(std::int32_t n) {
  lock(0);
  currentValue = wrappingAdd(currentValue, n);
  unlock();
}

void KESBaseStaticCounter::decrement(std::int32_t n) {
  lock(0);
  currentValue = wrappingSubtract(currentValue, n);
  unlock();
}

std::int32_t KESBaseStaticCounter::value() {
  lock(0);
  const std::int32_t result = currentValue;
  unlock();
  return result;
}

std::int32_t KESBaseStaticCounter::discrepancy() {
  lock(0);
  const std::int32_t result = wrappingSubtract(currentValue, initialValue);
  unlock();
  return result;
}
