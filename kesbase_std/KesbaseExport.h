// SPDX-License-Identifier: MIT
// Export macro of the base-class library. KESBASE_BUILDING is defined only while the library
// itself is compiled; everything not marked KESBASE_API stays hidden.
#ifndef KESBASE_STD_KESBASEEXPORT_H
#define KESBASE_STD_KESBASEEXPORT_H

#if defined(_WIN32)
#if defined(KESBASE_BUILDING)
#define KESBASE_API __declspec(dllexport)
#else
#define KESBASE_API __declspec(dllimport)
#endif
#else
#define KESBASE_API __attribute__((visibility("default")))
#endif

#endif  // KESBASE_STD_KESBASEEXPORT_H
