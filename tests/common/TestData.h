#pragma once
// Small helpers the unit tests share: reproducible random content, encoder output as text, and
// checking the text of a raised EIpBaseException.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "support/IpStrms.h"

namespace testutil {

// N pseudo-random bytes, the same for the same seed.
inline std::string RandomBytes(std::size_t N, unsigned Seed) {
  std::mt19937 gen(Seed);
  std::string s(N, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

using TEncodeCall = std::function<void(ip::TStream&, ip::TIpAnsiTextStream&)>;

// Everything an encoder wrote into a body over a memory stream, for Input as its source.
inline std::string Encode(const TEncodeCall& Call, const std::string& Input) {
  ip::TMemoryStream source;
  source.WriteBuffer(Input.data(), static_cast<std::int64_t>(Input.size()));
  source.Seek(0, ip::soFromBeginning);
  ip::TMemoryStream out;
  {
    ip::TIpAnsiTextStream target(&out);
    Call(source, target);
  }
  return std::string(reinterpret_cast<const char*>(out.Memory()),
                     static_cast<std::size_t>(out.Size()));
}

// Action must raise EIpBaseException with exactly Text.
template <typename F>
void ExpectRaises(F&& Action, const std::string& Text) {
  try {
    Action();
    ADD_FAILURE() << "no exception, expected: " << Text;
  } catch (const ip::EIpBaseException& e) {
    EXPECT_EQ(e.Message(), Text);
  }
}

// The letter with every MIME boundary made alike, as the boundaries of two compositions differ
// and nothing else may.
inline std::string SameBoundary(std::string Letter) {
  for (std::size_t at = 0; (at = Letter.find("_NextPart_", at)) != std::string::npos; at += 10)
    Letter.replace(at + 10, 31, std::string(31, 'B'));
  return Letter;
}

}  // namespace testutil
