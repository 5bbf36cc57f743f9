// SPDX-License-Identifier: MIT
// The report's entries live in a private block made with the first entry, so a call that loses
// nothing allocates nothing for its report. The scan for an escaped field's losses is here too:
// it is what the report overloads of every reader share.
#include "kesbase_std/text/KESTextReport.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kesbase_std/text/TextReportInternal.h"
#include "wexautil/internal/Utf8.h"

struct KESTextReportPrivate {
  std::vector<KESTextReport::Entry> entries;
};

KESTextReport::KESTextReport() noexcept : d(nullptr) {}

KESTextReport::KESTextReport(const KESTextReport& other)
    : d(other.d == nullptr ? nullptr : new KESTextReportPrivate(*other.d)) {}

KESTextReport::KESTextReport(KESTextReport&& other) noexcept : d(other.d) { other.d = nullptr; }

KESTextReport& KESTextReport::operator=(const KESTextReport& other) {
  if (this != &other) {
    KESTextReportPrivate* copy = other.d == nullptr ? nullptr : new KESTextReportPrivate(*other.d);
    delete d;
    d = copy;
  }
  return *this;
}

KESTextReport& KESTextReport::operator=(KESTextReport&& other) noexcept {
  if (this != &other) {
    delete d;
    d = other.d;
    other.d = nullptr;
  }
  return *this;
}

KESTextReport::~KESTextReport() { delete d; }

std::int32_t KESTextReport::count() const noexcept {
  return d == nullptr ? 0 : static_cast<std::int32_t>(d->entries.size());
}

const KESTextReport::Entry& KESTextReport::at(std::int32_t index) const noexcept {
  static const Entry none;
  if (index < 0 || index >= count()) return none;
  return d->entries[static_cast<std::size_t>(index)];
}

void KESTextReport::clear() noexcept {
  delete d;
  d = nullptr;
}

namespace {

const char* whatIsLost(eTextLoss loss) {
  switch (loss) {
    case eLossItemSkipped:
      return "item skipped";
    case eLossEmptyItem:
      return "empty item skipped";
    case eLossUnknownKind:
      return "no kind has this letter; read as a null value";
    case eLossNoKindValue:
      return "a line keeps no kind for it";
    case eLossBadEscape:
      return "bad escape; the text is cut before it";
    case eLossZeroByte:
      return "a zero byte ends the text";
    case eLossBadPayload:
      return "the payload does not parse";
    case eLossKeyRepeated:
      return "key given again, replacing";
    case eLossNestingCut:
      return "dictionary nested deeper than 128 levels; a null value instead";
    case eLossNotListText:
      return "not a list text; read as a list of one element holding it";
    case eLossDoubleRounded:
      return "six significant digits do not give the double back";
    case eLossUnwritableKey:
      return "a key holding \",\", \"=\" or a zero byte is written as an empty item";
    case eLossDottedKey:
      return "a flat dotted key (or the empty key), which getters cannot reach; not carried";
    case eLossCycle:
      return "a dictionary that holds itself; written as a null value";
    case eLossNullDictionary:
      return "a dictionary value holding no dictionary; read back as an empty dictionary";
    case eLossFlatKeyStored:
      return "the key path does not resolve; stored under the flat dotted key, which getters "
             "cannot reach";
  }
  return "loss";
}

void appendBytes(std::string& out, const TStr& s) { out.append(s.toUtf8(), s.byteLength()); }

}  // namespace

TStr KESTextReport::describe(std::int32_t index) const {
  if (index < 0 || index >= count()) return TStr();
  const Entry& e = at(index);
  std::string out;
  if (e.item > 0) out += "item " + std::to_string(e.item) + " ";
  out += "at byte " + std::to_string(e.offset);
  if (e.path.count() > 0) {
    out += " of the line under ";
    bool first = true;
    for (const TStr& key : e.path) {
      if (!first) out += " > ";
      first = false;
      // The empty key is shown as one, so that the path never reads as nothing.
      if (key.isEmpty()) {
        out += "\"\"";
      } else {
        appendBytes(out, key);
      }
    }
  }
  if (!e.excerpt.isEmpty()) {
    out += " (\"";
    appendBytes(out, e.excerpt);
    out += "\")";
  }
  out += ": ";
  if (e.loss == eLossNoKindValue && !e.detail.isEmpty()) {
    appendBytes(out, e.detail);
    out += ": ";
    out += whatIsLost(e.loss);
  } else {
    out += whatIsLost(e.loss);
    if (!e.detail.isEmpty()) {
      out += e.loss == eLossKeyRepeated ? " " : ": ";
      appendBytes(out, e.detail);
    }
  }
  return TStr(out.data(), out.size());
}

