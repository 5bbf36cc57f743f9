// The hash-map service. Entries live in two dense arrays in insertion order, one of key/value
// cell pairs and one of their 32-bit hashes (to rebuild the index from), in one block with the
// index. An open-addressed index of 64-bit slots (power-of-two size, triangular probing, at most
// 3/4 full) names entries by position and holds their hashes, so a probe rejects a candidate
// without reading its entry; the layout and the one
// probe sequence are in internal/HashMapLayout.h, shared with the typed map's inline lookup.
// Removing an entry leaves a dead pair (null cells) in the dense arrays and a deleted mark in its
// slot; nothing moves, so positions, and thus iterators and entries, survive removals. Dead pairs
// are squeezed out only by an insert that finds the dense arrays full, and the index is rebuilt
// only by inserts.
//
// Tables are allocated at the first insert, so an empty map costs only its header.
//
// Cells: the TMap hooks take their cells from the map whose hook runs (hashmap_cell_allocate).
// Each map carves them from blocks of its own, of 8 cells first and twice as many each time
// up to 1024, so a map of n entries makes about log2(n) + n/512 allocations for its 2n cells,
// and a small map one. Blocks go when the map's last cell goes (clear, uninit); no memory is
// kept past the map. The map whose hooks run is a thread-local set by each service call that
// makes or destroys cells, and restored after it: hooks that run another map's service calls
// (a value that releases a dictionary, say) nest correctly. Under AddressSanitizer a free cell
// is poisoned, so a use after its entry went is reported like one of a heap block.
#include "wexautil/hashmap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "wexautil/internal/HashMapLayout.h"

#if defined(__SANITIZE_ADDRESS__)
#define WEXAUTIL_POISON_CELLS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WEXAUTIL_POISON_CELLS 1
#endif
#endif
#if defined(WEXAUTIL_POISON_CELLS)
#include <sanitizer/asan_interface.h>
#endif

namespace {

using wexautil::internal::kNotFound;
using wexautil::internal::kSlotBias;
using wexautil::internal::kSlotDeleted;
using wexautil::internal::kSlotEmpty;
using wexautil::internal::ProbeSeq;
using wexautil::internal::Slot;
using wexautil::internal::slotOf;
using wexautil::internal::slotPos;
using Map = wexautil::internal::MapLayout;
using Pair = wexautil::internal::MapPair;

constexpr std::uint32_t kEndPos = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kMinSlots = 4;
constexpr std::uint64_t kProbeDone = std::numeric_limits<std::uint64_t>::max();  // a probe's end
// Keeps positions, counts and slot values inside 32 bits with room for the bias and markers.
constexpr std::uint32_t kMaxEntries = 0x40000000u;
constexpr std::uint32_t kMaxSizeHint = 1u << 20;

constexpr std::uint32_t kFirstBlockCells = 8;
constexpr std::uint32_t kMaxBlockCells = 1024;

// A block of pool cells; the cells follow the header.
struct CellBlock {
  CellBlock* next;
  std::uint32_t cellCount;
  std::uint32_t cellBytes;
  char* cells() { return reinterpret_cast<char*>(this) + kHeaderBytes; }
  static constexpr std::size_t kHeaderBytes = 16;
};
static_assert(sizeof(CellBlock) <= CellBlock::kHeaderBytes, "cells start after the header");

// The map whose hooks the service is running on this thread, or null. A plain pointer:
// trivially destructible, so no thread-exit work.
#if defined(__ELF__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((tls_model("initial-exec")))
#endif
thread_local Map* cellOwner = nullptr;

// Makes `map` the owner of the cells its hooks make and free while the object lives.
class CellScope {
 public:
  explicit CellScope(Map* map) noexcept : saved(cellOwner) { cellOwner = map; }
  ~CellScope() { cellOwner = saved; }
  CellScope(const CellScope&) = delete;
  CellScope& operator=(const CellScope&) = delete;

