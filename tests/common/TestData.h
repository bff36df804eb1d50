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
  std::mt19937 Gen(Seed);
  std::string S(N, '\0');
  for (char& C : S) C = static_cast<char>(Gen() & 0xFF);
  return S;
}

using TEncodeCall = std::function<void(ip::TStream&, ip::TIpAnsiTextStream&)>;

// Everything an encoder wrote into a body over a memory stream, for Input as its source.
inline std::string Encode(const TEncodeCall& Call, const std::string& Input) {
  ip::TMemoryStream Source;
  Source.WriteBuffer(Input.data(), static_cast<std::int64_t>(Input.size()));
  Source.Seek(0, ip::soFromBeginning);
  ip::TMemoryStream Out;
  {
    ip::TIpAnsiTextStream Target(&Out);
    Call(Source, Target);
  }
  return std::string(reinterpret_cast<const char*>(Out.Memory()),
                     static_cast<std::size_t>(Out.Size()));
}

// Action must raise EIpBaseException with exactly Text.
template <typename F>
void ExpectRaises(F&& Action, const std::string& Text) {
  try {
    Action();
    ADD_FAILURE() << "no exception, expected: " << Text;
  } catch (const ip::EIpBaseException& E) {
    EXPECT_EQ(E.Message(), Text);
  }
}

}  // namespace testutil
