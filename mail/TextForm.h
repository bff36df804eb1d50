#pragma once
// Whether a text can travel as it stands: as plain 7-bit lines with no MIME label, or as the
// 8bit lines of a text attachment that every reader saves byte for byte.

#include <cstddef>
#include <string_view>

#include "support/IpStrms.h"

namespace ip {

// The longest line a server must accept, without its CR LF (RFC 5322 2.1.1).
inline constexpr std::size_t MaxLineOctets = 998;

// The offset of the first byte that does not begin a well-formed UTF-8 sequence (overlong forms,
// surrogates and values above U+10FFFF are not), or Len when the whole text is UTF-8.
std::size_t FindInvalidUtf8(const char* Text, std::size_t Len);

// The number of bytes below 128 that the text begins with; Len when it is all ASCII.
std::size_t AsciiPrefixLength(const char* Text, std::size_t Len);

// True when the text holds only bytes 1 to 127 and no line of more than 998 of them before its
// CR LF, LF or CR alone: such text goes out unlabelled, each line ended in CR LF.
bool IsPlainAsciiText(std::string_view Text);

// True when the content can be copied line by line and come back byte for byte: UTF-8 without
// NUL, every line end CR LF (no bare LF, no CR alone), no line over 998 octets.
bool IsWireText(const char* Text, std::size_t Len);

// True when everything Source holds, read from its start, is UTF-8 without NUL in which every CR
// and LF stands in a CR LF pair and which ends in one (or is empty), however long its lines: text
// whose quoted-printable form decodes to exactly its bytes. Raises what Source raises.
bool IsCrLfText(TStream& Source);

}  // namespace ip
