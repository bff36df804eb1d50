#include "mail/TextForm.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// The length of the well-formed sequence at P (RFC 3629 section 4), or 0.
std::size_t SequenceLength(const unsigned char* P, const unsigned char* End) {
  const unsigned char B = P[0];
  if (B < 0x80) return 1;
  std::size_t Len;
  unsigned char Low = 0x80, High = 0xBF;  // the range of the second byte
  if (B >= 0xC2 && B <= 0xDF) {
    Len = 2;
  } else if (B >= 0xE0 && B <= 0xEF) {
    Len = 3;
    if (B == 0xE0) Low = 0xA0;
    if (B == 0xED) High = 0x9F;
  } else if (B >= 0xF0 && B <= 0xF4) {
    Len = 4;
    if (B == 0xF0) Low = 0x90;
    if (B == 0xF4) High = 0x8F;
  } else {
    return 0;
  }
  if (static_cast<std::size_t>(End - P) < Len) return 0;
  if (P[1] < Low || P[1] > High) return 0;
  for (std::size_t I = 2; I < Len; ++I) {
    if (P[I] < 0x80 || P[I] > 0xBF) return 0;
  }
  return Len;
}

#if defined(__x86_64__)

// The error classes of a pair of bytes (the byte before and the byte), after Keiser and Lemire,
// "Validating UTF-8 in less than one instruction per byte" (2021): each of three tables, looked up
// by the high nibble of the byte before, its low nibble and the high nibble of the byte, gives the
// classes that the pair may be in; a class in all three is an error. A continuation byte where
// none may stand, or none where one must, is the rest, found from the two and three bytes before.
constexpr std::uint8_t TooShort = 1 << 0;    // a lead byte or ASCII after a lead byte
constexpr std::uint8_t TooLong = 1 << 1;     // a continuation after ASCII
constexpr std::uint8_t Overlong3 = 1 << 2;   // E0 then 80..9F
constexpr std::uint8_t TooLarge = 1 << 3;    // F4 then 90..BF, or F5..FF then 90..BF
constexpr std::uint8_t Surrogate = 1 << 4;   // ED then A0..BF
constexpr std::uint8_t Overlong2 = 1 << 5;   // C0 or C1 then a continuation
constexpr std::uint8_t TooLarge1000 = 1 << 6;  // F5..FF then 80..8F
constexpr std::uint8_t Overlong4 = 1 << 6;   // F0 then 80..8F
constexpr std::uint8_t TwoConts = 1 << 7;    // a continuation after a continuation
constexpr std::uint8_t Carry = TooShort | TooLong | TwoConts;

// The 16 values repeated in both halves, for a lookup by _mm256_shuffle_epi8.
#define IP_TABLE16(...) _mm256_setr_epi8(__VA_ARGS__, __VA_ARGS__)

__attribute__((target("avx2"))) inline __m256i HighNibbles(__m256i V) {
  return _mm256_and_si256(_mm256_srli_epi16(V, 4), _mm256_set1_epi8(0x0F));
}

// The bytes of the 32 before Input shifted in by N: byte I is the one N places before Input[I].
template <int N>
__attribute__((target("avx2"))) inline __m256i Before(__m256i Input, __m256i Previous) {
  return _mm256_alignr_epi8(Input, _mm256_permute2x128_si256(Previous, Input, 0x21), 16 - N);
}

__attribute__((target("avx2"))) __m256i Utf8Errors(__m256i Input, __m256i Previous) {
  const __m256i Prev1 = Before<1>(Input, Previous);
  const auto Byte1High = _mm256_shuffle_epi8(
      IP_TABLE16(TooLong, TooLong, TooLong, TooLong, TooLong, TooLong, TooLong, TooLong, TwoConts,
                 TwoConts, TwoConts, TwoConts, TooShort | Overlong2, TooShort,
                 TooShort | Overlong3 | Surrogate,
                 TooShort | TooLarge | TooLarge1000 | Overlong4),
      HighNibbles(Prev1));
  const auto Byte1Low = _mm256_shuffle_epi8(
      IP_TABLE16(Carry | Overlong3 | Overlong2 | Overlong4, Carry | Overlong2, Carry, Carry,
                 Carry | TooLarge, Carry | TooLarge | TooLarge1000,
                 Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000,
                 Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000,
                 Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000,
                 Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000 | Surrogate,
                 Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000),
      _mm256_and_si256(Prev1, _mm256_set1_epi8(0x0F)));
  const auto Byte2High = _mm256_shuffle_epi8(
      IP_TABLE16(TooShort, TooShort, TooShort, TooShort, TooShort, TooShort, TooShort, TooShort,
                 TooLong | Overlong2 | TwoConts | Overlong3 | TooLarge1000 | Overlong4,
                 TooLong | Overlong2 | TwoConts | Overlong3 | TooLarge,
                 TooLong | Overlong2 | TwoConts | Surrogate | TooLarge,
                 TooLong | Overlong2 | TwoConts | Surrogate | TooLarge, TooShort, TooShort,
                 TooShort, TooShort),
      HighNibbles(Input));
  const __m256i Special =
      _mm256_and_si256(_mm256_and_si256(Byte1High, Byte1Low), Byte2High);
  // A byte two after an E0..FF lead or three after an F0..FF lead must be a continuation; the
  // tables marked every continuation that follows another with TwoConts, so the two cancel.
  const __m256i Third =
      _mm256_subs_epu8(Before<2>(Input, Previous), _mm256_set1_epi8(0xE0 - 0x80));
  const __m256i Fourth =
      _mm256_subs_epu8(Before<3>(Input, Previous), _mm256_set1_epi8(0xF0 - 0x80));
  const __m256i MustContinue =
      _mm256_and_si256(_mm256_or_si256(Third, Fourth), _mm256_set1_epi8(0x80));
  return _mm256_xor_si256(MustContinue, Special);
}

