// SPDX-License-Identifier: MIT
// The report's entries live in a private block made with the first entry, so a call that loses
// nothing allocates nothing for its report.
#include "kesbase_std/text/KESTextReport.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kesbase_std/text/internal/TextReportAccess.h"
#include "wexautil/internal/Utf8.h"

// Keeps the list of losses from text reading and writing and turns each one into a line of
// English. Entries come in through TextReportAccess::add, which makes the private block when it is
// first needed; addEscapeLosses builds on it for escaped strings. A null block pointer means an
// empty report: count() gives 0 for it, and at() and describe() check their index against count(),
// so they never follow the null pointer. Each report owns its block alone, so copying duplicates
// the block and moving hands the pointer over.
struct KESTextReportPrivate {
  std::vector<KESTextReport::Entry> entries;
};

KESTextReport::KESTextReport() noexcept : d(nullptr) {}

KESTextReport::KESTextReport(const KESTextReport& other)
    : d(other.d == nullptr ? nullptr : new KESTextReportPrivate(*other.d)) {}

KESTextReport::KESTextReport(KESTextReport&& other) noexcept : d(other.d) { other.d = nullptr; }

KESTextReport& KESTextReport::operator=(const KESTextReport& other) {
  if (this != &other) {
    // Copied before the delete: if the allocation throws, d still points at the old entries.
    KESTextReportPrivate* copy = other.d == nullptr ? nullptr : new KESTextReportPrivate(*other.d);
    delete d;
    d = copy;
  }
  return *this;
}

KESTextReport& KESTextReport::operator=(KESTextReport&& other) noexcept {
  // Without this test a move onto itself would free the block and leave the report empty.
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
  // One shared blank entry, so the reference given for a bad index stays valid. A reference to a
  // real entry points into the vector and is lost with clear(), an assignment or a later add().
  static const Entry none;
  if (index < 0 || index >= count()) return none;
  return d->entries[static_cast<std::size_t>(index)];
}

void KESTextReport::clear() noexcept {
  delete d;
  // The null keeps the destructor from freeing the block twice and lets the next add() start a new
  // one.
  d = nullptr;
}

namespace {

void appendBytes(std::string& out, const TStr& s) { out.append(s.toUtf8(), s.byteLength()); }

}  // namespace

// The one table of what each kind of entry tells: describe() ends with it and kesdict prints it.
// A text names the direction only where the kind has one: losses that both reading and writing
// report are told as what the line carries.
TStr KESTextReport::whatIsLost(const Entry& entry) {
  const std::string detail(entry.detail.toUtf8(), entry.detail.byteLength());
  const bool hasDetail = !detail.empty();
  std::string out;
  // Each case gives a text that is not empty, so an empty result after the switch means a number
  // outside the enum.
  switch (entry.loss) {
    case eLossItemSkipped:
      out = "skipped, not of the form key=value-text";
      if (hasDetail) out += " (" + detail + ")";
      break;
    case eLossEmptyItem:
      out = "empty item skipped";
      break;
    case eLossUnknownKind:
      out =
          (hasDetail ? detail : std::string("no kind has this letter")) + "; read as a null value";
      break;
    case eLossNoKindValue:
      out = (hasDetail ? detail + ": " : std::string()) +
            "a line keeps no kind for it; read as a null value";
      break;
    case eLossBadEscape:
      out = "bad escape; the text is cut before it";
      break;
    case eLossZeroByte:
      out = hasDetail ? "a zero byte ends the text: " + detail : "a zero byte ends the text here";
      break;
    case eLossBadPayload:
      out = "the payload does not parse";
      if (hasDetail) out += "; " + detail + " given instead";
      break;
    case eLossKeyRepeated:
      out = "key given again";
      // With the detail k=d1 this gives: key given again; it replaces "k=d1".
      if (hasDetail) out += "; it replaces \"" + detail + "\"";
      break;
    case eLossNestingCut:
      out = "dictionary nested deeper than 128 levels; a null value instead";
      break;
    case eLossNotListText:
      out = "not a list text; read as a list of one element holding it";
      break;
    case eLossDoubleRounded:
      // The one kind whose text also uses the excerpt: the detail is the exact number, the excerpt
      // the rounded one. Detail 0.1234567 and excerpt 0.123457 give "0.1234567 is written with six
      // significant digits as 0.123457".
      if (hasDetail) {
        out = detail + " is written with six significant digits as ";
        appendBytes(out, entry.excerpt);
      } else {
        out = "six significant digits do not give the double back";
      }
      break;
    case eLossUnwritableKey:
      out = "a key holding \",\", \"=\" or a zero byte cannot be written; left out";
      break;
    case eLossDottedKey:
      out = (hasDetail ? detail : std::string("a flat dotted key")) +
            ", which a path cannot reach; left out";
      break;
    case eLossCycle:
      out = "a dictionary that holds itself; written as a null value";
      break;
    case eLossNullDictionary:
      out = "a dictionary value holding no dictionary; written as an empty dictionary";
      break;
    case eLossFlatKeyStored:
      out = "the key path does not resolve; stored under the flat key, which a path cannot reach";
      break;
  }
  // A loss numbered 16, for example, reads "loss of an unknown kind (16)".
  if (out.empty()) out = "loss of an unknown kind (" + std::to_string(entry.loss) + ")";
  return TStr(out.data(), out.size());
}

