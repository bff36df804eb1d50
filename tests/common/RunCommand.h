#pragma once
// Runs peer programs for the tests: a shell command with bytes on its standard input, its
// standard output and exit status collected.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

extern char** environ;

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
  std::string File(const std::string& Name) const { return Path + "/" + Name; }
  std::string Path;
};

inline void WriteFile(const std::string& Path, const std::string& Bytes) {
  std::ofstream out(Path, std::ios::binary);
  out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + Path);
}

inline std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + Path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs `sh -c command` with input on its standard input; standard error is passed through.
inline CommandResult RunCommand(const std::string& Command, const std::string& Input = {}) {
  TempDir dir;
  const std::string in = dir.File("stdin"), out = dir.File("stdout");
  WriteFile(in, Input);
  const std::string full = "(" + Command + ") < '" + in + "' > '" + out + "'";
  const int status = std::system(full.c_str());
  CommandResult r;
  r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.Output = ReadFile(out);
  return r;
}

// `sh -c command` started in the background, the shell replaced by the command (exec), so that
// signals reach the command itself. A process still running when the object goes is killed.
class BackgroundCommand {
 public:
  explicit BackgroundCommand(const std::string& Command) {
    const std::string line = "exec " + Command;
    const char* argv[] = {"sh", "-c", line.c_str(), nullptr};
    if (posix_spawn(&Pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
      throw std::runtime_error("cannot start: " + Command);
  }
  ~BackgroundCommand() {
    if (FReaped) return;
    ::kill(Pid, SIGKILL);
    ::waitpid(Pid, nullptr, 0);
  }
  BackgroundCommand(const BackgroundCommand&) = delete;
  BackgroundCommand& operator=(const BackgroundCommand&) = delete;

  void Signal(int Number) const { ::kill(Pid, Number); }

  // The exit status once the command has ended; -1 when it ended by a signal, or still ran
  // after Seconds (the watchdog: it is killed then).
  int Wait(int Seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
    int status = 0;
    while (::waitpid(Pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(Pid, SIGKILL);
        ::waitpid(Pid, nullptr, 0);
        FReaped = true;
        return -1;
      }
      ::poll(nullptr, 0, 10);
    }
    FReaped = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  pid_t Pid = -1;

 private:
  bool FReaped = false;
};

// Whether this process still maps the file of that name (deleted or not).
inline bool IsMapped(const std::string& Path) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find(Path) != std::string::npos) return true;
  }
  return false;
}

}  // namespace testutil