#undef IP_TABLE16

// The start of the 32-byte step in which the text may first go wrong, moved back to the start of
// the sequence that reaches into it; End when every step was well-formed. The last bytes, and a
// sequence they leave open, are left to the exact search that follows.
__attribute__((target("avx2"))) const unsigned char* SkipValidUtf8Wide(const unsigned char* Begin,
                                                                      const unsigned char* End) {
  const unsigned char* P = Begin;
  __m256i Previous = _mm256_setzero_si256();
  for (; End - P >= 32; P += 32) {
    const __m256i Input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P));
    const __m256i Errors = Utf8Errors(Input, Previous);
    if (!_mm256_testz_si256(Errors, Errors)) break;
    Previous = Input;
  }
  // Back over the continuation bytes of a sequence that began before this step.
  for (int Back = 0; Back < 3 && P > Begin && (P[-1] & 0xC0) == 0x80; ++Back) --P;
  if (P > Begin && P[-1] >= 0xC0) --P;
  return P;
}

#endif

}  // namespace

std::size_t FindInvalidUtf8(const char* Text, std::size_t Len) {
  const auto* const Begin = reinterpret_cast<const unsigned char*>(Text);
  const auto* const End = Begin + Len;
  const auto* P = Begin;
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) P = SkipValidUtf8Wide(Begin, End);
#endif
  while (P < End) {
    // Runs of ASCII eight bytes at a time.
    while (End - P >= 8) {
      std::uint64_t Word;
      std::memcpy(&Word, P, 8);
      if (Word & HighBits) break;
      P += 8;
    }
    if (P == End) break;
    const std::size_t Step = SequenceLength(P, End);
    if (Step == 0) return static_cast<std::size_t>(P - Begin);
    P += Step;
  }
  return Len;
}

bool IsPlainAsciiText(std::string_view Text) {
  const char* P = Text.data();
  const char* const End = P + Text.size();
  const char* LineStart = P;
  while (P < End) {
    // Eight bytes at a time while none is a line end, a NUL or above 127.
    while (End - P >= 8) {
      std::uint64_t Word;
      std::memcpy(&Word, P, 8);
      if ((Word & HighBits) || HasZeroByte(Word) || HasByte(Word, '\r') || HasByte(Word, '\n')) {
        break;
      }
      P += 8;
    }
    if (P == End) break;
    const auto B = static_cast<unsigned char>(*P);
    if (B == 0 || B > 127) return false;
    if (B == '\r' || B == '\n') {
      if (B == '\r' && (End - P < 2 || P[1] != '\n')) return false;
      if (static_cast<std::size_t>(P - LineStart) > MaxLineOctets) return false;
      P += B == '\r' ? 2 : 1;
      LineStart = P;
    } else {
      ++P;
    }
  }
  return static_cast<std::size_t>(End - LineStart) <= MaxLineOctets;
}

bool IsWireText(const char* Text, std::size_t Len) {
  if (FindInvalidUtf8(Text, Len) != Len) return false;
  if (std::memchr(Text, 0, Len) != nullptr) return false;
  for (std::size_t LineStart = 0; LineStart < Len;) {
    const char* Lf = static_cast<const char*>(std::memchr(Text + LineStart, '\n', Len - LineStart));
    if (Lf != nullptr && (Lf == Text + LineStart || Lf[-1] != '\r')) return false;
    const std::size_t LineEnd = Lf == nullptr ? Len : static_cast<std::size_t>(Lf - Text) - 1;
    if (std::memchr(Text + LineStart, '\r', LineEnd - LineStart) != nullptr) return false;
    if (LineEnd - LineStart > MaxLineOctets) return false;
    if (Lf == nullptr) break;
    LineStart = LineEnd + 2;
  }
  return true;
}

}  // namespace ip
