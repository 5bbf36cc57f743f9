// SPDX-License-Identifier: MIT
// kesdict: reads and writes the one-line text form of a KESDictionary from the command line.
//
// Every command reads its input (a file, or standard input) in full before it writes anything.
// The readers of the library never refuse a line; what they report through
// KESBase::setDebugHandler is shown on standard error, prefixed with the item of the line (its
// number and first column) that it concerns, together with the items the reader skipped.
//
// Exit status: 0 done; 1 `get` found no value, or `from-json` got no JSON object; 2 bad usage,
// an input that cannot be read or output that cannot be written; 3 done, but something was left
// out or could not be read (each such thing is reported). A closed pipe on standard output ends
// it quietly, by SIGPIPE.
//
// Every command takes time and memory linear in its input, or n log n: the JSON side is read by
// a reader of its own that never recurses (JsonReader.h) and written from an object built in
// key order without lookups.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <limits>
#include <new>
#include <nlohmann/json.hpp>
#include <streambuf>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "JsonReader.h"
#include "kesbase_std/kesbase_std.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

using Json = nlohmann::ordered_json;

constexpr int kExitOk = 0;
constexpr int kExitMissing = 1;
constexpr int kExitUsage = 2;
constexpr int kExitLoss = 3;
/// Standard output's reader went away: what a shell shows for a program SIGPIPE ended, 128 + 13.
constexpr int kExitClosedPipe = 141;

// ---------------------------------------------------------------------------------------------
// Help texts

constexpr const char* kMainHelp =
    R"(Usage: kesdict COMMAND [OPTIONS] [ARGS]

Reads and writes the one-line text form of a dictionary (key=value-text items joined by ",").

Commands:
  show [FILE]        the line as an indented tree, with each value's kind
  to-json [FILE]     the line as a JSON object (-c: on one line, --indent N: N spaces a level)
  from-json [FILE]   a JSON object as a line
  get PATH [FILE]    the text of the value at a dotted path (exit status 1 when absent;
                     -r: a list one element a line, --json: the value as JSON)
  escape [FILE]      each line in the escaped string form
  unescape [FILE]    each line decoded from the escaped string form

Without FILE, or with "-", standard input is read. Reports of the readers go to standard error.
"--" ends the options, so that a FILE may start with "-".
"kesdict COMMAND --help" describes one command and its options; "kesdict --version" prints the
version of kesdict and of the kesbase_std library it loaded.

Exit status:
  0  done: everything read and written as it is
  1  no value (get), or no JSON object (from-json)
  2  bad usage, an input that cannot be read, or output that could not be written in full
     ("kesdict: writing output failed: REASON", e.g. a full disk); also reports that could
     not be written (standard error full)
  3  done, but something was lost on the way: an item skipped, a value read otherwise than
     it was written, a value the line cannot carry; each loss is reported once, with its
     item and column
A closed pipe ("kesdict show big.line | head") ends kesdict at once and without a message, by
the signal SIGPIPE, as it ends cat (a shell shows status 141).
)";

constexpr const char* kShowHelp =
    R"(Usage: kesdict show [FILE]

Reads one line and prints the dictionary as a tree, one entry a line: "key: kind value".
Kinds: null, empty, bool, long, double, pointer, string, stringlist, dictionary. Strings and
list elements are quoted as JSON strings; the entries of a nested dictionary and the elements
of a list follow, indented by two spaces. Every loss of the reading (an item skipped, a value
read otherwise than written, a key given again) is reported on standard error with its item
number and column, and makes the exit status 3.
)";

constexpr const char* kToJsonHelp =
    R"(Usage: kesdict to-json [-c | --indent N] [FILE]

Reads one line and prints it as a JSON object, keys in the line's order, indented by two
spaces a level:
  bool -> true/false       long -> integer        double -> number (non-finite: null, reported)
  string -> string         stringlist -> array of strings
  dictionary -> object     null, empty, pointer -> null
Strings that are not valid UTF-8 are written with U+FFFD in place of the bad bytes, reported.

Options:
  -c, --compact   the object on one line, with no spaces
  --indent N      N spaces a level, N from 0 to 16 (0: on one line, as -c)
)";

constexpr const char* kFromJsonHelp =
    R"(Usage: kesdict from-json [FILE]

Reads a JSON object and prints it as one line:
  true/false -> bool       integer within 32 bits -> long     other number -> double
  string -> string         array of strings -> stringlist     object -> dictionary
An integer outside 32 bits is stored as a double, as the library stores one (reported when
the double rounds it). Left out, with a report (the line cannot carry them): null, a number
outside the range of a double, an array holding anything but strings, a string holding
U+0000 (a zero byte ends a string in the line), the empty key, a key holding ",", "=", "." or
U+0000, and objects nested deeper than 128 levels. A double whose six significant digits do not
give it back is written all the same, reported; of a key given twice the last value is kept,
reported.
Exit status 1 when the input is not JSON or not an object, 3 when something was reported.
)";

constexpr const char* kGetHelp =
    R"(Usage: kesdict get [-r] [--json [-c | --indent N]] PATH [FILE]

Reads one line and prints the text of the value at PATH, a dotted key path ("window.width"):
a number's digits, a string as it is, a list's list text, a dictionary's own line.
When PATH names no value, "kesdict: no value at "PATH"" goes to standard error, nothing to
standard output, and the exit status is 1.

Options:
  -r, --raw       a string list one element a line, each as it is (a string is printed as it
                  is in any case); the other kinds as without -r
  --json          the value as JSON, as to-json writes it: a dictionary as an object, a list
                  as an array, a string quoted (unquoted with -r)
  -c, --compact   with --json: on one line
  --indent N      with --json: N spaces a level, N from 0 to 16 (0: on one line)
)";

constexpr const char* kEscapeHelp =
    R"(Usage: kesdict escape [FILE]

Prints each line of FILE (or of standard input) in the escaped string form: letters, digits,
"_" and "-" stay, every other byte becomes "!" and two hexadecimal digits. An empty line stays
empty.
)";

