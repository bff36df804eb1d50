#include <gtest/gtest.h>

#include <random>
#include <string>

#include "mail/Encoders.h"
#include "mail/SixBitCoder.h"

namespace {

using namespace ip;

// Four characters per complete group of three bytes, one bit at a time.
std::string Reference(const std::string& In, const char* Alphabet) {
  std::string out;
  for (std::size_t i = 0; i + 3 <= In.size(); i += 3) {
    std::uint32_t v = 0;
    for (int k = 0; k < 3; ++k) v = (v << 8) | static_cast<std::uint8_t>(In[i + k]);
    for (int shift = 18; shift >= 0; shift -= 6) out += Alphabet[(v >> shift) & 63];
  }
  return out;
}

// Every length around the 24-byte steps and the 28 bytes they read, at every alignment, with
// the wide steps and the one-group tail meeting at each possible place.
TEST(SixBitCoder, CodesEveryCompleteGroupLikeTheAlphabetSays) {
  std::mt19937 random(7);
  std::string bytes(400, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  bytes.replace(0, 6, "\x00\x00\x00\xFF\xFF\xFF", 6);  // the first and last character
  for (const char* alphabet : {Base64Alphabet, BinHexAlphabet}) {
    const TSixBitCoder coder(alphabet);
    for (int start = 0; start < 4; ++start) {
      for (int len = 0; len + start <= 300; ++len) {
        const std::string in =
            bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(len));
        std::string out(len / 3 * 4 + 8, '#');
        const int n = coder.EncodeWholeGroups(reinterpret_cast<const std::uint8_t*>(in.data()),
                                              len / 3 * 3, out.data());
        ASSERT_EQ(n, len / 3 * 4) << "length " << len;
        EXPECT_EQ(out.substr(0, n), Reference(in, alphabet))
            << "length " << len << " from " << start;
        EXPECT_EQ(out.substr(n), std::string(8, '#')) << "wrote past the groups, length " << len;
      }
    }
  }
}

}  // namespace
