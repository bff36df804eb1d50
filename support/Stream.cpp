// The abstract stream with its memory and file streams: the base of every stream of the unit.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "support/IpStrms.h"

namespace ip {

namespace {
// Provides byte streams over memory, read-only views and POSIX file descriptors. The base class
// builds position, size, exact-count transfers and block copying on the Read, Write and Seek of
// the concrete stream. Both memory streams compute their moves through SeekTarget, and each keeps
// its own position. The file stream uses the kernel's offset where the descriptor can seek and
// otherwise counts the bytes passed, so that simple position queries still work on a pipe.
constexpr const char* SReadError = "Stream read error";
constexpr const char* SWriteError = "Stream write error";
constexpr std::int64_t CopyBlockSize = 65536;
}  // namespace

// ---- TStream ----------------------------------------------------------------------------------

std::int64_t SeekTarget(std::int64_t Current, std::int64_t Size, std::int64_t Offset, int Origin) {
  // Plain arithmetic without clamping: at position 10 of 100, an offset of -4 gives -4, 6 or 96
  // for the three origins. Callers must therefore cope with positions before the start or past the
  // end.
  switch (Origin) {
    case soFromBeginning:
      return Offset;
    case soFromCurrent:
      return Current + Offset;
    case soFromEnd:
      return Size + Offset;
    default:
      return Current;
  }
}

void TStream::SetSize(std::int64_t) {}

std::int64_t TStream::Position() { return Seek(0, soFromCurrent); }

void TStream::SetPosition(std::int64_t Value) { Seek(Value, soFromBeginning); }

std::int64_t TStream::Size() {
  // Size is measured by moving to the end, so the old position is saved first and restored
  // afterwards.
  const std::int64_t pos = Seek(0, soFromCurrent);
  const std::int64_t size = Seek(0, soFromEnd);
  Seek(pos, soFromBeginning);
  return size;
}

void TStream::ReadBuffer(void* Buffer, std::int64_t Count) {
  // A short transfer becomes an exception here, although the bytes that did arrive are already
  // consumed.
  if (Count != 0 && Read(Buffer, Count) != Count) throw EIpBaseException(SReadError);
}

void TStream::WriteBuffer(const void* Buffer, std::int64_t Count) {
  if (Count != 0 && Write(Buffer, Count) != Count) throw EIpBaseException(SWriteError);
}

std::int64_t TStream::CopyFrom(TStream& Source, std::int64_t Count) {
  // Zero means the whole source, rewound first; a positive count copies from where the source
  // stands.
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  // A source that reports no size (a pipe says -1) has nothing to copy by count.
  if (Count <= 0) return 0;
  const std::int64_t total = Count;
  std::vector<unsigned char> block(static_cast<std::size_t>(std::min(Count, CopyBlockSize)));
  while (Count > 0) {
    // 150000 bytes travel as 65536, 65536 and 18928. A short block throws, so the total is
    // returned only after a complete copy.
    const std::int64_t n = std::min(Count, CopyBlockSize);
    Source.ReadBuffer(block.data(), n);
    WriteBuffer(block.data(), n);
    Count -= n;
  }
  return total;
}

// ---- TMemoryStream ----------------------------------------------------------------------------

std::int64_t TMemoryStream::Read(void* Buffer, std::int64_t Count) {
  const auto size = static_cast<std::int64_t>(FData.size());
  if (FPos < 0 || Count <= 0 || FPos >= size) return 0;
  const std::int64_t n = std::min(Count, size - FPos);
  std::memcpy(Buffer, FData.data() + FPos, static_cast<std::size_t>(n));
  FPos += n;
  return n;
}

std::int64_t TMemoryStream::Write(const void* Buffer, std::int64_t Count) {
  if (FPos < 0 || Count <= 0) return 0;
  const std::int64_t end = FPos + Count;
  // Writing past the end fills the gap with zeros: size 4, position 10 and 3 bytes give size 13.
  if (end > static_cast<std::int64_t>(FData.size())) FData.resize(static_cast<std::size_t>(end));
  std::memcpy(FData.data() + FPos, Buffer, static_cast<std::size_t>(Count));
  FPos = end;
  return Count;
}

std::int64_t TMemoryStream::Seek(std::int64_t Offset, int Origin) {
  FPos = SeekTarget(FPos, static_cast<std::int64_t>(FData.size()), Offset, Origin);
  return FPos;
}

void TMemoryStream::SetSize(std::int64_t NewSize) {
  FData.resize(static_cast<std::size_t>(std::max<std::int64_t>(NewSize, 0)));
  // Shrinking pulls the position back to the new end, while growing leaves it alone.
  FPos = std::min(FPos, static_cast<std::int64_t>(FData.size()));
}

void TMemoryStream::Clear() {
  FData.clear();
  FData.shrink_to_fit();
  FPos = 0;
}

// ---- TMemoryViewStream ------------------------------------------------------------------------

std::int64_t TMemoryViewStream::Read(void* Buffer, std::int64_t Count) {
  if (FPos < 0 || Count <= 0 || FPos >= FDataSize) return 0;
  const std::int64_t n = std::min(Count, FDataSize - FPos);
  std::memcpy(Buffer, FData + FPos, static_cast<std::size_t>(n));
  FPos += n;
  return n;
}

// Accepts no bytes, so WriteBuffer with a nonzero count throws on a view.
std::int64_t TMemoryViewStream::Write(const void*, std::int64_t) { return 0; }

std::int64_t TMemoryViewStream::Seek(std::int64_t Offset, int Origin) {
  FPos = SeekTarget(FPos, FDataSize, Offset, Origin);
  return FPos;
}

// ---- TFileStream ------------------------------------------------------------------------------

TFileStream::TFileStream(const std::string& FileName, Mode OpenMode) {
  int flags = O_CLOEXEC;
  switch (OpenMode) {
    case fmOpenRead:
      flags |= O_RDONLY;
      break;
    case fmOpenReadWrite:
      flags |= O_RDWR;
      break;
    case fmCreate:
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
  }
  FFd = open(FileName.c_str(), flags, 0666);
  if (FFd < 0) throw EIpBaseException(platform::LastErrorText() + " Filename: " + FileName);
}

TFileStream::TFileStream(int Fd, bool Owned, Travel How, std::string Name)
    : FFd(Fd), FOwnsFd(Owned), FDescriptorName(std::move(Name)) {
  // A zero move from the current offset changes nothing but fails on a pipe, which makes it a
  // harmless probe.
  FSeekable = How == trAsItSeeks && lseek(FFd, 0, SEEK_CUR) >= 0;
}

TFileStream::~TFileStream() {
  if (FOwnsFd && FFd >= 0) close(FFd);
}

std::int64_t TFileStream::Read(void* Buffer, std::int64_t Count) {
  // A pipe or terminal delivers in pieces; the buffered stream relies on whole blocks.
  auto* to = static_cast<char*>(Buffer);
  std::int64_t done = 0;
  while (done < Count) {
    const ssize_t n = read(FFd, to + done, static_cast<std::size_t>(Count - done));
    // A signal may interrupt the call before any byte moves, so it is repeated. Other errors raise
    // only when the descriptor has a name; otherwise they end the loop like end of file, with a
    // short count.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && !FDescriptorName.empty()) RaiseDescriptorError("Cannot read ");
    if (n <= 0) break;
    done += n;
  }
  FPipePosition += done;
  return done;
}

std::int64_t TFileStream::Write(const void* Buffer, std::int64_t Count) {
  const auto* from = static_cast<const char*>(Buffer);
  std::int64_t done = 0;
  while (done < Count) {
    const ssize_t n = write(FFd, from + done, static_cast<std::size_t>(Count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && !FDescriptorName.empty()) RaiseDescriptorError("Cannot write to ");
    if (n <= 0) break;
    done += n;
  }
  FPipePosition += done;
  return done;
}

std::int64_t TFileStream::Seek(std::int64_t Offset, int Origin) {
  if (Origin != soFromBeginning && Origin != soFromCurrent && Origin != soFromEnd) return -1;
  if (FSeekable) {
    const int whence = Origin == soFromBeginning ? SEEK_SET
                       : Origin == soFromCurrent ? SEEK_CUR
                                                 : SEEK_END;
    return lseek(FFd, Offset, whence);
  }
  // Sequential use through a buffered stream asks for exactly the position it already has.
  std::int64_t target = -1;
  if (Origin == soFromBeginning) target = Offset;
  if (Origin == soFromCurrent) target = FPipePosition + Offset;
  // After 100 bytes, Seek(0, soFromCurrent) and Seek(100, soFromBeginning) both return 100. Any
  // real move, and every seek from the end, returns -1.
  return target == FPipePosition ? FPipePosition : -1;
}

void TFileStream::RaiseDescriptorError(const char* What) const {
  throw EIpBaseException(What + FDescriptorName + ": " + platform::LastErrorText());
}

void TFileStream::SetSize(std::int64_t NewSize) {
  // ftruncate leaves the file offset where it was, unlike the memory stream's SetSize.
  if (ftruncate(FFd, NewSize) != 0) throw EIpBaseException(platform::LastErrorText());
}

}  // namespace ip
