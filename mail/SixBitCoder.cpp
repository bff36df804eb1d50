#include "mail/SixBitCoder.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ip {

namespace {

#if defined(__x86_64__)

// 24 bytes in each step: each 128-bit lane takes 12 of them, spreads every 3 over 4 bytes as
// [b1 b0 b2 b1], pulls the four 6-bit values into the low bits of those bytes, and looks each up
// in the alphabet's four rows of 16. The loads read 4 bytes past the 24, so a step starts only
// where 28 bytes remain. Returns the number of bytes coded (a multiple of 24).
__attribute__((target("avx2"))) int EncodeWide(const std::uint8_t* In, int Len,
                                               const char (*Rows)[16], char* Out) {
  const __m256i Spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                          1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  const __m256i HighMask = _mm256_set1_epi32(0x0fc0fc00);
  const __m256i HighShift = _mm256_set1_epi32(0x04000040);
  const __m256i LowMask = _mm256_set1_epi32(0x003f03f0);
  const __m256i LowShift = _mm256_set1_epi32(0x01000010);
  __m256i Row[4];
  for (int R = 0; R < 4; ++R) {
    Row[R] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(Rows[R])));
  }
  const __m256i Above15 = _mm256_set1_epi8(15), Above31 = _mm256_set1_epi8(31),
                Above47 = _mm256_set1_epi8(47);
  int I = 0;
  for (; I + 28 <= Len; I += 24, Out += 32) {
    const __m128i Low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In + I));
    const __m128i High = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In + I + 12));
    const __m256i Bytes = _mm256_shuffle_epi8(_mm256_set_m128i(High, Low), Spread);
    const __m256i Values =
        _mm256_or_si256(_mm256_mulhi_epu16(_mm256_and_si256(Bytes, HighMask), HighShift),
                        _mm256_mullo_epi16(_mm256_and_si256(Bytes, LowMask), LowShift));
    __m256i Chars = _mm256_shuffle_epi8(Row[0], Values);
    Chars = _mm256_blendv_epi8(Chars, _mm256_shuffle_epi8(Row[1], Values),
                               _mm256_cmpgt_epi8(Values, Above15));
    Chars = _mm256_blendv_epi8(Chars, _mm256_shuffle_epi8(Row[2], Values),
                               _mm256_cmpgt_epi8(Values, Above31));
    Chars = _mm256_blendv_epi8(Chars, _mm256_shuffle_epi8(Row[3], Values),
                               _mm256_cmpgt_epi8(Values, Above47));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out), Chars);
  }
  return I;
}

bool HasWideSteps() { return __builtin_cpu_supports("avx2"); }

#else

int EncodeWide(const std::uint8_t*, int, const char (*)[16], char*) { return 0; }
bool HasWideSteps() { return false; }

#endif

}  // namespace

TSixBitCoder::TSixBitCoder(const char* Alphabet) : Wide(HasWideSteps()) {
  std::memcpy(Rows, Alphabet, sizeof Rows);
  for (int V = 0; V < 4096; ++V) {
    Pairs[V][0] = Alphabet[V >> 6];
    Pairs[V][1] = Alphabet[V & 63];
  }
}

int TSixBitCoder::EncodeWholeGroups(const std::uint8_t* In, int Len, char* Out) const {
  const int Done = Wide ? EncodeWide(In, Len, Rows, Out) : 0;
  return Done / 3 * 4 + EncodeNarrow(In + Done, Len - Done, Out + Done / 3 * 4);
}

int TSixBitCoder::EncodeNarrow(const std::uint8_t* In, int Len, char* Out) const {
  char* P = Out;
  for (int I = 0; I + 3 <= Len; I += 3, P += 4) {
    const std::uint32_t V =
        (std::uint32_t{In[I]} << 16) | (std::uint32_t{In[I + 1]} << 8) | In[I + 2];
    std::memcpy(P, Pairs[V >> 12], 2);
    std::memcpy(P + 2, Pairs[V & 0xFFF], 2);
  }
  return static_cast<int>(P - Out);
}

}  // namespace ip
