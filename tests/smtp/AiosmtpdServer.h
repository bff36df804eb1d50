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

// What the window's log and onlysend send's standard error both show of one letter to Recipients
// addresses, sent to this server with AUTH LOGIN and without TLS: every line as far as "; Text=",
// the outcome last after Prefix ("onlysend send: " on standard error).
inline std::vector<std::string> LoggedOnSendLog(int Recipients, const std::string& Prefix = {}) {
  std::vector<std::string> lines{"Preparing message",
                                 "Sending message",
                                 "State change: Connecting",
                                 "Response: Code=220",
                                 "State change: Logging on with EHLO",
                                 "Logging on without encryption",
                                 "State change: Requesting authentication",
                                 "Response: Code=334",
                                 "State change: Authenticating username",
                                 "Response: Code=334",
                                 "State change: Authenticating password",
                                 "Response: Code=235",
                                 "State change: Sending sender's info",
                                 "Response: Code=250",
                                 "State change: Sending MailTo info"};
  lines.insert(lines.end(), static_cast<std::size_t>(Recipients), "Response: Code=250");
  lines.insert(lines.end(),
               {"State change: Sending Data", "Response: Code=354", "State change: Sending Message",
                "Waiting for the server to accept the letter", "Response: Code=250",
                "State change: Quit", "Response: Code=221", "State change: No operation",
                Prefix + "Letter sent to " + std::to_string(Recipients) +
                    (Recipients == 1 ? " recipient" : " recipients")});
  return lines;
}

}  // namespace smtptest
