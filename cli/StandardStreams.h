#pragma once
// Standard input and output as streams for the encoders and the letter's text.

#include <cstdint>
#include <memory>

#include "support/IpStrms.h"

namespace onlysend {

// Standard input that holds more bytes than its reader takes.
class EStandardInputTooLong : public ip::EIpBaseException {
 public:
  using ip::EIpBaseException::EIpBaseException;
};

// Standard input as a seekable stream of known size, at its start: a regular file is read in
// place, anything else (a pipe, a terminal, a device) is first copied into a temporary file that
// is gone when it closes. Raises EStandardInputTooLong once more than MaxBytes are there (a
// negative MaxBytes takes everything), having read not much more than MaxBytes; a failed read
// raises "Cannot read standard input: " and the system's message.
std::unique_ptr<ip::TFileStream> OpenStandardInput(std::int64_t MaxBytes = -1);

// Standard output, written from where it stands and only forward, whatever it is (a pipe, a
// terminal, a file, one opened to append); a refused write raises "Cannot write to standard
// output: " and the system's message.
std::unique_ptr<ip::TFileStream> OpenStandardOutput();

}  // namespace onlysend
