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
  for (const char* p = From; p < End; ++p) {
    if ((*p == '\n' || *p == '\r') && IsBareAt(p, End, p > From ? p[-1] : Before)) return p;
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
  const __m256i lineFeed = _mm256_set1_epi8('\n');
  const __m256i carriageReturn = _mm256_set1_epi8('\r');
  const char* p = From + 1;
  for (; End - p >= 33; p += 32) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i back = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 1));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    const __m256i bareFeed = _mm256_andnot_si256(_mm256_cmpeq_epi8(back, carriageReturn),
                                                 _mm256_cmpeq_epi8(here, lineFeed));
    const __m256i loneReturn = _mm256_andnot_si256(_mm256_cmpeq_epi8(next, lineFeed),
                                                   _mm256_cmpeq_epi8(here, carriageReturn));
    const auto mask =
        static_cast<unsigned>(_mm256_movemask_epi8(_mm256_or_si256(bareFeed, loneReturn)));
    if (mask != 0) return p + __builtin_ctz(mask);
  }
  return FindNarrow(p, End, p[-1]);
}

#endif

}  // namespace

const char* FindBareLineEnd(const char* From, const char* End, char Before) {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) return FindWide(From, End, Before);
#endif
  return FindNarrow(From, End, Before);
}

void TCrLfWriter::Add(const char* From, const char* End) {
  if (From == End) return;
  if (FHeldReturn) {
    FHeldReturn = false;
    FTarget.Write("\r\n", 2);
    if (*From == '\n') ++From;
  }
  // A CR that ends a piece is held, so no piece begins with the LF of a pair begun before it.
  const char* run = From;
  for (const char* scan = FindBareLineEnd(run, End, '\n'); scan < End;
       scan = FindBareLineEnd(scan + 1, End, '\n')) {
    FTarget.Write(run, scan - run);
    run = scan + 1;
    if (*scan == '\r' && run == End) {
      FHeldReturn = true;
      FLineOpen = false;
      return;
    }
    FTarget.Write("\r\n", 2);
  }
  if (run < End) FTarget.Write(run, End - run);
  FLineOpen = End[-1] != '\n';
}

void TCrLfWriter::Finish() {
  if (FHeldReturn || FLineOpen) FTarget.Write("\r\n", 2);
  FHeldReturn = FLineOpen = false;
}

}  // namespace ip
