# GDB pretty-printers for kesbase_std: TStr (and TPath), KESValue and KESDictionary.
#
# Load them with one line, in a session or in ~/.gdbinit:
#     source /path/to/kesbase_std/tools/gdb/kesbase_printers.py
# Then `print s` shows a TStr as its text, `print v` a KESValue as its kind and content, and
# `print *d` a KESDictionary's own entries in order and its parent. `print/r` shows the raw
# members. Every read goes through the inferior's memory and tolerates garbage: a printer that
# cannot make sense of an object says so instead of failing.
#
# The layouts read here are private to the library and pinned by static_asserts in its headers:
# - TStr: a vtable pointer, then a 16-byte union `u`. Byte 15 of it is the tag: 0x80 heap,
#   0x40 null, 0x20 non-ASCII, and in the inline form the low five bits are the byte count (the
#   text, at most 14 bytes, sits in u.inl). In the heap form u.heap.data points to the text and
#   u.heap.size is its byte count.
# - KESValue: `kind` (an eValueType) selects the member of `payload` in use; a double is held in
#   place, a string or string list through an owned TStr*, a dictionary through a pointer.
# - KESDictionary: `store` is a TMap whose `mapHandle` points to the hash-map service's header;
#   its entries are a dense array of {key cell, value cell} pairs in insertion order, a dead
#   entry having a null key cell. `parent` is the retained parent or null.
import re
import struct

import gdb

_HEAP_FLAG = 0x80
_NULL_FLAG = 0x40
_LEN_MASK = 0x1F
_MAX_TEXT = 4096  # bytes shown of a long string
_MAX_ENTRIES = 1000

# The hash-map service's header: info, pairs, hashes, slots (pointers), then capacity, end.
_MAP_PAIRS_OFFSET = 8
_MAP_END_OFFSET = 36

_KINDS = {
    0: "null", 1: "empty", 2: "bool", 3: "long", 4: "double", 6: "pointer", 7: "string",
    8: "dictionary", 9: "stringlist",
}


def _read(address, size):
    return bytes(gdb.selected_inferior().read_memory(address, size))


def _read_pointer(address):
    return struct.unpack("<Q", _read(address, 8))[0]


def _read_u32(address):
    return struct.unpack("<I", _read(address, 4))[0]


def _quote(raw):
    text = raw.decode("utf-8", errors="backslashreplace")
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def tstr_bytes(val):
    """The bytes of a TStr value, or None for a null string."""
    inl = val["u"]["inl"]
    base = int(inl.address)
    tag = _read(base + 15, 1)[0]
    if tag & _HEAP_FLAG:
        size = int(val["u"]["heap"]["size"])
        data = int(val["u"]["heap"]["data"])
        return _read(data, min(size, _MAX_TEXT)) if size else b""
    if tag & _NULL_FLAG:
        return None
    return _read(base, min(tag & _LEN_MASK, 14))


def tstr_text(val):
    raw = tstr_bytes(val)
    return "null" if raw is None else _quote(raw)


def _decode_list(raw):
    """The elements of a well-formed list text ("#2:red,blue"), or None."""
    match = re.fullmatch(rb"#([0-9]+):(.*)", raw, re.S)
    if not match:
        return None
    count = int(match.group(1))
    fields = match.group(2).split(b",") if count else []
    if count and len(fields) != count or any(re.search(rb"!(?![0-9a-fA-F]{2})", f) for f in fields):
        return None
    return [re.sub(rb"!([0-9a-fA-F]{2})", lambda m: bytes([int(m.group(1), 16)]), f)
            for f in fields]


class TStrPrinter:
    """A TStr as its quoted text; a null string as null."""

    def __init__(self, val):
        self.val = val

    def to_string(self):
        try:
            return tstr_text(self.val)
        except gdb.MemoryError:
            return "<unreadable TStr>"


