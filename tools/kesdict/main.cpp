// kesdict: reads and writes the one-line text form of a KESDictionary from the command line.
//
// Every command reads its input (a file, or standard input) in full before it writes anything.
// The readers of the library never refuse a line; what they report through
// KESBase::setDebugHandler is shown on standard error, prefixed with the item of the line (its
// number and first column) that it concerns, together with the items the reader skipped.
//
// Exit status: 0 done (reports do not change it); 1 `get` found no value, or `from-json` got
// no JSON object; 2 bad usage or an input that cannot be read.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kesbase_std/kesbase_std.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr int kExitOk = 0;
constexpr int kExitMissing = 1;
constexpr int kExitUsage = 2;

// ---------------------------------------------------------------------------------------------
// Help texts

constexpr const char* kMainHelp =
    R"(Usage: kesdict COMMAND [ARGS]

Reads and writes the one-line text form of a dictionary (key=value-text items joined by ",").

Commands:
  show [FILE]        the line as an indented tree, with each value's kind
  to-json [FILE]     the line as a JSON object
  from-json [FILE]   a JSON object as a line
  get PATH [FILE]    the text of the value at a dotted path (exit status 1 when absent)
  escape             each line of standard input in the escaped string form
  unescape           each line of standard input decoded from the escaped string form

Without FILE, or with "-", standard input is read. Reports of the readers go to standard error.
"kesdict COMMAND --help" describes one command; "kesdict --version" prints the version of
kesdict and of the kesbase_std library it loaded.

Exit status: 0 done, 1 no value (get) or no JSON object (from-json), 2 bad usage or unreadable
input.
)";

constexpr const char* kShowHelp =
    R"(Usage: kesdict show [FILE]

Reads one line and prints the dictionary as a tree, one entry a line: "key: kind value".
Kinds: null, empty, bool, long, double, pointer, string, stringlist, dictionary. Strings and
list elements are quoted as JSON strings; the entries of a nested dictionary and the elements
of a list follow, indented by two spaces. Skipped items and unreadable values are reported on
standard error with their item number and column.
)";

constexpr const char* kToJsonHelp =
    R"(Usage: kesdict to-json [FILE]

Reads one line and prints it as a JSON object, keys in the line's order:
  bool -> true/false       long -> integer        double -> number (non-finite: null, reported)
  string -> string         stringlist -> array of strings
  dictionary -> object     null, empty, pointer -> null
Strings that are not valid UTF-8 are written with U+FFFD in place of the bad bytes, reported.
)";

constexpr const char* kFromJsonHelp =
    R"(Usage: kesdict from-json [FILE]

Reads a JSON object and prints it as one line:
  true/false -> bool       integer within 32 bits -> long     other number -> double
  string -> string         array of strings -> stringlist     object -> dictionary
Left out, with a report: null, an integer outside 32 bits, an array holding anything but
strings, and a key holding ",", "=" or "." (the line cannot carry it). A double whose six
significant digits do not give it back is written all the same, reported.
Exit status 1 when the input is not JSON or not an object.
)";

constexpr const char* kGetHelp =
    R"(Usage: kesdict get PATH [FILE]

Reads one line and prints the text of the value at PATH, a dotted key path ("window.width"):
a number's digits, a string as it is, a list's list text, a dictionary's own line.
Exit status 1, printing nothing, when PATH names no value.
)";

constexpr const char* kEscapeHelp =
    R"(Usage: kesdict escape

Prints each line of standard input in the escaped string form: letters, digits, "_" and "-"
stay, every other byte becomes "!" and two hexadecimal digits. An empty line stays empty.
)";

constexpr const char* kUnescapeHelp =
    R"(Usage: kesdict unescape

Prints each line of standard input decoded from the escaped string form. A bad escape is
reported with its line number, and the line is decoded up to it.
)";

// ---------------------------------------------------------------------------------------------
// Reports

/// Collects the texts the library hands to KESBase::logDebug while it is installed.
class ReportCapture {
 public:
  ReportCapture() { KESBase::setDebugHandler(&ReportCapture::receive, this); }
  ~ReportCapture() { KESBase::setDebugHandler(nullptr, nullptr); }
  ReportCapture(const ReportCapture&) = delete;
  ReportCapture& operator=(const ReportCapture&) = delete;

