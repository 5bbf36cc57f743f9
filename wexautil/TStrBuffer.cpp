// SPDX-License-Identifier: MIT
// Writing a TStr in place: callers that know an upper bound of their text (the escaping codecs,
// the dictionary line writer) size the string once and write into it, instead of appending a
// byte at a time or building a copy elsewhere.
#include "wexautil/TStr.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "wexautil/internal/Utf8.h"

char* TStr::prepareBuffer(std::size_t byteCount) {
  if (byteCount >= 0xFFFFFFFFu) throw std::bad_alloc();
  releaseStorage();
  initNull();
  return initForOverwrite(byteCount);
}

char* TStr::extendBuffer(std::size_t extraBytes) {
  const std::size_t size = byteLength();
  if (extraBytes >= 0xFFFFFFFFu - size) throw std::bad_alloc();
  std::size_t wanted = size + extraBytes;
  // Geometric growth: a writer that extends the same string again and again (the dictionary
  // line, one value at a time) stays linear in the final size.
  if (isHeap() && heapCapacity() < wanted) {
    const std::size_t doubled = std::min<std::size_t>(std::size_t{heapCapacity()} * 2, 0xFFFF0000u);
    if (doubled > wanted) wanted = doubled;
  }
  reserve(wanted);
  return buffer() + size;
}

void TStr::commitBuffer(std::size_t byteCount, bool ascii) noexcept {
  const char* text = buffer();
  const bool nonAscii = !ascii && wexautil::internal::hasHighBit(text, byteCount);
  if (isHeap() && byteCount <= kInlineCapacity) {
    // A short result does not keep a large block alive.
    char* block = u.heap.data;
    std::memcpy(u.inl, block, byteCount);
    ::operator delete(block);
    setTag(0);
  }
  truncate(static_cast<std::uint32_t>(byteCount), nonAscii);
}
