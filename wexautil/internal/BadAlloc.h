// SPDX-License-Identifier: MIT
// Throwing std::bad_alloc from translation units that declare the exported classes. MinGW-w64's
// g++ 12 marks the typeinfo of std::bad_alloc and std::exception, emitted where such a unit
// throws, for export from the DLL; throwing from a unit without exported classes keeps them out
// of the library's export table.
#ifndef WEXAUTIL_INTERNAL_BADALLOC_H
#define WEXAUTIL_INTERNAL_BADALLOC_H

namespace wexautil::internal {

/// Throws std::bad_alloc. Defined in Memory.cpp.
[[noreturn]] void throwBadAlloc();

}  // namespace wexautil::internal

#endif  // WEXAUTIL_INTERNAL_BADALLOC_H
