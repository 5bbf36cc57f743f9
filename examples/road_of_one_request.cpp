// SPDX-License-Identifier: MIT
// The road of one request: store a nested entry, read it back by its dotted path, and pass the
// dictionary on as one line of text that the receiving side reads back.
#include <cstdio>

#include "kesbase_std/kesbase_std.h"

int main() {
  auto* d = new KESDictionary;  // count one, ours
  auto* e = new KESDictionary;
  e->set("width", 640);
  d->set("window", e);  // d's entry retains e
  e->release();         // d now holds the only reference

  const std::int32_t width = d->getLong("window.width");
  std::printf("stored: window.width = %d (the entry width of the dictionary under window)\n",
              static_cast<int>(width));

  const TStr line = d->marshal();
  std::printf("sent as one line of text: %s\n", line.toUtf8());

  KESDictionary* received = KESDictionary::unmarshal(line);
  std::printf("read back into a new dictionary, whose own line is: %s\n",
              received->marshal().toUtf8());
  std::printf("read back: window.width = %d\n",
              static_cast<int>(received->getLong("window.width")));

  const bool same = received->marshal() == line && width == 640;
  std::printf(same ? "both sides hold the same entry\n" : "the two sides differ\n");
  received->release();
  d->release();
  return same ? 0 : 1;
}