KESTextReport::Entry& kesbase_text::TextReportAccess::add(KESTextReport& report, eTextLoss loss,
                                                          std::int32_t item, std::size_t offset,
                                                          std::int32_t position) {
  if (report.d == nullptr) report.d = new KESTextReportPrivate;
  std::vector<KESTextReport::Entry>& entries = report.d->entries;
  KESTextReport::Entry& e = position < 0 || static_cast<std::size_t>(position) >= entries.size()
                                ? entries.emplace_back()
                                : *entries.emplace(entries.begin() + position);
  e.loss = loss;
  e.item = item;
  e.offset = offset;
  return e;
}

TStr kesbase_text::excerpt(const char* bytes, std::size_t byteCount) {
  if (byteCount <= KESTextReport::kExcerptBytes) return TStr(bytes, byteCount);
  // Cut before the character that would pass the bound.
  const char* end = bytes + byteCount;
  std::size_t kept = 0;
  while (kept < byteCount) {
    const std::size_t size = wexautil::internal::charSize(bytes + kept, end);
    if (kept + size > KESTextReport::kExcerptBytes) break;
    kept += size;
  }
  return TStr(bytes, kept);
}

kesbase_text::EscapeLosses kesbase_text::findEscapeLosses(const char* bytes,
                                                          std::size_t byteCount) {
  EscapeLosses found;
  const auto hex = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  // The decoder stops at the first bad escape, so a zero byte counts only before it.
  std::size_t i = 0;
  while (i < byteCount) {
    const void* hit = std::memchr(bytes + i, '!', byteCount - i);
    const std::size_t mark = hit == nullptr
                                 ? byteCount
                                 : static_cast<std::size_t>(static_cast<const char*>(hit) - bytes);
    if (found.zeroByte == EscapeLosses::kNone) {
      if (const void* zero = std::memchr(bytes + i, 0, mark - i)) {
        found.zeroByte = static_cast<std::size_t>(static_cast<const char*>(zero) - bytes);
      }
    }
    if (mark == byteCount) break;
    const std::size_t digits = byteCount - mark - 1 >= 2 ? 2 : byteCount - mark - 1;
    if (digits == 0 || !hex(bytes[mark + 1]) || (digits == 2 && !hex(bytes[mark + 2]))) {
      found.badEscape = mark;
      break;
    }
    const bool zero = bytes[mark + 1] == '0' && (digits == 1 || bytes[mark + 2] == '0');
    if (zero && found.zeroByte == EscapeLosses::kNone) found.zeroByte = mark;
    i = mark + 1 + digits;
  }
  return found;
}

void kesbase_text::addEscapeLosses(KESTextReport& report, const EscapeLosses& losses,
                                   std::size_t fieldOffset, const TStr& excerptText) {
  // In the order of the text.
  std::size_t first = losses.zeroByte;
  std::size_t second = losses.badEscape;
  eTextLoss firstLoss = eLossZeroByte;
  eTextLoss secondLoss = eLossBadEscape;
  if (second < first) {
    std::swap(first, second);
    std::swap(firstLoss, secondLoss);
  }
  if (first != EscapeLosses::kNone) {
    kesbase_text::TextReportAccess::add(report, firstLoss, 0, fieldOffset + first).excerpt =
        excerptText;
  }
  if (second != EscapeLosses::kNone) {
    kesbase_text::TextReportAccess::add(report, secondLoss, 0, fieldOffset + second).excerpt =
        excerptText;
  }
}
