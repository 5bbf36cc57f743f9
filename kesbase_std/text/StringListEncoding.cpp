// SPDX-License-Identifier: MIT
// The string-list encoding: "#<count>:" and the escaped elements joined by ",". A text that does
// not start so, or whose count disagrees with the fields that follow, reads back as a list of
// itself alone.
#include "kesbase_std/text/StringListEncoding.h"

#include <cstdint>
#include <cstring>

#include "kesbase_std/text/StringEscaping.h"
#include "kesbase_std/text/internal/TextReportAccess.h"

TStr marshalStringList(const TList<TStr>& list) {
  // "#<count>:" then the escaped elements joined by ","; written directly, since escaped text
  // holds no placeholder a format could pick up.
  TStr text("#");
  text += TStr::number(list.count(), 10);
  text += ':';
  bool first = true;
  for (const TStr& element : list) {
    if (!first) text += ',';
    first = false;
    text += marshalString(element);
  }
  return text;
}

namespace {

/// The list text's shape: whether it is well formed, where its body starts and how many
/// fields it holds. The fields are counted before anything is made, so an announced count
/// sizes nothing.
bool isListText(const char* bytes, std::uint32_t n, std::uint32_t* bodyStart,
                std::int64_t* fieldCount) {
  if (n == 0 || bytes[0] != '#') return false;
  const void* colonHit = std::memchr(bytes, ':', n);
  if (colonHit == nullptr) return false;
  const auto colon = static_cast<std::uint32_t>(static_cast<const char*>(colonHit) - bytes);
  bool ok = false;
  const std::int32_t announced = TStr(bytes + 1, colon - 1).toLong(&ok, 10);
  if (!ok) return false;
  const char* body = bytes + colon + 1;
  const std::uint32_t bodyLen = n - colon - 1;
  std::int64_t fields = 0;
  if (announced != 0 || bodyLen != 0) {
    fields = 1;
    for (std::uint32_t i = 0; i < bodyLen; ++i) fields += body[i] == ',';
  }
  *bodyStart = colon + 1;
  *fieldCount = fields;
  return fields == announced;
}

}  // namespace

TList<TStr> unmarshalStringList(const TStr& s, KESTextReport& report) {
  const char* bytes = s.toUtf8();
  const std::uint32_t n = s.byteLength();
  std::uint32_t bodyStart = 0;
  std::int64_t fields = 0;
  if (n != 0 && !isListText(bytes, n, &bodyStart, &fields)) {
    kesbase_text::TextReportAccess::add(report, eLossNotListText, 0, 0).excerpt =
        kesbase_text::excerpt(bytes, n);
  } else if (n != 0) {
    std::uint32_t start = bodyStart;
    for (std::uint32_t i = bodyStart; i <= n; ++i) {
      if (i != n && bytes[i] != ',') continue;
      const kesbase_text::EscapeLosses losses = kesbase_text::scanEscapes(bytes + start, i - start);
      if (losses.badEscape != losses.zeroByte) {
        kesbase_text::addEscapeLosses(report, losses, start,
                                      kesbase_text::excerpt(bytes + start, i - start));
      }
      start = i + 1;
    }
  }
  return unmarshalStringList(s);
}

TList<TStr> unmarshalStringList(const TStr& s) {
  TList<TStr> result;
  const std::uint32_t n = s.byteLength();
  if (n == 0) return result;
  const char* bytes = s.toUtf8();
  auto fallBack = [&]() -> TList<TStr> {
    TList<TStr> single;
    single.push(s);
    return single;
  };
  std::uint32_t bodyStart = 0;
  std::int64_t fields = 0;
  if (!isListText(bytes, n, &bodyStart, &fields)) return fallBack();
  const char* body = bytes + bodyStart;
  const std::uint32_t bodyLen = n - bodyStart;
  std::uint32_t start = 0;
  for (std::uint32_t i = 0; i <= bodyLen && fields > 0; ++i) {
    if (i == bodyLen || body[i] == ',') {
      TStr element = unmarshalString(TStr(body + start, i - start));
      result.append(element);
      start = i + 1;
    }
  }
  return result;
}