  /// Whether anything was collected since the last flush.
  bool pending() const { return !messages.empty(); }
  /// Writes what was collected, each line after `prefix`, and forgets it.
  void flush(const std::string& prefix) {
    for (const std::string& m : messages) std::cerr << "kesdict: " << prefix << m << '\n';
    messages.clear();
  }

 private:
  static void receive(const TStr& message, void* context) {
    static_cast<ReportCapture*>(context)->messages.emplace_back(message.toUtf8(),
                                                                message.byteLength());
  }
  std::vector<std::string> messages;
};

void report(const std::string& text) { std::cerr << "kesdict: " << text << '\n'; }

int usageError(const std::string& text) {
  report(text);
  std::cerr << "Try \"kesdict --help\".\n";
  return kExitUsage;
}

// ---------------------------------------------------------------------------------------------
// Input

/// Reads all of FILE ("-" or empty: standard input) into `text`; false when it cannot be read.
bool readInput(const std::string& file, std::string& text) {
  if (file.empty() || file == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return !std::cin.bad();
  }
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return false;
  // A file of known size is read in one block: no doubling buffer, whose growth would hold the
  // text up to three times over.
  const std::streamoff size = in.tellg();
  if (size > 0) {
    text.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    in.read(text.data(), size);
    text.resize(static_cast<std::size_t>(in.gcount()));
    return !in.bad();
  }
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

/// The first line of `text` without its line break; further non-empty lines are reported.
std::string firstLine(std::string text) {
  const std::size_t end = text.find('\n');
  if (end != std::string::npos && text.find_first_not_of("\r\n", end) != std::string::npos) {
    report("only the first line is read; the rest of the input is ignored");
  }
  if (end != std::string::npos) text.resize(end);  // in place: no second copy of the line
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

/// Gives access to the value stored under exactly a key, which the public getters would read as
/// a path (a flat key such as "a.b" that a line can hold).
struct OwnValue : KESDictionary {
  static const KESValue* of(const KESDictionary& d, const TStr& key) {
    return (d.*(&OwnValue::_internalGetValue))(key, false);
  }
};

/// Reads a line item by item, as KESDictionary::unmarshal does, so that each report can name
/// the item it concerns. The caller owns the result's count of one.
KESDictionary* readLine(const std::string& line) {
  auto* d = new KESDictionary;
  ReportCapture capture;
  std::size_t start = 0;
  int number = 1;
  // The items are the pieces between commas; one comma at the very end adds no item. An item
  // is read where it stands and its label made only for a report: a line of any length costs
  // one copy of its longest item, not three.
  while (start < line.size()) {
    std::size_t comma = line.find(',', start);
    std::size_t end = comma == std::string::npos ? line.size() : comma;
    const std::string_view item(line.data() + start, end - start);
    const auto where = [&] {
      return "item " + std::to_string(number) + " at column " + std::to_string(start + 1);
    };
    const auto label = [&] {
      std::string text = where();
      text += " \"";
      text += item;
      text += "\": ";
      return text;
    };
    if (item.empty()) {
      report(where() + ": empty item skipped");
    } else if (!d->unmarshalItem(TStr(item.data(), item.size()))) {
      report(label() + "skipped, not of the form key=value-text");
    }
    if (capture.pending()) capture.flush(label());
    if (comma == std::string::npos) break;
    start = comma + 1;
    ++number;
  }
  return d;
}

// ---------------------------------------------------------------------------------------------
// Commands

const char* kindName(eValueType kind) {
  switch (kind) {
    case eValueNull:
      return "null";
    case eValueEmpty:
      return "empty";
    case eValueBool:
      return "bool";
    case eValueLong:
      return "long";
    case eValueDouble:
      return "double";
    case eValuePointer:
      return "pointer";
    case eValueString:
      return "string";
    case eValueDictionary:
      return "dictionary";
    case eValueStringList:
      return "stringlist";
  }
  return "unknown";
}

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
  std::cout << indent << label << ": " << kindName(v.type());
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
      const TList<TStr> list = v.asStringList();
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
    if (const KESValue* v = OwnValue::of(d, keys.at(i))) showValue(shownKey(keys.at(i)), *v, depth);
  }
}

