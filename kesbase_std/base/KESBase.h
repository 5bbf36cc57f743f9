// SPDX-License-Identifier: MIT
// KESBase: the root of the library's reference-counted classes. It gives every object an
// intrusive reference count and a per-object mutex made on first use, and offers the static
// entry points for logging, the process identifier and the two process-wide allocation
// counters that report an unbalanced count on the standard error stream at unload.
//
// Thread-safety: every call runs on the caller's thread and the library starts none.
// - No lock needed: distinct objects on different threads, which share nothing. The static
//   entry points (logging, setDebugHandler while other threads log, getProcessId and the
//   allocation counters) may be called from any thread at any time.
// - The caller's lock: an object shared between threads. Its reference count is a plain count
//   (no atomics, no lock), so retain() and release() of one object are serialised by its users,
//   for instance with the object's own lock(0)/unlock(); so is every other use of it except
//   lock() and unlock() themselves, which any thread may call (threads locking a fresh object at
//   once still share one mutex).
// - Locked by the library itself: the two allocation counters, each around every update and
//   read. Nothing else.
#ifndef KESBASE_STD_BASE_KESBASE_H
#define KESBASE_STD_BASE_KESBASE_H

#include <cstdint>

#include "kesbase_std/KesbaseExport.h"
#include "wexautil/TStr.h"

class KESBase;
struct KESBasePrivate;
namespace kesbase_base {
struct PendingRelease;
PendingRelease& pendingRelease(KESBase& object) noexcept;
}  // namespace kesbase_base

/// The root of the reference-counted classes: an intrusive count, a per-object mutex made on
/// first use, and the static logging and allocation-counter entry points.
class KESBASE_API KESBase {
 public:
  /// A new object with a count of one, owned by its creator, and no mutex yet.
  KESBase();
  /// Exactly as the default constructor: nothing is taken from `other`.
  KESBase(const KESBase& other);
  /// Does nothing: counts and mutexes of both objects stay their own.
  KESBase& operator=(const KESBase& other);
  /// Closes the mutex if one was made (releasing it first when the destroying thread holds it)
  /// and frees the private block, whatever the count.
  virtual ~KESBase();

  /// Count + 1.
  void retain();
  /// Count − 1; at 0 the object is deleted through its virtual destructor (so only objects made
  /// with new may be released to zero). Returns the new count, 0 when it was deleted.
  std::int32_t release();

  /// Waits for the object's mutex, making it on first use (two threads locking a fresh object
  /// at once share one mutex). `timeout` in milliseconds; 0 or negative waits without limit.
  /// Re-entrant for the holder, who unlocks once per successful lock. Returns false on a
  /// time-out, on an abandoned mutex (its holder ended without unlocking; the caller then holds
  /// it all the same) and when the mutex cannot be made or waited on.
  virtual bool lock(std::int32_t timeout);
  /// Releases one hold of the calling thread; does nothing, silently, for a thread that does not
  /// hold the mutex or on an object never locked.
  virtual void unlock();

  /// Hands "Error <code> <message>" to logDebug.
  static void logError(std::int32_t code, const TStr& message);
  /// Hands "Error <message>" to logDebug.
  static void logError(const TStr& message);
  /// Passes `message` to the installed debug handler; without one the text is discarded.
  static void logDebug(const TStr& message);
  /// Installs the receiver of logDebug texts (null restores the default, which discards them).
  /// Safe while other threads log: each logDebug call uses the handler and context installed
  /// when it began, as one pair, so a call already under way may still run the previous handler
  /// after this returns; keep its context alive until such calls are done. The handler runs on
  /// the logging thread with no lock of the library held: it may log again (without recursing
  /// endlessly) or install another handler. It may read and write lines and look values up:
  /// the text form's state of the read or write that reported is set aside for the call.
  static void setDebugHandler(void (*handler)(const TStr& message, void* context), void* context);

  /// The identifier of the calling process.
  static std::int32_t getProcessId();
  /// The running balance of the byte counter.
  static std::int32_t allocatedBytes();
  /// Adds `bytes` to the byte counter and 1 to the instance counter (two separate steps).
  static void incrementAllocatedBytes(std::int32_t bytes);
  /// Takes `bytes` from the byte counter and 1 from the instance counter.
  static void decrementAllocatedBytes(std::int32_t bytes);

 private:
  // The library's release queue keeps its links in the private block.
  friend kesbase_base::PendingRelease& kesbase_base::pendingRelease(KESBase& object) noexcept;

  KESBasePrivate* pd;  ///< never null, never shared
};

#endif  // KESBASE_STD_BASE_KESBASE_H
