// SPDX-License-Identifier: MIT
// The list service: an ordered, type-erased list. It touches elements only through the hooks of
// the SListInfo_tag record given to list_init, which must outlive every list made with it.
//
// Handles, entries and iterators are opaque. An entry names one element's place and stays valid
// until that element is removed; the element's address (list_iter_dereference) stays fixed
// while the list grows. Indexing with list_at is constant-time. A list is used by one thread at
// a time; distinct lists need no synchronisation.
/// \file
#ifndef WEXAUTIL_LIST_H
#define WEXAUTIL_LIST_H

#include <cstddef>
#include <cstdint>

#include "wexautil/WexaUtilExport.h"

extern "C" {

/// The hook record of one element type. Its layout is read by the service and fixed: 64 bytes,
/// little-endian, 64-bit pointers. Hooks get a context pointer first (the record itself), which
/// they do not need to read; equalItem gets none.
struct SListInfo_tag {
  std::uint32_t recordSize;  ///< 64
  std::uint32_t itemSize;    ///< sizeof the element type
  std::uint32_t useCount;    ///< live lists of the owning instantiation; not read by the service
  /// Reserved: zero, not read by the service.
  std::uint32_t reserved0;
  int (*equalItem)(void* a, void* b);  ///< 1 when equal, else 0
  /// Reserved: null, not read by the service.
  void* reserved1;
  void* (*newItem)(void* context,
                   void* src);  ///< a new element: a copy of *src, or default when src is null
  std::int32_t (*deleteItem)(void* context,
                             void* item);  ///< destroys and frees an element; returns 0
  void (*copyItem)(void* context, void* dst,
                   void* src);  ///< assigns *src to *dst (destination first)
  /// Reserved: null.
  void* reserved2;
};
static_assert(sizeof(SListInfo_tag) == 64, "list record layout");
static_assert(offsetof(SListInfo_tag, recordSize) == 0, "list record layout");
static_assert(offsetof(SListInfo_tag, itemSize) == 4, "list record layout");
static_assert(offsetof(SListInfo_tag, useCount) == 8, "list record layout");
static_assert(offsetof(SListInfo_tag, reserved0) == 12, "list record layout");
static_assert(offsetof(SListInfo_tag, equalItem) == 16, "list record layout");
static_assert(offsetof(SListInfo_tag, reserved1) == 24, "list record layout");
static_assert(offsetof(SListInfo_tag, newItem) == 32, "list record layout");
static_assert(offsetof(SListInfo_tag, deleteItem) == 40, "list record layout");
static_assert(offsetof(SListInfo_tag, copyItem) == 48, "list record layout");
static_assert(offsetof(SListInfo_tag, reserved2) == 56, "list record layout");

/// A new empty list whose elements are handled by `info`.
WEXAUTIL_API void* list_init(SListInfo_tag* info);
/// A new list with copies of `handle`'s elements, in order. Copies are made by newItem given
/// the source element; the service never calls copyItem.
WEXAUTIL_API void* list_dup(void* handle);
/// Destroys every element (deleteItem) and the list; null is ignored.
WEXAUTIL_API void list_uninit(void* handle);
/// Destroys every element; the list stays usable and empty.
WEXAUTIL_API void list_clear(void* handle);
/// Appends copies of all of `other`'s elements in order (`other` may be `handle` itself, whose
/// elements are then doubled).
WEXAUTIL_API void list_append(void* handle, void* other);
/// Appends a copy of *value (newItem with `value` as source); returns the new element's entry.
WEXAUTIL_API void* list_push(void* handle, void* value);
/// The number of elements.
WEXAUTIL_API int list_count(void* handle);
/// The first element's entry, or null (the end position) for an empty list.
WEXAUTIL_API void* list_head(void* handle);
/// A new iterator at element `index` (end position when out of range); the caller ends it.
WEXAUTIL_API void* list_at(void* handle, int index);
/// Removes and destroys the element at `entry`; non-zero when it was removed, 0 when `entry` is
/// null or not an element of this list.
WEXAUTIL_API int list_remove_entry(void* handle, void* entry);

/// A new iterator at `entry` of `handle`; a null entry gives the end position.
WEXAUTIL_API void* list_iter_init(void* handle, void* entry);
/// Steps to the next element, or to the end position after the last one (stays at the end).
WEXAUTIL_API void list_iter_next(void* iterator);
/// The address of the element at the iterator; null at the end position.
WEXAUTIL_API void* list_iter_dereference(void* iterator);
/// Non-zero when the two iterators stand at different places.
WEXAUTIL_API int list_iter_not_equal(void* a, void* b);
/// The entry at which the iterator stands; null at the end position.
WEXAUTIL_API void* list_iter_entry(void* iterator);
/// The list of the iterator.
WEXAUTIL_API void* list_iter_list(void* iterator);
/// Ends an iterator; allowed also when its element was removed. Null is ignored.
WEXAUTIL_API void list_iter_uninit(void* iterator);

/// The record the list was made with.
WEXAUTIL_API SListInfo_tag* list_info(void* handle);
/// The address of element `index` (0 … count − 1), or null: list_at without an iterator.
WEXAUTIL_API void* list_item_at(void* handle, int index);

}  // extern "C"

#endif  // WEXAUTIL_LIST_H