constexpr const char* kUnescapeHelp =
    R"(Usage: kesdict unescape [FILE]

Prints each line of FILE (or of standard input) decoded from the escaped string form: "!" and
two hexadecimal digits give a byte, and at the very end of a line "!" and one digit give one too
(a form escape never writes). A bad escape is reported with its line number, and the line is
decoded up to it.
)";

// ---------------------------------------------------------------------------------------------
// Reports

/// Set by every report of something left out or not read; turns exit status 0 into 3.
bool lostSomething = false;

/// The longest part of an input a report quotes.
constexpr std::size_t kExcerptBytes = 64;

/// At most `limit` bytes of `s` in a form safe for a terminal: control characters, `"` and `\`
/// escaped as in JSON, bytes that are not UTF-8 as \xNN, and "…" where the text is cut. `cut`
/// tells whether it was.
std::string printable(std::string_view s, std::size_t limit, bool& cut) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size() && i < limit) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = kesdict::utf8Length(s, i);
    char hex[8];
    if (n > 1) {
      if (i + n > limit) break;
      out.append(s.substr(i, n));
      i += n;
      continue;
    }
    if (n == 0) {
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(hex, sizeof hex, "\\u%04x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  cut = i < s.size();
  if (cut) out += "…";
  return out;
}

/// A short quoted excerpt of an input text: `"abc"`, or `"abc…" (5242880 bytes)`.
std::string quotedExcerpt(std::string_view s) {
  bool cut = false;
  // Appended, not `"\"" + text`: GCC 12 at -O3 takes that form for an overlapping copy
  // (-Wrestrict, a false positive of its optimiser).
  std::string out(1, '"');
  out += printable(s, kExcerptBytes, cut);
  out += '"';
  if (cut) out += " (" + std::to_string(s.size()) + " bytes)";
  return out;
}

/// The same without quotes, for a piece of JSON: `7`, or `[[[[…, 200000 bytes`.
std::string plainExcerpt(std::string_view s) {
  bool cut = false;
  std::string out = printable(s, kExcerptBytes, cut);
  if (cut) out += ", " + std::to_string(s.size()) + " bytes";
  return out;
}

/// A key path as reports name it: each key in double quotes, escaped as quotedExcerpt escapes,
/// the keys joined by ".", so that a key holding a dot shows where it ends ("exports"."./raw" is
/// the key "./raw" inside "exports"). Past kExcerptBytes of text the further keys are only
/// counted: "a"."a"."a".… (129 keys).
class KeyPath {
 public:
  KeyPath() = default;
  /// The path of the keys of a dotted path as a getter reads it ("a.b": "a" then "b").
  static KeyPath dotted(std::string_view path) {
    KeyPath p;
    std::size_t start = 0;
    for (std::size_t dot; (dot = path.find('.', start)) != std::string_view::npos;
         start = dot + 1) {
      p = p.child(path.substr(start, dot - start));
    }
    return p.child(path.substr(start));
  }
  /// The path of `key` inside this one.
  KeyPath child(std::string_view key) const {
    KeyPath p = *this;
    ++p.keys;
    if (p.cut || p.text.size() >= kExcerptBytes) {
      p.cut = true;
      return p;
    }
    bool keyCut = false;
    if (!p.text.empty()) p.text += '.';
    p.text += '"';
    p.text += printable(key, kExcerptBytes, keyCut);
    p.text += '"';
    return p;
  }
  bool empty() const { return keys == 0; }
  /// The path as reports show it.
  std::string shown() const { return cut ? text + ".… (" + std::to_string(keys) + " keys)" : text; }

 private:
  std::string text;
  std::size_t keys = 0;
  bool cut = false;
};

/// How a report names the value at a path: `key "a"."b"`.
std::string keyWhere(const KeyPath& path) { return "key " + path.shown(); }

/// A report of the library in kesdict's style: "Error " dropped, the first letter in lower case
/// like every other message (unless the word is all capitals, as "UTF-8"), and cut short, since
/// the library's texts quote the input they concern in full.
std::string libraryMessage(std::string_view text) {
  if (text.substr(0, 6) == std::string_view("Error ")) text.remove_prefix(6);
  bool cut = false;
  std::string out = printable(text, 4 * kExcerptBytes, cut);
  if (out.size() >= 2 && std::isupper(static_cast<unsigned char>(out[0])) != 0 &&
      std::islower(static_cast<unsigned char>(out[1])) != 0) {
    out[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[0])));
  }
  if (cut) out += " (" + std::to_string(text.size()) + " bytes)";
  return out;
}

void report(const std::string& text) { std::cerr << "kesdict: " << text << '\n'; }

std::string toStdText(const TStr& s) { return std::string(s.toUtf8(), s.byteLength()); }

/// Reports something left out or not read.
void reportLoss(const std::string& text) {
  lostSomething = true;
  report(text);
}

/// Collects the texts the library hands to KESBase::logDebug while it is installed.
class ReportCapture {
 public:
  ReportCapture() { KESBase::setDebugHandler(&ReportCapture::receive, this); }
  ~ReportCapture() { KESBase::setDebugHandler(nullptr, nullptr); }
  ReportCapture(const ReportCapture&) = delete;
  ReportCapture& operator=(const ReportCapture&) = delete;

  /// Reports what was collected, each line after `prefix`, and forgets it. Every text of the
  /// library's readers and writers tells of something they could not read or write.
  void flush(const std::string& prefix) {
    for (const std::string& m : messages) reportLoss(prefix + libraryMessage(m));
    messages.clear();
  }
  bool pending() const { return !messages.empty(); }
  /// Forgets what was collected.
  void clear() { messages.clear(); }

 private:
  static void receive(const TStr& message, void* context) {
    static_cast<ReportCapture*>(context)->messages.emplace_back(message.toUtf8(),
                                                                message.byteLength());
  }
  std::vector<std::string> messages;
};

int usageError(const std::string& text) {
  report(text);
  report("try \"kesdict --help\"");
  return kExitUsage;
}

/// The status of a command that got through: 0, or 3 when something was reported lost.
int doneStatus() { return lostSomething ? kExitLoss : kExitOk; }

