// SPDX-License-Identifier: MIT
// The escaped string form: marshalString writes A–Z, a–z, 0–9, '_' and '-' as themselves and
// every other byte as '!' and two hex digits; unmarshalString reads it back and reports a bad
// escape, keeping what it decoded before it. Blocks of 16 plain bytes are copied with SSE2 (and
// SSSE3 where the processor has it); the byte loops handle the rest and every other machine.
// The line writers of the dictionary layer escape into their own buffers through
// text/internal/Escape.h.
#include "kesbase_std/text/StringEscaping.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kesbase_std/base/KESBase.h"
#include "kesbase_std/text/internal/Escape.h"
#include "kesbase_std/text/internal/TextReportAccess.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#include <tmmintrin.h>
#define KESBASE_ESCAPE_SSE2 1
#endif

namespace {

// 1 for the bytes written as themselves: A–Z, a–z, 0–9, '_' and '-'.
struct PlainTable {
  unsigned char plain[256] = {};
  constexpr PlainTable() {
    for (int c = 'a'; c <= 'z'; ++c) plain[c] = 1;
    for (int c = 'A'; c <= 'Z'; ++c) plain[c] = 1;
    for (int c = '0'; c <= '9'; ++c) plain[c] = 1;
    plain[static_cast<unsigned char>('_')] = 1;
    plain[static_cast<unsigned char>('-')] = 1;
  }
};
constexpr char kHexDigits[] = "0123456789abcdef";

// What each byte is written as: its 1 or 3 output bytes, then their count. The writer stores all
// four bytes at once and advances by the count; the count byte lands where the next output goes.
struct EscapeTable {
  char entry[256][4] = {};
  constexpr EscapeTable() {
    for (int c = 0; c < 256; ++c) {
      if (PlainTable().plain[c] != 0) {
        entry[c][0] = static_cast<char>(c);
        entry[c][3] = 1;
      } else {
        entry[c][0] = '!';
        entry[c][1] = kHexDigits[c >> 4];
        entry[c][2] = kHexDigits[c & 0xf];
        entry[c][3] = 3;
      }
    }
  }
};
constexpr EscapeTable kEscape;

// Escapes `n` bytes at `p`; needs one byte of room past the worst case (3 per byte).
inline char* escapeScalar(char* p, const unsigned char* in, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const char* e = kEscape.entry[in[i]];
    std::memcpy(p, e, 4);
    p += e[3];
  }
  return p;
}

// Value of each byte as a hexadecimal digit, or -1: the only characters an escape may hold (no
// sign, no blank, unlike a general number reader). The one spelling of the escape's digits: the
// decoders and the scanner of losses all read it.
struct HexTable {
  signed char value[256] = {};
  constexpr HexTable() {
    for (int c = 0; c < 256; ++c) value[c] = -1;
    for (int c = '0'; c <= '9'; ++c) value[c] = static_cast<signed char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) value[c] = static_cast<signed char>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) value[c] = static_cast<signed char>(c - 'A' + 10);
  }
};
constexpr HexTable kHex;

#ifdef KESBASE_ESCAPE_SSE2
// Bit i set when byte i of `v` is written as itself.
inline unsigned plainMask(__m128i v) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i letter = _mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i isLetter = _mm_cmpeq_epi8(_mm_subs_epu8(letter, _mm_set1_epi8(25)), zero);
  const __m128i digit = _mm_sub_epi8(v, _mm_set1_epi8('0'));
  const __m128i isDigit = _mm_cmpeq_epi8(_mm_subs_epu8(digit, _mm_set1_epi8(9)), zero);
  const __m128i isMark =
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('_')), _mm_cmpeq_epi8(v, _mm_set1_epi8('-')));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(isLetter, isDigit), isMark)));
}

inline unsigned lowestBit(unsigned m) {
#if defined(_MSC_VER) && !defined(__clang__)
  unsigned long index;
  _BitScanForward(&index, m);
  return static_cast<unsigned>(index);
#else
  return static_cast<unsigned>(__builtin_ctz(m));
#endif
}
#endif

#if defined(KESBASE_ESCAPE_SSE2) && (defined(__GNUC__) || defined(__clang__))
#define KESBASE_ESCAPE_SSSE3 1

