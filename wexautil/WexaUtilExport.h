// SPDX-License-Identifier: MIT
// Export macro of the utility library. WEXAUTIL_BUILDING is defined only while the library
// itself is compiled; everything not marked WEXAUTIL_API stays hidden.
#ifndef WEXAUTIL_WEXAUTILEXPORT_H
#define WEXAUTIL_WEXAUTILEXPORT_H

#if defined(_WIN32)
#if defined(WEXAUTIL_BUILDING)
#define WEXAUTIL_API __declspec(dllexport)
#else
#define WEXAUTIL_API __declspec(dllimport)
#endif
#else
#define WEXAUTIL_API __attribute__((visibility("default")))
#endif

#endif  // WEXAUTIL_WEXAUTILEXPORT_H