 private:
  Map* saved;
};

void poisonCell(void* cell, std::size_t bytes) {
#if defined(WEXAUTIL_POISON_CELLS)
  ASAN_POISON_MEMORY_REGION(cell, bytes);
#else
  (void)cell;
  (void)bytes;
#endif
}

void unpoisonCell(void* cell, std::size_t bytes) {
#if defined(WEXAUTIL_POISON_CELLS)
  ASAN_UNPOISON_MEMORY_REGION(cell, bytes);
#else
  (void)cell;
  (void)bytes;
#endif
}

void pushFreeCell(Map* map, void* cell) {
  unpoisonCell(cell, sizeof(void*));
  *static_cast<void**>(cell) = map->freeCells;
  map->freeCells = cell;
  poisonCell(cell, map->cellBytes);
}

// A new block of free cells. Unchanged when it throws.
void addCellBlock(Map* map) {
  const std::uint32_t count = map->nextBlockCells;
  void* raw = ::operator new (CellBlock::kHeaderBytes + std::size_t{count} * map->cellBytes);
  auto* block = static_cast<CellBlock*>(raw);
  block->next = static_cast<CellBlock*>(map->cellBlocks);
  block->cellCount = count;
  block->cellBytes = map->cellBytes;
  map->cellBlocks = block;
  // Threaded backwards, so cells are handed out in address order: a key and its value are made
  // one after the other and share a cache line more often than not.
  for (std::uint32_t i = count; i-- > 0;) {
    pushFreeCell(map, block->cells() + std::size_t{i} * map->cellBytes);
  }
  if (map->nextBlockCells < kMaxBlockCells) map->nextBlockCells *= 2;
}

// Frees every block; every cell must be gone already.
void freeCellBlocks(Map* map) {
  for (auto* block = static_cast<CellBlock*>(map->cellBlocks); block != nullptr;) {
    CellBlock* next = block->next;
    unpoisonCell(block->cells(), std::size_t{block->cellCount} * block->cellBytes);
    ::operator delete(block);
    block = next;
  }
  map->cellBlocks = nullptr;
  map->freeCells = nullptr;
  map->nextBlockCells = kFirstBlockCells;
}

std::uint64_t cellBlockBytes(const Map* map) {
  std::uint64_t bytes = 0;
  for (auto* block = static_cast<const CellBlock*>(map->cellBlocks); block != nullptr;
       block = block->next) {
    bytes += CellBlock::kHeaderBytes + std::uint64_t{block->cellCount} * block->cellBytes;
  }
  return bytes;
}

struct MapIter {
  Map* map;
  std::uint32_t pos;  // a position in the dense arrays, or kEndPos
};

Map* asMap(void* handle) { return static_cast<Map*>(handle); }
MapIter* asIter(void* iterator) { return static_cast<MapIter*>(iterator); }

std::uint32_t maxFill(std::uint32_t slotCount) { return slotCount - slotCount / 4; }

// The slot count for rebuilding an index of `slotCount` slots to take `entries` entries: the
// same size when that leaves it at most half full (the rebuild only drops deleted marks),
// else doubled as often as needed. An index never shrinks while the map holds entries.
std::uint32_t grownSlotCount(std::uint32_t slotCount, std::uint32_t entries) {
  std::uint64_t slots = slotCount;
  while (entries > slots / 2) slots *= 2;
  return static_cast<std::uint32_t>(slots);
}

std::uint32_t log2Of(std::uint32_t powerOfTwo) {
  std::uint32_t bits = 0;
  while ((1u << bits) < powerOfTwo) ++bits;
  return bits;
}

// The caller's key goes first to equalKey, the stored key second.
std::uint32_t findKey(const Map* map, void* key, std::uint32_t hash,
                      std::uint32_t* slotOut = nullptr) {
  SHashMapInfo_tag* info = map->info;
  return wexautil::internal::probeEntry(
      *map, hash, [info, key](void* stored) { return info->equalKey(info, key, stored) != 0; },
      slotOut);
}

// The first empty slot of `hash`'s probe sequence: where a rebuild or a fresh table puts it.
std::uint32_t emptySlotFor(const Map* map, std::uint32_t hash) {
  ProbeSeq seq(*map, hash);
  while (map->slots[seq.slot()] != kSlotEmpty) seq.next();
  return seq.slot();
}

// The three tables share one block: pairs, then slots, then hashes, so a map's tables cost one
// allocation and a small map's one block. Growing either the entries or the index moves all
// three, which is cheap next to filling them and happens at about the same fill anyway.
std::size_t tableBytes(std::uint32_t capacity, std::uint32_t slotCount) {
  return std::size_t{capacity} * (sizeof(Pair) + sizeof(std::uint32_t)) +
         std::size_t{slotCount} * sizeof(Slot);
}

// Moves the tables to a new block for `capacity` entries and `slotCount` slots, with the
// entries in use (only the live ones, in order, with `compact`, which renumbers them). With
// `keepIndex` (same slot count, nothing compacted) the index is copied as it is, deleted marks
// included; else it is rebuilt over the live entries. Unchanged when it throws.
void moveTables(Map* map, std::uint32_t capacity, std::uint32_t slotCount, bool compact,
                bool keepIndex) {
  if (capacity > kMaxEntries) throw std::bad_alloc();
  void* block = std::malloc(tableBytes(capacity, slotCount));
  if (block == nullptr) throw std::bad_alloc();
  auto* pairs = static_cast<Pair*>(block);
  auto* slots = reinterpret_cast<Slot*>(pairs + capacity);  // 8-byte aligned after the pairs
  auto* hashes = reinterpret_cast<std::uint32_t*>(slots + slotCount);
  compact = compact && map->dead != 0;
  const bool copyIndex = keepIndex && !compact && map->slots != nullptr;
  if (copyIndex) {
    std::memcpy(slots, map->slots, std::size_t{slotCount} * sizeof(Slot));
  } else {
    std::memset(slots, 0, std::size_t{slotCount} * sizeof(Slot));
  }
  std::uint32_t to = 0;
  for (std::uint32_t from = 0; from < map->end; ++from) {
    if (compact && map->pairs[from].key == nullptr) continue;
    pairs[to] = map->pairs[from];
    hashes[to] = map->hashes[from];
    ++to;
  }
  std::free(map->pairs);
  map->pairs = pairs;
  map->hashes = hashes;
  map->slots = slots;
  map->capacity = capacity;
  map->end = to;
  if (compact) map->dead = 0;
  map->slotCount = slotCount;
  map->slotShift = 32 - log2Of(slotCount);
  if (copyIndex) return;
  for (std::uint32_t pos = 0; pos < map->end; ++pos) {
    if (map->pairs[pos].key != nullptr) {
      slots[emptySlotFor(map, map->hashes[pos])] = slotOf(pos, map->hashes[pos]);
    }
  }
  map->slotFill = map->live;
}

// Replaces the index with one of `slotCount` slots over the live entries; with `compact`,
// first squeezes the dead pairs out (which renumbers entries). Unchanged when it throws.
void rebuildIndex(Map* map, std::uint32_t slotCount, bool compact) {
  moveTables(map, map->capacity, slotCount, compact, false);
}

void growDense(Map* map, std::uint32_t capacity) {
  moveTables(map, capacity, map->slotCount, false, true);
}

void allocateTables(Map* map, std::uint32_t entries) {
  std::uint32_t slotCount = kMinSlots;
  while (maxFill(slotCount) < entries) slotCount *= 2;
  moveTables(map, entries, slotCount, false, false);
  map->slotFill = 0;
}

void freeTables(Map* map) {
  freeCellBlocks(map);
  std::free(map->pairs);  // the block of all three tables
  map->pairs = nullptr;
  map->hashes = nullptr;
  map->slots = nullptr;
  map->capacity = map->end = map->live = map->dead = 0;
  map->slotCount = map->slotShift = map->slotFill = 0;
}

// Makes room for one new entry; true when entries were renumbered or the index replaced, so
// a slot found before is stale. Unchanged when it throws.
bool reserveOne(Map* map) {
  bool rebuilt = false;
  if (map->end == map->capacity) {
    // Many dead pairs: squeeze them out rather than grow. Few: doubling is cheaper overall.
    if (map->dead >= map->capacity / 4 && map->dead != 0) {
      rebuildIndex(map, map->slotCount, true);
      rebuilt = true;
    } else {
      if (map->capacity >= kMaxEntries) throw std::bad_alloc();
      growDense(map, map->capacity * 2);
    }
  }
  if (map->slotFill + 1 > maxFill(map->slotCount)) {
    rebuildIndex(map, grownSlotCount(map->slotCount, map->live + 1), false);
    rebuilt = true;
  }
  return rebuilt;
}

// Owns a cell made by a hook until it is committed to an entry.
struct CellGuard {
  SHashMapInfo_tag* info;
  std::int32_t (*destroy)(void*, void*);
  void* cell;
  ~CellGuard() {
    if (cell != nullptr) destroy(info, cell);
  }
  void* release() {
    void* kept = cell;
    cell = nullptr;
    return kept;
  }
};

// Stores new cells copied from `key` and `value` (null: a default value) at the end, in `slot`
// of the index.
std::uint32_t appendEntry(Map* map, std::uint32_t slot, std::uint32_t hash, void* key,
                          void* value) {
  SHashMapInfo_tag* info = map->info;
  CellGuard keyCell{info, info->deleteKey, info->newKey(info)};
  info->copyKey(info, key, keyCell.cell);
  CellGuard valueCell{info, info->deleteVal, info->newVal(info)};
  if (value != nullptr) info->copyVal(info, value, valueCell.cell);  // null: the default value
  const std::uint32_t pos = map->end++;
  map->pairs[pos] = Pair{keyCell.release(), valueCell.release()};
  map->hashes[pos] = hash;
  if (map->slots[slot] == kSlotEmpty) ++map->slotFill;
  map->slots[slot] = slotOf(pos, hash);
  ++map->live;
  return pos;
}

// Marks the live entry at `pos` (indexed by `slot`) dead and destroys its cells.
void killEntry(Map* map, std::uint32_t slot, std::uint32_t pos) {
  const Pair pair = map->pairs[pos];
  map->slots[slot] = kSlotDeleted;
  map->pairs[pos] = Pair{nullptr, nullptr};
  --map->live;
  ++map->dead;
  // Dead pairs at the very end are dropped at once: no live entry moves, so positions hold.
  while (map->end != 0 && map->pairs[map->end - 1].key == nullptr) {
    --map->end;
    --map->dead;
  }
  map->info->deleteKey(map->info, pair.key);
  map->info->deleteVal(map->info, pair.value);
}

// The slot that names the live entry at `pos`: on its hash's probe sequence by construction.
std::uint32_t slotOfPos(const Map* map, std::uint32_t pos) {
  ProbeSeq seq(*map, map->hashes[pos]);
  const Slot named = slotOf(pos, map->hashes[pos]);
  while (map->slots[seq.slot()] != named) seq.next();
  return seq.slot();
}

std::uint32_t nextLive(const Map* map, std::uint32_t from) {
  for (std::uint32_t pos = from; pos < map->end; ++pos) {
    if (map->pairs[pos].key != nullptr) return pos;
  }
  return kEndPos;
}

bool isLive(const Map* map, std::uint32_t pos) {
  return pos < map->end && map->pairs[pos].key != nullptr;
}

void destroyCells(Map* map) {
  SHashMapInfo_tag* info = map->info;
  for (std::uint32_t pos = 0; pos < map->end; ++pos) {
    const Pair pair = map->pairs[pos];
    if (pair.key == nullptr) continue;
    info->deleteKey(info, pair.key);
    info->deleteVal(info, pair.value);
  }
}

Map* newMap(std::uint32_t sizeHint, SHashMapInfo_tag* info) {
  Map* map = new Map{};
  map->info = info;
  map->sizeHint = sizeHint;
  // Cells hold a key or a value, and a link while free; 8-byte steps keep them aligned.
  std::uint32_t cell = info->keySize > info->valueSize ? info->keySize : info->valueSize;
  if (cell < sizeof(void*)) cell = sizeof(void*);
  map->cellBytes = (cell + 7u) & ~7u;
  map->nextBlockCells = kFirstBlockCells;
  return map;
}

struct MapDeleter {
  void operator()(Map* map) const { hashmap_uninit(map); }
};

void* encodeEntry(std::uint32_t pos) {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(pos) + 1);
}

}  // namespace

