#include "smtp/DotStuffing.h"

#include <cstring>

namespace ip {

namespace {

// The first "." at or after From that begins a line of the Data..End bytes; End when none does.
// Dots are rare in encoded text, so the search looks for them rather than for line ends.
const char* NextLineStartDot(const char* Data, const char* From, const char* End,
                             bool AtLineStart) {
  for (const char* dot = From;
       dot < End && (dot = static_cast<const char*>(std::memchr(dot, '.', End - dot))) != nullptr;
       ++dot) {
    if (dot == Data ? AtLineStart : dot[-1] == '\n') return dot;
  }
  return End;
}

}  // namespace

bool HoldsLineStartDot(const char* Data, std::size_t Size, bool AtLineStart) {
  return NextLineStartDot(Data, Data, Data + Size, AtLineStart) != Data + Size;
}

void AppendDotStuffed(const char* Data, std::size_t Size, bool AtLineStart, std::string& Wire) {
  const char* const end = Data + Size;
  const char* run = Data;
  for (const char* dot = NextLineStartDot(Data, Data, end, AtLineStart); dot != end;
       dot = NextLineStartDot(Data, dot + 1, end, AtLineStart)) {
    Wire.append(run, dot);
    Wire += '.';
    run = dot;
  }
  Wire.append(run, end);
}

}  // namespace ip
