#include "mail/TextForm.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "mail/LineEnds.h"
#include "support/IpUtils.h"

namespace ip {

namespace {

constexpr std::uint64_t HighBits = 0x8080808080808080ull;
constexpr std::uint64_t LowBits = 0x0101010101010101ull;

constexpr bool HasZeroByte(std::uint64_t Word) {
  return ((Word - LowBits) & ~Word & HighBits) != 0;
}

constexpr bool HasByte(std::uint64_t Word, unsigned char B) {
  return HasZeroByte(Word ^ (LowBits * B));
}

#if defined(__x86_64__)

// The error classes of a pair of bytes (the byte before and the byte), after Keiser and Lemire,
// "Validating UTF-8 in less than one instruction per byte" (2021): each of three tables, looked up
// by the high nibble of the byte before, its low nibble and the high nibble of the byte, gives the
// classes that the pair may be in; a class in all three is an error. A continuation byte where
// none may stand, or none where one must, is the rest, found from the two and three bytes before.
constexpr std::uint8_t TooShort = 1 << 0;      // a lead byte or ASCII after a lead byte
constexpr std::uint8_t TooLong = 1 << 1;       // a continuation after ASCII
constexpr std::uint8_t Overlong3 = 1 << 2;     // E0 then 80..9F
constexpr std::uint8_t TooLarge = 1 << 3;      // F4 then 90..BF, or F5..FF then 90..BF
constexpr std::uint8_t Surrogate = 1 << 4;     // ED then A0..BF
constexpr std::uint8_t Overlong2 = 1 << 5;     // C0 or C1 then a continuation
constexpr std::uint8_t TooLarge1000 = 1 << 6;  // F5..FF then 80..8F
constexpr std::uint8_t Overlong4 = 1 << 6;     // F0 then 80..8F
constexpr std::uint8_t TwoConts = 1 << 7;      // a continuation after a continuation
constexpr std::uint8_t Carry = TooShort | TooLong | TwoConts;

// The 16 byte values repeated in both halves, for a lookup by _mm256_shuffle_epi8.
template <typename... Bytes>
__attribute__((target("avx2"), always_inline)) inline __m256i Table16(Bytes... Values) {
  static_assert(sizeof...(Values) == 16);
  return _mm256_setr_epi8(static_cast<char>(Values)..., static_cast<char>(Values)...);
}

__attribute__((target("avx2"))) inline __m256i HighNibbles(__m256i V) {
  return _mm256_and_si256(_mm256_srli_epi16(V, 4), _mm256_set1_epi8(0x0F));
}

// The bytes of the 32 before Input shifted in by N: byte I is the one N places before Input[I].
template <int N>
__attribute__((target("avx2"))) inline __m256i Before(__m256i Input, __m256i Previous) {
  return _mm256_alignr_epi8(Input, _mm256_permute2x128_si256(Previous, Input, 0x21), 16 - N);
}

__attribute__((target("avx2"))) __m256i Utf8Errors(__m256i Input, __m256i Previous) {
  const __m256i prev1 = Before<1>(Input, Previous);
  const auto byte1High = _mm256_shuffle_epi8(
      Table16(TooLong, TooLong, TooLong, TooLong, TooLong, TooLong, TooLong, TooLong, TwoConts,
              TwoConts, TwoConts, TwoConts, TooShort | Overlong2, TooShort,
              TooShort | Overlong3 | Surrogate, TooShort | TooLarge | TooLarge1000 | Overlong4),
      HighNibbles(prev1));
  const auto byte1Low = _mm256_shuffle_epi8(
      Table16(Carry | Overlong3 | Overlong2 | Overlong4, Carry | Overlong2, Carry, Carry,
              Carry | TooLarge, Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000,
              Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000,
              Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000,
              Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000,
              Carry | TooLarge | TooLarge1000 | Surrogate, Carry | TooLarge | TooLarge1000,
              Carry | TooLarge | TooLarge1000),
      _mm256_and_si256(prev1, _mm256_set1_epi8(0x0F)));
  const auto byte2High = _mm256_shuffle_epi8(
      Table16(TooShort, TooShort, TooShort, TooShort, TooShort, TooShort, TooShort, TooShort,
              TooLong | Overlong2 | TwoConts | Overlong3 | TooLarge1000 | Overlong4,
              TooLong | Overlong2 | TwoConts | Overlong3 | TooLarge,
              TooLong | Overlong2 | TwoConts | Surrogate | TooLarge,
              TooLong | Overlong2 | TwoConts | Surrogate | TooLarge, TooShort, TooShort, TooShort,
              TooShort),
      HighNibbles(Input));
  const __m256i special = _mm256_and_si256(_mm256_and_si256(byte1High, byte1Low), byte2High);
  // A byte two after an E0..FF lead or three after an F0..FF lead must be a continuation; the
  // tables marked every continuation that follows another with TwoConts, so the two cancel.
  const __m256i third = _mm256_subs_epu8(Before<2>(Input, Previous), _mm256_set1_epi8(0xE0 - 0x80));
  const __m256i fourth =
      _mm256_subs_epu8(Before<3>(Input, Previous), _mm256_set1_epi8(0xF0 - 0x80));
  const __m256i mustContinue =
      _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(0x80));
  return _mm256_xor_si256(mustContinue, special);
}

// The start of the 32-byte step in which the text may first go wrong, moved back to the start of
// the sequence that reaches into it; End when every step was well-formed. The last bytes, and a
// sequence they leave open, are left to the exact search that follows.
__attribute__((target("avx2"))) const unsigned char* SkipValidUtf8Wide(const unsigned char* Begin,
                                                                       const unsigned char* End) {
  const unsigned char* p = Begin;
  __m256i previous = _mm256_setzero_si256();
  for (; End - p >= 32; p += 32) {
    const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i errors = Utf8Errors(input, previous);
    if (!_mm256_testz_si256(errors, errors)) break;
    previous = input;
  }
  // Back over the continuation bytes of a sequence that began before this step.
  for (int back = 0; back < 3 && p > Begin && (p[-1] & 0xC0) == 0x80; ++back) --p;
  if (p > Begin && p[-1] >= 0xC0) --p;
  return p;
}

// The start of the first 128-byte step that holds a byte above 127; End when none does. The
// last bytes are left to the word-sized search that follows.
__attribute__((target("avx2"))) const unsigned char* SkipAsciiWide(const unsigned char* Begin,
                                                                   const unsigned char* End) {
  const unsigned char* p = Begin;
  for (; End - p >= 128; p += 128) {
    const auto* v = reinterpret_cast<const __m256i*>(p);
    const __m256i any =
        _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(v), _mm256_loadu_si256(v + 1)),
                        _mm256_or_si256(_mm256_loadu_si256(v + 2), _mm256_loadu_si256(v + 3)));
    if (_mm256_movemask_epi8(any) != 0) break;
  }
  return p;
}

