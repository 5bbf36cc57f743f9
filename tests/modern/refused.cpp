// Calls the headers refuse on purpose. Each REFUSE_* block is compiled on its own and must fail
// with its own diagnostic (tests/modern/CMakeLists.txt holds the expected messages); without
// any of them the file compiles, so a failure is the refused line's and nothing else's.
#include <string>
#include <string_view>

#include "kesbase_std/kesbase_std.h"

void refused(KESDictionary* borrowed) {
  KESRef<KESDictionary> held = KESRef<KESDictionary>::retain(borrowed);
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
#if defined(REFUSE_NOT_KESBASE)
  // Only reference-counted objects.
  KESRef<KESValue> value;
#endif
}
