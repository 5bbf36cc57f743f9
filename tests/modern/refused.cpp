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
#if defined(REFUSE_NOT_KESBASE)
  // Only reference-counted objects.
  KESRef<KESValue> value;
#endif
}
