// Files, memory mapping and temporary files over POSIX. A mapping covers the whole file, an open
// file is not shared with other openers, and an empty mapping is refused.

#include "platform/Files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {

std::string SystemErrorText(int ErrorNumber) {
  char text[256];
  // The GNU strerror_r may return a static text instead of filling the buffer.
  return strerror_r(ErrorNumber, text, sizeof text);
}

std::string LastErrorText() { return SystemErrorText(errno); }

int LastError() { return errno; }

std::string TempFolder() {
  const char* dir = std::getenv("TMPDIR");
  std::string folder = (dir != nullptr && *dir != '\0') ? dir : "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

namespace {

// mkostemp on "<dir><prefix>XXXXXX": the descriptor, and the name in Name.
int MakeTempFile(const std::string& Dir, const std::string& Prefix, std::string& Name) {
  std::string pattern = Dir;
  if (!pattern.empty() && pattern.back() != '/') pattern += '/';
  pattern += Prefix + "XXXXXX";
  std::vector<char> chars(pattern.begin(), pattern.end());
  chars.push_back('\0');
  const int fd = mkostemp(chars.data(), O_CLOEXEC);
  if (fd >= 0) Name = chars.data();
  return fd;
}

}  // namespace

std::string CreateTempFile(const std::string& Dir, const std::string& Prefix) {
  std::string name;
  const int fd = MakeTempFile(Dir, Prefix, name);
  if (fd < 0) return {};
  close(fd);
  return name;
}

int CreateUnnamedTempFile(const std::string& Dir, std::string& Name, const std::string& Prefix) {
  std::string made;
  const int fd = MakeTempFile(Dir, Prefix, made);
  if (fd < 0) return -1;
  // mkostemp made the file itself (O_EXCL, mode 0600), so the name cannot lead anywhere else
  // in the moment before it goes.
  if (unlink(made.c_str()) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  Name = made;
  return fd;
}

bool FileExists(const std::string& Path) {
  struct stat info;
  return stat(Path.c_str(), &info) == 0;
}

bool GetFileKind(const std::string& Path, FileKind& Kind) {
  struct stat info;
  if (stat(Path.c_str(), &info) != 0) return false;
  switch (info.st_mode & S_IFMT) {
    case S_IFREG:
      Kind = FileKind::Regular;
      break;
    case S_IFDIR:
      Kind = FileKind::Directory;
      break;
    case S_IFIFO:
      Kind = FileKind::Fifo;
      break;
    case S_IFCHR:
      Kind = FileKind::CharacterDevice;
      break;
    case S_IFBLK:
      Kind = FileKind::BlockDevice;
      break;
    case S_IFSOCK:
      Kind = FileKind::Socket;
      break;
    default:
      Kind = FileKind::Other;
      break;
  }
  return true;
}

bool CanOpenForReading(const std::string& Path) {
  const int fd = open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool DeleteFile(const std::string& Path) { return unlink(Path.c_str()) == 0; }

int OpenFile(const std::string& Path, FileAccess Access, bool Create) {
  const bool writable = Access == FileAccess::ReadWrite;
  int flags = (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC;
  // Files made here back the bodies and texts of letters: owner-only, and never through a link
  // that somebody placed under the name in the shared temporary folder.
  if (Create) flags |= O_CREAT | O_NOFOLLOW;
  const int fd = open(Path.c_str(), flags, 0600);
  if (fd < 0) return -1;
  // Lock before replacing the contents, so a refused opener cannot empty a file in use. A file
  // that is empty already is left alone: emptying it would make the file system write all of it
  // to disk when it is closed, although a temporary file is deleted unread. Readers share their
  // lock: a letter may hold the same file twice while it goes out.
  const bool replaced = flock(fd, (writable ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0 &&
                        (!Create || FileSize(fd) == 0 ||
                         (writable ? ftruncate(fd, 0) : truncate(Path.c_str(), 0)) == 0);
  if (!replaced) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  posix_fadvise(fd, 0, 0, writable ? POSIX_FADV_RANDOM : POSIX_FADV_SEQUENTIAL);
  return fd;
}

void CloseFile(int Fd) {
  if (Fd >= 0) close(Fd);
}

std::int64_t FileSize(int Fd) {
  struct stat info;
  if (fstat(Fd, &info) != 0) return -1;
  return info.st_size;
}

bool SetFileEnd(int Fd, std::int64_t Size) { return ftruncate(Fd, Size) == 0; }

bool WriteAt(int Fd, const void* Data, std::int64_t Offset, std::int64_t Size) {
  const auto* bytes = static_cast<const char*>(Data);
  while (Size > 0) {
    const ssize_t written = pwrite(Fd, bytes, static_cast<std::size_t>(Size), Offset);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = ENOSPC;
      return false;
    }
    bytes += written;
    Offset += written;
    Size -= written;
  }
  return true;
}

std::int64_t ReadAt(int Fd, void* Data, std::int64_t Offset, std::int64_t Size) {
  auto* bytes = static_cast<char*>(Data);
  std::int64_t done = 0;
  while (done < Size) {
    const ssize_t got =
        pread(Fd, bytes + done, static_cast<std::size_t>(Size - done), Offset + done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += got;
  }
  return done;
}

bool MapFile(int Fd, std::int64_t Size, FileAccess Access, MappedView& View) {
  if (Size <= 0) {
    errno = EINVAL;
    return false;
  }
  const std::int64_t current = FileSize(Fd);
  if (current < 0) return false;
  // A mapping larger than the file gives the file that size.
  if (current < Size && !SetFileEnd(Fd, Size)) return false;
  const int protection = Access == FileAccess::ReadWrite ? PROT_READ | PROT_WRITE : PROT_READ;
  void* data = mmap(nullptr, static_cast<std::size_t>(Size), protection, MAP_SHARED, Fd, 0);
  if (data == MAP_FAILED) return false;
  View.Data = static_cast<unsigned char*>(data);
  View.Size = Size;
  return true;
}

bool FlushView(const MappedView& View) {
  if (View.Data == nullptr) return true;
  return msync(View.Data, static_cast<std::size_t>(View.Size), MS_ASYNC) == 0;
}

bool MapMemory(std::int64_t Size, MappedView& View) {
  if (Size <= 0) {
    errno = EINVAL;
    return false;
  }
  // Whole huge pages where the system gives them: a fault, and in a virtual machine an exit to
  // the host, per 2 MiB instead of per 4 KiB. The block starts on such a page and ends on one.
  constexpr std::size_t Huge = std::size_t{2} << 20;
  const std::size_t length = (static_cast<std::size_t>(Size) + Huge - 1) / Huge * Huge;
  void* raw =
      mmap(nullptr, length + Huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return false;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + Huge - 1) / Huge * Huge;
  if (aligned > start) munmap(raw, aligned - start);
  munmap(reinterpret_cast<void*>(aligned + length), start + Huge - aligned);
  auto* data = reinterpret_cast<unsigned char*>(aligned);
#ifdef MADV_HUGEPAGE
  madvise(data, length, MADV_HUGEPAGE);
#endif
  // Without huge pages, or on a kernel that cannot populate this way, the pages come one by one
  // at their first touch instead.
#ifdef MADV_POPULATE_WRITE
  madvise(data, length, MADV_POPULATE_WRITE);
#endif
  View.Data = data;
  View.Size = static_cast<std::int64_t>(length);
  return true;
}

void UnmapView(MappedView& View) {
  if (View.Data != nullptr) munmap(View.Data, static_cast<std::size_t>(View.Size));
  View = MappedView{};
}

OsVersion OperatingSystemVersion() {
  OsVersion version;
  struct utsname names;
  if (uname(&names) != 0) return version;
  version.System = names.sysname;
  version.Release = names.release;
  version.Machine = names.machine;
  // "6.1.0-18-amd64": the leading dotted numbers are major, minor and build.
  int* parts[] = {&version.Major, &version.Minor, &version.Build};
  const char* p = names.release;
  for (int* part : parts) {
    char* end = nullptr;
    const long value = std::strtol(p, &end, 10);
    if (end == p) break;
    *part = static_cast<int>(value);
    if (*end != '.') break;
    p = end + 1;
  }
  return version;
}

}  // namespace platform
