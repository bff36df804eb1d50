#pragma once
// Runs peer programs for the tests: a shell command with bytes on its standard input, its
// standard output and exit status collected.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace testutil {

struct CommandResult {
  int ExitCode = -1;
  std::string Output;
};

// A file in a fresh private folder, removed by the caller's TempDir.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/onlysend-test-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    Path = pattern;
  }
  ~TempDir() { std::system(("rm -rf '" + Path + "'").c_str()); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string File(const std::string& name) const { return Path + "/" + name; }
  std::string Path;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs `sh -c command` with input on its standard input; standard error is passed through.
inline CommandResult RunCommand(const std::string& command, const std::string& input = {}) {
  TempDir dir;
  const std::string in = dir.File("stdin"), out = dir.File("stdout");
  WriteFile(in, input);
  const std::string full = "(" + command + ") < '" + in + "' > '" + out + "'";
  const int status = std::system(full.c_str());
  CommandResult r;
  r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.Output = ReadFile(out);
  return r;
}

// Whether this process still maps the file of that name (deleted or not).
inline bool IsMapped(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find(path) != std::string::npos) return true;
  }
  return false;
}

}  // namespace testutil
