// SPDX-License-Identifier: MIT
// The per-thread cache of small blocks (internal/SmallBlocks.h). Each thread's cache is a
// zero-initialised thread-local, trivially destructible on purpose: its end is seen through a
// POSIX thread-specific key whose destructor drains it and marks it closed, so blocks freed by
// the thread's later exit steps go straight back to ::operator delete. Nothing here is shared
// between threads but that key, made once.
#include "wexautil/internal/SmallBlocks.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(_WIN32) || defined(__SANITIZE_ADDRESS__)
#define WEXAUTIL_NO_BLOCK_CACHE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WEXAUTIL_NO_BLOCK_CACHE 1
#endif
#endif

#ifndef WEXAUTIL_NO_BLOCK_CACHE
#include <pthread.h>
#endif

#ifdef WEXAUTIL_NO_BLOCK_CACHE

void* wexautil_small_allocate(std::size_t bytes) { return ::operator new(bytes == 0 ? 1 : bytes); }

void wexautil_small_free(void* block, std::size_t) noexcept { ::operator delete(block); }

#else

namespace {

constexpr std::size_t kGrain = 16;
constexpr std::size_t kClasses = wexautil::internal::kSmallBlockBytes / kGrain;
/// The bytes of free blocks a thread keeps of each size: enough for the bursts of one large
/// line (a read and its release), bounded so an idle thread holds little.
constexpr std::size_t kKeptBytes = 256 * 1024;

/// The size class of a request of 1 … kSmallBlockBytes bytes, and the bytes of its blocks.
constexpr std::size_t classOf(std::size_t bytes) { return (bytes - 1) / kGrain; }
constexpr std::size_t classBytes(std::size_t index) { return (index + 1) * kGrain; }

struct FreeBlock {
  FreeBlock* next;
};

enum : unsigned char { kFresh = 0, kOpen = 1, kClosed = 2 };

struct Cache {
  FreeBlock* head[kClasses];
  std::uint32_t count[kClasses];
  unsigned char state;  ///< kFresh until the thread's end can be seen, kClosed after it
};

// The initial-exec model: the library is loaded with the program (or early enough for the
// static TLS room glibc keeps for such), so the cache is one segment-relative access away rather
// than a call of __tls_get_addr on every block.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((tls_model("initial-exec")))
#endif
thread_local Cache cache{};

void drain(Cache& c) noexcept {
  for (std::size_t i = 0; i < kClasses; ++i) {
    FreeBlock* b = c.head[i];
    while (b != nullptr) {
      FreeBlock* next = b->next;
      ::operator delete(b);
      b = next;
    }
    c.head[i] = nullptr;
    c.count[i] = 0;
  }
}

/// The thread's end: its blocks go back, and what it frees afterwards is not kept.
void threadEnds(void* c) noexcept {
  auto& ending = *static_cast<Cache*>(c);
  ending.state = kClosed;
  drain(ending);
}

/// The key whose destructor sees each thread's end, made when the library loads and deleted
/// when it is unloaded (a thread that ends after that keeps its blocks rather than call into
/// nothing). Zero until then: a block freed before it is ready is not kept.
struct Process {
  pthread_key_t key{};
  bool ready = false;
  Process() {
    const char* off = std::getenv("KESBASE_NO_BLOCK_CACHE");  // NOLINT(concurrency-mt-unsafe)
    ready = (off == nullptr || *off == '\0') && pthread_key_create(&key, &threadEnds) == 0;
  }
  ~Process() {
    if (!ready) return;
    ready = false;
    // The unloading thread gives its own blocks back; others' stay with their threads.
    cache.state = kClosed;
    drain(cache);
    pthread_key_delete(key);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
};
Process process;

/// Makes the thread's end seen before its cache first keeps a block; false when it cannot be.
bool open(Cache& c) noexcept {
  if (c.state == kFresh && process.ready) {
    c.state = pthread_setspecific(process.key, &c) == 0 ? kOpen : kClosed;
  }
  return c.state == kOpen;
}

}  // namespace

void* wexautil_small_allocate(std::size_t bytes) {
  if (bytes > wexautil::internal::kSmallBlockBytes) return ::operator new(bytes);
  const std::size_t index = classOf(bytes == 0 ? 1 : bytes);
  Cache& c = cache;
  if (FreeBlock* b = c.head[index]) {
    c.head[index] = b->next;
    --c.count[index];
    return b;
  }
  // Always the class's whole size: the block may end in any thread's cache of that class.
  return ::operator new(classBytes(index));
}

void wexautil_small_free(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return;
  if (bytes > wexautil::internal::kSmallBlockBytes) {
    ::operator delete(block);
    return;
  }
  const std::size_t index = classOf(bytes == 0 ? 1 : bytes);
  Cache& c = cache;
  if (c.count[index] >= kKeptBytes / classBytes(index) || (c.state != kOpen && !open(c))) {
    ::operator delete(block);
    return;
  }
  auto* b = static_cast<FreeBlock*>(block);
  b->next = c.head[index];
  c.head[index] = b;
  ++c.count[index];
}

#endif