// Where each output byte of eight input bytes comes from, for each pattern of plain bytes among
// them (bit j: byte j is plain). Two sources: A = the eight bytes then their high hex digits,
// B = their low hex digits then eight marks. Lane values 0x80 give a zero, so each output byte
// is taken from exactly one of the two shuffles and the results are OR-ed.
struct ShuffleTable {
  struct Masks {
    unsigned char a[32];  ///< output bytes 0 … 31 from A
    unsigned char b[32];  ///< from B
  };
  Masks masks[256] = {};
  unsigned char length[256] = {};
  constexpr ShuffleTable() {
    for (int m = 0; m < 256; ++m) {
      for (int o = 0; o < 32; ++o) masks[m].a[o] = masks[m].b[o] = 0x80;
      int o = 0;
      for (int j = 0; j < 8; ++j) {
        if ((m >> j & 1) != 0) {
          masks[m].a[o++] = static_cast<unsigned char>(j);
        } else {
          masks[m].b[o++] = 8;                                  // the mark
          masks[m].a[o++] = static_cast<unsigned char>(8 + j);  // high digit
          masks[m].b[o++] = static_cast<unsigned char>(j);      // low digit
        }
      }
      length[m] = static_cast<unsigned char>(o);
    }
  }
};
constexpr ShuffleTable kShuffle;

__attribute__((target("ssse3"))) inline char* escapeHalf(char* p, __m128i a, __m128i b,
                                                         unsigned plain) {
  const ShuffleTable::Masks& m = kShuffle.masks[plain];
  const __m128i lo =
      _mm_or_si128(_mm_shuffle_epi8(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.a))),
                   _mm_shuffle_epi8(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.b))));
  const __m128i hi = _mm_or_si128(
      _mm_shuffle_epi8(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.a + 16))),
      _mm_shuffle_epi8(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.b + 16))));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), lo);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), hi);
  return p + kShuffle.length[plain];
}

// Escapes sixteen bytes at a time without a branch per byte while a full block more follows;
// `*done` gets the bytes consumed. Each block writes at most 48 bytes plus 16 of scratch.
__attribute__((target("ssse3"))) char* escapeSsse3(char* p, const unsigned char* in, std::size_t n,
                                                   std::size_t* done) {
  const __m128i digits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kHexDigits));
  const __m128i nibble = _mm_set1_epi8(0x0f);
  const __m128i marks = _mm_set1_epi8('!');
  std::size_t i = 0;
  while (n - i >= 32) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const unsigned plain = plainMask(v);
    if (plain == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
      p += 16;
    } else {
      const __m128i high = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
      const __m128i low = _mm_shuffle_epi8(digits, _mm_and_si128(v, nibble));
      p = escapeHalf(p, _mm_unpacklo_epi64(v, high), _mm_unpacklo_epi64(low, marks), plain & 0xff);
      p = escapeHalf(p, _mm_unpackhi_epi64(v, high), _mm_unpackhi_epi64(low, marks), plain >> 8);
    }
    i += 16;
  }
  *done = i;
  return p;
}

// For each pattern of eight bytes to drop (bit j: drop byte j), the shuffle that packs the
// kept ones to the front, and how many are kept.
struct PackTable {
  unsigned char mask[256][16] = {};
  unsigned char kept[256] = {};
  constexpr PackTable() {
    for (int m = 0; m < 256; ++m) {
      int o = 0;
      for (int j = 0; j < 8; ++j) {
        if ((m >> j & 1) == 0) mask[m][o++] = static_cast<unsigned char>(j);
      }
      kept[m] = static_cast<unsigned char>(o);
      for (; o < 16; ++o) mask[m][o] = 0x80;
    }
  }
};
constexpr PackTable kPack;

