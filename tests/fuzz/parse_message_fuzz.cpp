// ParseMessage over arbitrary bytes, as a letter read back from any text: it reads to the end
// or raises the library's own error, and leaves a part tree that can be walked and read.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mail/Message.h"
#include "support/IpUtils.h"

namespace {

// Counts the parts below Entity, reading each body through; the depth stays bounded.
int Walk(ip::TIpMimeEntity& Entity, int Depth) {
  if (Depth > 100) {
    std::fprintf(stderr, "broken: the part tree is bounded\n");
    std::abort();
  }
  Entity.Body->SetPosition(0);
  while (!Entity.Body->AtEndOfStream()) Entity.Body->ReadLine();
  int parts = 0;
  for (int i = 0; i < Entity.MimeParts.Count(); ++i)
    parts += 1 + Walk(*Entity.MimeParts.Items(i), Depth + 1);
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  ip::TIpMessage message;
  message.NewMessage();
  message.MessageStream().WriteBuffer(Data, static_cast<std::int64_t>(Size));
  try {
    message.ParseMessage();
  } catch (const ip::EIpBaseException&) {
    // A text that is no letter ("No Mime boundary") is refused in the library's own terms.
  }
  Walk(message, 0);
  return 0;
}
