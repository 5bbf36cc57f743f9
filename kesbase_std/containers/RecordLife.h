// SPDX-License-Identifier: MIT
// The life of a container instantiation's hook record, shared by TList and TMap.
//
// Each instantiation keeps, per module, one record: built by the first object, counted by every
// object (the record's own use count mirrors the live objects), freed by the last, and built
// again by the next. Objects of unrelated owners may be made and destroyed on different threads
// at once, so the count is atomic and the first-build and last-free steps are serialised by a
// small spin lock; a record is never freed while an object uses it and never built twice.
// An object remembers its record through its service handle; when it is destroyed in another
// module than the one that built it, the record goes back to its builder through the registry
// of wexautil.
/// \file
#ifndef KESBASE_STD_CONTAINERS_RECORDLIFE_H
#define KESBASE_STD_CONTAINERS_RECORDLIFE_H

#include <atomic>
#include <cstdint>
#include <mutex>

#include "kesbase_std/base/SpinLock.h"
#include "wexautil/RecordRegistry.h"
#include "wexautil/memory.h"

namespace kesbase_detail {

template <class Record>
class RecordLife {
 public:
  constexpr RecordLife() noexcept = default;

  /// One more use of this module's record, which `fill` (void(Record&)) completes when it must
  /// be built; `releaseEntry` is the owner's entry for the registry. Returns the record.
  template <class Fill>
  Record* acquire(Record*& slot, std::uint32_t recordSize, Fill fill, void (*releaseEntry)(void*)) {
    std::int32_t n = live.load(std::memory_order_relaxed);
    while (n > 0) {
      if (live.compare_exchange_weak(n, n + 1, std::memory_order_acquire,
                                     std::memory_order_relaxed)) {
        Record* record = slot;
        __atomic_fetch_add(&record->useCount, 1u, __ATOMIC_RELAXED);
        return record;
      }
    }
    const std::lock_guard<SpinLock> hold(building);
    if (live.load(std::memory_order_relaxed) == 0) {
      auto* fresh = static_cast<Record*>(memory_allocate(recordSize));
      fill(*fresh);
      fresh->useCount = 1;
      // A record the registry cannot take is freed: the next object builds it again.
      try {
        record_register(fresh, releaseEntry);
      } catch (...) {
        memory_free(fresh);
        throw;
      }
      slot = fresh;
      live.store(1, std::memory_order_release);
    } else {
      live.fetch_add(1, std::memory_order_relaxed);
      __atomic_fetch_add(&slot->useCount, 1u, __ATOMIC_RELAXED);
    }
    return slot;
  }

  /// Gives up one use of `record`, which an object remembered: a record this module built
  /// (`builtHere`, which the caller tells by the record's hooks) is released here, another
  /// module's goes back to its builder through the registry.
  void giveBack(Record*& slot, Record* record, bool builtHere) noexcept {
    if (builtHere) {
      release(slot, record);
    } else {
      record_release(record);
    }
  }

  /// Gives up one use of `record`, which this module built; the last use frees it.
  void release(Record*& slot, Record* record) noexcept {
    __atomic_fetch_sub(&record->useCount, 1u, __ATOMIC_RELAXED);
    std::int32_t n = live.load(std::memory_order_relaxed);
    while (n > 1) {
      if (live.compare_exchange_weak(n, n - 1, std::memory_order_release,
                                     std::memory_order_relaxed)) {
        return;
      }
    }
    const std::lock_guard<SpinLock> hold(building);
    if (live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      record_unregister(record);
      slot = nullptr;
      memory_free(record);
    }
  }

 private:
  std::atomic<std::int32_t> live{0};  ///< objects of this module's record
  SpinLock building;                  ///< held across the build and the free of the record
};

/// `make(record)`, a service handle bound to one use of `record`; when making it throws, that
/// use is given back (`giveBack(record)`) before the exception goes on, so a container that
/// could not be made leaves its record's count as it was.
template <class Record, class Make>
auto boundToRecord(Record* record, void (*giveBack)(Record*), Make make) -> decltype(make(record)) {
  try {
    return make(record);
  } catch (...) {
    giveBack(record);
    throw;
  }
}

}  // namespace kesbase_detail

#endif  // KESBASE_STD_CONTAINERS_RECORDLIFE_H