#endif

}  // namespace

std::size_t AsciiPrefixLength(const char* Text, std::size_t Len) {
  const auto* const begin = reinterpret_cast<const unsigned char*>(Text);
  const auto* const end = begin + Len;
  const auto* p = begin;
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) p = SkipAsciiWide(begin, end);
#endif
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if (word & HighBits) break;
    p += 8;
  }
  while (p < end && *p < 0x80) ++p;
  return static_cast<std::size_t>(p - begin);
}

std::size_t FindInvalidUtf8(const char* Text, std::size_t Len) {
  const auto* const begin = reinterpret_cast<const unsigned char*>(Text);
  const auto* const end = begin + Len;
  const auto* p = begin;
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) p = SkipValidUtf8Wide(begin, end);
#endif
  while (p < end) {
    // Runs of ASCII eight bytes at a time.
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      if (word & HighBits) break;
      p += 8;
    }
    if (p == end) break;
    const std::size_t step = Utf8SequenceLength(p, end);
    if (step == 0) return static_cast<std::size_t>(p - begin);
    p += step;
  }
  return Len;
}

bool IsPlainAsciiText(std::string_view Text) {
  const char* p = Text.data();
  const char* const end = p + Text.size();
  const char* lineStart = p;
  while (p < end) {
    // Eight bytes at a time while none is a line end, a NUL or above 127.
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      if ((word & HighBits) || HasZeroByte(word) || HasByte(word, '\r') || HasByte(word, '\n')) {
        break;
      }
      p += 8;
    }
    if (p == end) break;
    const auto b = static_cast<unsigned char>(*p);
    if (b == 0 || b > 127) return false;
    if (b == '\r' || b == '\n') {
      if (static_cast<std::size_t>(p - lineStart) > MaxLineOctets) return false;
      p += b == '\r' && end - p >= 2 && p[1] == '\n' ? 2 : 1;
      lineStart = p;
    } else {
      ++p;
    }
  }
  return static_cast<std::size_t>(end - lineStart) <= MaxLineOctets;
}

bool IsWireText(const char* Text, std::size_t Len) {
  if (FindInvalidUtf8(Text, Len) != Len) return false;
  if (std::memchr(Text, 0, Len) != nullptr) return false;
  for (std::size_t lineStart = 0; lineStart < Len;) {
    const char* lf = static_cast<const char*>(std::memchr(Text + lineStart, '\n', Len - lineStart));
    if (lf != nullptr && (lf == Text + lineStart || lf[-1] != '\r')) return false;
    const std::size_t lineEnd = lf == nullptr ? Len : static_cast<std::size_t>(lf - Text) - 1;
    if (std::memchr(Text + lineStart, '\r', lineEnd - lineStart) != nullptr) return false;
    if (lineEnd - lineStart > MaxLineOctets) return false;
    if (lf == nullptr) break;
    lineStart = lineEnd + 2;
  }
  return true;
}

bool IsCrLfText(TStream& Source) {
  Source.SetPosition(0);
  // Up to three bytes of a UTF-8 sequence, or a CR, that a block ends inside go before the next.
  constexpr std::size_t BlockSize = 1 << 16;
  const auto block = std::make_unique_for_overwrite<char[]>(BlockSize + 3);
  std::size_t carried = 0;
  char before = 0;
  for (;;) {
    const std::int64_t got = Source.Read(block.get() + carried, BlockSize);
    const bool last = got <= 0;
    const std::size_t len = carried + static_cast<std::size_t>(std::max<std::int64_t>(got, 0));
    // Text ends in its line end: a last line without one would gain it when decoded.
    if (len == 0) return before == 0 || before == '\n';
    const char* const data = block.get();
    if (std::memchr(data, 0, len) != nullptr) return false;
    std::size_t keep = len;
    const std::size_t bad = FindInvalidUtf8(data, len);
    if (bad != len) {
      if (last || len - bad > 3) return false;
      keep = bad;
    }
    const char* bare = FindBareLineEnd(data, data + keep, before);
    if (bare != data + keep) {
      if (last || *bare != '\r' || bare + 1 != data + len) return false;
      keep = static_cast<std::size_t>(bare - data);
    }
    if (last) return data[len - 1] == '\n';
    if (keep > 0) before = data[keep - 1];
    carried = len - keep;
    std::memmove(block.get(), data + keep, carried);
  }
}

}  // namespace ip