// Decodes sixteen bytes at a time while sixteen are left: every escape is decoded in place and
// its two digits packed out. A block that ends inside an escape is cut before its mark. Stops
// at the first block holding a zero byte, an escape that is not two hexadecimal digits or one
// of zero; the byte loops take over there, and for the last bytes. A block's stores reach 24
// bytes past `out`, which lies no further than the bytes read: while a full block more follows
// they stay inside the room (the decoded text is never longer than its escaped form), and the
// last block is decoded into a scratch block and copied. `*done` gets the bytes consumed;
// `*high` gets a non-zero bit when a written byte is not ASCII.
__attribute__((target("ssse3"))) char* unescapeSsse3(char* out, const unsigned char* in,
                                                     std::size_t n, std::size_t* done,
                                                     unsigned* high) {
  const __m128i bang = _mm_set1_epi8('!');
  const __m128i zero = _mm_setzero_si128();
  std::size_t i = 0;
  alignas(16) char scratch[32];
  while (n - i >= 16) {
    char* const to = n - i >= 32 ? out : scratch;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i isMark = _mm_cmpeq_epi8(v, bang);
    unsigned marks = static_cast<unsigned>(_mm_movemask_epi8(isMark));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)) != 0) break;
    std::size_t written = 16;
    unsigned length = 16;
    if (marks == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v);
      *high |= static_cast<unsigned>(_mm_movemask_epi8(v));
    } else {
      if ((marks & 0xC000) != 0) {  // an escape that runs past the block
        length = lowestBit(marks & 0xC000);
        marks &= (1u << length) - 1;
      }
      const unsigned digits = ((marks << 1) | (marks << 2)) & 0xFFFF;
      const __m128i digit = _mm_sub_epi8(v, _mm_set1_epi8('0'));
      const __m128i isDigit = _mm_cmpeq_epi8(_mm_subs_epu8(digit, _mm_set1_epi8(9)), zero);
      const __m128i letter = _mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
      const __m128i isLetter = _mm_cmpeq_epi8(_mm_subs_epu8(letter, _mm_set1_epi8(5)), zero);
      const unsigned hex =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(isDigit, isLetter)));
      if ((digits & ~hex) != 0) break;
      const __m128i value =
          _mm_or_si128(_mm_and_si128(isDigit, digit),
                       _mm_andnot_si128(isDigit, _mm_add_epi8(letter, _mm_set1_epi8(10))));
      const __m128i decoded = _mm_or_si128(
          _mm_and_si128(_mm_slli_epi16(_mm_srli_si128(value, 1), 4), _mm_set1_epi8(-16)),
          _mm_srli_si128(value, 2));
      if ((static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(decoded, zero))) & marks) != 0) {
        break;
      }
      const __m128i r = _mm_or_si128(_mm_and_si128(isMark, decoded), _mm_andnot_si128(isMark, v));
      const unsigned drop = (digits | (0xFFFFu << length)) & 0xFFFF;
      *high |= static_cast<unsigned>(_mm_movemask_epi8(r)) & ~drop & 0xFFFF;
      const unsigned low = drop & 0xff;
      _mm_storeu_si128(
          reinterpret_cast<__m128i*>(to),
          _mm_shuffle_epi8(r, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kPack.mask[low]))));
      const unsigned upper = drop >> 8;
      _mm_storeu_si128(
          reinterpret_cast<__m128i*>(to + kPack.kept[low]),
          _mm_shuffle_epi8(_mm_srli_si128(r, 8),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(kPack.mask[upper]))));
      written = std::size_t{kPack.kept[low]} + kPack.kept[upper];
    }
    if (to == scratch) std::memcpy(out, scratch, written);
    out += written;
    i += length;
  }
  *done = i;
  return out;
}

// Set and not empty, the environment variable KESBASE_NO_SSSE3 keeps the SSE2 loops, which
// every x86-64 processor runs: so the tests reach them on machines that have SSSE3. Read once.
bool hasSsse3() {
  static const bool supported = [] {
    const char* off = std::getenv("KESBASE_NO_SSSE3");  // NOLINT(concurrency-mt-unsafe): once
    return (off == nullptr || *off == '\0') && __builtin_cpu_supports("ssse3") != 0;
  }();
  return supported;
}
#endif

// How many bytes of `word` (eight bytes read in memory order: little-endian) come before its
// first escape mark or zero byte; 8 when it holds neither. The zero-byte test flags exactly the
// lowest such byte (a borrow only runs upward), which is all that is asked.
std::size_t plainBytesOfWord(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  const auto zeroBytes = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  const std::uint64_t stops = zeroBytes(word) | zeroBytes(word ^ (kOnes * '!'));
  return stops == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(stops)) / 8;
}

