/*
 * Gives the encoders two streams over descriptors, with bytes moving through memory in pieces of
 * up to 1 MiB or more. OpenStandardInput reads a regular file in place and spools anything else to
 * a temporary file, so its reader can always seek. Input positions live in the stream and not in
 * the descriptor. Output is gathered until the next piece would not fit, so a caller has to call
 * Flush at the end to learn that the last bytes were refused.
 */
#include "cli/StandardStreams.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/Files.h"

namespace onlysend {

namespace {

constexpr std::size_t ChunkSize = 1 << 20;

[[noreturn]] void RaiseSystemError(const char* What) {
  throw ip::EIpBaseException(std::string(What) + ": " + platform::LastErrorText());
}

// One write may take only part of the bytes, so the loop goes on from where it stopped; a call
// interrupted by a signal is simply repeated.
void WriteAll(int Fd, const char* Data, std::size_t Count, const char* What) {
  while (Count > 0) {
    const ssize_t n = ::write(Fd, Data, Count);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseSystemError(What);
    }
    Data += n;
    Count -= static_cast<std::size_t>(n);
  }
}

}  // namespace

TInputFileStream::TInputFileStream(int Fd, bool Owned)
    : FFd(Fd), FOwnsFd(Owned), FBuffer(ChunkSize) {
  struct stat st {};
  if (::fstat(FFd, &st) != 0) RaiseSystemError("Cannot read standard input");
  FFileSize = st.st_size;
}

TInputFileStream::~TInputFileStream() {
  if (FOwnsFd) ::close(FFd);
}

std::int64_t TInputFileStream::Read(void* Dest, std::int64_t Count) {
  char* out = static_cast<char*>(Dest);
  std::int64_t done = 0;
  while (done < Count) {
    // Counts the bytes from FPos to the buffer's end. With 500 bytes buffered from offset 1000,
    // position 1200 leaves 300 and 1500 leaves 0. Position 900 gives 600 although it lies before
    // the buffer, hence the second test below.
    const std::int64_t inBuffer = FBufferStart + static_cast<std::int64_t>(FFilled) - FPos;
    // A position before the buffer, after a seek back, is read again as well.
    if (inBuffer <= 0 || FPos < FBufferStart) {
      // The offset goes with each call, so Seek needs to change nothing but FPos.
      const ssize_t n = ::pread(FFd, FBuffer.data(), FBuffer.size(), FPos);
      if (n < 0) {
        if (errno == EINTR) continue;
        RaiseSystemError("Cannot read standard input");
      }
      // At the end of the file the loop stops, and the caller gets a count smaller than it asked
      // for, or 0.
      if (n == 0) break;
      FBufferStart = FPos;
      FFilled = static_cast<std::size_t>(n);
      continue;
    }
    const std::int64_t n = std::min(inBuffer, Count - done);
    std::memcpy(out + done, FBuffer.data() + (FPos - FBufferStart), static_cast<std::size_t>(n));
    FPos += n;
    done += n;
  }
  return done;
}

std::int64_t TInputFileStream::Write(const void*, std::int64_t) { return 0; }

std::int64_t TInputFileStream::Seek(std::int64_t Offset, int Origin) {
  switch (Origin) {
    case ip::soFromBeginning:
      FPos = Offset;
      break;
    case ip::soFromCurrent:
      FPos += Offset;
      break;
    case ip::soFromEnd:
      FPos = FFileSize + Offset;
      break;
    default:
      return FPos;
  }
  // The limit is the size taken at construction; a seek outside it lands on the nearer end.
  FPos = std::clamp<std::int64_t>(FPos, 0, FFileSize);
  return FPos;
}

TOutputFileStream::TOutputFileStream(int Fd) : FFd(Fd) { FBuffer.reserve(ChunkSize); }

TOutputFileStream::~TOutputFileStream() {
  try {
    Flush();
  } catch (const ip::EIpBaseException&) {
  }
}

std::int64_t TOutputFileStream::Read(void*, std::int64_t) { return 0; }

std::int64_t TOutputFileStream::Write(const void* Data, std::int64_t Count) {
  if (Count <= 0) return 0;
  const char* bytes = static_cast<const char*>(Data);
  // Buffered bytes go out first, because a piece of ChunkSize or more skips the buffer and would
  // otherwise overtake them.
  if (FBuffer.size() + static_cast<std::size_t>(Count) > ChunkSize) Flush();
  if (static_cast<std::size_t>(Count) >= ChunkSize) {
    WriteAll(FFd, bytes, static_cast<std::size_t>(Count), "Cannot write to standard output");
  } else {
    FBuffer.insert(FBuffer.end(), bytes, bytes + Count);
  }
  FWritten += Count;
  return Count;
}

std::int64_t TOutputFileStream::Seek(std::int64_t Offset, int Origin) {
  // After 500 bytes, offset 0 from the current position or the end and offset 500 from the
  // beginning all return 500; offset 0 from the beginning returns -1.
  const bool toEnd = (Origin == ip::soFromCurrent && Offset == 0) ||
                     (Origin == ip::soFromBeginning && Offset == FWritten) ||
                     (Origin == ip::soFromEnd && Offset == 0);
  return toEnd ? FWritten : -1;
}

void TOutputFileStream::Flush() {
  if (FBuffer.empty()) return;
  // The buffer is emptied before the write, so when that fails the destructor's Flush does not
  // send the same bytes again.
  std::vector<char> pending;
  pending.swap(FBuffer);
  FBuffer.reserve(ChunkSize);
  WriteAll(FFd, pending.data(), pending.size(), "Cannot write to standard output");
}

std::unique_ptr<TInputFileStream> OpenStandardInput(std::int64_t MaxBytes) {
  // The limit itself still passes: with MaxBytes 10, a size of 10 is taken and 11 refused.
  const auto tooLong = [MaxBytes](std::int64_t Size) { return MaxBytes >= 0 && Size > MaxBytes; };
  struct stat st {};
  if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode)) {
    if (tooLong(st.st_size)) {
      throw EStandardInputTooLong("Standard input holds " + std::to_string(st.st_size) + " bytes");
    }
    return std::make_unique<TInputFileStream>(STDIN_FILENO, false);
  }
  // A pipe has no size and cannot seek: spool it to a temporary file first.
  const std::string dir = ip::TempPath();
  std::string name;
  const int fd = platform::CreateUnnamedTempFile(dir, name);
  if (fd < 0) throw ip::EIpBaseException(platform::LastErrorText() + " Filename: " + dir);
  std::vector<char> chunk(ChunkSize);
  std::int64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      RaiseSystemError("Cannot read standard input");
    }
    if (n == 0) break;
    total += n;
    // An endless source (/dev/zero) stops here rather than fill the temporary folder.
    if (tooLong(total)) {
      ::close(fd);
      throw EStandardInputTooLong("Standard input holds more than " + std::to_string(MaxBytes) +
                                  " bytes");
    }
    try {
      WriteAll(fd, chunk.data(), static_cast<std::size_t>(n), "Cannot spool standard input");
    } catch (...) {
      ::close(fd);
      throw;
    }
  }
  // The copy left the descriptor at its end, but the stream reads from offset 0 by pread, so no
  // rewind is needed.
  return std::make_unique<TInputFileStream>(fd, true);
}

}  // namespace onlysend
