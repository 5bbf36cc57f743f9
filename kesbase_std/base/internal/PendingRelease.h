// SPDX-License-Identifier: MIT
// The links by which releases still to be made are queued without allocating: a release made
// while another is destroying objects on the same thread (dictionaries releasing what they hold)
// is noted in the object itself, so giving up references never needs memory, and destructors
// and release() stay free of allocation. The base layer's interface to the dictionary layer,
// which drains the queue; not installed.
#ifndef KESBASE_STD_BASE_INTERNAL_PENDINGRELEASE_H
#define KESBASE_STD_BASE_INTERNAL_PENDINGRELEASE_H

#include <cstdint>

class KESBase;

namespace kesbase_base {

/// An object's place on its thread's queue of releases to make.
struct PendingRelease {
  KESBase* next = nullptr;  ///< the object queued before this one; meaningful while `count` > 0
  std::int32_t count = 0;   ///< releases of this object queued and not yet made
};

/// The queue place of `object`, whose count of references covers every queued release.
PendingRelease& pendingRelease(KESBase& object) noexcept;

}  // namespace kesbase_base

#endif  // KESBASE_STD_BASE_INTERNAL_PENDINGRELEASE_H