// The report of a bad escape whose mark is at `at` in the `n` escaped bytes: the whole text
// and the digit text (the two bytes after the mark, or as many as there are).
void reportBadEscape(const char* bytes, std::size_t n, std::size_t at) {
  const std::size_t digitCount = n - at - 1 >= 2 ? 2 : n - at - 1;
  KESBase::logError(TStr("Could not decode escape in string: %1 (%2)")
                        .arg(TStr(bytes, n), TStr(bytes + at + 1, digitCount)));
}

}  // namespace

char* kesbase_text::escapeInto(char* p, const char* bytes, std::size_t byteCount) {
  auto* in = reinterpret_cast<const unsigned char*>(bytes);
  std::size_t i = 0;
#ifdef KESBASE_ESCAPE_SSSE3
  if (byteCount >= 32 && hasSsse3()) p = escapeSsse3(p, in, byteCount, &i);
#endif
#ifdef KESBASE_ESCAPE_SSE2
  // Sixteen bytes at a time while a full block more follows (every load stays inside the
  // input; every store inside the worst case): runs of plain bytes are copied whole, the bytes
  // between them escaped one by one. A block of no plain byte (non-ASCII text) takes the table.
  while (byteCount - i >= 32) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const unsigned plain = plainMask(v);
    if (plain == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
      p += 16;
    } else if (plain == 0) {
      p = escapeScalar(p, in + i, 16);
    } else {
      unsigned escaped = ~plain & 0xFFFF;
      unsigned pos = 0;
      while (escaped != 0) {
        const unsigned k = lowestBit(escaped);
        escaped &= escaped - 1;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + pos)));
        p += k - pos;
        const char* e = kEscape.entry[in[i + k]];
        std::memcpy(p, e, 4);
        p += 3;
        pos = k + 1;
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + pos)));
      p += 16 - pos;
    }
    i += 16;
  }
#endif
  return escapeScalar(p, in + i, byteCount - i);
}

void kesbase_text::appendEscaped(TStr& out, const char* bytes, std::size_t byteCount) {
  if (byteCount == 0) return;
  const std::size_t kept = out.byteLength();
  const bool ascii = out.isAscii();  // escaped text is ASCII, so only the kept part decides
  char* out0 = out.extendBuffer(escapedRoom(byteCount));
  char* p = escapeInto(out0, bytes, byteCount);
  out.commitBuffer(kept + static_cast<std::size_t>(p - out0), ascii);
}

void kesbase_text::TextWriter::grow(std::size_t bytes) {
  std::size_t used = text.byteLength();
  if (begin != nullptr) {
    used = static_cast<std::size_t>(cursor - begin);
    text.commitBuffer(used, ascii);
  }
  // At least as much again as is written: the text is committed and re-opened O(log n) times.
  std::size_t extra = bytes > used ? bytes : used;
  if (extra < 64) extra = 64;
  cursor = text.extendBuffer(extra);
  begin = cursor - used;
  limit = cursor + extra;
}

TStr marshalString(const TStr& s) {
  TStr result;
  kesbase_text::appendEscaped(result, s.toUtf8(), s.byteLength());
  return result;
}

TStr unmarshalString(const TStr& s) {
  return kesbase_text::unescapeBytes(s.toUtf8(), s.byteLength());
}

TStr unmarshalString(const TStr& s, KESTextReport& report) {
  kesbase_text::EscapeLosses losses;
  TStr result = kesbase_text::unescapeBytes(s.toUtf8(), s.byteLength(), &losses);
  if (losses.badEscape != losses.zeroByte) {  // both kNone when the text is clean
    kesbase_text::addEscapeLosses(report, losses, 0,
                                  kesbase_text::excerpt(s.toUtf8(), s.byteLength()));
  }
  return result;
}

TStr kesbase_text::unescapeBytes(const char* bytes, std::size_t n, EscapeLosses* losses) {
  TStr result;
  // The decoded text is never longer than its escaped form.
  char* out = result.prepareBuffer(n);
  bool ascii = false;
  const std::size_t size = unescapeInto(out, bytes, n, &ascii, losses);
  result.commitBuffer(size, ascii);
  return result;
}

