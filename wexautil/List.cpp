// SPDX-License-Identifier: MIT
// The list service. A list keeps, in order, pointers to nodes; a node holds one element cell
// (made by the record's newItem) and the node's current position in that array. The node is
// the element's entry: it stays put while the list grows and while other elements come and go,
// and its stored position makes list_at, count and "step to the next element" constant-time.
//
// Nodes come from a per-list pool (a free list refilled in chunks of growing size, the first
// few nodes embedded in the list object), so after warm-up a push costs no allocation beyond
// newItem's element; a list of one or two elements costs the list object and its elements.
#include "wexautil/list.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

// A node is free when `index` is negative; its `nextFree` then links the pool's free list.
struct ListNode {
  union {
    void* item;          // in use: the element cell
    ListNode* nextFree;  // free: the next free node
  };
  std::int32_t index;  // in use: the node's position in List::slots
};

// A block of nodes owned by the list, freed with it.
struct NodeChunk {
  NodeChunk* next;
  std::uint32_t nodeCount;
  ListNode* nodes() { return reinterpret_cast<ListNode*>(this + 1); }
};
static_assert(sizeof(NodeChunk) % alignof(ListNode) == 0, "chunk header keeps nodes aligned");

constexpr std::uint32_t kInlineNodes = 2;
constexpr std::uint32_t kFirstChunkNodes = 8;
constexpr std::uint32_t kMaxChunkNodes = 1024;

struct List {
  SListInfo_tag* info;
  // slots[head .. end) name the elements in order; each node's index is its position here.
  // Positions before `head` are left by removals at the front, which then cost O(1).
  ListNode** slots;
  std::uint32_t head;
  std::uint32_t end;
  std::uint32_t capacity;  // of slots
  std::uint32_t nextChunkNodes;
  ListNode* freeNodes;
  NodeChunk* chunks;
  ListNode inlineNodes[kInlineNodes];
  ListNode* inlineSlots[kInlineNodes];
};

struct ListIter {
  List* list;
  ListNode* node;  // null at the end position
};

List* asList(void* handle) { return static_cast<List*>(handle); }
ListIter* asIter(void* iterator) { return static_cast<ListIter*>(iterator); }

void releaseNode(List* list, ListNode* node) {
  node->index = -1;
  node->nextFree = list->freeNodes;
  list->freeNodes = node;
}

List* newList(SListInfo_tag* info) {
  List* list = new List;
  list->info = info;
  list->slots = list->inlineSlots;
  list->head = 0;
  list->end = 0;
  list->capacity = kInlineNodes;
  list->nextChunkNodes = kFirstChunkNodes;
  list->freeNodes = nullptr;
  list->chunks = nullptr;
  for (std::uint32_t i = kInlineNodes; i-- > 0;) releaseNode(list, &list->inlineNodes[i]);
  return list;
}

ListNode* acquireNode(List* list) {
  if (list->freeNodes == nullptr) {
    const std::uint32_t count = list->nextChunkNodes;
    void* raw = ::operator new(sizeof(NodeChunk) + count * sizeof(ListNode));
    NodeChunk* chunk = static_cast<NodeChunk*>(raw);
    chunk->next = list->chunks;
    chunk->nodeCount = count;
    list->chunks = chunk;
    ListNode* nodes = chunk->nodes();
    // Threaded backwards so the pool hands out nodes in address order.
    for (std::uint32_t i = count; i-- > 0;) releaseNode(list, new (&nodes[i]) ListNode);
    if (list->nextChunkNodes < kMaxChunkNodes) list->nextChunkNodes *= 2;
  }
  ListNode* node = list->freeNodes;
  list->freeNodes = node->nextFree;
  return node;
}

// Moves the live slots to `target` starting at 0 and renumbers their nodes.
void rebase(List* list, ListNode** target) {
  const std::uint32_t count = list->end - list->head;
  std::memmove(target, list->slots + list->head, count * sizeof(ListNode*));
  for (std::uint32_t i = 0; i < count; ++i) target[i]->index = static_cast<std::int32_t>(i);
  list->head = 0;
  list->end = count;
}

// Makes room for `extra` more slots after `end`. Leaves the list unchanged when it throws.
void reserveSlots(List* list, std::uint32_t extra) {
  const std::uint32_t count = list->end - list->head;
  if (list->capacity - list->end >= extra) return;
  const std::uint64_t needed = std::uint64_t{count} + extra;
  if (needed > 0x7FFFFFFFu) throw std::bad_alloc();
  // Front removals freed enough room: slide down rather than grow (amortised by that room).
  if (needed <= list->capacity && list->head >= list->capacity / 2) {
    rebase(list, list->slots);
    return;
  }
  std::uint64_t capacity = list->capacity;
  while (capacity < needed) capacity *= 2;
  if (capacity > 0x7FFFFFFFu) capacity = needed;
  ListNode** slots = static_cast<ListNode**>(::operator new(capacity * sizeof(ListNode*)));
  ListNode** old = list->slots;
  rebase(list, slots);
  if (old != list->inlineSlots) ::operator delete(old);
  list->slots = slots;
  list->capacity = static_cast<std::uint32_t>(capacity);
}

// Appends a new element made by newItem from `src` (null: a default element).
ListNode* pushCopy(List* list, void* src) {
  reserveSlots(list, 1);
  ListNode* node = acquireNode(list);
  try {
    node->item = list->info->newItem(list->info, src);
  } catch (...) {
    releaseNode(list, node);
    throw;
  }
  node->index = static_cast<std::int32_t>(list->end);
  list->slots[list->end++] = node;
  return node;
}

