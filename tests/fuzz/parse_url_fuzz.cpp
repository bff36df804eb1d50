// ParseUrl on arbitrary bytes: it must neither crash nor produce fields the input cannot hold.

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/IpUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  ip::TIpAddrRec rec;
  ip::ParseUrl(text, rec);

  if (rec.Path.empty()) __builtin_trap();
  if (rec.QueryDelimiter != 0 && rec.QueryDelimiter != '?' && rec.QueryDelimiter != '&')
    __builtin_trap();
  for (const char c : rec.Port)
    if (c < '0' || c > '9') __builtin_trap();
  for (const std::string* field :
       {&rec.Scheme, &rec.UserName, &rec.Password, &rec.Host, &rec.Port, &rec.Fragment, &rec.Query})
    if (field->size() > Size) __builtin_trap();
  return 0;
}
