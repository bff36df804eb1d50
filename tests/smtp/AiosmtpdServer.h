#pragma once
// Debian's aiosmtpd as a real SMTP server on a free loopback port (tests/smtp/smtp_server.py):
// started by the constructor, stopped by the destructor, recording into a folder of its own.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/common/RunCommand.h"

namespace smtptest {

class AiosmtpdServer {
 public:
  // The login the server accepts.
  static constexpr const char* Login = "tester";
  static constexpr const char* Password = "s3cret pass";

  static constexpr const char* Token = "t0ken";

  // Options of tests/smtp/smtp_server.py: "--auth", "LOGIN,PLAIN,XOAUTH2"; "--tls", "starttls"
  // or "implicit" with "--cert" and "--key".
  explicit AiosmtpdServer(std::vector<std::string> Options = {}) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    Pid = fork();
    if (Pid == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      const std::string script = std::string(ONLYSEND_SOURCE_DIR) + "/tests/smtp/smtp_server.py";
      std::vector<char*> argv{const_cast<char*>("python3"), const_cast<char*>(script.c_str()),
                              const_cast<char*>(Folder.Path.c_str())};
      for (std::string& option : Options) argv.push_back(option.data());
      argv.push_back(nullptr);
      execv("/usr/bin/python3", argv.data());
      _exit(127);
    }
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    if (line.empty()) throw std::runtime_error("the aiosmtpd server did not start");
    Port = std::stoi(line);
  }
  ~AiosmtpdServer() {
    kill(Pid, SIGTERM);
    waitpid(Pid, nullptr, 0);
  }
  AiosmtpdServer(const AiosmtpdServer&) = delete;
  AiosmtpdServer& operator=(const AiosmtpdServer&) = delete;

  std::string Address() const { return "127.0.0.1:" + std::to_string(Port); }
  std::string File(const std::string& Name) const { return testutil::ReadFile(Folder.File(Name)); }
  bool Has(const std::string& Name) const { return access(Folder.File(Name).c_str(), F_OK) == 0; }

  testutil::TempDir Folder;
  pid_t Pid = -1;
  int Port = 0;
};

}  // namespace smtptest
