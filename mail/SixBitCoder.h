#pragma once
// Codes runs of 3-byte groups as 4 characters of a 64-character alphabet (base64, BinHex): 32
// characters per step with AVX2 where the processor has it, else one table lookup per 12 bits.

#include <cstdint>

namespace ip {

class TSixBitCoder {
 public:
  explicit TSixBitCoder(const char* Alphabet);

  // Codes Len bytes at In, a multiple of 3, into Out; returns the number of characters written.
  int EncodeWholeGroups(const std::uint8_t* In, int Len, char* Out) const;

 private:
  int EncodeNarrow(const std::uint8_t* In, int Len, char* Out) const;

  // The alphabet in four rows of 16, for the wide steps.
  alignas(16) char FRows[4][16];
  char FPairs[4096][2];
  bool FWide;
};

}  // namespace ip