// ---------------------------------------------------------------------------------------------
// Input

/// Reads all of `stream` into `text`; false, with `reason` set, when reading fails.
bool readAll(std::FILE* stream, std::string& text, std::string& reason) {
  char buffer[1 << 16];
  std::size_t n = 0;
  errno = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0) text.append(buffer, n);
  if (std::ferror(stream) != 0) {
    reason = std::generic_category().message(errno != 0 ? errno : EIO);
    return false;
  }
  return true;
}

/// Reads all of FILE ("-" or empty: standard input) into `text`; false, with the operating
/// system's reason in `reason` ("No such file or directory", "Is a directory"), when it cannot.
bool readInput(const std::string& file, std::string& text, std::string& reason) {
  if (file.empty() || file == "-") return readAll(stdin, text, reason);
  std::error_code ec;
  // Some systems open a directory for reading and fail only at the first read, others refuse
  // it with a less telling reason: asked first, it gets the same report everywhere.
  if (std::filesystem::is_directory(file, ec)) {
    reason = std::generic_category().message(EISDIR);
    return false;
  }
  errno = 0;
  std::FILE* in = std::fopen(file.c_str(), "rb");
  if (in == nullptr) {
    reason = std::generic_category().message(errno != 0 ? errno : ENOENT);
    return false;
  }
  // A file of known size goes into one block: no doubling buffer, whose growth would hold the
  // text up to three times over.
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (!ec && size > 0 && size < text.max_size()) text.reserve(static_cast<std::size_t>(size));
  const bool ok = readAll(in, text, reason);
  std::fclose(in);
  return ok;
}

/// The first line of `text` without its line break; further non-empty lines are reported.
std::string_view firstLine(const std::string& text) {
  const std::size_t end = text.find('\n');
  std::string_view line = std::string_view(text).substr(0, end);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (end != std::string::npos && text.find_first_not_of("\r\n", end) != std::string::npos) {
    reportLoss("only the first line is read; the rest of the input is ignored");
  }
  return line;
}

/// Gives access to the value stored under exactly a key, which the public getters would read as
/// a path (a flat key such as "a.b" that a line can hold).
struct OwnValue : KESDictionary {
  static const KESValue* of(const KESDictionary& d, const TStr& key) {
    return (d.*(&OwnValue::_internalGetValue))(key, false);
  }
};

/// What an entry tells was lost: the library's own text. The one detail that quotes the input
/// (the item a key given again replaces) is made safe for a terminal first.
std::string lossText(const KESTextReport::Entry& e) {
  if (e.loss != eLossKeyRepeated) return toStdText(KESTextReport::whatIsLost(e));
  KESTextReport::Entry shown = e;
  bool cut = false;
  const std::string detail = printable(toStdText(e.detail), kExcerptBytes, cut);
  shown.detail = TStr(detail.data(), detail.size());
  return toStdText(KESTextReport::whatIsLost(shown));
}

/// The keys of the lines an entry is nested in (empty for the line itself).
KeyPath entryPath(const KESTextReport::Entry& e) {
  KeyPath path;
  for (const TStr& key : e.path) path = path.child(std::string_view(key));
  return path;
}

/// Reports each entry of a read once: "item N at column C \"excerpt\": what", the column
/// being the byte the loss concerns (from 1); in a nested line, after the key path to it.
void reportRead(const KESTextReport& report) {
  for (int i = 0; i < report.count(); ++i) {
    const KESTextReport::Entry& e = report.at(i);
    std::string where;
    const KeyPath path = entryPath(e);
    if (!path.empty()) where = "in the line under " + keyWhere(path) + ", ";
    where += "item " + std::to_string(e.item) + " at column " + std::to_string(e.offset + 1);
    if (e.loss != eLossEmptyItem) {
      // Appended piece by piece, as in quotedExcerpt: GCC 12 takes `" " + text` for an
      // overlapping copy (a false -Wrestrict of its optimiser).
      where += ' ';
      where += quotedExcerpt(toStdText(e.excerpt));
    }
    reportLoss(where + ": " + lossText(e));
  }
}

/// Reports each entry of a write once, by the key it concerns; rounded doubles too unless
/// `skipRounded` (their reader reported them already, with the text it was given).
void reportWritten(const KESTextReport& report, bool skipRounded) {
  for (int i = 0; i < report.count(); ++i) {
    const KESTextReport::Entry& e = report.at(i);
    if (skipRounded && e.loss == eLossDoubleRounded) continue;
    reportLoss(keyWhere(entryPath(e).child(std::string_view(e.key))) + ": " + lossText(e));
  }
}

/// The line the command read (its input, which outlives every use), for the reports of what
/// is lost when its string lists are decoded.
std::string_view lineRead;

/// The keys from the line read down to the value a command is at: each level's own key.
std::vector<std::string> keysUnderWay;

/// Holds `key` on keysUnderWay while it lives.
class KeyUnderWay {
 public:
  explicit KeyUnderWay(const TStr& key) { keysUnderWay.push_back(toStdText(key)); }
  ~KeyUnderWay() { keysUnderWay.pop_back(); }
  KeyUnderWay(const KeyUnderWay&) = delete;
  KeyUnderWay& operator=(const KeyUnderWay&) = delete;
};

/// Where an item of the line read stands: the keys of the lines around it, its number, the
/// column of its value text (from 1) and the item itself.
struct ItemPlace {
  KeyPath outerPath;
  int item = 0;
  std::size_t column = 0;
  std::string text;
};

