// Log files: owner-only on creation, locked against other writers while open.

#include "net/LogFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Files.h"
#include "support/IpUtils.h"

namespace ip {

namespace {
constexpr mode_t OwnerOnly = S_IRUSR | S_IWUSR;
}  // namespace

TIpLogFile::TIpLogFile(const std::string& Name, Mode OpenMode) : FIleName(Name) {
  int flags = OpenMode == lfAppend ? O_RDWR | O_CREAT : O_WRONLY | O_CREAT | O_TRUNC;
  FD = ::open(FIleName.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, OwnerOnly);
  if (FD < 0) RaiseError(errno);
  int error = 0;
  if (::flock(FD, LOCK_EX | LOCK_NB) != 0 || (OpenMode == lfAppend && ::lseek(FD, 0, SEEK_END) < 0))
    error = errno;
  if (error != 0) {
    ::close(FD);
    RaiseError(error);
  }
  // A replaced file keeps the mode it had; what goes in now is as private as in a new one.
  // (Another user's file that we may write but not chmod keeps its mode.)
  if (OpenMode == lfCreate) (void)::fchmod(FD, OwnerOnly);
}

TIpLogFile::~TIpLogFile() { ::close(FD); }

void TIpLogFile::MakePrivate() {
  struct stat info {};
  if (::fstat(FD, &info) != 0) RaiseError(errno);
  if (!S_ISREG(info.st_mode) || (info.st_mode & 0077) == 0) return;
  if (::fchmod(FD, info.st_mode & 0700) != 0) RaiseError(errno);
}

bool TIpLogFile::Empty() const {
  struct stat info {};
  return ::fstat(FD, &info) == 0 && info.st_size == 0;
}

void TIpLogFile::Write(const std::string& Text) {
  const char* next = Text.data();
  std::size_t left = Text.size();
  while (left > 0) {
    ssize_t written = ::write(FD, next, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      RaiseError(errno);
    }
    next += written;
    left -= static_cast<std::size_t>(written);
  }
}

void TIpLogFile::RaiseError(int Error) const {
  // O_NOFOLLOW meets a link as ELOOP, whose system text ("Too many levels of symbolic links")
  // would not say what happened.
  const std::string text =
      Error == ELOOP ? std::string("Symbolic link not followed") : platform::SystemErrorText(Error);
  throw EIpBaseException(text + " Filename: " + FIleName);
}

}  // namespace ip
