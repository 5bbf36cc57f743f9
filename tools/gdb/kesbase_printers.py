# SPDX-License-Identifier: MIT
# GDB pretty-printers for kesbase_std: TStr (and TPath), KESValue and KESDictionary.
#
# Load them with one line, in a session or in ~/.gdbinit:
#     source /path/to/kesbase_std/tools/gdb/kesbase_printers.py
# Then `print s` shows a TStr as its text, `print v` a KESValue as its kind and content, and
# `print *d` a KESDictionary's own entries in order and its parent. `print/r` shows the raw
# members. Every read goes through the inferior's memory and tolerates garbage: a printer that
# cannot make sense of an object says so instead of failing.
#
# The printers read the objects' bytes at fixed offsets rather than by member names, so they
# work also where the library was built without debug information (GCC then leaves the classes
# incomplete in the program's own debug information: their vtables live in the library). The
# layouts are private to the library, x86-64 and pinned by static_asserts in its headers:
# - TStr (24 bytes): a vtable pointer, then a 16-byte union `u` at 8. Byte 15 of the union is
#   the tag: 0x80 heap, 0x40 null, 0x20 non-ASCII; in the inline form its low five bits are the
#   byte count and the text (at most 14 bytes) starts at byte 0. In the heap form bytes 0-7 point
#   to the text and bytes 8-11 hold its byte count.
# - KESValue (24 bytes): a vtable pointer, the 32-bit kind (eValueType) at 8, the payload at 16:
#   a bool or 32-bit integer, a double held in place, a pointer, an owned TStr* for a string or
#   string list, a KESDictionary* for a dictionary.
# - KESDictionary: KESBase's vtable pointer and private block (16 bytes), then `store`, a TMap
#   (a vtable pointer and `mapHandle`, at 24), then `parent` at 32. mapHandle points to the
#   hash-map service's header; its entries are a dense array of {key cell, value cell} pairs in
#   insertion order, a dead entry having a null key cell.
import re
import struct

import gdb

_HEAP_FLAG = 0x80
_NULL_FLAG = 0x40
_LEN_MASK = 0x1F
_MAX_TEXT = 4096  # bytes shown of a long string
_MAX_ENTRIES = 1000
_MAX_DEPTH = 16  # nested dictionaries rendered as text (a cycle stops there)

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


_TSTR_UNION = 8
_VALUE_KIND = 8
_VALUE_PAYLOAD = 16
_DICT_MAP_HANDLE = 24
_DICT_PARENT = 32


def _address(val):
    if val.address is None:
        raise gdb.MemoryError("value not in memory")
    return int(val.address)


def _type(name):
    """The class `name`, or None where the program's debug information does not name it."""
    try:
        return gdb.lookup_type(name)
    except gdb.error:
        return None


def _object_at(address, type_name):
    """The object of class `type_name` at `address`, as a gdb value."""
    return gdb.Value(address).cast(_type(type_name).pointer()).dereference()


def _typed_children():
    """True when children can be handed to gdb as typed values (else printers render them)."""
    return _type("TStr") is not None and _type("KESValue") is not None


def tstr_bytes_at(address):
    """The bytes of the TStr at `address`, or None for a null string."""
    base = address + _TSTR_UNION
    tag = _read(base + 15, 1)[0]
    if tag & _HEAP_FLAG:
        data = _read_pointer(base)
        size = _read_u32(base + 8)
        return _read(data, min(size, _MAX_TEXT)) if size else b""
    if tag & _NULL_FLAG:
        return None
    return _read(base, min(tag & _LEN_MASK, 14))


def tstr_text_at(address):
    raw = tstr_bytes_at(address)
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


def value_kind_at(address):
    return struct.unpack("<i", _read(address + _VALUE_KIND, 4))[0]


def value_dictionary_at(address):
    """The address of the dictionary a KESValue at `address` holds, or 0."""
    if value_kind_at(address) != 8:
        return 0
    return _read_pointer(address + _VALUE_PAYLOAD)


