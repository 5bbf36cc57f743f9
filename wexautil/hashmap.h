// SPDX-License-Identifier: MIT
// The hash-map service: a type-erased map that iterates in insertion order. It touches keys and
// values only through the hooks of the SHashMapInfo_tag record given to hashmap_init, which
// must outlive every map made with it.
//
// Storage is a dense array of entries in insertion order plus an open-addressed index table
// that keeps each entry's 32-bit hash, so a probe calls equalKey only on a hash match. Keys and
// values live in cells made by the hooks (which may take them from the map's own blocks with
// hashmap_cell_allocate): the address of a stored key or value stays fixed while the map grows,
// until its entry is removed. Inserting a key that is already present
// replaces its value (copyVal), so a map never holds a key twice. Removing marks the entry
// dead; walks skip dead entries, so a walk stays valid across hashmap_erase of its current
// entry (an iterator at the erased entry may still be stepped or ended). An insert may compact
// the array and then moves iterators: do not insert during a walk. A map is used by one thread
// at a time; distinct maps need no synchronisation.
/// \file
#ifndef WEXAUTIL_HASHMAP_H
#define WEXAUTIL_HASHMAP_H

#include <cstddef>
#include <cstdint>

#include "wexautil/WexaUtilExport.h"

/// The version of the hook record's layout, which every record carries in its `version` field.
inline constexpr std::uint32_t kHashMapRecordVersion = 3;

