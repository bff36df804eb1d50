#pragma once
// Standard input and output as streams for the encoders. Both move large pieces per system call,
// so the encoders' small reads and writes cost no more than a copy.

#include <cstdint>
#include <memory>
#include <vector>

#include "support/IpStrms.h"

namespace onlysend {

// A regular file read through a large buffer; seeks anywhere (by lseek).
class TInputFileStream : public ip::TStream {
 public:
  // Takes ownership of Fd when Owned.
  TInputFileStream(int Fd, bool Owned);
  ~TInputFileStream() override;
  TInputFileStream(const TInputFileStream&) = delete;
  TInputFileStream& operator=(const TInputFileStream&) = delete;

  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, int Origin) override;

 private:
  int FFd;
  bool FOwnsFd;
  std::int64_t FFileSize = 0;
  std::int64_t FBufferStart = 0;  // file offset of Buffer[0]
  std::int64_t FPos = 0;
  std::vector<char> FBuffer;
  std::size_t FFilled = 0;
};

// Appends to a descriptor (a pipe, a terminal or a file) through a large buffer. It can only be
// written from start to end: a seek to the current end is accepted, any other is refused.
class TOutputFileStream : public ip::TStream {
 public:
  explicit TOutputFileStream(int Fd);
  // Flushes; a failure there is lost, so callers Flush themselves.
  ~TOutputFileStream() override;
  TOutputFileStream(const TOutputFileStream&) = delete;
  TOutputFileStream& operator=(const TOutputFileStream&) = delete;

  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, int Origin) override;
  // Raises EIpBaseException with the system's message when the descriptor refuses the bytes.
  void Flush();

 private:
  int FFd;
  std::int64_t FWritten = 0;  // bytes taken, flushed or not
  std::vector<char> FBuffer;
};

// Standard input that holds more bytes than its reader takes.
class EStandardInputTooLong : public ip::EIpBaseException {
 public:
  using ip::EIpBaseException::EIpBaseException;
};

// Standard input as a seekable stream of known size: a regular file is read in place, anything
// else (a pipe, a terminal, a device) is first copied into a temporary file that is gone when it
// closes. Raises EStandardInputTooLong once more than MaxBytes are there (a negative MaxBytes
// takes everything), having read not much more than MaxBytes.
std::unique_ptr<TInputFileStream> OpenStandardInput(std::int64_t MaxBytes = -1);

}  // namespace onlysend
