#include <gtest/gtest.h>

#include <random>
#include <string>

#include "mail/Encoders.h"
#include "mail/SixBitCoder.h"

namespace {

using namespace ip;

// Four characters per complete group of three bytes, one bit at a time.
std::string Reference(const std::string& In, const char* Alphabet) {
  std::string Out;
  for (std::size_t I = 0; I + 3 <= In.size(); I += 3) {
    std::uint32_t V = 0;
    for (int K = 0; K < 3; ++K) V = (V << 8) | static_cast<std::uint8_t>(In[I + K]);
    for (int Shift = 18; Shift >= 0; Shift -= 6) Out += Alphabet[(V >> Shift) & 63];
  }
  return Out;
}

// Every length around the 24-byte steps and the 28 bytes they read, at every alignment, with
// the wide steps and the one-group tail meeting at each possible place.
TEST(SixBitCoder, CodesEveryCompleteGroupLikeTheAlphabetSays) {
  std::mt19937 Random(7);
  std::string Bytes(400, '\0');
  for (char& C : Bytes) C = static_cast<char>(Random());
  Bytes.replace(0, 6, "\x00\x00\x00\xFF\xFF\xFF", 6);  // the first and last character
  for (const char* Alphabet : {Base64Alphabet, BinHexAlphabet}) {
    const TSixBitCoder Coder(Alphabet);
    for (int Start = 0; Start < 4; ++Start) {
      for (int Len = 0; Len + Start <= 300; ++Len) {
        const std::string In =
            Bytes.substr(static_cast<std::size_t>(Start), static_cast<std::size_t>(Len));
        std::string Out(Len / 3 * 4 + 8, '#');
        const int N = Coder.EncodeWholeGroups(reinterpret_cast<const std::uint8_t*>(In.data()),
                                              Len / 3 * 3, Out.data());
        ASSERT_EQ(N, Len / 3 * 4) << "length " << Len;
        EXPECT_EQ(Out.substr(0, N), Reference(In, Alphabet))
            << "length " << Len << " from " << Start;
        EXPECT_EQ(Out.substr(N), std::string(8, '#')) << "wrote past the groups, length " << Len;
      }
    }
  }
}

}  // namespace