bool ownsNode(const List* list, const ListNode* node) {
  if (node == nullptr || node->index < 0) return false;
  const auto index = static_cast<std::uint32_t>(node->index);
  return index >= list->head && index < list->end && list->slots[index] == node;
}

void clearList(List* list) {
  SListInfo_tag* info = list->info;
  for (std::uint32_t i = list->head; i < list->end; ++i) {
    ListNode* node = list->slots[i];
    info->deleteItem(info, node->item);
    releaseNode(list, node);
  }
  list->head = 0;
  list->end = 0;
}

ListNode* nodeAt(const List* list, int index) {
  if (list == nullptr || index < 0 || static_cast<std::uint32_t>(index) >= list->end - list->head) {
    return nullptr;
  }
  return list->slots[list->head + static_cast<std::uint32_t>(index)];
}

struct ListDeleter {
  void operator()(List* list) const { list_uninit(list); }
};

}  // namespace

extern "C" {

void* list_init(SListInfo_tag* info) { return newList(info); }

// Copies are made with newItem given the source element, so copyItem is never needed here.
void* list_dup(void* handle) {
  List* source = asList(handle);
  std::unique_ptr<List, ListDeleter> copy(newList(source->info));
  const std::uint32_t count = source->end - source->head;
  reserveSlots(copy.get(), count);
  for (std::uint32_t i = source->head; i < source->end; ++i) {
    pushCopy(copy.get(), source->slots[i]->item);
  }
  return copy.release();
}

void list_uninit(void* handle) {
  List* list = asList(handle);
  if (list == nullptr) return;
  clearList(list);
  for (NodeChunk* chunk = list->chunks; chunk != nullptr;) {
    NodeChunk* next = chunk->next;
    ::operator delete(chunk);
    chunk = next;
  }
  if (list->slots != list->inlineSlots) ::operator delete(list->slots);
  delete list;
}

void list_clear(void* handle) {
  if (handle != nullptr) clearList(asList(handle));
}

void list_append(void* handle, void* other) {
  List* list = asList(handle);
  List* source = asList(other);
  // The count is taken once, so appending a list to itself doubles it and stops.
  const std::uint32_t count = source->end - source->head;
  reserveSlots(list, count);
  for (std::uint32_t i = 0; i < count; ++i) {
    // Re-read the slots each time: when source is list, a push may have moved them.
    pushCopy(list, source->slots[source->head + i]->item);
  }
}

void* list_push(void* handle, void* value) { return pushCopy(asList(handle), value); }

SListInfo_tag* list_info(void* handle) {
  const List* list = asList(handle);
  return list == nullptr ? nullptr : list->info;
}

int list_count(void* handle) {
  const List* list = asList(handle);
  return list == nullptr ? 0 : static_cast<int>(list->end - list->head);
}

void* list_head(void* handle) {
  const List* list = asList(handle);
  return list == nullptr || list->head == list->end ? nullptr : list->slots[list->head];
}

void* list_at(void* handle, int index) {
  List* list = asList(handle);
  return new ListIter{list, nodeAt(list, index)};
}

void* list_item_at(void* handle, int index) {
  const ListNode* node = nodeAt(asList(handle), index);
  return node == nullptr ? nullptr : node->item;
}

int list_remove_entry(void* handle, void* entry) {
  List* list = asList(handle);
  ListNode* node = static_cast<ListNode*>(entry);
  if (list == nullptr || !ownsNode(list, node)) return 0;
  const auto at = static_cast<std::uint32_t>(node->index);
  // Close the gap from the nearer side, so removing at either end is O(1).
  if (at - list->head < list->end - 1 - at) {
    for (std::uint32_t i = at; i > list->head; --i) {
      list->slots[i] = list->slots[i - 1];
      list->slots[i]->index = static_cast<std::int32_t>(i);
    }
    ++list->head;
  } else {
    for (std::uint32_t i = at; i + 1 < list->end; ++i) {
      list->slots[i] = list->slots[i + 1];
      list->slots[i]->index = static_cast<std::int32_t>(i);
    }
    --list->end;
  }
  if (list->head == list->end) list->head = list->end = 0;
  void* item = node->item;
  releaseNode(list, node);
  list->info->deleteItem(list->info, item);
  return 1;
}

void* list_iter_init(void* handle, void* entry) {
  return new ListIter{asList(handle), static_cast<ListNode*>(entry)};
}

void list_iter_next(void* iterator) {
  ListIter* it = asIter(iterator);
  ListNode* node = it->node;
  if (node == nullptr) return;
  // A removed node no longer has a place; stepping from it ends the walk.
  if (node->index < 0) {
    it->node = nullptr;
    return;
  }
  const auto next = static_cast<std::uint32_t>(node->index) + 1;
  it->node = next < it->list->end ? it->list->slots[next] : nullptr;
}

void* list_iter_dereference(void* iterator) {
  const ListNode* node = asIter(iterator)->node;
  return node == nullptr || node->index < 0 ? nullptr : node->item;
}

int list_iter_not_equal(void* a, void* b) {
  const ListIter* x = asIter(a);
  const ListIter* y = asIter(b);
  return x->node != y->node || x->list != y->list;
}

void* list_iter_entry(void* iterator) { return asIter(iterator)->node; }

void* list_iter_list(void* iterator) { return asIter(iterator)->list; }

void list_iter_uninit(void* iterator) { delete asIter(iterator); }

}  // extern "C"
