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

TIpLogFile::TIpLogFile(const std::string& Name, Mode OpenMode) : FFileName(Name) {
  int flags = OpenMode == lfAppend ? O_RDWR | O_CREAT : O_WRONLY | O_CREAT | O_TRUNC;
  FFd = ::open(FFileName.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, OwnerOnly);
  if (FFd < 0) RaiseError(errno);
  int error = 0;
  if (::flock(FFd, LOCK_EX | LOCK_NB) != 0 ||
      (OpenMode == lfAppend && ::lseek(FFd, 0, SEEK_END) < 0))
    error = errno;
  if (error != 0) {
    ::close(FFd);
    RaiseError(error);
  }
  // A replaced file keeps the mode it had; what goes in now is as private as in a new one.
  // (Another user's file that we may write but not chmod keeps its mode.)
  if (OpenMode == lfCreate) (void)::fchmod(FFd, OwnerOnly);
}

TIpLogFile::~TIpLogFile() { ::close(FFd); }

void TIpLogFile::MakePrivate() {
  struct stat info {};
  if (::fstat(FFd, &info) != 0) RaiseError(errno);
  if (!S_ISREG(info.st_mode) || (info.st_mode & 0077) == 0) return;
  if (::fchmod(FFd, info.st_mode & 0700) != 0) RaiseError(errno);
}

bool TIpLogFile::Empty() const {
  struct stat info {};
  return ::fstat(FFd, &info) == 0 && info.st_size == 0;
}

void TIpLogFile::Write(const std::string& Text) {
  const char* next = Text.data();
  std::size_t left = Text.size();
  while (left > 0) {
    ssize_t written = ::write(FFd, next, left);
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
  throw EIpBaseException(text + " Filename: " + FFileName);
}

}  // namespace ip
