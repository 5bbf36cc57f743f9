// SPDX-License-Identifier: MIT
// Calls the headers refuse on purpose. Each REFUSE_* block is compiled on its own and must fail
// with its own diagnostic (tests/modern/CMakeLists.txt holds the expected messages); without
// any of them the file compiles, so a failure is the refused line's and nothing else's.
#include <string>
#include <string_view>

#include "kesbase_std/kesbase_std.h"

void aFunction() {}

void refused(KESDictionary* borrowed) {
  KESRef<KESDictionary> held = KESRef<KESDictionary>::retain(borrowed);
  // The pointers that keep their kinds: a dictionary, a C string, any pointer to a non-const
  // object (an untyped pointer value).
  int number = 0;
  char letters[] = "ab";
  borrowed->set("d", borrowed);
  borrowed->set("s", "text");
  borrowed->set("c", letters);
  borrowed->set("p", &number);
  borrowed->set("r", held);
  const KESValue pointerValue(&number);
  (void)pointerValue;
  const KESDictionary* readOnly = borrowed;
  const int constant = 1;
  (void)readOnly;
  (void)constant;
  const TStr text("x");
  const std::string_view view(text);  // the explicit form compiles
  (void)view;
  // Nested braces nest dictionaries; a subscript reads; the two-argument TStr is spelled out.
  const KESRef<KESDictionary> nested = KESDictionary::make({{"window", {{"width", 640}}}});
  borrowed->set("size", {{"w", 4}, {"h", 3}});
  borrowed->set("tags", {"a", "b"});  // a string list
  const TStr port = (*borrowed)["port"];
  const TStr bytes("ab", 1);
  (void)nested;
  (void)port;
  (void)bytes;
#if defined(REFUSE_BRACED_PAIR_VALUE)
  // {"a", 2} would be the two bytes "a\0": a text of a pointer and a byte count is spelled out.
  borrowed->set("tags", {"a", 2});
#endif
#if defined(REFUSE_BRACED_PAIR_TEXT)
  // It would read 640 bytes from "width".
  TStr cut = {"width", 640};
#endif
#if defined(REFUSE_BRACED_PAIR_ENTRY)
  // Single braces around an entry's value: a value of two parts is no kind.
  auto flat = KESDictionary::make({{"window", {"width", 640}}});
#endif
#if defined(REFUSE_SUBSCRIPT_WRITE)
  // The subscript gives a read-only copy: writing to it would change nothing.
  (*borrowed)["port"] = "9090";
#endif
#if defined(REFUSE_IMPLICIT_VIEW)
  // A view of a TStr is spelled out: the getters return temporaries a view would outlive.
  std::string_view implicitView = text;
  (void)implicitView;
#endif
#if defined(REFUSE_REF_FROM_POINTER)
  // Neither adopt nor retain happens by accident.
  KESRef<KESDictionary> fromPointer = borrowed;
#endif
#if defined(REFUSE_REF_FROM_POINTER_DIRECT)
  KESRef<KESDictionary> fromPointer(borrowed);
#endif
#if defined(REFUSE_DROPPED_RELEASE)
  // KESRef::release() hands a count over; dropping it leaks one.
  held.release();
#endif
#if defined(REFUSE_SET_CONST_DICTIONARY)
  // It would store the bool true, and "child.x" would then miss.
  borrowed->set("child", readOnly);
#endif
#if defined(REFUSE_VALUE_CONST_POINTER)
  const KESValue value(&constant);
#endif
#if defined(REFUSE_VALUE_SET_FUNCTION)
  KESValue value;
  value.set(&aFunction);
#endif
#if defined(REFUSE_SET_WIDE_STRING)
  borrowed->set("k", L"wide");
#endif
#if defined(REFUSE_MAP_KEY_WITHOUT_HASH)
  // A key type the map cannot hash: said in one line, not deep inside the hooks.
  TMap<int, int> byNumber;
#endif
#if defined(REFUSE_NOT_KESBASE)
  // Only reference-counted objects.
  KESRef<KESValue> value;
#endif
}
