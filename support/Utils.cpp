// The base component's texts, temporary files and the small text and byte helpers.

#include <charconv>
#include <cstring>
#include <locale>
#include <stdexcept>

#include "platform/Files.h"
#include "support/IpUtils.h"

namespace ip {

namespace {
constexpr double ComponentVersion = 1.15;
}  // namespace

std::string TIpBaseComponent::Version() const { return VersionText(); }

std::string TIpBaseComponent::FormatLogEntry(std::uint32_t, std::uint32_t, const void*,
                                             std::int32_t) const {
  // LF before CR: the debug log has always ended this line that way.
  return "!!!! Unhandled log entry\n\r";
}

std::string TempPath() { return platform::TempFolder(); }

std::string TempFileName(const std::string& Dir) {
  std::string name = platform::CreateTempFile(Dir, "IP_");
  if (name.empty()) throw EIpBaseException(platform::LastErrorText() + " Filename: " + Dir);
  return name;
}

std::string VersionText() {
  // The user's own number format: the locale the environment names (LC_ALL, LC_NUMERIC, LANG),
  // or the plain one when it names none that is installed.
  try {
    return VersionText(std::locale(""));
  } catch (const std::runtime_error&) {
    return VersionText(std::locale::classic());
  }
}

std::string VersionText(const std::locale& Numbers) {
  char digits[16];
  auto [end, ec] =
      std::to_chars(digits, digits + sizeof digits, ComponentVersion, std::chars_format::fixed, 2);
  (void)ec;  // cannot fail: the buffer holds any two-decimal rendering of this constant
  std::string text(digits, end);
  text[text.find('.')] = std::use_facet<std::numpunct<char>>(Numbers).decimal_point();
  return "v" + text;
}

std::string TrimSpaces(const std::string& S) {
  const auto first = S.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return S.substr(first, S.find_last_not_of(' ') - first + 1);
}

std::string Trim(const std::string& S) {
  std::size_t b = 0, e = S.size();
  while (b < e && IsBlankOrControl(S[b])) ++b;
  while (e > b && IsBlankOrControl(S[e - 1])) --e;
  return S.substr(b, e - b);
}

namespace {

// Only ASCII letters change: header names, charsets and schemes are ASCII, and a byte of a
// UTF-8 character must never turn into another whatever the locale.
char LowerChar(char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; }

}  // namespace

std::string LowerCase(std::string_view Text) {
  std::string lower(Text);
  for (char& c : lower) c = LowerChar(c);
  return lower;
}

std::string UpperCase(std::string_view Text) {
  std::string upper(Text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

bool StartsWithNoCase(std::string_view S, std::string_view Prefix) {
  return S.size() >= Prefix.size() && SameTextNoCase(S.substr(0, Prefix.size()), Prefix);
}

bool SameTextNoCase(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i) {
    if (LowerChar(A[i]) != LowerChar(B[i])) return false;
  }
  return true;
}

int HexDigitValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}

namespace {

void AppendEscaped(std::string& Out, unsigned char Byte) {
  static const char hex[] = "0123456789abcdef";
  Out += "\\x";
  Out += hex[Byte >> 4];
  Out += hex[Byte & 15];
}

}  // namespace

std::size_t Utf8SequenceLength(const unsigned char* P, const unsigned char* End) {
  const unsigned char b = P[0];
  if (b < 0x80) return 1;
  std::size_t len;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (static_cast<std::size_t>(End - P) < len) return 0;
  if (P[1] < low || P[1] > high) return 0;
  for (std::size_t i = 2; i < len; ++i) {
    if (P[i] < 0x80 || P[i] > 0xBF) return 0;
  }
  return len;
}

std::string EscapeControls(const std::string& S) {
  std::string out;
  out.reserve(S.size());
  for (std::size_t at = 0; at < S.size();) {
    const auto byte = static_cast<unsigned char>(S[at]);
    if (byte < 0x80) {
      if ((byte < 0x20 && byte != '\t') || byte == 0x7f) {
        AppendEscaped(out, byte);
      } else {
        out += S[at];
      }
      ++at;
      continue;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(S.data());
    const std::size_t length = Utf8SequenceLength(bytes + at, bytes + S.size());
    const bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(S[at + 1]) < 0xA0;
    if (length == 0 || c1) {
      // A byte of no character: only the C1 range can steer a terminal.
      const std::size_t end = c1 ? at + 2 : at + 1;
      for (; at < end; ++at) {
        const auto b = static_cast<unsigned char>(S[at]);
        if (c1 || b <= 0x9F) {
          AppendEscaped(out, b);
        } else {
          out += S[at];
        }
      }
      continue;
    }
    out.append(S, at, length);
    at += length;
  }
  return out;
}

std::string WithoutLineEnd(const std::string& S) {
  std::size_t end = S.size();
  if (end > 0 && S[end - 1] == '\n') --end;
  if (end > 0 && S[end - 1] == '\r') --end;
  return S.substr(0, end);
}

int CharPos(char Ch, const std::string& S) { return CharPosFrom(Ch, S, 1); }

int CharPosFrom(char Ch, const std::string& S, int Start) {
  if (Start < 1 || static_cast<std::size_t>(Start) > S.size()) return 0;
  const auto found = S.find(Ch, static_cast<std::size_t>(Start - 1));
  return found == std::string::npos ? 0 : static_cast<int>(found) + 1;
}

int CompareBytes(const void* A, const void* B, std::size_t Len) {
  if (Len == 0) return 0;
  const int diff = std::memcmp(A, B, Len);  // memcmp compares as unsigned char
  return diff == 0 ? 0 : (diff > 0 ? 1 : -1);
}

std::size_t CountChar(const void* P, std::size_t Len, char Ch) {
  const auto* bytes = static_cast<const char*>(P);
  std::size_t count = 0;
  for (std::size_t i = 0; i < Len; ++i)
    if (bytes[i] == Ch) ++count;
  return count;
}

}  // namespace ip
