#include "mail/LineEnds.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ip {

namespace {

// From memchr hit to memchr hit, looking back one byte at each.
const char* FindNarrow(const char* From, const char* End, char Before) {
  for (const char* Scan = From; Scan < End; ++Scan) {
    Scan = static_cast<const char*>(std::memchr(Scan, '\n', static_cast<std::size_t>(End - Scan)));
    if (Scan == nullptr) break;
    if ((Scan > From ? Scan[-1] : Before) != '\r') return Scan;
  }
  return End;
}

#if defined(__x86_64__)

// 32 bytes per step, each compared with the byte before it, which the step loads one byte
// earlier; so the first byte, whose predecessor lies outside, is looked at alone.
__attribute__((target("avx2"))) const char* FindWide(const char* From, const char* End,
                                                     char Before) {
  if (From == End) return End;
  if (*From == '\n' && Before != '\r') return From;
  const __m256i LineFeed = _mm256_set1_epi8('\n');
  const __m256i Return = _mm256_set1_epi8('\r');
  const char* P = From + 1;
  for (; End - P >= 32; P += 32) {
    const __m256i Here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P));
    const __m256i Back = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P - 1));
    const __m256i Bare = _mm256_andnot_si256(_mm256_cmpeq_epi8(Back, Return),
                                             _mm256_cmpeq_epi8(Here, LineFeed));
    const auto Mask = static_cast<unsigned>(_mm256_movemask_epi8(Bare));
    if (Mask != 0) return P + __builtin_ctz(Mask);
  }
  return FindNarrow(P, End, P[-1]);
}

#endif

}  // namespace

const char* FindBareLineFeed(const char* From, const char* End, char Before) {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) return FindWide(From, End, Before);
#endif
  return FindNarrow(From, End, Before);
}

}  // namespace ip
