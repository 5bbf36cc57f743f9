// SPDX-License-Identifier: MIT
// Reads the private static record slot (`sinfo`) of a container instantiation that the test
// program itself instantiates, so a test can check that the slot is null while no container of
// the instantiation lives. An explicit instantiation may name a private member; the friend
// function it defines hands the member's address out.
//
// Only for instantiations compiled into the test program: the exported instantiations' slots
// live in the library, and a program reaching library data directly may read a copy of it.
// Read those records through list_info(handle) / hashmap_info(handle) instead.
//
//   KESBASE_TEST_RECORD_SLOT(CountedListSlot, TList<Counted>, SListInfo_tag);
//   SListInfo_tag* record = *recordSlot(CountedListSlot{});
#ifndef TESTS_SUPPORT_RECORDACCESS_H
#define TESTS_SUPPORT_RECORDACCESS_H

// In the global namespace, like the tags: the friend it defines must be the function the tag
// declares.
template <class Tag, typename Tag::type Member>
struct KesbaseTestRecordSlotAccess {
  friend typename Tag::type recordSlot(Tag) { return Member; }
};

/// Declares `Tag` (at global scope) and makes `recordSlot(Tag{})` return the address of
/// `Container::sinfo`. `Container` must be one type name (use an alias for a template with several
/// arguments).
#define KESBASE_TEST_RECORD_SLOT(Tag, Container, Record) \
  struct Tag {                                           \
    using type = Record**;                               \
    friend type recordSlot(Tag);                         \
  };                                                     \
  template struct KesbaseTestRecordSlotAccess<Tag, &Container::sinfo>

#endif  // TESTS_SUPPORT_RECORDACCESS_H
