// printf-style formatting into a string.

#include "net/Format.h"

#include <cstdarg>
#include <cstdio>

namespace ip {

std::string FormatText(const char* Format, ...) {
  std::va_list args;
  va_start(args, Format);
  std::va_list again;
  // The first vsnprintf only measures and uses up args, so the second pass needs its own copy. A
  // failed or zero measurement yields an empty string.
  va_copy(again, args);
  int size = std::vsnprintf(nullptr, 0, Format, args);
  va_end(args);
  std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  if (size > 0) std::vsnprintf(text.data(), text.size() + 1, Format, again);
  va_end(again);
  return text;
}

}  // namespace ip
