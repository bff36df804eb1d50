// LoadHeaders on arbitrary header blocks: every line split at LF, as a message file is read.

#include <cstddef>
#include <cstdint>
#include <string>

#include "mail/Headers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  ip::TStringList lines;
  std::size_t begin = 0;
  for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1)
    lines.push_back(text.substr(begin, end - begin));
  lines.push_back(text.substr(begin));

  ip::TIpHeaderCollection headers(nullptr);
  headers.LoadHeaders(lines, false);
  // A second load appends to what the first one left.
  const int first = headers.Count();
  headers.LoadHeaders(lines, true);
  if (headers.Count() != 2 * first) __builtin_trap();
  for (int i = 0; i < headers.Count(); ++i)
    if (headers.IndexOfHeader(headers.Items(i).Name()) > i) __builtin_trap();
  return 0;
}