namespace {

// The offset of the zero byte just decoded by a byte loop that stands at `i`, past it: a raw
// zero, a one-digit escape at the very end, or a two-digit one. Called once per field at most.
std::size_t zeroAt(const unsigned char* in, std::size_t i) {
  if (in[i - 1] == 0) return i - 1;
  return in[i - 2] == '!' ? i - 2 : i - 3;
}

}  // namespace

std::size_t kesbase_text::unescapeInto(char* out, const char* bytes, std::size_t n, bool* ascii,
                                       EscapeLosses* losses) {
  auto* in = reinterpret_cast<const unsigned char*>(bytes);
  char* const start = out;
  unsigned char seen = 0;  // OR of the bytes kept, to tell an ASCII result
  bool ended = false;      // a decoded zero byte ends the result; the walk still checks escapes
  std::size_t i = 0;
#ifdef KESBASE_ESCAPE_SSE2
  // Sixteen bytes at a time while a full block more follows: the bytes before each mark are
  // copied whole, each well-formed escape decoded by table. A zero byte, a bad escape or an
  // escape of zero hands over to the byte loop below at that mark, which deals with it.
  unsigned highBits = 0;  // non-zero when a copied byte is not ASCII
#ifdef KESBASE_ESCAPE_SSSE3
  // Short fields (most of a dictionary line) go straight to the byte loop.
  if (n >= 16 && hasSsse3()) out = unescapeSsse3(out, in, n, &i, &highBits);
#endif
  while (n - i >= 32) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i marks =
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('!')), _mm_cmpeq_epi8(v, _mm_setzero_si128()));
    unsigned m = static_cast<unsigned>(_mm_movemask_epi8(marks));
    if (m == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
      highBits |= static_cast<unsigned>(_mm_movemask_epi8(v));
      out += 16;
      i += 16;
      continue;
    }
    unsigned pos = 0;  // next byte of the block to copy; may pass 16 after an escape
    bool handOver = false;
    while (m != 0) {
      const unsigned k = lowestBit(m);
      m &= m - 1;
      if (k < pos) continue;  // a digit of the escape just decoded
      const __m128i run = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + pos));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), run);
      highBits |= static_cast<unsigned>(_mm_movemask_epi8(run)) & ((1u << (k - pos)) - 1);
      out += k - pos;
      const std::size_t at = i + k;
      const int hi = kHex.value[in[at + 1]];
      const int lo = kHex.value[in[at + 2]];
      const int c = (hi | lo) < 0 ? 0 : (hi << 4) | lo;
      if (in[at] == 0 || c == 0) {
        i = at;
        handOver = true;
        break;
      }
      *out++ = static_cast<char>(c);
      seen |= static_cast<unsigned char>(c);
      pos = k + 3;
    }
    if (handOver) break;
    if (pos < 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + pos)));
      highBits |= static_cast<unsigned>(_mm_movemask_epi8(v)) >> pos;
      out += 16 - pos;
      pos = 16;
    }
    i += pos;
  }
  if (highBits != 0) seen |= 0x80;
#endif
  std::uint64_t wordBits = 0;  // OR of the bytes copied a word at a time
  while (i < n) {
    unsigned char c = in[i];
    if (c != '!') {
      // A run of plain bytes goes eight at a time: the bytes before the word's first mark or
      // zero byte are copied whole (the store stays inside the room, as the decoded end never
      // passes the bytes read); whatever stops the run takes the byte step.
      if (c != 0 && !ended && n - i >= 8) {
        std::uint64_t word;
        std::memcpy(&word, in + i, 8);
        const std::size_t plain = plainBytesOfWord(word);  // at least 1: this byte is plain
        std::memcpy(out, &word, 8);
        wordBits |= plain == 8 ? word : word & ((std::uint64_t{1} << (plain * 8)) - 1);
        out += plain;
        i += plain;
        continue;
      }
      ++i;
    } else {
      const std::size_t digitCount = n - i - 1 >= 2 ? 2 : n - i - 1;
      const int hi = digitCount >= 1 ? kHex.value[in[i + 1]] : -1;
      const int lo = digitCount == 2 ? kHex.value[in[i + 2]] : 0;
      if (hi < 0 || lo < 0) {
        reportBadEscape(bytes, n, i);
        if (losses != nullptr) losses->badEscape = i;
        break;
      }
      // Two digits never exceed 255, so no escape is out of range.
      c = static_cast<unsigned char>(digitCount == 2 ? (hi << 4) | lo : hi);
      i += 1 + digitCount;
    }
    if (ended) continue;
    if (c == 0) {
      ended = true;
      if (losses != nullptr) losses->zeroByte = zeroAt(in, i);
      continue;
    }
    *out++ = static_cast<char>(c);
    seen |= c;
  }
  if ((wordBits & 0x8080808080808080ull) != 0) seen |= 0x80;
  *ascii = seen < 0x80;
  return static_cast<std::size_t>(out - start);
}