int cmdShow(const std::string& line) {
  KESDictionary* d = readLine(line);
  std::cout << "dictionary, " << counted(d->keys().count(), "entry", "entries") << '\n';
  showDictionary(*d, 1);
  d->release();
  return kExitOk;
}

std::string jsonString(const TStr& s, const std::string& where) {
  std::string text = toStd(s);
  try {
    (void)Json(text).dump();
  } catch (const Json::type_error&) {
    report(where + ": not valid UTF-8, bad bytes written as U+FFFD");
    return Json::parse(Json(text).dump(-1, ' ', false, Json::error_handler_t::replace))
        .get<std::string>();
  }
  return text;
}

Json toJson(const KESDictionary& d, const std::string& path);

Json valueToJson(const KESValue& v, const std::string& where) {
  switch (v.type()) {
    case eValueBool:
      return v.asBool();
    case eValueLong:
      return v.asLong();
    case eValueDouble: {
      const double x = v.asDouble();
      if (!std::isfinite(x)) {
        report(where + ": the double " + v.asString().toUtf8() +
               " has no JSON form, written as null");
        return nullptr;
      }
      return x;
    }
    case eValueString:
      return jsonString(v.asString(), where);
    case eValueStringList: {
      Json array = Json::array();
      const TList<TStr> list = v.asStringList();
      for (int i = 0; i < list.count(); ++i) {
        array.push_back(jsonString(list.at(i), where + "[" + std::to_string(i) + "]"));
      }
      return array;
    }
    case eValueDictionary:
      if (const KESDictionary* nested = v.asDictionary()) return toJson(*nested, where + ".");
      return nullptr;
    default:
      return nullptr;
  }
}

Json toJson(const KESDictionary& d, const std::string& path) {
  Json object = Json::object();
  const TList<TStr> keys = d.keys();
  for (int i = 0; i < keys.count(); ++i) {
    const std::string where = "key \"" + path + toStd(keys.at(i)) + "\"";
    const std::string key = jsonString(keys.at(i), where);
    if (const KESValue* v = OwnValue::of(d, keys.at(i))) {
      object[key] = valueToJson(*v, where);
    }
  }
  return object;
}

int cmdToJson(const std::string& line) {
  KESDictionary* d = readLine(line);
  std::cout << toJson(*d, "").dump(2) << '\n';
  d->release();
  return kExitOk;
}

/// The deepest nesting of objects a line carries (the library's readers stop at 128 levels).
constexpr int kMaxDepth = 128;

/// Fills `d`, at nesting `depth` (0 for the top), from `object`; what the line cannot carry is
/// left out and reported.
void fillFromJson(KESDictionary& d, const Json& object, const std::string& path, int depth) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string& key = it.key();
    const std::string name = path + key;
    const std::string where = "key \"" + name + "\"";
    const Json& v = it.value();
    const TStr k(key.data(), key.size());
    if (key.find_first_of(",=.") != std::string::npos) {
      report(where + ": a key holding \",\", \"=\" or \".\" cannot be written; left out");
      continue;
    }
    if (v.is_null()) {
      report(where + ": null has no kind; left out");
    } else if (v.is_boolean()) {
      d.set(k, v.get<bool>());
    } else if (v.is_number_integer()) {
      const bool fits = v.is_number_unsigned()
                            ? v.get<std::uint64_t>() <= std::numeric_limits<std::int32_t>::max()
                            : v.get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
                                  v.get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max();
      if (fits) {
        d.set(k, static_cast<std::int32_t>(v.get<std::int64_t>()));
      } else {
        report(where + ": the integer " + v.dump() + " is outside 32 bits; left out");
      }
    } else if (v.is_number_float()) {
      const double x = v.get<double>();
      const TStr written = TStr::number(x, 'g', 6);
      if (written.toDouble(nullptr) != x) {
        report(where + ": " + v.dump() + " is written with six significant digits as " +
               written.toUtf8());
      }
      d.set(k, x);
    } else if (v.is_string()) {
      const std::string& s = v.get_ref<const std::string&>();
      d.set(k, TStr(s.data(), s.size()));
    } else if (v.is_array()) {
      TList<TStr> list;
      bool strings = true;
      for (std::size_t i = 0; i < v.size(); ++i) {
        if (!v[i].is_string()) {
          report(where + ": element " + std::to_string(i) + " (" + v[i].dump() +
                 ") is not a string; the list is left out");
          strings = false;
          break;
        }
        const std::string& s = v[i].get_ref<const std::string&>();
        list.push(TStr(s.data(), s.size()));
      }
      if (strings) d.set(k, list);
    } else if (v.is_object() && depth + 1 >= kMaxDepth) {
      report(where + ": objects nested deeper than " + std::to_string(kMaxDepth) +
             " levels cannot be read back; left out");
    } else if (v.is_object()) {
      auto* nested = new KESDictionary;
      fillFromJson(*nested, v, name + ".", depth + 1);
      d.set(k, nested);
      nested->release();
    }
  }
}

