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
  const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                          1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  const __m256i highMask = _mm256_set1_epi32(0x0fc0fc00);
  const __m256i highShift = _mm256_set1_epi32(0x04000040);
  const __m256i lowMask = _mm256_set1_epi32(0x003f03f0);
  const __m256i lowShift = _mm256_set1_epi32(0x01000010);
  __m256i row[4];
  for (int r = 0; r < 4; ++r) {
    row[r] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(Rows[r])));
  }
  const __m256i above15 = _mm256_set1_epi8(15), above31 = _mm256_set1_epi8(31),
                above47 = _mm256_set1_epi8(47);
  int i = 0;
  for (; i + 28 <= Len; i += 24, Out += 32) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In + i));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In + i + 12));
    const __m256i bytes = _mm256_shuffle_epi8(_mm256_set_m128i(high, low), spread);
    const __m256i values =
        _mm256_or_si256(_mm256_mulhi_epu16(_mm256_and_si256(bytes, highMask), highShift),
                        _mm256_mullo_epi16(_mm256_and_si256(bytes, lowMask), lowShift));
    __m256i chars = _mm256_shuffle_epi8(row[0], values);
    chars = _mm256_blendv_epi8(chars, _mm256_shuffle_epi8(row[1], values),
                               _mm256_cmpgt_epi8(values, above15));
    chars = _mm256_blendv_epi8(chars, _mm256_shuffle_epi8(row[2], values),
                               _mm256_cmpgt_epi8(values, above31));
    chars = _mm256_blendv_epi8(chars, _mm256_shuffle_epi8(row[3], values),
                               _mm256_cmpgt_epi8(values, above47));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out), chars);
  }
  return i;
}

bool HasWideSteps() { return __builtin_cpu_supports("avx2"); }

#else

int EncodeWide(const std::uint8_t*, int, const char (*)[16], char*) { return 0; }
bool HasWideSteps() { return false; }

#endif

}  // namespace

TSixBitCoder::TSixBitCoder(const char* Alphabet) : FWide(HasWideSteps()) {
  std::memcpy(FRows, Alphabet, sizeof FRows);
  for (int v = 0; v < 4096; ++v) {
    FPairs[v][0] = Alphabet[v >> 6];
    FPairs[v][1] = Alphabet[v & 63];
  }
}

int TSixBitCoder::EncodeWholeGroups(const std::uint8_t* In, int Len, char* Out) const {
  const int done = FWide ? EncodeWide(In, Len, FRows, Out) : 0;
  return done / 3 * 4 + EncodeNarrow(In + done, Len - done, Out + done / 3 * 4);
}

int TSixBitCoder::EncodeNarrow(const std::uint8_t* In, int Len, char* Out) const {
  char* p = Out;
  for (int i = 0; i + 3 <= Len; i += 3, p += 4) {
    const std::uint32_t v =
        (std::uint32_t{In[i]} << 16) | (std::uint32_t{In[i + 1]} << 8) | In[i + 2];
    std::memcpy(p, FPairs[v >> 12], 2);
    std::memcpy(p + 2, FPairs[v & 0xFFF], 2);
  }
  return static_cast<int>(p - Out);
}

}  // namespace ip
