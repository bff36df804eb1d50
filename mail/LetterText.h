#pragma once
// The text of a letter as one block of bytes: a long text goes to the encoder in one piece rather
// than line by line, and copies of a letter share the block rather than copy it.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "mail/Headers.h"
#include "support/IpStrms.h"

namespace ip {

// A text whose source gave more than the bound it was read with.
class ETextTooLong : public EIpBaseException {
 public:
  using EIpBaseException::EIpBaseException;
};

class TLetterText {
 public:
  // No text.
  TLetterText() = default;
  // Each line followed by CR LF (the window's lines).
  static TLetterText FromLines(const TStringList& Lines);
  // The bytes as they stand.
  static TLetterText FromBytes(std::string Bytes);
  // Everything Source holds from its position to its end (a pipe's too). Raises what Source
  // raises, EIpBaseException with the system's reason when there is no memory for it, and
  // ETextTooLong once more than MaxBytes came (a source that never ends; -1: no bound).
  static TLetterText Read(TStream& Source, std::int64_t MaxBytes = -1);

  // Lines ending in CR LF, LF or a CR alone; the last one may have no end.
  std::string_view View() const { return {FData, FSize}; }
  bool Empty() const { return FSize == 0; }

 private:
  std::shared_ptr<const void> FOwner;  // keeps the bytes
  const char* FData = nullptr;
  std::size_t FSize = 0;
};

}  // namespace ip