extern "C" {

/// The hook record of one key and value type. Layout read by the service and fixed: 136 bytes,
/// little-endian, 64-bit pointers. Every hook gets a context pointer first (the record).
struct SHashMapInfo_tag {
  std::uint32_t recordSize;  ///< 136
  std::uint32_t keySize;     ///< sizeof the key type
  std::uint32_t valueSize;   ///< sizeof the value type
  std::uint32_t useCount;    ///< live maps of the owning instantiation; not read by the service
  /// Reserved: zero, not read by the service.
  std::uint8_t reserved0[16];
  /// 1 when equal; `a` is the caller's key, `b` the stored one. Called only on a hash match.
  int (*equalKey)(void* context, void* a, void* b);
  std::uint32_t (*hash)(void* context, void* key);       ///< 32-bit hash; equal keys alike
  void (*copyKey)(void* context, void* src, void* dst);  ///< assigns *src to *dst (source first)
  void (*copyVal)(void* context, void* src, void* dst);  ///< assigns *src to *dst (source first)
  void* (*newKey)(void* context);                        ///< a new default key
  void* (*newVal)(void* context);                        ///< a new default value
  /// Reserved: null, not read by the service.
  void* reserved1[4];
  std::int32_t (*deleteKey)(void* context, void* key);    ///< destroys and frees; returns 0
  std::int32_t (*deleteVal)(void* context, void* value);  ///< destroys and frees; returns 0
  std::uint32_t version;                                  ///< kHashMapRecordVersion
  /// Reserved: zero.
  std::uint32_t reserved2;
};
static_assert(sizeof(SHashMapInfo_tag) == 136, "hash-map record layout");
static_assert(offsetof(SHashMapInfo_tag, keySize) == 4, "hash-map record layout");
static_assert(offsetof(SHashMapInfo_tag, valueSize) == 8, "hash-map record layout");
static_assert(offsetof(SHashMapInfo_tag, useCount) == 12, "hash-map record layout");
static_assert(offsetof(SHashMapInfo_tag, reserved0) == 16, "hash-map record layout");
static_assert(offsetof(SHashMapInfo_tag, equalKey) == 32, "hash-map record layout");
static_assert(offsetof(SHashMapInfo_tag, hash) == 40, "hash-map record layout");
static_assert(offsetof(SHashMapInfo_tag, copyKey) == 48, "hash-map record layout");
static_assert(offsetof(SHashMapInfo_tag, copyVal) == 56, "hash-map record layout");
static_assert(offsetof(SHashMapInfo_tag, newKey) == 64, "hash-map record layout");
static_assert(offsetof(SHashMapInfo_tag, newVal) == 72, "hash-map record layout");
static_assert(offsetof(SHashMapInfo_tag, reserved1) == 80, "hash-map record layout");
static_assert(offsetof(SHashMapInfo_tag, deleteKey) == 112, "hash-map record layout");
static_assert(offsetof(SHashMapInfo_tag, deleteVal) == 120, "hash-map record layout");
static_assert(offsetof(SHashMapInfo_tag, version) == 128, "hash-map record layout");
static_assert(offsetof(SHashMapInfo_tag, reserved2) == 132, "hash-map record layout");

/// A new empty map for about `size` entries. A size of 1 … 16, for a map whose cells are pooled,
/// makes its header, its tables and the cells of that many entries one block; any other size
/// only bounds the first tables, which are made for one entry at the first insert.
WEXAUTIL_API void* hashmap_init(int size, SHashMapInfo_tag* info);
/// An independent copy: every key and value copied through the hooks, in the same order.
WEXAUTIL_API void* hashmap_duplicate(void* handle);
/// Destroys every key and value and the map; null is ignored.
WEXAUTIL_API void hashmap_uninit(void* handle);
/// Destroys every key and value; the map stays usable and empty.
WEXAUTIL_API void hashmap_clear(void* handle);
/// The number of live pairs.
WEXAUTIL_API std::int32_t hashmap_count(void* handle);
/// Bytes of storage the map really holds: its tables and the key and value cells.
WEXAUTIL_API std::int32_t hashmap_allocated(void* handle);

/// Stores copies of *key and *value; a key already present keeps its cell and gets the value
/// assigned. Returns the entry of the pair, which, like an iterator, stays valid across
/// removals but not across a later insert.
WEXAUTIL_API void* hashmap_insert(void* handle, void* key, void* value);
/// The stored value of *key, its pair made the last in insertion order: a present pair keeps
/// its cells and its value, which the caller then assigns; an absent key is stored with a new
/// default value (newVal). Like an insert, it may renumber entries. Allocates nothing for a
/// present key except when the entry array must grow.
WEXAUTIL_API void* hashmap_place_last(void* handle, void* key);
/// A new iterator at the pair of *key, equal to the end when absent; the caller ends it.
WEXAUTIL_API void* hashmap_find(void* handle, void* key);
/// A new iterator at the first live pair in insertion order (the end when empty); the caller
/// ends it.
WEXAUTIL_API void* hashmap_begin(void* handle);
/// A new iterator at the end position; the caller ends it.
WEXAUTIL_API void* hashmap_end(void* handle);
/// Removes and destroys the pair of *key; an absent key changes nothing.
WEXAUTIL_API void hashmap_remove(void* handle, void* key);
/// Removes and destroys the pair at the iterator (nothing at the end position); the iterator
/// may still be stepped to the next pair or ended.
WEXAUTIL_API void hashmap_erase(void* handle, void* iterator);

/// A new iterator at `entry` (from hashmap_insert); the caller ends it.
WEXAUTIL_API void* hashmapiter_init_from_entry(void* handle, void* entry);
/// A new iterator at the same place as `iterator`.
WEXAUTIL_API void* hashmapiter_init_from(void* iterator);
/// Steps to the next live pair in insertion order, or to the end.
WEXAUTIL_API void hashmapiter_next(void* iterator);
/// The stored key / value at the iterator; null at the end.
WEXAUTIL_API void* hashmapiter_key(void* iterator);
/// The stored value at the iterator; null at the end.
WEXAUTIL_API void* hashmapiter_dereference(void* iterator);
/// 1 when both iterators stand at the same place of the same map, else 0.
WEXAUTIL_API int hashmapiter_equal(void* a, void* b);
/// The negation of hashmapiter_equal.
WEXAUTIL_API int hashmapiter_not_equal(void* a, void* b);
/// Ends an iterator; null is ignored.
WEXAUTIL_API void hashmapiter_uninit(void* iterator);

/// The record the map was made with.
WEXAUTIL_API SHashMapInfo_tag* hashmap_info(void* handle);

// Lookups without an iterator, for hot paths.
/// The stored value of *key, or null.
WEXAUTIL_API void* hashmap_lookup(void* handle, void* key);
/// The stored value of *key given its hash (the record's hash of *key), or null.
/// Kept for the binary interface only: exported since 1.0, called by nothing in the libraries
/// (the lookup by hash is inline in the containers layer); new code does not call it.
WEXAUTIL_API void* hashmap_lookup_hashed(void* handle, void* key, std::uint32_t keyHash);
/// A lookup by hash for callers that compare keys themselves, inline, without a callback (a
/// segment of a longer text, say, never built into a key): each call yields the next entry whose
/// stored hash is `keyHash`, in probe order, as the address of its two cell pointers, key first
/// then value; null once no entry is left, and on every later call. `*cursor` starts at 0; the
/// cursor and the address are valid only while the map is not changed.
/// Kept for the binary interface only, as hashmap_lookup_hashed is.
WEXAUTIL_API void* const* hashmap_probe_next(void* handle, std::uint32_t keyHash,
                                             std::uint64_t* cursor);

/// A cell of `byteCount` bytes for the newKey / newVal hook that calls it: while the service runs
/// a hook of a map, cells up to the size of the record's larger type come from that map's own
/// blocks (made in growing blocks, freed with the map, so a cell costs no heap allocation of
/// its own), other cells from the heap. Raises std::bad_alloc when no memory can be had. The
/// cell keeps its address until hashmap_cell_free; give it back from the deleteKey / deleteVal
/// hook with the same size. Only for hooks the service calls.
WEXAUTIL_API void* hashmap_cell_allocate(std::uint32_t byteCount);
/// Gives back a cell from hashmap_cell_allocate (null is ignored), from a hook of the same map.
WEXAUTIL_API void hashmap_cell_free(void* cell, std::uint32_t byteCount) noexcept;

/// Walks live pairs in insertion order without an iterator: `position` starts at 0; each call
/// returns the next pair's key and value through the out parameters and true, or false at the
/// end. Positions stay valid across removals (not across inserts).
WEXAUTIL_API int hashmap_next_pair(void* handle, std::uint32_t* position, void** key, void** value);

}  // extern "C"

#endif  // WEXAUTIL_HASHMAP_H