class KESValuePrinter:
    """A KESValue as its kind and content; a dictionary value shows the dictionary."""

    def __init__(self, val):
        self.val = val

    def _kind(self):
        return int(self.val["kind"])

    def to_string(self):
        try:
            kind = self._kind()
            name = _KINDS.get(kind, "invalid kind %d" % kind)
            payload = self.val["payload"]
            if kind == 2:
                return "bool " + ("true" if bool(payload["flag"]) else "false")
            if kind == 3:
                return "long %d" % int(payload["integer"])
            if kind == 4:
                return "double %s" % repr(float(payload["real"]))
            if kind == 6:
                return "pointer 0x%x" % int(payload["pointer"])
            if kind in (7, 9):
                text = payload["text"]
                if int(text) == 0:
                    return name + " <no text>"
                if kind == 9:
                    elements = _decode_list(tstr_bytes(text.dereference()) or b"")
                    if elements is not None:
                        return name + " [" + ", ".join(_quote(e) for e in elements) + "]"
                return name + " " + tstr_text(text.dereference())
            if kind == 8:
                if int(payload["dictionary"]) == 0:
                    return "dictionary null"
                held = KESDictionaryPrinter(payload["dictionary"].dereference())
                return "dictionary" + held.to_string()[len("KESDictionary"):]
            return name
        except gdb.MemoryError:
            return "<unreadable KESValue>"

    def _held(self):
        """The printer of the held dictionary, or None."""
        try:
            if self._kind() == 8 and int(self.val["payload"]["dictionary"]) != 0:
                return KESDictionaryPrinter(self.val["payload"]["dictionary"].dereference())
        except gdb.MemoryError:
            pass
        return None

    def children(self):
        held = self._held()
        return held.children() if held else iter(())

    def display_hint(self):
        return "map" if self._held() else None


def dictionary_entries(val):
    """(key TStr value, KESValue value) of a KESDictionary's own entries, in order."""
    handle = int(val["store"]["mapHandle"])
    if handle == 0:
        return
    pairs = _read_pointer(handle + _MAP_PAIRS_OFFSET)
    end = _read_u32(handle + _MAP_END_OFFSET)
    tstr = gdb.lookup_type("TStr").pointer()
    value = gdb.lookup_type("KESValue").pointer()
    shown = 0
    for i in range(end):
        key_cell = _read_pointer(pairs + 16 * i)
        if key_cell == 0:
            continue  # a removed entry
        value_cell = _read_pointer(pairs + 16 * i + 8)
        yield (gdb.Value(key_cell).cast(tstr).dereference(),
               gdb.Value(value_cell).cast(value).dereference())
        shown += 1
        if shown >= _MAX_ENTRIES:
            return


class KESDictionaryPrinter:
    """A KESDictionary's own entries as a map, with its entry count and parent."""

    def __init__(self, val):
        self.val = val

    def to_string(self):
        try:
            count = sum(1 for _ in dictionary_entries(self.val))
            parent = int(self.val["parent"])
        except gdb.MemoryError:
            return "<unreadable KESDictionary>"
        text = "KESDictionary with %d %s" % (count, "entry" if count == 1 else "entries")
        return text + (", parent 0x%x" % parent if parent else ", no parent")

    def children(self):
        try:
            for i, (key, value) in enumerate(dictionary_entries(self.val)):
                yield "k%d" % i, key
                yield "v%d" % i, value
        except gdb.MemoryError:
            return

    def display_hint(self):
        return "map"


_PRINTERS = {
    "TStr": TStrPrinter,
    "TPath": TStrPrinter,
    "KESValue": KESValuePrinter,
    "KESDictionary": KESDictionaryPrinter,
}


def lookup(val):
    name = val.type.strip_typedefs().unqualified().tag
    printer = _PRINTERS.get(name)
    return printer(val) if printer else None


def register(objfile=None):
    """Adds the printers to `objfile`, or to every program of the session."""
    target = objfile if objfile is not None else gdb
    if lookup not in target.pretty_printers:
        target.pretty_printers.append(lookup)


register()
