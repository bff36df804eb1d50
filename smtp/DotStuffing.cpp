#include "smtp/DotStuffing.h"

#include <cstring>

namespace ip {

bool HoldsLineStartDot(const char* Data, std::size_t Size, bool AtLineStart) {
  const char* const end = Data + Size;
  for (const char* dot = Data;
       dot < end && (dot = static_cast<const char*>(std::memchr(dot, '.', end - dot))) != nullptr;
       ++dot) {
    if (dot == Data ? AtLineStart : dot[-1] == '\n') return true;
  }
  return false;
}

void AppendDotStuffed(const char* Data, std::size_t Size, bool AtLineStart, std::string& Wire) {
  const char* const end = Data + Size;
  const char* run = Data;
  // Dots are rare in encoded text, so the search looks for them rather than for line ends.
  for (const char* dot = Data;
       dot < end && (dot = static_cast<const char*>(std::memchr(dot, '.', end - dot))) != nullptr;
       ++dot) {
    const bool beginsLine = dot == Data ? AtLineStart : dot[-1] == '\n';
    if (!beginsLine) continue;
    Wire.append(run, dot);
    Wire += '.';
    run = dot;
  }
  Wire.append(run, end);
}

}  // namespace ip