/// The item of `line` that gave the value at `keys` (the last item of each level whose key is
/// the level's key, as a later item replaces an earlier one), found through the nested lines
/// of dictionary values; false when there is none (a key the reader stored by its path).
bool findItem(std::string_view line, const std::vector<std::string>& keys, ItemPlace& place) {
  std::string nested;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const std::string& key = keys[k];
    int item = 0;
    int found = 0;
    std::string_view value;
    std::size_t valueStart = 0;
    for (std::size_t start = 0; start < line.size();) {
      std::size_t stop = line.find(',', start);
      if (stop == std::string_view::npos) stop = line.size();
      ++item;
      const std::string_view text = line.substr(start, stop - start);
      if (text.size() > key.size() && text.compare(0, key.size(), key) == 0 &&
          text[key.size()] == '=') {
        // Only an item the reader stores: "k=v", or "k=v=" with the value "v".
        std::string_view rest = text.substr(key.size() + 1);
        const std::size_t second = rest.find('=');
        if (second == rest.size() - 1) rest.remove_suffix(1);
        if (!rest.empty() && (second == std::string_view::npos || second == rest.size())) {
          found = item;
          value = rest;
          valueStart = start + key.size() + 1;
          place.text = std::string(text);
        }
      }
      start = stop + 1;
    }
    if (found == 0) return false;
    if (k + 1 == keys.size()) {
      place.item = found;
      place.column = valueStart + 1;
      return true;
    }
    if (value[0] != 'i') return false;
    nested = toStdText(unmarshalString(TStr(value.data() + 1, value.size() - 1)));
    line = nested;
    place.outerPath = place.outerPath.child(key);
  }
  return false;
}

/// The elements of the string list `v` holds, each loss of decoding them reported once: a list
/// text that is not well formed, an element cut by a bad escape or a zero byte. The report
/// names the item of the line read that gave the list, its column and the element, as the
/// reader's own reports do; a list the line stored by a path is named by its keys.
TList<TStr> decodedList(const KESValue& v) {
  const TStr text = v.asString();
  KESTextReport lost;
  TList<TStr> list = unmarshalStringList(text, lost);
  if (lost.empty()) return list;
  ItemPlace place;
  std::string where;
  if (findItem(lineRead, keysUnderWay, place)) {
    if (!place.outerPath.empty()) where = "in the line under " + keyWhere(place.outerPath) + ", ";
    where += "item " + std::to_string(place.item) + " at column " + std::to_string(place.column) +
             " " + quotedExcerpt(place.text);
  } else {
    KeyPath path;
    for (const std::string& key : keysUnderWay) path = path.child(key);
    where = keyWhere(path);
  }
  const std::string_view bytes(text.toUtf8(), text.byteLength());
  const std::size_t body = bytes.find(':') + 1;
  for (int i = 0; i < lost.count(); ++i) {
    const KESTextReport::Entry& e = lost.at(i);
    std::string element;
    if (e.loss != eLossNotListText) {
      const auto before = static_cast<std::size_t>(std::count(
          bytes.begin() + static_cast<std::ptrdiff_t>(body),
          bytes.begin() + static_cast<std::ptrdiff_t>(std::min(e.offset, bytes.size())), ','));
      element = ", element " + std::to_string(before);
    }
    reportLoss(where + element + ": " + lossText(e));
  }
  return list;
}

/// Reads a line through the library's report, which names the item of every loss. Each report
/// of the library through KESBase::logError is an entry too; were one ever not, it is shown
/// all the same. The caller owns the result's count of one.
KESDictionary* readLine(std::string_view line) {
  lineRead = line;
  ReportCapture capture;
  KESTextReport lost;
  KESDictionary* d = KESDictionary::unmarshal(TStr(line.data(), line.size()), lost);
  reportRead(lost);
  if (lost.empty()) capture.flush("");
  // A line whose key starts with "{" or "[" is possible, but one that also lost items is far
  // more likely a JSON text given to the wrong command.
  const std::size_t first = line.find_first_not_of(" \t");
  if (!lost.empty() && first != std::string_view::npos &&
      (line[first] == '{' || line[first] == '[')) {
    report("the input looks like JSON, which \"kesdict from-json\" reads");
  }
  return d;
}

// ---------------------------------------------------------------------------------------------
// Commands

std::string toStd(const TStr& s) { return std::string(s.toUtf8(), s.byteLength()); }

