// SPDX-License-Identifier: MIT
// The debug handler runs library code of its own: it may read or write a line, or ask a
// dictionary for a value. State that a layer above keeps per thread while it works (the lines
// being written and read, a parent walk under way) must not reach those calls, or a handler
// called from deep inside a read or a write would see its own calls cut short or mistaken for
// a cycle. That layer registers an isolation step once, at load; logDebug runs every handler
// call through it. The base layer's interface to the dictionary layer; not installed.
#ifndef KESBASE_STD_BASE_INTERNAL_HANDLERISOLATION_H
#define KESBASE_STD_BASE_INTERNAL_HANDLERISOLATION_H

namespace kesbase_base {

/// Calls the handler; `context` is logDebug's own.
using HandlerCall = void (*)(void* context);
/// Runs call(context) with the layer's per-thread state set aside and fresh, and puts it back
/// afterwards, also when the call throws.
using HandlerIsolation = void (*)(HandlerCall call, void* context);

/// Registers the isolation step that logDebug runs each handler call through (one only).
void setHandlerIsolation(HandlerIsolation isolation) noexcept;

}  // namespace kesbase_base

#endif  // KESBASE_STD_BASE_INTERNAL_HANDLERISOLATION_H
