// SPDX-License-Identifier: MIT
// Objects for the pretty-printer test to look at: every kind of value, strings held inline and
// on the heap, a null string, a dictionary with a parent and one with a removed entry. The test
// stops in stopHere() and prints main's locals.
#include "kesbase_std/kesbase_std.h"

// Not inlined, so that a breakpoint on it always has main's frame above.
[[gnu::noinline]] void stopHere() { asm volatile(""); }

int main() {
  const TStr nullText;
  const TStr shortText("fourteen bytes");              // 14 bytes: the most held inline
  const TStr longText("fifteen bytes..");              // 15 bytes: on the heap
  const TStr utf8Text("gr\xc3\xbc\xc3\x9f \"dich\"");  // two-byte characters and quotes

  const KESValue nothing;
  KESValue empty;
  empty.set();
  const KESValue flag(true);
  const KESValue number(-7);
  const KESValue real(2.5);
  const KESValue text(TStr("two words"));
  TList<TStr> colours;
  colours.push("red");
  colours.push("blue");
  const KESValue list(colours);

  auto* defaults = new KESDictionary;
  defaults->set("width", 640);
  auto* settings = new KESDictionary(defaults);
  settings->set("title", "main window");
  settings->set("scratch", 1);
  settings->set("ratio", 1.5);
  settings->remove("scratch");
  const KESValue held(settings);
  auto* none = new KESDictionary;

  stopHere();

  none->release();
  settings->release();
  defaults->release();
  return 0;
}