TStr KESTextReport::describe(std::int32_t index) const {
  // Needed although at() accepts a bad index: its blank entry has loss 0, eLossItemSkipped, and
  // would be described as a skipped item at byte 0.
  if (index < 0 || index >= count()) return TStr();
  const Entry& e = at(index);
  std::string out;
  // Item 0 means the text is no line, so the description then starts with "at byte".
  if (e.item > 0) out += "item " + std::to_string(e.item) + " ";
  out += "at byte " + std::to_string(e.offset);
  if (e.path.count() > 0) {
    // Each key quoted, so that a key holding a dot shows where it ends: "a"."b.c".
    out += " of the line under ";
    bool first = true;
    for (const TStr& key : e.path) {
      if (!first) out += '.';
      first = false;
      out += '"';
      appendBytes(out, key);
      out += '"';
    }
  }
  if (!e.excerpt.isEmpty()) {
    out += " (\"";
    appendBytes(out, e.excerpt);
    out += "\")";
  }
  out += ": ";
  appendBytes(out, whatIsLost(e));
  return TStr(out.data(), out.size());
}

// Appends when position is negative or not below the number of entries, otherwise inserts before
// the entry there: with three entries, 1 makes the new one second and 3 appends. Only loss, item
// and offset are set; the caller fills in the rest through the returned reference, and must do so
// before the next add(), which may move the entries.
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
    // With 63 bytes kept and a two-byte character next, 65 passes the bound of 64, so the excerpt
    // ends at 63 and no character is split.
    if (kept + size > KESTextReport::kExcerptBytes) break;
    kept += size;
  }
  return TStr(bytes, kept);
}

void kesbase_text::addEscapeLosses(KESTextReport& report, const EscapeLosses& losses,
                                   std::size_t fieldOffset, const TStr& excerptText) {
  // In the order of the text.
  std::size_t first = losses.zeroByte;
  std::size_t second = losses.badEscape;
  eTextLoss firstLoss = eLossZeroByte;
  eTextLoss secondLoss = eLossBadEscape;
  // The kinds are swapped along with the offsets so that each offset keeps its own kind: a zero
  // byte at 7 and a bad escape at 3 are added as the bad escape, then the zero byte.
  if (second < first) {
    std::swap(first, second);
    std::swap(firstLoss, secondLoss);
  }
  // Tested before fieldOffset is added, as the sum could no longer be told from a real place. A
  // field starting at byte 10 with a loss at 4 is reported at byte 14.
  if (first != EscapeLosses::kNone) {
    kesbase_text::TextReportAccess::add(report, firstLoss, 0, fieldOffset + first).excerpt =
        excerptText;
  }
  if (second != EscapeLosses::kNone) {
    kesbase_text::TextReportAccess::add(report, secondLoss, 0, fieldOffset + second).excerpt =
        excerptText;
  }
}