def value_text_at(address, nested, depth=0):
    """The KESValue at `address` as text; a held dictionary's entries only with `nested`."""
    kind = value_kind_at(address)
    name = _KINDS.get(kind, "invalid kind %d" % kind)
    payload = address + _VALUE_PAYLOAD
    if kind == 2:
        return "bool " + ("true" if _read(payload, 1)[0] else "false")
    if kind == 3:
        return "long %d" % struct.unpack("<i", _read(payload, 4))[0]
    if kind == 4:
        return "double %s" % repr(struct.unpack("<d", _read(payload, 8))[0])
    if kind == 6:
        return "pointer 0x%x" % _read_pointer(payload)
    if kind in (7, 9):
        text = _read_pointer(payload)
        if text == 0:
            return name + " <no text>"
        if kind == 9:
            elements = _decode_list(tstr_bytes_at(text) or b"")
            if elements is not None:
                return name + " [" + ", ".join(_quote(e) for e in elements) + "]"
        return name + " " + tstr_text_at(text)
    if kind == 8:
        held = _read_pointer(payload)
        if held == 0:
            return "dictionary null"
        return "dictionary" + dictionary_text_at(held, nested, depth + 1)[len("KESDictionary"):]
    return name


def dictionary_entries_at(address):
    """(key address, value address) of a KESDictionary's own entries, in order."""
    handle = _read_pointer(address + _DICT_MAP_HANDLE)
    if handle == 0:
        return
    pairs = _read_pointer(handle + _MAP_PAIRS_OFFSET)
    end = _read_u32(handle + _MAP_END_OFFSET)
    shown = 0
    for i in range(end):
        key_cell = _read_pointer(pairs + 16 * i)
        if key_cell == 0:
            continue  # a removed entry
        yield key_cell, _read_pointer(pairs + 16 * i + 8)
        shown += 1
        if shown >= _MAX_ENTRIES:
            return


def dictionary_text_at(address, nested, depth=0):
    """The header of a KESDictionary and, with `nested`, its entries as gdb would show them."""
    entries = list(dictionary_entries_at(address))
    parent = _read_pointer(address + _DICT_PARENT)
    text = "KESDictionary with %d %s" % (len(entries), "entry" if len(entries) == 1 else "entries")
    text += ", parent 0x%x" % parent if parent else ", no parent"
    if nested and entries and depth < _MAX_DEPTH:
        text += " = {" + ", ".join(
            "[%s] = %s" % (tstr_text_at(k), value_text_at(v, True, depth)) for k, v in entries) + "}"
    return text


class TStrPrinter:
    """A TStr as its quoted text; a null string as null."""

    def __init__(self, val):
        self.val = val

    def to_string(self):
        try:
            return tstr_text_at(_address(self.val))
        except gdb.MemoryError:
            return "<unreadable TStr>"


class KESValuePrinter:
    """A KESValue as its kind and content; a dictionary value shows the dictionary's entries."""

    def __init__(self, val):
        self.val = val
        self.typed = _typed_children()

    def to_string(self):
        try:
            return value_text_at(_address(self.val), not self.typed)
        except gdb.MemoryError:
            return "<unreadable KESValue>"

    def _held(self):
        try:
            if self.typed:
                held = value_dictionary_at(_address(self.val))
                if held:
                    return KESDictionaryPrinter(_object_at(held, "KESDictionary"))
        except (gdb.MemoryError, gdb.error):
            pass
        return None

    def children(self):
        held = self._held()
        return held.children() if held else iter(())

    def display_hint(self):
        return "map" if self._held() else None


class KESDictionaryPrinter:
    """A KESDictionary's own entries as a map, with its entry count and parent."""

    def __init__(self, val):
        self.val = val
        self.typed = _typed_children()

    def to_string(self):
        try:
            return dictionary_text_at(_address(self.val), not self.typed)
        except gdb.MemoryError:
            return "<unreadable KESDictionary>"

    def children(self):
        if not self.typed:
            return
        try:
            for i, (key, value) in enumerate(dictionary_entries_at(_address(self.val))):
                yield "k%d" % i, _object_at(key, "TStr")
                yield "v%d" % i, _object_at(value, "KESValue")
        except gdb.MemoryError:
            return

    def display_hint(self):
        return "map" if self.typed else None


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
