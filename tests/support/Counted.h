// SPDX-License-Identifier: MIT
// A counting element type for container tests: every live object, copy, assignment and
// destruction is counted, so a test sees whether a container owns, copies or destroys its
// elements, and that a container of pointers never touches its pointees.
#ifndef TESTS_SUPPORT_COUNTED_H
#define TESTS_SUPPORT_COUNTED_H

#include <ostream>

namespace kesbase_test {

struct Counted {
  /// Counters since the last reset(); `live` is never reset (objects outlive a reset).
  struct Stats {
    int live = 0;
    int made = 0;  ///< default or value constructions
    int copied = 0;
    int assigned = 0;
    int destroyed = 0;
  };
  static Stats& stats() {
    static Stats s;
    return s;
  }
  /// Clears every counter but `live`.
  static void reset() {
    const int live = stats().live;
    stats() = Stats{};
    stats().live = live;
  }

  Counted() noexcept { born(stats().made); }
  explicit Counted(int v) noexcept : value(v) { born(stats().made); }
  Counted(const Counted& other) noexcept : value(other.value) { born(stats().copied); }
  Counted& operator=(const Counted& other) noexcept {
    value = other.value;
    ++stats().assigned;
    return *this;
  }
  ~Counted() {
    --stats().live;
    ++stats().destroyed;
  }

  bool operator==(const Counted& other) const noexcept { return value == other.value; }
  bool operator!=(const Counted& other) const noexcept { return value != other.value; }

  int value = -1;

 private:
  static void born(int& how) noexcept {
    ++stats().live;
    ++how;
  }
};

inline void PrintTo(const Counted& c, std::ostream* os) { *os << "Counted(" << c.value << ")"; }

}  // namespace kesbase_test

#endif  // TESTS_SUPPORT_COUNTED_H
