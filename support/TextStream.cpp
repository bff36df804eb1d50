// TIpAnsiTextStream: lines over the buffered stream. Lines are found by scanning the buffer a
// block at a time, so reading a composed letter line by line costs about as much as copying it.

#include <algorithm>
#include <cstring>

#include "support/IpStrms.h"

namespace ip {

TIpAnsiTextStream::TIpAnsiTextStream(TStream* Stream) : TIpBufferedStream(Stream) {}

TIpAnsiTextStream::TIpAnsiTextStream(std::unique_ptr<TStream> Stream)
    : TIpBufferedStream(std::move(Stream)) {}

TIpAnsiTextStream::TIpAnsiTextStream() = default;

char TIpAnsiTextStream::TerminatorChar() const {
  switch (LineTerminator) {
    case ltCR:
      return '\r';
    case ltLF:
    case ltCRLF:
      return '\n';
    case ltOther:
      return LineTermChar;
    default:
      throw EIpBaseException(SInvalidLineTerminator);
  }
}

std::string TIpAnsiTextStream::ReadLine() {
  if (FStream == nullptr) return {};
  if (LineTerminator == ltNone) return ReadFixedLine();
  const char term = TerminatorChar();
  std::string line;
  while (LoadForRead()) {
    const char* from = Buffer.get() + BufferPos;
    const std::int64_t available =
        std::min<std::int64_t>(BufferCount - BufferPos, FStreamSize - LogicalPosition());
    const void* hit = std::memchr(from, term, static_cast<std::size_t>(available));
    if (hit == nullptr) {
      line.append(from, static_cast<std::size_t>(available));
      BufferPos += static_cast<std::int32_t>(available);
      continue;
    }
    const auto length = static_cast<const char*>(hit) - from;
    line.append(from, static_cast<std::size_t>(length));
    BufferPos += static_cast<std::int32_t>(length + 1);
    // With CR LF a bare LF ends a line too, and a CR elsewhere is part of the text.
    if (LineTerminator == ltCRLF && !line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  // The last line needs no terminator.
  return line;
}

std::string TIpAnsiTextStream::ReadFixedLine() {
  const std::int32_t width = std::max<std::int32_t>(FixedLineLength, 0);
  std::string line(static_cast<std::size_t>(width), ' ');
  const std::int64_t length = std::min<std::int64_t>(width, FStreamSize - LogicalPosition());
  if (length > 0) Read(line.data(), length);
  return line;
}

void TIpAnsiTextStream::WriteLine(const std::string& S) {
  WriteLineArray(S.data(), static_cast<std::int64_t>(S.size()));
}

void TIpAnsiTextStream::WriteLineZ(const char* P) {
  WriteLineArray(P, P == nullptr ? 0 : static_cast<std::int64_t>(std::strlen(P)));
}

void TIpAnsiTextStream::WriteLineArray(const char* Data, std::int64_t Len) {
  if (FStream == nullptr) return;
  if (Data == nullptr || Len < 0) Len = 0;
  if (LineTerminator == ltNone) {
    if (Len >= FixedLineLength) {
      Write(Data, FixedLineLength);
      return;
    }
    Write(Data, Len);
    const std::string padding(static_cast<std::size_t>(FixedLineLength - Len), ' ');
    Write(padding.data(), static_cast<std::int64_t>(padding.size()));
    return;
  }
  const char term = TerminatorChar();
  if (Len > 0) Write(Data, Len);
  if (LineTerminator == ltCRLF) {
    Write("\r\n", 2);
  } else {
    Write(&term, 1);
  }
}

}  // namespace ip