kesbase_text::EscapeLosses kesbase_text::scanEscapes(const char* bytes, std::size_t n) {
  auto* in = reinterpret_cast<const unsigned char*>(bytes);
  EscapeLosses found;
  // Decoding stops at the first bad escape, so a zero byte counts only before it.
  std::size_t i = 0;
  while (i < n) {
    const void* hit = std::memchr(in + i, '!', n - i);
    const std::size_t mark =
        hit == nullptr ? n : static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - in);
    if (found.zeroByte == EscapeLosses::kNone) {
      if (const void* zero = std::memchr(in + i, 0, mark - i)) {
        found.zeroByte = static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - in);
      }
    }
    if (mark == n) break;
    // One or two hexadecimal digits follow the mark (one only at the very end).
    const std::size_t digitCount = n - mark - 1 >= 2 ? 2 : n - mark - 1;
    const int hi = digitCount >= 1 ? kHex.value[in[mark + 1]] : -1;
    const int lo = digitCount == 2 ? kHex.value[in[mark + 2]] : 0;
    if (hi < 0 || lo < 0) {
      found.badEscape = mark;
      break;
    }
    if (hi == 0 && lo == 0 && found.zeroByte == EscapeLosses::kNone) found.zeroByte = mark;
    i = mark + 1 + digitCount;
  }
  return found;
}

std::size_t kesbase_text::checkEscapes(const char* bytes, std::size_t n) {
  const std::size_t bad = scanEscapes(bytes, n).badEscape;
  if (bad == EscapeLosses::kNone) return n;
  reportBadEscape(bytes, n, bad);
  return bad;
}

std::size_t kesbase_text::unescapeInPlace(char* bytes, std::size_t n, bool* ascii,
                                          EscapeLosses* losses) noexcept {
  auto* in = reinterpret_cast<unsigned char*>(bytes);
  // The block loops of unescapeInto store up to 24 bytes past what they have written; once the
  // decoded end lies 32 bytes behind the next byte to read, those stores land on bytes already
  // read. Until then, one byte at a time.
  constexpr std::size_t kGap = 32;
  std::size_t i = 0;
  std::size_t out = 0;
  unsigned char seen = 0;
  while (i < n && i - out < kGap) {
    unsigned char c = in[i];
    if (c != '!') {
      ++i;
    } else if (n - i - 1 >= 2) {
      c = static_cast<unsigned char>(kHex.value[in[i + 1]] << 4 | kHex.value[in[i + 2]]);
      i += 3;
    } else {
      c = static_cast<unsigned char>(kHex.value[in[i + 1]]);
      i = n;
    }
    if (c == 0) {  // a decoded zero byte ends the text
      if (losses != nullptr) losses->zeroByte = zeroAt(in, i);
      *ascii = seen < 0x80;
      return out;
    }
    in[out++] = c;
    seen |= c;
  }
  if (i < n) {
    bool tailAscii = false;
    EscapeLosses tail;
    out += unescapeInto(bytes + out, bytes + i, n - i, &tailAscii,
                        losses != nullptr ? &tail : nullptr);
    if (losses != nullptr && tail.zeroByte != EscapeLosses::kNone)
      losses->zeroByte = i + tail.zeroByte;
    if (!tailAscii) seen |= 0x80;
  }
  *ascii = seen < 0x80;
  return out;
}
