#include "cli/StandardStreams.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/Files.h"

namespace onlysend {

namespace {

constexpr std::size_t ChunkSize = 1 << 20;
constexpr const char* InputName = "standard input";

}  // namespace

std::unique_ptr<ip::TFileStream> OpenStandardInput(std::int64_t MaxBytes) {
  const auto tooLong = [MaxBytes](std::int64_t Size) { return MaxBytes >= 0 && Size > MaxBytes; };
  struct stat st {};
  if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode)) {
    if (tooLong(st.st_size)) {
      throw EStandardInputTooLong("Standard input holds " + std::to_string(st.st_size) + " bytes");
    }
    auto file = std::make_unique<ip::TFileStream>(STDIN_FILENO, false, ip::TFileStream::trAsItSeeks,
                                                  InputName);
    // The whole file, whatever an earlier reader of the same descriptor left its offset at.
    file->SetPosition(0);
    return file;
  }
  // A pipe has no size and cannot seek: spool it to a temporary file first.
  const std::string dir = ip::TempPath();
  std::string name;
  const int fd = platform::CreateUnnamedTempFile(dir, name);
  if (fd < 0) throw ip::EIpBaseException(platform::LastErrorText() + " Filename: " + dir);
  auto spool = std::make_unique<ip::TFileStream>(fd, true, ip::TFileStream::trAsItSeeks,
                                                 "the temporary copy of standard input");
  ip::TFileStream input(STDIN_FILENO, false, ip::TFileStream::trForwardOnly, InputName);
  std::vector<char> chunk(ChunkSize);
  std::int64_t total = 0;
  for (;;) {
    const std::int64_t n = input.Read(chunk.data(), static_cast<std::int64_t>(chunk.size()));
    if (n <= 0) break;
    total += n;
    // An endless source (/dev/zero) stops here rather than fill the temporary folder.
    if (tooLong(total)) {
      throw EStandardInputTooLong("Standard input holds more than " + std::to_string(MaxBytes) +
                                  " bytes");
    }
    spool->WriteBuffer(chunk.data(), n);
  }
  spool->SetPosition(0);
  return spool;
}

std::unique_ptr<ip::TFileStream> OpenStandardOutput() {
  return std::make_unique<ip::TFileStream>(STDOUT_FILENO, false, ip::TFileStream::trForwardOnly,
                                           "standard output");
}

}  // namespace onlysend
