#pragma once
// Dot-stuffing (RFC 5321 4.5.2): a line of the letter that begins with "." gets one more, so no
// line of it can pass for the end of the letter.

#include <cstddef>
#include <string>

namespace ip {

// Whether a "." begins one of the lines in Size bytes at Data (AtLineStart as below).
bool HoldsLineStartDot(const char* Data, std::size_t Size, bool AtLineStart);
// Appends Size bytes at Data to Wire with a "." before every "." that begins a line. AtLineStart
// says whether Data begins a line (the bytes before it ended in LF, or there were none).
void AppendDotStuffed(const char* Data, std::size_t Size, bool AtLineStart, std::string& Wire);

}  // namespace ip
