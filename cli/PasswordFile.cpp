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

std::string Shown(const std::string& name) { return name == "-" ? "standard input" : name; }

// Label is what errors call the file: "Password file" or "Token file".
[[noreturn]] void Fail(const std::string& label, const std::string& what,
                       const std::string& name) {
  throw ip::EIpBaseException(label + " " + what + ": " + Shown(name));
}

[[noreturn]] void FailWithReason(const std::string& label, const std::string& name) {
  throw ip::EIpBaseException(label + " cannot be read: " + Shown(name) + " (" +
                             platform::LastErrorText() + ")");
}

class Descriptor {
 public:
  Descriptor(const std::string& label, const std::string& name) {
    if (name == "-") return;
    Fd = ::open(name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (Fd < 0) FailWithReason(label, name);
    Owned = true;
  }
  ~Descriptor() {
    if (Owned) ::close(Fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Fd = STDIN_FILENO;

 private:
  bool Owned = false;
};

}  // namespace

std::string ReadSecretFile(const std::string& name, const std::string& label) {
  const Descriptor file(label, name);
  struct stat info {};
  if (::fstat(file.Fd, &info) == 0 && S_ISDIR(info.st_mode)) Fail(label, "is a directory", name);

  // Read straight from the descriptor up to the first line feed: the bytes after it are not
  // wanted, and standard input (a pipe or a terminal) is never spooled to a file.
  std::string line;
  bool anyByte = false;
  char chunk[512];
  for (;;) {
    const ssize_t n = ::read(file.Fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      FailWithReason(label, name);
    }
    if (n == 0) break;
    anyByte = true;
    const std::string_view got(chunk, static_cast<std::size_t>(n));
    const std::size_t end = got.find('\n');
    line.append(got.substr(0, end));
    if (line.size() > MaxLine) {
      Fail(label, "has a first line of more than " + std::to_string(MaxLine) + " bytes", name);
    }
    if (end != std::string_view::npos) break;
  }
  if (!anyByte) Fail(label, "is empty", name);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) Fail(label, "has an empty first line", name);
  return line;
}

}  // namespace onlysend
