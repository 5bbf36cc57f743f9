// SPDX-License-Identifier: MIT
// The thread's queue of releases to make, drained by the outermost releaseIteratively: a release
// made while another is destroying objects on the same thread is linked into the released
// object itself (the base layer's PendingRelease), so queueing never allocates and a chain of
// any length is given up without recursion.
#include "kesbase_std/dictionary/internal/Release.h"

#include "kesbase_std/base/KESBase.h"
#include "kesbase_std/base/internal/PendingRelease.h"

namespace {

// Trivially destructible on purpose: a thread-local with a destructor makes every thread that
// touched it run that destructor at its exit, inside the Windows loader's thread-detach step,
// where MinGW's emulated thread-locals have been seen to hang. The queue is a stack linked
// through the queued objects themselves (each holds a reference for every release queued on
// it), so queueing never allocates: releases run inside destructors, which must not fail.
struct ReleaseQueue {
  bool draining;  ///< an outer releaseIteratively is running on this thread
  KESBase* top;   ///< the object queued last; null when none
};

thread_local ReleaseQueue queue{false, nullptr};

}  // namespace

void kesbase_dictionary::releaseIteratively(KESBase* object) {
  ReleaseQueue& q = queue;
  if (q.draining) {
    kesbase_base::PendingRelease& pending = kesbase_base::pendingRelease(*object);
    if (pending.count++ == 0) {  // an object already queued is not linked twice
      pending.next = q.top;
      q.top = object;
    }
    return;
  }
  q.draining = true;
  object->release();
  while (KESBase* next = q.top) {
    kesbase_base::PendingRelease& pending = kesbase_base::pendingRelease(*next);
    q.top = pending.next;
    // Every queued release but the last leaves a reference; the last may delete the object.
    for (std::int32_t left = pending.count; left > 0; --left) {
      if (left == 1) pending.count = 0;
      next->release();
    }
  }
  q.draining = false;
}