/// A JSON string literal for display; invalid UTF-8 bytes show as U+FFFD.
std::string quoted(const TStr& s) {
  return Json(toStd(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

/// A key as it is when it is plain, else quoted.
std::string shownKey(const TStr& key) {
  const std::string k = toStd(key);
  bool plain = !k.empty();
  for (char c : k) {
    const auto u = static_cast<unsigned char>(c);
    if (!(std::isalnum(u) != 0 || c == '_' || c == '-' || c == '.')) plain = false;
  }
  return plain ? k : quoted(key);
}

std::string counted(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

void showDictionary(const KESDictionary& d, int depth);

void showValue(const std::string& label, const KESValue& v, int depth) {
  const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
  std::cout << indent << label << ": " << valueTypeName(v.type());
  switch (v.type()) {
    case eValueBool:
    case eValueLong:
    case eValueDouble:
      std::cout << ' ' << v.asString().toUtf8() << '\n';
      break;
    case eValueString:
      std::cout << ' ' << quoted(v.asString()) << '\n';
      break;
    case eValueStringList: {
      const TList<TStr> list = decodedList(v);
      std::cout << ", " << counted(list.count(), "element", "elements") << '\n';
      for (int i = 0; i < list.count(); ++i) {
        std::cout << indent << "  - " << quoted(list.at(i)) << '\n';
      }
      break;
    }
    case eValueDictionary:
      if (const KESDictionary* nested = v.asDictionary()) {
        std::cout << ", " << counted(nested->keys().count(), "entry", "entries") << '\n';
        showDictionary(*nested, depth + 1);
      } else {
        std::cout << " (none)\n";
      }
      break;
    default:
      std::cout << '\n';
  }
}

void showDictionary(const KESDictionary& d, int depth) {
  const TList<TStr> keys = d.keys();
  for (int i = 0; i < keys.count(); ++i) {
    const KESValue* v = OwnValue::of(d, keys.at(i));
    if (v == nullptr) continue;
    const KeyUnderWay here(keys.at(i));
    showValue(shownKey(keys.at(i)), *v, depth);
  }
}

int cmdShow(std::string_view line) {
  KESDictionary* d = readLine(line);
  std::cout << "dictionary, " << counted(d->keys().count(), "entry", "entries") << '\n';
  showDictionary(*d, 1);
  d->release();
  return doneStatus();
}

/// The path of a value for its reports, made only when one is: the path of the dictionary
/// that holds it and its key there (a lookup of every key of a line makes none).
struct ValuePath {
  const KeyPath& parent;
  std::string_view key;
  KeyPath full() const { return parent.child(key); }
};

/// `s` as a JSON string's text: itself when it is UTF-8, else with U+FFFD for each bad byte,
/// reported for the key at `path` (and its list element `element`, unless negative). Sets
/// `*replaced` (when given) to whether bytes were replaced. The report's text is made only
/// for a report: this runs for every key and string of a line.
std::string jsonString(const TStr& s, const ValuePath& path, int element = -1,
                       bool* replaced = nullptr) {
  std::string text = toStd(s);
  if (replaced != nullptr) *replaced = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = kesdict::utf8Length(text, i);
    if (n == 0) {
      reportLoss(keyWhere(path.full()) +
                 (element < 0 ? std::string() : " element " + std::to_string(element)) +
                 ": not valid UTF-8, bad bytes written as U+FFFD");
      if (replaced != nullptr) *replaced = true;
      return Json::parse(Json(text).dump(-1, ' ', false, Json::error_handler_t::replace))
          .get<std::string>();
    }
    i += n;
  }
  return text;
}

Json toJson(const KESDictionary& d, const KeyPath& path);

Json valueToJson(const KESValue& v, const ValuePath& path) {
  switch (v.type()) {
    case eValueBool:
      return v.asBool();
    case eValueLong:
      return v.asLong();
    case eValueDouble: {
      const double x = v.asDouble();
      if (!std::isfinite(x)) {
        reportLoss(keyWhere(path.full()) + ": the double " + v.asString().toUtf8() +
                   " has no JSON form, written as null");
        return nullptr;
      }
      return x;
    }
    case eValueString:
      return jsonString(v.asString(), path);
    case eValueStringList: {
      Json array = Json::array();
      const TList<TStr> list = decodedList(v);
      for (int i = 0; i < list.count(); ++i) array.push_back(jsonString(list.at(i), path, i));
      return array;
    }
    case eValueDictionary:
      // The line's reader nests at most 128 levels, which bounds this recursion.
      if (const KESDictionary* nested = v.asDictionary()) return toJson(*nested, path.full());
      return nullptr;
    default:
      return nullptr;
  }
}

/// The keys of a dictionary are distinct, so members are appended without the linear lookup
/// of an ordered object's operator[]. Only a key that U+FFFD changed can equal another: from the
/// first such key on, a set of the keys so far catches those.
Json toJson(const KESDictionary& d, const KeyPath& path) {
  Json object = Json::object();
  auto& members = object.get_ref<Json::object_t&>();
  std::unordered_set<std::string> seen;
  bool checking = false;
  const TList<TStr> keys = d.keys();
  for (int i = 0; i < keys.count(); ++i) {
    const KESValue* v = OwnValue::of(d, keys.at(i));
    if (v == nullptr) continue;
    const ValuePath name{path, std::string_view(keys.at(i))};
    bool replaced = false;
    std::string key = jsonString(keys.at(i), name, -1, &replaced);
    if (replaced && !checking) {
      checking = true;
      for (const auto& member : members) seen.insert(member.first);
    }
    if (checking && !seen.insert(key).second) {
      reportLoss(keyWhere(name.full()) +
                 ": written as U+FFFD it is the same as an earlier key; left out");
      continue;
    }
    const KeyUnderWay here(keys.at(i));
    members.emplace_back(std::move(key), valueToJson(*v, name));
  }
  return object;
}

/// How JSON is written: the indent of a level, or on one line when negative (nlohmann's dump).
struct JsonLayout {
  int indent = 2;
};

std::string dumped(const Json& j, JsonLayout layout) { return j.dump(layout.indent); }

int cmdToJson(std::string_view line, JsonLayout layout) {
  KESDictionary* d = readLine(line);
  std::cout << dumped(toJson(*d, KeyPath()), layout) << '\n';
  d->release();
  return doneStatus();
}

/// The deepest nesting of objects a line carries (the library's readers stop at 128 levels).
constexpr std::size_t kMaxDepth = 128;

/// Builds a dictionary from the events of the JSON reader, leaving out (with a report) what the
/// line cannot carry. Its stack holds one frame per open object or array it keeps; a value it
/// leaves out is read on with a count of its open containers only.
class LineBuilder : public kesdict::JsonHandler {
 public:
  explicit LineBuilder(std::string_view input) : input(input) {}
  ~LineBuilder() override {
    for (Frame& f : frames) {
      if (f.dict != nullptr) f.dict->release();
    }
    if (top != nullptr) top->release();
  }
  LineBuilder(const LineBuilder&) = delete;
  LineBuilder& operator=(const LineBuilder&) = delete;

  /// The reports of what was left out, in input order: they stand only when all of the input is
  /// JSON, so they wait for the end.
  std::vector<std::string> losses;
  /// What the JSON value was, for the report when it is not an object ("an array").
  const char* topKind = nullptr;
  /// The dictionary, when the value was an object; the caller takes its count of one.
  KESDictionary* take() {
    KESDictionary* d = top;
    top = nullptr;
    return d;
  }

  void beginContainer(bool object, std::size_t begin) override {
    if (skipDepth > 0) {
      ++skipDepth;
      return;
    }
    if (frames.empty() && top == nullptr && topKind == nullptr) {
      topKind = object ? "an object" : "an array";
      if (object) {
        frames.push_back(Frame{true, new KESDictionary, {}, {}, "", ""});
      } else {
        skip(begin, "");
      }
      return;
    }
    Frame& f = frames.back();
    if (!f.object) {
      skip(begin, elementLost(f));
      return;
    }
    if (!keyUsable) {
      skip(begin, "");
    } else if (!object) {
      frames.push_back(Frame{false, nullptr, {}, {}, pendingKey, pendingWhere});
    } else if (frames.size() >= kMaxDepth) {
      lose(pendingWhere + ": objects nested deeper than " + std::to_string(kMaxDepth) +
           " levels cannot be read back; left out");
      skip(begin, "");
    } else {
      frames.push_back(
          Frame{true, new KESDictionary, {}, f.path.child(pendingKey), pendingKey, pendingWhere});
    }
  }

  void endContainer(bool /*object*/, std::size_t end) override {
    if (skipDepth > 0) {
      if (--skipDepth == 0 && !skipReport.empty()) {
        lose(skipReport + " (" + plainExcerpt(input.substr(skipBegin, end - skipBegin)) +
             ") is not a string; the list is left out");
      }
      return;
    }
    Frame done = std::move(frames.back());
    frames.pop_back();
    if (frames.empty()) {
      top = done.dict;
      return;
    }
    if (done.object) {
      store(done.key, done.where, KESValue(done.dict));
      done.dict->release();
    } else if (done.strings) {
      store(done.key, done.where, KESValue(done.list));
    }
  }

  void key(const std::string& text, bool hasZero, std::size_t /*begin*/,
           std::size_t /*end*/) override {
    if (skipDepth > 0) return;
    const Frame& f = frames.back();
    pendingKey = text;
    pendingWhere = keyWhere(f.path.child(text));
    keyUsable = false;
    if (text.empty()) {
      lose(pendingWhere + ": the empty key cannot be written; left out");
    } else if (hasZero) {
      lose(pendingWhere + ": a key holding U+0000 cannot be written; left out");
    } else if (text.find_first_of(",=.") != std::string::npos) {
      lose(pendingWhere + ": a key holding \",\", \"=\" or \".\" cannot be written; left out");
    } else {
      keyUsable = true;
    }
  }

  void scalar(Scalar kind, const std::string& text, bool hasZero, std::size_t begin,
              std::size_t end) override {
    if (skipDepth > 0) return;
    if (frames.empty()) {
      topKind = kind == Scalar::kString   ? "a string"
                : kind == Scalar::kNumber ? "a number"
                : kind == Scalar::kNull   ? "null"
                                          : "a bool";
      return;
    }
    Frame& f = frames.back();
    if (!f.object) {
      const std::size_t index = f.count++;
      if (!f.strings) return;
      if (kind != Scalar::kString) {
        f.strings = false;
        lose(f.where + ": element " + std::to_string(index) + " (" +
             plainExcerpt(input.substr(begin, end - begin)) +
             ") is not a string; the list is left out");
      } else if (hasZero) {
        f.strings = false;
        lose(f.where + ": element " + std::to_string(index) +
             " holds U+0000, which cannot be written (a zero byte ends a string in the line); the "
             "list is left out");
      } else {
        f.list.push(TStr(text.data(), text.size()));
      }
      return;
    }
    if (!keyUsable) return;
    switch (kind) {
      case Scalar::kNull:
        lose(pendingWhere + ": null has no kind; left out");
        break;
      case Scalar::kTrue:
      case Scalar::kFalse:
        store(pendingKey, pendingWhere, KESValue(kind == Scalar::kTrue));
        break;
      case Scalar::kNumber:
        number(text);
        break;
      case Scalar::kString:
        if (hasZero) {
          lose(pendingWhere +
               ": a string holding U+0000 cannot be written (a zero byte ends a string in the "
               "line); left out");
        } else {
          store(pendingKey, pendingWhere, KESValue(TStr(text.data(), text.size())));
        }
        break;
    }
  }

 private:
  struct Frame {
    bool object;
    KESDictionary* dict;  ///< objects: the dictionary being filled, owned
    TList<TStr> list;     ///< arrays: the strings so far
    KeyPath path;         ///< objects: the path of their keys
    std::string key;      ///< the key in the enclosing object
    std::string where;    ///< how reports name the value
    bool strings = true;  ///< arrays: every element so far is a string
    std::size_t count = 0;
  };

  std::string_view input;
  std::vector<Frame> frames;
  KESDictionary* top = nullptr;
  std::string pendingKey;  ///< the key of the member whose value comes next
  std::string pendingWhere;
  bool keyUsable = false;
  std::size_t skipDepth = 0;  ///< open containers of the value being left out
  std::size_t skipBegin = 0;
  std::string skipReport;  ///< reported with an excerpt when the left-out value ends

  /// The report prefix for a container in the array `f`, the first element that is not a
  /// string; empty for the ones after it.
  static std::string elementLost(Frame& f) {
    const std::size_t index = f.count++;
    if (!f.strings) return "";
    f.strings = false;
    return f.where + ": element " + std::to_string(index);
  }

  void lose(std::string text) { losses.push_back(std::move(text)); }

  void skip(std::size_t begin, std::string reportAtEnd) {
    skipDepth = 1;
    skipBegin = begin;
    skipReport = std::move(reportAtEnd);
  }

  /// Stores a value in the innermost object; a key given before is replaced, reported.
  void store(const std::string& key, const std::string& where, const KESValue& value) {
    KESDictionary& d = *frames.back().dict;
    const TStr k(key.data(), key.size());
    if (OwnValue::of(d, k) != nullptr) {
      lose(where + ": given more than once; the last value is kept");
    }
    d.set(k, value);
  }

  void number(const std::string& text) {
    const char* first = text.data();
    const char* last = first + text.size();
    const bool integer = text.find_first_of(".eE") == std::string::npos;
    if (integer) {
      std::int64_t n = 0;
      const auto [end, ec] = std::from_chars(first, last, n);
      if (ec == std::errc() && end == last && n >= std::numeric_limits<std::int32_t>::min() &&
          n <= std::numeric_limits<std::int32_t>::max()) {
        store(pendingKey, pendingWhere, KESValue(static_cast<std::int32_t>(n)));
        return;
      }
      // Outside 32 bits: a double, as the library stores a wider integer (below).
    }
    double x = 0;
    const auto [end, ec] = std::from_chars(first, last, x);
    if (ec != std::errc() || end != last || !std::isfinite(x)) {
      lose(pendingWhere + ": the number " + plainExcerpt(text) +
           " is beyond the range of a double; left out");
      return;
    }
    if (integer && toStdText(TStr::number(x, 'f', 0)) != text) {
      lose(pendingWhere + ": the integer " + plainExcerpt(text) +
           " is outside 32 bits and stored as a double, rounded to " +
           toStdText(TStr::number(x, 'f', 0)));
    }
    const TStr written = TStr::number(x, 'g', 6);
    if (written.toDouble(nullptr) != x) {
      lose(pendingWhere + ": " + plainExcerpt(text) +
           " is written with six significant digits as " + written.toUtf8());
    }
    store(pendingKey, pendingWhere, KESValue(x));
  }
};

int cmdFromJson(const std::string& text) {
  LineBuilder builder(text);
  kesdict::JsonError error;
  if (!kesdict::readJson(text, builder, error)) {
    report("not JSON: line " + std::to_string(error.line) + ", column " +
           std::to_string(error.column) + ": " + error.what);
    return kExitMissing;
  }
  KESDictionary* d = builder.take();
  for (const std::string& loss : builder.losses) reportLoss(loss);
  if (d == nullptr) {
    report(std::string("not a JSON object but ") + builder.topKind);
    return kExitMissing;
  }
  // The builder left out what a line cannot carry and reported each rounded double with its
  // JSON text; whatever else the write report holds is reported by its key.
  ReportCapture capture;
  KESTextReport written;
  const TStr line = d->marshal(written);
  reportWritten(written, /*skipRounded=*/true);
  if (written.empty()) capture.flush("");
  d->release();
  std::cout << toStd(line) << '\n';
  return doneStatus();
}

/// What `get` prints: the value's text, or with `json` its JSON; `raw` prints a list one
/// element a line and, with `json`, a string unquoted.
struct GetFormat {
  bool raw = false;
  bool json = false;
  JsonLayout layout;
};

void printValue(const KESValue& v, const std::string& path, const GetFormat& format) {
  const std::size_t dot = path.rfind('.');
  const KeyPath parent =
      dot == std::string::npos ? KeyPath() : KeyPath::dotted(std::string_view(path).substr(0, dot));
  const ValuePath where{parent, dot == std::string::npos ? std::string_view(path)
                                                         : std::string_view(path).substr(dot + 1)};
  if (format.raw && v.type() == eValueStringList) {
    const TList<TStr> list = decodedList(v);
    for (int i = 0; i < list.count(); ++i) std::cout << toStd(list.at(i)) << '\n';
    return;
  }
  if (format.json && !(format.raw && v.type() == eValueString)) {
    std::cout << dumped(valueToJson(v, where), format.layout) << '\n';
    return;
  }
  std::cout << toStd(v.asString()) << '\n';
}

int cmdGet(const std::string& path, std::string_view line, const GetFormat& format) {
  KESDictionary* d = readLine(line);
  const TStr key(path.data(), path.size());
  int status = kExitMissing;
  if (d->exists(key)) {
    // The getter's path: its keys, one a level.
    for (const TStr& segment : stringSplit(key, ".")) keysUnderWay.push_back(toStdText(segment));
    printValue(d->getValue(key), path, format);
    keysUnderWay.clear();
    status = doneStatus();
  } else {
    report("no value at " + quotedExcerpt(path));
  }
  d->release();
  return status;
}

/// Applies `convert` to each line of `text` (the pieces between line breaks; a break at the very
/// end adds no line), with a report each; its entries are reported naming the line.
template <class Convert>
int eachLine(const std::string& text, Convert convert) {
  ReportCapture capture;
  std::size_t start = 0;
  for (int number = 1; start < text.size(); ++number) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    KESTextReport lost;
    const TStr out = convert(TStr(line.data(), line.size()), lost);
    for (int i = 0; i < lost.count(); ++i) {
      const KESTextReport::Entry& e = lost.at(i);
      reportLoss("line " + std::to_string(number) + " at column " + std::to_string(e.offset + 1) +
                 " " + quotedExcerpt(toStdText(e.excerpt)) + ": " + lossText(e));
    }
    if (lost.empty() && capture.pending()) capture.flush("line " + std::to_string(number) + ": ");
    capture.clear();
    std::cout << toStd(out) << '\n';
  }
  return doneStatus();
}

/// The options a command takes, as bits.
enum OptionSet : unsigned { kNoOptions = 0, kLayoutOptions = 1, kGetOptions = 2 };

struct Command {
  const char* name;
  const char* help;
  int minArgs;  ///< arguments after the command name and its options
  int maxArgs;
  unsigned options;
};

constexpr Command kCommands[] = {
    {"show", kShowHelp, 0, 1, kNoOptions},
    {"to-json", kToJsonHelp, 0, 1, kLayoutOptions},
    {"from-json", kFromJsonHelp, 0, 1, kNoOptions},
    {"get", kGetHelp, 1, 2, kLayoutOptions | kGetOptions},
    {"escape", kEscapeHelp, 0, 1, kNoOptions},
    {"unescape", kUnescapeHelp, 0, 1, kNoOptions},
};

/// The largest indent --indent takes.
constexpr int kMaxIndent = 16;

/// Reads the value of --indent: a whole number from 0 to kMaxIndent; 0 writes one line.
bool parseIndent(const std::string& text, JsonLayout& layout) {
  int n = -1;
  const char* first = text.data();
  const char* last = first + text.size();
  const auto [end, ec] = std::from_chars(first, last, n);
  if (text.empty() || ec != std::errc() || end != last || n < 0 || n > kMaxIndent) return false;
  layout.indent = n == 0 ? -1 : n;
  return true;
}

int run(const std::vector<std::string>& args) {
  if (args.empty()) return usageError("no command given");
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::cout << kMainHelp;
    return kExitOk;
  }
  if (args[0] == "--version") {
    // Built against one version, it may have loaded another: both are shown.
    std::cout << "kesdict " << KESBASE_VERSION_STRING << " (kesbase_std " << kesbaseVersionString()
              << ")\n";
    return kExitOk;
  }
  const Command* command = nullptr;
  for (const Command& c : kCommands) {
    if (args[0] == c.name) command = &c;
  }
  if (command == nullptr) return usageError("unknown command " + quotedExcerpt(args[0]));
  const std::string name = command->name;

  // Options may come anywhere before "--"; --help wins over everything else.
  std::vector<std::string> rest(args.begin() + 1, args.end());
  for (const std::string& a : rest) {
    if (a == "--") break;
    if (a == "--help" || a == "-h") {
      std::cout << command->help;
      return kExitOk;
    }
  }
  GetFormat format;
  std::vector<std::string> operands;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const std::string& a = rest[i];
    if (a == "--") {
      operands.insert(operands.end(), rest.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                      rest.end());
      break;
    }
    if (a.size() < 2 || a[0] != '-') {
      operands.push_back(a);
      continue;
    }
    const bool layout = (command->options & kLayoutOptions) != 0;
    const bool get = (command->options & kGetOptions) != 0;
    if (layout && (a == "-c" || a == "--compact")) {
      format.layout.indent = -1;
    } else if (layout && (a == "--indent" || a.rfind("--indent=", 0) == 0)) {
      std::string value;
      if (a == "--indent") {
        if (i + 1 == rest.size()) return usageError(name + ": --indent needs a number");
        value = rest[++i];
      } else {
        value = a.substr(9);
      }
      if (!parseIndent(value, format.layout)) {
        return usageError(name + ": --indent takes a whole number from 0 to " +
                          std::to_string(kMaxIndent) + ", not " + quotedExcerpt(value));
      }
    } else if (get && (a == "-r" || a == "--raw")) {
      format.raw = true;
    } else if (get && a == "--json") {
      format.json = true;
    } else {
      return usageError(name + ": unknown option " + quotedExcerpt(a));
    }
  }
  const int count = static_cast<int>(operands.size());
  if (count < command->minArgs || count > command->maxArgs) {
    report(name + ": wrong number of arguments");
    std::cerr << command->help;
    return kExitUsage;
  }

  const std::string file = count > command->minArgs ? operands.back() : "";
  std::string input;
  std::string reason;
  if (!readInput(file, input, reason)) {
    report("cannot read " +
           (file.empty() || file == "-" ? std::string("standard input") : quotedExcerpt(file)) +
           ": " + reason);
    return kExitUsage;
  }
  if (name == "escape") {
    return eachLine(input, [](const TStr& s, KESTextReport&) { return marshalString(s); });
  }
  if (name == "unescape") {
    return eachLine(input,
                    [](const TStr& s, KESTextReport& lost) { return unmarshalString(s, lost); });
  }
  if (name == "from-json") return cmdFromJson(input);
  const std::string_view line = firstLine(input);
  if (name == "show") return cmdShow(line);
  if (name == "to-json") return cmdToJson(line, format.layout);
  return cmdGet(operands[0], line, format);
}

