// SPDX-License-Identifier: MIT
// KESBase: reference count, per-object lock, logging, the process identifier and the two
// process-wide allocation counters with their report at unload.
#include "kesbase_std/base/KESBase.h"

#include <atomic>
#include <mutex>

#include "kesbase_std/base/SpinLock.h"
#include "kesbase_std/base/internal/HandlerIsolation.h"
#include "kesbase_std/base/internal/KESBaseStaticCounter.h"
#include "kesbase_std/base/internal/Mutex.h"
#include "kesbase_std/base/internal/PendingRelease.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

struct KESBasePrivate {
  std::int32_t refCount = 1;  ///< references; the object is deleted when release() brings it to 0
  TMutex mutex;               ///< made by the first lock(), closed with the object
  kesbase_base::PendingRelease pending;  ///< releases of it queued on the releasing thread
};

kesbase_base::PendingRelease& kesbase_base::pendingRelease(KESBase& object) noexcept {
  return object.pd->pending;
}

namespace {

// Defined in this order on purpose: static initialisation constructs the byte counter first and
// destruction at unload runs in reverse, so the instance report comes out before the byte report.
KESBaseStaticCounter allocatedBytesCounter("KESBase Allocated Bytes", 0);
KESBaseStaticCounter allocatedInstancesCounter("KESBase Allocated Instances", 0);

// The installed debug handler and its context, changed and read as one pair under a spin lock
// that is held only to copy the pair, never while the handler runs: a handler may log again
// or install another handler without deadlock. A spin lock rather than std::mutex because it is
// constant-initialised, cannot throw, and its hold time is two pointer copies.
struct DebugHandler {
  void (*handler)(const TStr& message, void* context);
  void* context;
};
kesbase_detail::SpinLock debugHandlerBusy;
DebugHandler debugHandler{nullptr, nullptr};

using DebugHandlerGuard = std::lock_guard<kesbase_detail::SpinLock>;

// Registered at load by the dictionary layer; null until then (and in a library without it).
std::atomic<kesbase_base::HandlerIsolation> handlerIsolation{nullptr};

struct HandlerInvocation {
  const DebugHandler& handler;
  const TStr& message;
};

void invokeHandler(void* context) {
  const auto* call = static_cast<const HandlerInvocation*>(context);
  call->handler.handler(call->message, call->handler.context);
}

}  // namespace

KESBase::KESBase() : pd(new KESBasePrivate) {}

KESBase::KESBase(const KESBase& /*other*/) : KESBase() {}

KESBase& KESBase::operator=(const KESBase& /*other*/) { return *this; }

KESBase::~KESBase() { delete pd; }

void KESBase::retain() { ++pd->refCount; }

std::int32_t KESBase::release() {
  const std::int32_t count = --pd->refCount;
  if (count == 0) {
    delete this;
  }
  return count;
}

bool KESBase::lock(std::int32_t timeout) { return pd->mutex.lock(timeout); }

void KESBase::unlock() { pd->mutex.unlock(); }

void KESBase::logError(std::int32_t code, const TStr& message) {
  TStr text("Error ");
  text += TStr::number(code, 10);
  text += ' ';
  text += message;
  logDebug(text);
}

void KESBase::logError(const TStr& message) {
  TStr text("Error ");
  text += message;
  logDebug(text);
}

void KESBase::logDebug(const TStr& message) {
  DebugHandler current;
  {
    const DebugHandlerGuard guard(debugHandlerBusy);
    current = debugHandler;
  }
  if (current.handler == nullptr) return;
  HandlerInvocation call{current, message};
  if (const kesbase_base::HandlerIsolation isolate =
          handlerIsolation.load(std::memory_order_acquire)) {
    isolate(&invokeHandler, &call);
  } else {
    invokeHandler(&call);
  }
}

void kesbase_base::setHandlerIsolation(HandlerIsolation isolation) noexcept {
  handlerIsolation.store(isolation, std::memory_order_release);
}

void KESBase::setDebugHandler(void (*handler)(const TStr& message, void* context), void* context) {
  const DebugHandlerGuard guard(debugHandlerBusy);
  debugHandler = DebugHandler{handler, handler != nullptr ? context : nullptr};
}

std::int32_t KESBase::getProcessId() {
#if defined(_WIN32)
  return static_cast<std::int32_t>(GetCurrentProcessId());
#else
  return static_cast<std::int32_t>(getpid());
#endif
}

std::int32_t KESBase::allocatedBytes() { return allocatedBytesCounter.value(); }

void KESBase::incrementAllocatedBytes(std::int32_t bytes) {
  allocatedBytesCounter.increment(bytes);
  allocatedInstancesCounter.increment(1);
}

void KESBase::decrementAllocatedBytes(std::int32_t bytes) {
  allocatedBytesCounter.decrement(bytes);
  allocatedInstancesCounter.decrement(1);
}
