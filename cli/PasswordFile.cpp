#include "cli/PasswordFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/Files.h"
#include "support/IpUtils.h"

namespace onlysend {

namespace {

// Longer than any password; it also ends the read of a file that has no line end at all
// (/dev/zero).
constexpr std::size_t MaxLine = 16384;

std::string Shown(const std::string& Name) { return Name == "-" ? "standard input" : Name; }

// Label is what errors call the file: "Password file" or "Token file".
[[noreturn]] void Fail(const std::string& Label, const std::string& What, const std::string& Name) {
  throw ip::EIpBaseException(Label + " " + What + ": " + Shown(Name));
}

[[noreturn]] void FailWithReason(const std::string& Label, const std::string& Name) {
  throw ip::EIpBaseException(Label + " cannot be read: " + Shown(Name) + " (" +
                             platform::LastErrorText() + ")");
}

class Descriptor {
 public:
  Descriptor(const std::string& Label, const std::string& Name) {
    if (Name == "-") return;
    Fd = ::open(Name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (Fd < 0) FailWithReason(Label, Name);
    FOwned = true;
  }
  ~Descriptor() {
    if (FOwned) ::close(Fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Fd = STDIN_FILENO;

 private:
  bool FOwned = false;
};

}  // namespace

std::string ReadSecretFile(const std::string& Name, const std::string& Label) {
  const Descriptor file(Label, Name);
  struct stat info {};
  if (::fstat(file.Fd, &info) == 0 && S_ISDIR(info.st_mode)) Fail(Label, "is a directory", Name);

  // Read straight from the descriptor up to the first line feed: the bytes after it are not
  // wanted, and standard input (a pipe or a terminal) is never spooled to a file.
  std::string line;
  bool anyByte = false;
  char chunk[512];
  for (;;) {
    const ssize_t n = ::read(file.Fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      FailWithReason(Label, Name);
    }
    if (n == 0) break;
    anyByte = true;
    const std::string_view got(chunk, static_cast<std::size_t>(n));
    const std::size_t end = got.find('\n');
    line.append(got.substr(0, end));
    if (line.size() > MaxLine) {
      Fail(Label, "has a first line of more than " + std::to_string(MaxLine) + " bytes", Name);
    }
    if (end != std::string_view::npos) break;
  }
  if (!anyByte) Fail(Label, "is empty", Name);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) Fail(Label, "has an empty first line", Name);
  return line;
}

}  // namespace onlysend
