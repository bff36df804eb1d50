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

std::string SystemErrorText(int errorNumber) {
  char text[256];
  // The GNU strerror_r may return a static text instead of filling the buffer.
  return strerror_r(errorNumber, text, sizeof text);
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
int MakeTempFile(const std::string& dir, const std::string& prefix, std::string& name) {
  std::string pattern = dir;
  if (!pattern.empty() && pattern.back() != '/') pattern += '/';
  pattern += prefix + "XXXXXX";
  std::vector<char> chars(pattern.begin(), pattern.end());
  chars.push_back('\0');
  const int fd = mkostemp(chars.data(), O_CLOEXEC);
  if (fd >= 0) name = chars.data();
  return fd;
}

}  // namespace

std::string CreateTempFile(const std::string& dir, const std::string& prefix) {
  std::string name;
  const int fd = MakeTempFile(dir, prefix, name);
  if (fd < 0) return {};
  close(fd);
  return name;
}

int CreateUnnamedTempFile(const std::string& dir, std::string& name, const std::string& prefix) {
  std::string made;
  const int fd = MakeTempFile(dir, prefix, made);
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
  name = made;
  return fd;
}

bool FileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

bool GetFileKind(const std::string& path, FileKind& kind) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  switch (info.st_mode & S_IFMT) {
    case S_IFREG: kind = FileKind::Regular; break;
    case S_IFDIR: kind = FileKind::Directory; break;
    case S_IFIFO: kind = FileKind::Fifo; break;
    case S_IFCHR: kind = FileKind::CharacterDevice; break;
    case S_IFBLK: kind = FileKind::BlockDevice; break;
    case S_IFSOCK: kind = FileKind::Socket; break;
    default: kind = FileKind::Other; break;
  }
  return true;
}

bool CanOpenForReading(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool DeleteFile(const std::string& path) { return unlink(path.c_str()) == 0; }

int OpenFile(const std::string& path, FileAccess access, bool create) {
  const bool writable = access == FileAccess::ReadWrite;
  int flags = (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC;
  // Files made here back the bodies and texts of letters: owner-only, and never through a link
  // that somebody placed under the name in the shared temporary folder.
  if (create) flags |= O_CREAT | O_NOFOLLOW;
  const int fd = open(path.c_str(), flags, 0600);
  if (fd < 0) return -1;
  // Lock before replacing the contents, so a refused opener cannot empty a file in use. A file
  // that is empty already is left alone: emptying it would make the file system write all of it
  // to disk when it is closed, although a temporary file is deleted unread. Readers share their
  // lock: a letter may hold the same file twice while it goes out.
  const bool replaced = flock(fd, (writable ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0 &&
                        (!create || FileSize(fd) == 0 ||
                         (writable ? ftruncate(fd, 0) : truncate(path.c_str(), 0)) == 0);
  if (!replaced) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  posix_fadvise(fd, 0, 0, writable ? POSIX_FADV_RANDOM : POSIX_FADV_SEQUENTIAL);
  return fd;
}

void CloseFile(int fd) {
  if (fd >= 0) close(fd);
}

std::int64_t FileSize(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0) return -1;
  return info.st_size;
}

bool SetFileEnd(int fd, std::int64_t size) { return ftruncate(fd, size) == 0; }

bool WriteAt(int fd, const void* data, std::int64_t offset, std::int64_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = pwrite(fd, bytes, static_cast<std::size_t>(size), offset);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = ENOSPC;
      return false;
    }
    bytes += written;
    offset += written;
    size -= written;
  }
  return true;
}

std::int64_t ReadAt(int fd, void* data, std::int64_t offset, std::int64_t size) {
  auto* bytes = static_cast<char*>(data);
  std::int64_t done = 0;
  while (done < size) {
    const ssize_t got =
        pread(fd, bytes + done, static_cast<std::size_t>(size - done), offset + done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += got;
  }
  return done;
}

bool MapFile(int fd, std::int64_t size, FileAccess access, MappedView& view) {
  if (size <= 0) {
    errno = EINVAL;
    return false;
  }
  const std::int64_t current = FileSize(fd);
  if (current < 0) return false;
  // A mapping larger than the file gives the file that size.
  if (current < size && !SetFileEnd(fd, size)) return false;
  const int protection = access == FileAccess::ReadWrite ? PROT_READ | PROT_WRITE : PROT_READ;
  void* data = mmap(nullptr, static_cast<std::size_t>(size), protection, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) return false;
  view.data = static_cast<unsigned char*>(data);
  view.size = size;
  return true;
}

bool FlushView(const MappedView& view) {
  if (view.data == nullptr) return true;
  return msync(view.data, static_cast<std::size_t>(view.size), MS_ASYNC) == 0;
}

bool MapMemory(std::int64_t size, MappedView& view) {
  if (size <= 0) {
    errno = EINVAL;
    return false;
  }
  // Whole huge pages where the system gives them: a fault, and in a virtual machine an exit to
  // the host, per 2 MiB instead of per 4 KiB. The block starts on such a page and ends on one.
  constexpr std::size_t huge = std::size_t{2} << 20;
  const std::size_t length = (static_cast<std::size_t>(size) + huge - 1) / huge * huge;
  void* raw =
      mmap(nullptr, length + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return false;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + huge - 1) / huge * huge;
  if (aligned > start) munmap(raw, aligned - start);
  munmap(reinterpret_cast<void*>(aligned + length), start + huge - aligned);
  auto* data = reinterpret_cast<unsigned char*>(aligned);
#ifdef MADV_HUGEPAGE
  madvise(data, length, MADV_HUGEPAGE);
#endif
  // Without huge pages, or on a kernel that cannot populate this way, the pages come one by one
  // at their first touch instead.
#ifdef MADV_POPULATE_WRITE
  madvise(data, length, MADV_POPULATE_WRITE);
#endif
  view.data = data;
  view.size = static_cast<std::int64_t>(length);
  return true;
}

void UnmapView(MappedView& view) {
  if (view.data != nullptr) munmap(view.data, static_cast<std::size_t>(view.size));
  view = MappedView{};
}

OsVersion OperatingSystemVersion() {
  OsVersion version;
  struct utsname names;
  if (uname(&names) != 0) return version;
  version.system = names.sysname;
  version.release = names.release;
  version.machine = names.machine;
  // "6.1.0-18-amd64": the leading dotted numbers are major, minor and build.
  int* parts[] = {&version.major, &version.minor, &version.build};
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
