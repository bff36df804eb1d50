#include "mail/LineEnds.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ip {

namespace {

bool IsBareAt(const char* P, const char* End, char Before) {
  if (*P == '\n') return Before != '\r';
  return *P == '\r' && (P + 1 == End || P[1] != '\n');
}

const char* FindNarrow(const char* From, const char* End, char Before) {
  for (const char* P = From; P < End; ++P) {
    if ((*P == '\n' || *P == '\r') && IsBareAt(P, End, P > From ? P[-1] : Before)) return P;
  }
  return End;
}

#if defined(__x86_64__)

// 32 bytes per step, each compared with the bytes before and after it, which the step loads one
// byte earlier and one later; so the first byte, whose predecessor lies outside, is looked at
// alone, and the last steps are left to the narrow search.
__attribute__((target("avx2"))) const char* FindWide(const char* From, const char* End,
                                                     char Before) {
  if (From == End) return End;
  if (IsBareAt(From, End, Before)) return From;
  const __m256i LineFeed = _mm256_set1_epi8('\n');
  const __m256i Return = _mm256_set1_epi8('\r');
  const char* P = From + 1;
  for (; End - P >= 33; P += 32) {
    const __m256i Here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P));
    const __m256i Back = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P - 1));
    const __m256i Next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P + 1));
    const __m256i BareFeed = _mm256_andnot_si256(_mm256_cmpeq_epi8(Back, Return),
                                                 _mm256_cmpeq_epi8(Here, LineFeed));
    const __m256i LoneReturn = _mm256_andnot_si256(_mm256_cmpeq_epi8(Next, LineFeed),
                                                   _mm256_cmpeq_epi8(Here, Return));
    const auto Mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_or_si256(BareFeed, LoneReturn)));
    if (Mask != 0) return P + __builtin_ctz(Mask);
  }
  return FindNarrow(P, End, P[-1]);
}

#endif

}  // namespace

const char* FindBareLineEnd(const char* From, const char* End, char Before) {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) return FindWide(From, End, Before);
#endif
  return FindNarrow(From, End, Before);
}

}  // namespace ip
