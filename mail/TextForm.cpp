#include "mail/TextForm.h"

#include <cstdint>
#include <cstring>

namespace ip {

namespace {

constexpr std::uint64_t HighBits = 0x8080808080808080ull;

// The length of the well-formed sequence at P (RFC 3629 section 4), or 0.
std::size_t SequenceLength(const unsigned char* P, const unsigned char* End) {
  const unsigned char B = P[0];
  if (B < 0x80) return 1;
  std::size_t Len;
  unsigned char Low = 0x80, High = 0xBF;  // the range of the second byte
  if (B >= 0xC2 && B <= 0xDF) {
    Len = 2;
  } else if (B >= 0xE0 && B <= 0xEF) {
    Len = 3;
    if (B == 0xE0) Low = 0xA0;
    if (B == 0xED) High = 0x9F;
  } else if (B >= 0xF0 && B <= 0xF4) {
    Len = 4;
    if (B == 0xF0) Low = 0x90;
    if (B == 0xF4) High = 0x8F;
  } else {
    return 0;
  }
  if (static_cast<std::size_t>(End - P) < Len) return 0;
  if (P[1] < Low || P[1] > High) return 0;
  for (std::size_t I = 2; I < Len; ++I) {
    if (P[I] < 0x80 || P[I] > 0xBF) return 0;
  }
  return Len;
}

}  // namespace

std::size_t FindInvalidUtf8(const char* Text, std::size_t Len) {
  const auto* const Begin = reinterpret_cast<const unsigned char*>(Text);
  const auto* const End = Begin + Len;
  const auto* P = Begin;
  while (P < End) {
    // Runs of ASCII eight bytes at a time.
    while (End - P >= 8) {
      std::uint64_t Word;
      std::memcpy(&Word, P, 8);
      if (Word & HighBits) break;
      P += 8;
    }
    if (P == End) break;
    const std::size_t Step = SequenceLength(P, End);
    if (Step == 0) return static_cast<std::size_t>(P - Begin);
    P += Step;
  }
  return Len;
}

bool IsPlainAsciiText(const std::vector<std::string>& Lines) {
  for (const std::string& Line : Lines) {
    if (Line.size() > MaxLineOctets) return false;
    for (const char C : Line) {
      const auto B = static_cast<unsigned char>(C);
      if (B == 0 || B == '\r' || B > 127) return false;
    }
  }
  return true;
}

bool IsWireText(const char* Text, std::size_t Len) {
  if (FindInvalidUtf8(Text, Len) != Len) return false;
  if (std::memchr(Text, 0, Len) != nullptr) return false;
  for (std::size_t LineStart = 0; LineStart < Len;) {
    const char* Lf = static_cast<const char*>(std::memchr(Text + LineStart, '\n', Len - LineStart));
    if (Lf != nullptr && (Lf == Text + LineStart || Lf[-1] != '\r')) return false;
    const std::size_t LineEnd = Lf == nullptr ? Len : static_cast<std::size_t>(Lf - Text) - 1;
    if (std::memchr(Text + LineStart, '\r', LineEnd - LineStart) != nullptr) return false;
    if (LineEnd - LineStart > MaxLineOctets) return false;
    if (Lf == nullptr) break;
    LineStart = LineEnd + 2;
  }
  return true;
}

}  // namespace ip