int cmdFromJson(const std::string& text) {
  Json json;
  try {
    json = Json::parse(text);
  } catch (const Json::parse_error& e) {
    report(std::string("not JSON: ") + e.what());
    return kExitMissing;
  }
  if (!json.is_object()) {
    report(std::string("not a JSON object but ") + json.type_name());
    return kExitMissing;
  }
  auto* d = new KESDictionary;
  fillFromJson(*d, json, "", 0);
  ReportCapture capture;
  const TStr line = d->marshal();
  capture.flush("");
  d->release();
  std::cout << toStd(line) << '\n';
  return kExitOk;
}

int cmdGet(const std::string& path, const std::string& line) {
  KESDictionary* d = readLine(line);
  const TStr key(path.data(), path.size());
  int status = kExitMissing;
  if (d->exists(key)) {
    std::cout << toStd(d->getString(key)) << '\n';
    status = kExitOk;
  }
  d->release();
  return status;
}

/// Applies `convert` to each line of standard input, reports naming the line.
template <class Convert>
int eachLine(Convert convert) {
  ReportCapture capture;
  std::string line;
  for (int number = 1; std::getline(std::cin, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const TStr out = convert(TStr(line.data(), line.size()));
    capture.flush("line " + std::to_string(number) + ": ");
    std::cout << toStd(out) << '\n';
  }
  return kExitOk;
}

struct Command {
  const char* name;
  const char* help;
  int minArgs;  ///< arguments after the command name
  int maxArgs;
};

constexpr Command kCommands[] = {
    {"show", kShowHelp, 0, 1}, {"to-json", kToJsonHelp, 0, 1}, {"from-json", kFromJsonHelp, 0, 1},
    {"get", kGetHelp, 1, 2},   {"escape", kEscapeHelp, 0, 0},  {"unescape", kUnescapeHelp, 0, 0},
};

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
  if (command == nullptr) return usageError("unknown command \"" + args[0] + "\"");

  std::vector<std::string> rest(args.begin() + 1, args.end());
  for (const std::string& a : rest) {
    if (a == "--help" || a == "-h") {
      std::cout << command->help;
      return kExitOk;
    }
    if (a.size() > 1 && a[0] == '-' && a != "-") {
      return usageError(std::string(command->name) + ": unknown option \"" + a + "\"");
    }
  }
  const int count = static_cast<int>(rest.size());
  if (count < command->minArgs || count > command->maxArgs) {
    report(std::string(command->name) + ": wrong number of arguments");
    std::cerr << command->help;
    return kExitUsage;
  }

  const std::string name = command->name;
  if (name == "escape") return eachLine([](const TStr& s) { return marshalString(s); });
  if (name == "unescape") return eachLine([](const TStr& s) { return unmarshalString(s); });

  const std::string file =
      name == "get" ? (count == 2 ? rest[1] : "") : (count == 1 ? rest[0] : "");
  std::string input;
  if (!readInput(file, input)) {
    report("cannot read \"" + file + "\"");
    return kExitUsage;
  }
  if (name == "from-json") return cmdFromJson(input);
  const std::string line = firstLine(std::move(input));
  if (name == "show") return cmdShow(line);
  if (name == "to-json") return cmdToJson(line);
  return cmdGet(rest[0], line);
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  int status = kExitUsage;
  try {
    status = run(args);
  } catch (const std::exception& e) {  // out of memory, or a JSON value nlohmann cannot write
    report(std::string("cannot go on: ") + e.what());
  }
  std::cout.flush();
  return status;
}