extern "C" {

void* hashmap_init(int size, SHashMapInfo_tag* info) {
  // The hint only sizes the first tables; a huge one must not make the first insert fail.
  std::uint32_t sizeHint = size < 1 ? 1u : static_cast<std::uint32_t>(size);
  if (sizeHint > kMaxSizeHint) sizeHint = kMaxSizeHint;
  return newMap(sizeHint, info);
}

void* hashmap_duplicate(void* handle) {
  const Map* source = asMap(handle);
  std::unique_ptr<Map, MapDeleter> copy(newMap(source->sizeHint, source->info));
  if (source->live == 0) return copy.release();
  Map* map = copy.get();
  const CellScope cells(map);
  allocateTables(map, source->live > map->sizeHint ? source->live : map->sizeHint);
  for (std::uint32_t pos = 0; pos < source->end; ++pos) {
    const Pair pair = source->pairs[pos];
    if (pair.key == nullptr) continue;
    const std::uint32_t hash = source->hashes[pos];
    appendEntry(map, emptySlotFor(map, hash), hash, pair.key, pair.value);
  }
  return copy.release();
}

void hashmap_uninit(void* handle) {
  Map* map = asMap(handle);
  if (map == nullptr) return;
  const CellScope cells(map);
  destroyCells(map);
  freeTables(map);
  delete map;
}

void hashmap_clear(void* handle) {
  Map* map = asMap(handle);
  if (map == nullptr) return;
  const CellScope cells(map);
  destroyCells(map);
  freeTables(map);
}

std::uint32_t hashmap_layout_version() { return wexautil::internal::kHashMapLayoutVersion; }

SHashMapInfo_tag* hashmap_info(void* handle) {
  const Map* map = asMap(handle);
  return map == nullptr ? nullptr : map->info;
}

std::int32_t hashmap_count(void* handle) {
  const Map* map = asMap(handle);
  return map == nullptr ? 0 : static_cast<std::int32_t>(map->live);
}

std::int32_t hashmap_allocated(void* handle) {
  const Map* map = asMap(handle);
  if (map == nullptr) return 0;
  // The cells: the map's blocks when its hooks take cells from them, else (hooks that allocate
  // on their own) one key and one value per entry.
  const std::uint64_t ownCells =
      std::uint64_t{map->live} * (std::uint64_t{map->info->keySize} + map->info->valueSize);
  const std::uint64_t blockCells = cellBlockBytes(map);
  const std::uint64_t bytes =
      sizeof(Map) + std::uint64_t{map->capacity} * (sizeof(Pair) + sizeof(std::uint32_t)) +
      std::uint64_t{map->slotCount} * sizeof(Slot) +
      (blockCells > ownCells ? blockCells : ownCells);
  constexpr std::uint64_t kMax = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(bytes > kMax ? kMax : bytes);
}

void* hashmap_insert(void* handle, void* key, void* value) {
  Map* map = asMap(handle);
  const CellScope cells(map);
  SHashMapInfo_tag* info = map->info;
  const std::uint32_t hash = info->hash(info, key);
  std::uint32_t slot = 0;
  if (map->slots == nullptr) {
    allocateTables(map, map->sizeHint);
    slot = emptySlotFor(map, hash);
  } else {
    const std::uint32_t found = findKey(map, key, hash, &slot);
    if (found != kNotFound) {
      info->copyVal(info, value, map->pairs[found].value);
      return encodeEntry(found);
    }
    if (reserveOne(map)) slot = emptySlotFor(map, hash);
  }
  return encodeEntry(appendEntry(map, slot, hash, key, value));
}

void* hashmap_place_last(void* handle, void* key) {
  Map* map = asMap(handle);
  const CellScope cells(map);
  SHashMapInfo_tag* info = map->info;
  const std::uint32_t hash = info->hash(info, key);
  std::uint32_t slot = 0;
  if (map->slots == nullptr) {
    allocateTables(map, map->sizeHint);
    slot = emptySlotFor(map, hash);
    return map->pairs[appendEntry(map, slot, hash, key, nullptr)].value;
  }
  std::uint32_t found = findKey(map, key, hash, &slot);
  if (found == kNotFound) {
    if (reserveOne(map)) slot = emptySlotFor(map, hash);
    return map->pairs[appendEntry(map, slot, hash, key, nullptr)].value;
  }
  if (found + 1 == map->end) return map->pairs[found].value;  // already the last
  // The pair moves: its old place becomes a dead pair, its slot names the new one. The index
  // keeps its fill, so only the entry array may need room.
  if (map->end == map->capacity) {
    if (map->dead >= map->capacity / 4 && map->dead != 0) {
      rebuildIndex(map, map->slotCount, true);
      found = findKey(map, key, hash, &slot);
      if (found + 1 == map->end) return map->pairs[found].value;
    } else {
      if (map->capacity >= kMaxEntries) throw std::bad_alloc();
      growDense(map, map->capacity * 2);
    }
  }
  const Pair pair = map->pairs[found];
  map->pairs[found] = Pair{nullptr, nullptr};
  ++map->dead;
  const std::uint32_t pos = map->end++;
  map->pairs[pos] = pair;
  map->hashes[pos] = hash;
  map->slots[slot] = slotOf(pos, hash);
  return pair.value;
}

void* hashmap_find(void* handle, void* key) {
  Map* map = asMap(handle);
  std::uint32_t pos = kEndPos;
  if (map->live != 0) {
    const std::uint32_t found = findKey(map, key, map->info->hash(map->info, key));
    if (found != kNotFound) pos = found;
  }
  return new MapIter{map, pos};
}

void* hashmap_begin(void* handle) {
  Map* map = asMap(handle);
  return new MapIter{map, nextLive(map, 0)};
}

void* hashmap_end(void* handle) { return new MapIter{asMap(handle), kEndPos}; }

void hashmap_remove(void* handle, void* key) {
  Map* map = asMap(handle);
  if (map == nullptr || map->live == 0) return;
  const CellScope cells(map);
  std::uint32_t slot = 0;
  const std::uint32_t pos = findKey(map, key, map->info->hash(map->info, key), &slot);
  if (pos != kNotFound) killEntry(map, slot, pos);
}

void hashmap_erase(void* handle, void* iterator) {
  Map* map = asMap(handle);
  const MapIter* it = asIter(iterator);
  if (map == nullptr || it == nullptr || !isLive(map, it->pos)) return;
  const CellScope cells(map);
  killEntry(map, slotOfPos(map, it->pos), it->pos);
}

void* hashmapiter_init_from_entry(void* handle, void* entry) {
  const auto raw = reinterpret_cast<std::uintptr_t>(entry);
  return new MapIter{asMap(handle), raw == 0 ? kEndPos : static_cast<std::uint32_t>(raw - 1)};
}

void* hashmapiter_init_from(void* iterator) { return new MapIter{*asIter(iterator)}; }

void hashmapiter_next(void* iterator) {
  MapIter* it = asIter(iterator);
  if (it->pos != kEndPos) it->pos = nextLive(it->map, it->pos + 1);
}

void* hashmapiter_key(void* iterator) {
  const MapIter* it = asIter(iterator);
  return isLive(it->map, it->pos) ? it->map->pairs[it->pos].key : nullptr;
}

void* hashmapiter_dereference(void* iterator) {
  const MapIter* it = asIter(iterator);
  return isLive(it->map, it->pos) ? it->map->pairs[it->pos].value : nullptr;
}

int hashmapiter_equal(void* a, void* b) {
  const MapIter* x = asIter(a);
  const MapIter* y = asIter(b);
  return x->map == y->map && x->pos == y->pos;
}

int hashmapiter_not_equal(void* a, void* b) { return !hashmapiter_equal(a, b); }

void hashmapiter_uninit(void* iterator) { delete asIter(iterator); }

void* hashmap_lookup(void* handle, void* key) {
  const Map* map = asMap(handle);
  if (map == nullptr || map->live == 0) return nullptr;
  const std::uint32_t pos = findKey(map, key, map->info->hash(map->info, key));
  return pos == kNotFound ? nullptr : map->pairs[pos].value;
}

void* hashmap_lookup_hashed(void* handle, void* key, std::uint32_t keyHash) {
  const Map* map = asMap(handle);
  if (map == nullptr || map->live == 0) return nullptr;
  const std::uint32_t pos = findKey(map, key, keyHash);
  return pos == kNotFound ? nullptr : map->pairs[pos].value;
}

void* const* hashmap_probe_next(void* handle, std::uint32_t keyHash, std::uint64_t* cursor) {
  const Map* map = asMap(handle);
  if (map == nullptr || map->live == 0 || *cursor == kProbeDone) return nullptr;
  // The cursor is the number of probe steps to the candidate handed out last, plus one (0: none
  // yet); a resumed probe retakes those steps, and one more. Candidates are hash matches: few.
  ProbeSeq seq(*map, keyHash);
  std::uint64_t steps = 0;
  for (; steps < *cursor; ++steps) seq.next();
  for (;; seq.next(), ++steps) {
    const Slot entry = map->slots[seq.slot()];
    if (entry == kSlotEmpty) break;
    if (entry != kSlotDeleted && wexautil::internal::slotHash(entry) == keyHash) {
      *cursor = steps + 1;
      static_assert(sizeof(Pair) == 2 * sizeof(void*), "a pair is its two cell pointers");
      return reinterpret_cast<void* const*>(&map->pairs[slotPos(entry)]);
    }
  }
  *cursor = kProbeDone;
  return nullptr;
}

void* hashmap_cell_allocate(std::uint32_t byteCount) {
  Map* map = cellOwner;
  if (map == nullptr || byteCount > map->cellBytes) return ::operator new(byteCount);
  if (map->freeCells == nullptr) addCellBlock(map);
  void* cell = map->freeCells;
  unpoisonCell(cell, map->cellBytes);
  map->freeCells = *static_cast<void**>(cell);
  return cell;
}

void hashmap_cell_free(void* cell, std::uint32_t byteCount) noexcept {
  if (cell == nullptr) return;
  Map* map = cellOwner;
  if (map == nullptr || byteCount > map->cellBytes) {
    ::operator delete(cell);
    return;
  }
  pushFreeCell(map, cell);
}

int hashmap_next_pair(void* handle, std::uint32_t* position, void** key, void** value) {
  const Map* map = asMap(handle);
  if (map == nullptr || position == nullptr) return 0;
  const std::uint32_t pos = nextLive(map, *position);
  if (pos == kEndPos) {
    if (*position < map->end) *position = map->end;
    return 0;
  }
  *position = pos + 1;
  if (key != nullptr) *key = map->pairs[pos].key;
  if (value != nullptr) *value = map->pairs[pos].value;
  return 1;
}

}  // extern "C"