/// Ends the process without a word when standard output's reader went away: by SIGPIPE, as
/// the signal ends cat and the other tools of a pipeline (a shell shows status 141); with that
/// status where no signal can end it (blocked, or a system without SIGPIPE).
[[noreturn]] void endOnClosedPipe() {
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_DFL);
  std::raise(SIGPIPE);
#endif
  std::_Exit(kExitClosedPipe);
}

/// Standard output's buffer: whole blocks to the C stream, with the reason of the first write
/// that failed kept (the stream's own state tells only that one did). After a failure nothing
/// more is written.
class OutputBuffer : public std::streambuf {
 public:
  OutputBuffer() { setp(block, block + sizeof block); }
  ~OutputBuffer() override { sync(); }
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  bool failed() const { return errorCode != 0 || broken; }
  int error() const { return errorCode; }

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override {
    if (!drain()) return -1;
    errno = 0;
    if (std::fflush(stdout) != 0) return fail();
    return 0;
  }

 private:
  bool drain() {
    if (failed()) return false;
    const auto n = static_cast<std::size_t>(pptr() - pbase());
    errno = 0;
    if (n != 0 && std::fwrite(pbase(), 1, n, stdout) != n) {
      fail();
      return false;
    }
    setp(block, block + sizeof block);
    return true;
  }
  int fail() {
    if (errno == EPIPE) endOnClosedPipe();
    errorCode = errno;
    broken = true;
    setp(block, block + sizeof block);
    return -1;
  }

