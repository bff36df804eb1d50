// TIpMemMapStream: a file mapped whole into memory. It grows in large steps, because each growth
// unmaps, resizes and maps the file again.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include "support/IpStrms.h"

namespace ip {

namespace {

// Reads of a page or less are served from one read of this many bytes ahead, so that a reader
// taking a kilobyte at a time, or a buffered stream taking its 4096-byte blocks, pays one system
// call per 64 KiB: copying a block out of that buffer costs far less than a call per block.
constexpr std::int64_t ReadAheadSize = 65536;
constexpr std::int64_t PageSize = 4096;

std::string WithMethod(const char* Text, const char* Method) {
  std::string message = Text;
  message.replace(message.find("%s"), 2, Method);
  return message;
}

}  // namespace

TIpMemMapStream::TIpMemMapStream(const std::string& FileName, bool ReadOnly, bool DeleteOnFree)
    : FFileName(FileName), FReadOnly(ReadOnly), FDeleteOnFree(DeleteOnFree) {}

TIpMemMapStream::TIpMemMapStream(int UnnamedFile, const std::string& FormerName)
    : FFileName(FormerName),
      FReadOnly(false),
      FDeleteOnFree(true),
      FUnnamed(true),
      FUnnamedFd(UnnamedFile) {}

TIpMemMapStream::~TIpMemMapStream() {
  if (FView.Data != nullptr) {
    platform::FlushView(FView);
    platform::UnmapView(FView);
  }
  if (FFd >= 0) platform::CloseFile(FFd);
  if (FUnnamedFd >= 0) platform::CloseFile(FUnnamedFd);
  // An unnamed file goes with its descriptor; whatever now carries its old name is not ours.
  if (FDeleteOnFree && !FUnnamed && !FFileName.empty() && platform::FileExists(FFileName)) {
    platform::DeleteFile(FFileName);
  }
}

void TIpMemMapStream::RaiseSystemError(int Error) const {
  throw EIpBaseException(platform::SystemErrorText(Error) + " Filename: " + FFileName);
}

void TIpMemMapStream::RaiseChanged() const {
  throw EIpBaseException(std::string(SFileChanged) + " (" +
                         std::to_string(platform::FileSize(FFd)) + " bytes now, " +
                         std::to_string(FDataSize) + " before) Filename: " + FFileName);
}

void TIpMemMapStream::Open() {
  if (FFileName.empty()) throw EIpBaseException(SNoFileName);
  if (IsOpen()) throw EIpBaseException(WithMethod(SMustBeClosed, "Open"));
  if (FUnnamed) {
    FFd = std::exchange(FUnnamedFd, -1);
    try {
      MapWhole();
    } catch (const EIpBaseException&) {
      FUnnamedFd = std::exchange(FFd, -1);
      throw;
    }
    FWritten = 0;
    return;
  }
  const bool existing = platform::FileExists(FFileName);
  const int fd = platform::OpenFile(
      FFileName, FReadOnly ? platform::FileAccess::ReadOnly : platform::FileAccess::ReadWrite,
      !existing);
  if (fd < 0) RaiseSystemError(platform::LastError());
  const bool wasExisting = FExistingFile;
  FFd = fd;
  FExistingFile = existing;
  try {
    MapWhole();
    FWritten = FDataSize;
  } catch (const EIpBaseException&) {
    platform::CloseFile(FFd);
    FFd = -1;
    FExistingFile = wasExisting;
    throw;
  }
}

void TIpMemMapStream::MapWhole() {
  std::int64_t size = FCapacity;
  if (FExistingFile) {
    size = platform::FileSize(FFd);
    if (size < 0) RaiseSystemError(platform::LastError());
  }
  const auto access = FReadOnly ? platform::FileAccess::ReadOnly : platform::FileAccess::ReadWrite;
  if (!platform::MapFile(FFd, size, access, FView)) RaiseSystemError(platform::LastError());
  if (FExistingFile) {
    FCapacity = size;
    FDataSize = size;
  }
  FPosition = 0;
}

void TIpMemMapStream::Resize(std::int64_t NewSize) {
  FAheadCount = 0;
  const std::int64_t keep = NewSize < FCapacity ? 0 : FPosition;
  platform::FlushView(FView);
  // The file's end moves before the view goes, so a refused resize leaves the old view usable.
  if (!platform::SetFileEnd(FFd, NewSize)) RaiseSystemError(platform::LastError());
  platform::UnmapView(FView);
  FCapacity = NewSize;
  FExistingFile = true;
  FWritten = std::min(FWritten, NewSize);
  MapWhole();
  FPosition = keep;
}

void TIpMemMapStream::SetSize(std::int64_t NewSize) {
  if (IsOpen()) Resize(NewSize);
  FCapacity = NewSize;
}

std::int64_t TIpMemMapStream::Read(void* Buffer, std::int64_t Count) {
  if (!IsOpen()) throw EIpBaseException(WithMethod(SMustBeOpened, "Read"));
  if (FView.Data == nullptr || FPosition < 0) return 0;
  Count = std::min(Count, FDataSize - FPosition);
  if (Count <= 0) return 0;
  // Through the file, not out of the view: a file that another program cuts short then reads
  // short here, where a copy from the view would die of SIGBUS at the first page past its new
  // end. Nor is the view faster: copying out of it pays a TLB miss per page and a fault every
  // few, where the kernel copies the cached pages straight.
  if (Count <= PageSize) {
    if (FPosition < FAheadAt || FPosition + Count > FAheadAt + FAheadCount) ReadAhead();
    std::memcpy(Buffer, FAhead.get() + (FPosition - FAheadAt), static_cast<std::size_t>(Count));
  } else {
    ReadExactly(Buffer, FPosition, Count);
  }
  FPosition += Count;
  return Count;
}

void TIpMemMapStream::ReadExactly(void* Buffer, std::int64_t At, std::int64_t Count) {
  const std::int64_t got = platform::ReadAt(FFd, Buffer, At, Count);
  if (got < 0) RaiseSystemError(platform::LastError());
  if (got < Count) RaiseChanged();
}

void TIpMemMapStream::ReadAhead() {
  if (!FAhead) FAhead = std::make_unique_for_overwrite<unsigned char[]>(ReadAheadSize);
  FAheadCount = 0;
  const std::int64_t count = std::min(ReadAheadSize, FDataSize - FPosition);
  ReadExactly(FAhead.get(), FPosition, count);
  FAheadAt = FPosition;
  FAheadCount = count;
}

std::int64_t TIpMemMapStream::Write(const void* Buffer, std::int64_t Count) {
  if (!IsOpen()) throw EIpBaseException(WithMethod(SMustBeOpened, "Write"));
  if (FReadOnly || Count <= 0 || FPosition < 0) return 0;
  // No file can reach past the largest position.
  if (Count > std::numeric_limits<std::int64_t>::max() - FPosition) return 0;
  FAheadCount = 0;
  // A view lost to a failed resize is mapped again by the next growth.
  if (FView.Data == nullptr || FPosition + Count > FCapacity) {
    const auto step = static_cast<std::int64_t>(static_cast<double>(FCapacity) * GrowthFactor);
    Resize(std::max(FCapacity + std::max(Count, step), FPosition + Count));
  }
  // A page that enters the cache through a fault on the mapping costs several times what
  // write() pays for it, and a full disk would kill the program at the store instead of
  // refusing. So whatever reaches past the written stretch goes through the file; the view
  // then shows it as well.
  if (FPosition + Count > FWritten) {
    if (!platform::WriteAt(FFd, Buffer, FPosition, Count)) RaiseSystemError(platform::LastError());
    // Past a stretch skipped by a seek the pages stay unwritten, so the stretch does not grow.
    if (FPosition <= FWritten) FWritten = FPosition + Count;
  } else {
    std::memcpy(FView.Data + FPosition, Buffer, static_cast<std::size_t>(Count));
  }
  FPosition += Count;
  FDataSize = std::max(FDataSize, FPosition);
  return Count;
}

std::int64_t TIpMemMapStream::Seek(std::int64_t Offset, int Origin) {
  if (!IsOpen()) throw EIpBaseException(WithMethod(SMustBeOpened, "Seek"));
  switch (Origin) {
    case soFromBeginning:
      if (Offset < 0) throw EIpBaseException(SOriginFromBeginning);
      FPosition = Offset;
      break;
    case soFromCurrent:
      // Past either end of the 64-bit range the position stops at that end.
      if (__builtin_add_overflow(FPosition, Offset, &FPosition)) {
        FPosition = Offset < 0 ? std::numeric_limits<std::int64_t>::min()
                               : std::numeric_limits<std::int64_t>::max();
      }
      break;
    case soFromEnd:
      if (Offset > 0) throw EIpBaseException(SOriginFromEnd);
      FPosition = FCapacity + Offset;
      break;
    default:
      break;
  }
  return FPosition;
}

std::unique_ptr<TIpMemMapStream> OpenTemporaryMemMapStream(std::int64_t Capacity) {
  const std::string dir = TempPath();
  std::string name;
  const int fd = platform::CreateUnnamedTempFile(dir, name);
  if (fd < 0) throw EIpBaseException(platform::LastErrorText() + " Filename: " + dir);
  std::unique_ptr<TIpMemMapStream> file(new TIpMemMapStream(fd, name));
  file->SetSize(Capacity);
  file->Open();
  return file;
}

}  // namespace ip