  char block[1 << 16];
  int errorCode = 0;
  bool broken = false;
};

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // Lines are bytes: no CR added to what is written, none taken from what is read, as on other
  // systems.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
#ifdef SIGPIPE
  // A reader that went away (`kesdict show big.line | head`) ends kesdict at once and quietly,
  // as it ends cat: by SIGPIPE's own action, even when the caller left the signal ignored.
  std::signal(SIGPIPE, SIG_DFL);
#endif
  std::ios::sync_with_stdio(false);
  OutputBuffer output;
  std::streambuf* const original = std::cout.rdbuf(&output);
  // std::cout outlives `output`: it gets its own buffer back on every way out of main.
  struct Restore {
    std::streambuf* buffer;
    ~Restore() { std::cout.rdbuf(buffer); }
  } restore{original};
  const std::vector<std::string> args(argv + 1, argv + argc);
  int status = kExitUsage;
  try {
    status = run(args);
  } catch (const std::bad_alloc&) {
    report("cannot go on: out of memory");
  } catch (const std::exception& e) {  // nothing else is expected to throw
    report(std::string("cannot go on: ") + e.what());
  }
  // Output that did not all reach its file (a full disk, /dev/full) is a
  // failure whatever the command did: nothing half written passes for done.
  std::cout.flush();
  if (output.failed() || !std::cout) {
    report("writing output failed: " +
           std::generic_category().message(output.error() != 0 ? output.error() : EIO));
    return kExitUsage;
  }
  // Reports that did not all reach standard error (full, closed) fail the command too, though
  // there is nowhere left to say so: a loss nobody was told of must not pass for a loss told.
  std::cerr.flush();
  if (!std::cerr) return kExitUsage;
  return status;
}
