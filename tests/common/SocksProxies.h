#pragma once
// Real SOCKS proxies on loopback for the tests: microsocks (SOCKS 5, with or without a user name
// and password) on a port the system picks, and danted (SOCKS 4 and 5), which cannot be told to
// take port 0, on a port that was free a moment ago, started again on another one when that port
// was taken meanwhile. The port each listens on is read back from /proc. Both listen on
// 127.0.0.1 and connect onward from OutgoingAddress, so a server tells a connection that came
// through the proxy from a direct one. Each is started by its constructor and stopped, by its
// process id, by its destructor. For answers no real proxy gives, ScriptedProxy answers from a
// script inside the test.

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/RunCommand.h"

extern char** environ;

namespace proxytest {

inline constexpr const char* OutgoingAddress = "127.0.0.2";

// A program run as the test's child, its output discarded, none of the test's descriptors open.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& Args) {
    std::vector<char*> argv;
    for (const std::string& arg : Args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The test's own sockets stay with the test: a listener inherited here would be taken for
    // the proxy's own, and would outlive the test's closing it.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (posix_spawnp(&Pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) Pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (Pid <= 0) throw std::runtime_error(Args[0] + " cannot be started");
  }
  ~ChildProcess() {
    if (FEnded) return;
    ::kill(Pid, SIGTERM);
    ::waitpid(Pid, nullptr, 0);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Whether the program has ended (it is reaped then, and nothing is left to stop).
  bool Exited() {
    if (!FEnded) FEnded = ::waitpid(Pid, nullptr, WNOHANG) == Pid;
    return FEnded;
  }

  pid_t Pid = -1;

 private:
  bool FEnded = false;
};

// The port of the TCP socket that the child listens on, once it does; 0 when it ends first or
// does not listen within Milliseconds. Its descriptors name socket inodes; /proc/net/tcp gives
// each listening inode's local port.
inline std::uint16_t ListeningPort(ChildProcess& Child, int Milliseconds = 5000) {
  for (int waited = 0; waited < Milliseconds && !Child.Exited(); waited += 20) {
    std::set<std::string> inodes;
    const std::string fds = "/proc/" + std::to_string(Child.Pid) + "/fd";
    if (DIR* dir = ::opendir(fds.c_str())) {
      while (const dirent* entry = ::readdir(dir)) {
        char target[64] = {};
        const std::string link = fds + "/" + entry->d_name;
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        const std::string text(target, n > 0 ? static_cast<std::size_t>(n) : 0);
        if (text.rfind("socket:[", 0) == 0) inodes.insert(text.substr(8, text.size() - 9));
      }
      ::closedir(dir);
    }
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the column names
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode;
      if (state == "0A" && inodes.count(inode) != 0) {
        return static_cast<std::uint16_t>(
            std::stoul(local.substr(local.find(':') + 1), nullptr, 16));
      }
    }
    ::usleep(20000);
  }
  return 0;
}

// A loopback port that was free a moment ago.
inline std::uint16_t FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// microsocks, a SOCKS 5 proxy; with a user name it takes only that user and password.
class Microsocks {
 public:
  explicit Microsocks(const std::string& User = "", const std::string& Password = "")
      : FProcess(Arguments(User, Password)), FThePort(ListeningPort(FProcess)) {
    if (FThePort == 0) throw std::runtime_error("microsocks did not start listening");
  }

  std::uint16_t Port() const { return FThePort; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(FThePort); }

 private:
  static std::vector<std::string> Arguments(const std::string& User, const std::string& Password) {
    std::vector<std::string> args{"microsocks", "-i", "127.0.0.1",    "-p",
                                  "0",          "-b", OutgoingAddress};
    if (!User.empty()) args.insert(args.end(), {"-u", User, "-P", Password});
    return args;
  }

  ChildProcess FProcess;
  std::uint16_t FThePort;
};

// danted, a SOCKS 4 and 5 proxy that lets loopback clients reach loopback servers. A port taken
// between FreePort and danted's bind makes danted end at once; it is then started on another.
class Dante {
 public:
  explicit Dante(const std::function<std::uint16_t()>& ChoosePort = FreePort) {
    constexpr int Attempts = 20;
    for (int attempt = 0; attempt < Attempts && !FProcess; ++attempt) {
      const std::uint16_t port = ChoosePort();
      auto process = std::make_unique<ChildProcess>(
          std::vector<std::string>{"danted", "-f", Config(FOlder, port)});
      if (ListeningPort(*process) != port) continue;
      FThePort = port;
      FProcess = std::move(process);
    }
    if (!FProcess) throw std::runtime_error("danted did not start listening");
  }

  std::uint16_t Port() const { return FThePort; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(FThePort); }

 private:
  static std::string Config(const testutil::TempDir& Folder, std::uint16_t Port) {
    const std::string file = Folder.File("danted.conf");
    testutil::WriteFile(file,
                        "logoutput: stderr\n"
                        "internal: 127.0.0.1 port = " +
                            std::to_string(Port) +
                            "\n"
                            "external: " +
                            OutgoingAddress +
                            "\n"
                            "clientmethod: none\n"
                            "socksmethod: none\n"
                            "user.privileged: root\n"
                            "user.unprivileged: root\n"
                            "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                            "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n");
    return file;
  }

  testutil::TempDir FOlder;  // its configuration
  std::uint16_t FThePort = 0;
  std::unique_ptr<ChildProcess> FProcess;
};

// A proxy scripted inside the test, for answers no real proxy gives: on each connection it
// waits for the bytes of each request in turn and sends the answer written for it (nothing for
// an empty one), then reads on without answering until the client leaves. It records what it
// received and never connects onward, so nothing reaches a server behind it.
class ScriptedProxy {
 public:
  struct Step {
    std::size_t Expect;  // bytes of the request this answers
    std::string Answer;
  };

  explicit ScriptedProxy(std::vector<Step> Steps) : FSteps(std::move(Steps)) {
    FListener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(FListener, 4) != 0 ||
        ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      ::close(FListener);
      throw std::runtime_error("the scripted proxy cannot listen");
    }
    FThePort = ntohs(address.sin_port);
    FThread = std::thread([this] { Serve(); });
  }
  ~ScriptedProxy() {
    FStop = true;
    FThread.join();
    ::close(FListener);
  }
  ScriptedProxy(const ScriptedProxy&) = delete;
  ScriptedProxy& operator=(const ScriptedProxy&) = delete;

  std::uint16_t Port() const { return FThePort; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(FThePort); }
  // Connections that have ended (the client left).
  int Finished() const { return FFinished; }
  // Every byte the connections brought, in order.
  std::string Received() const {
    std::lock_guard lock(FMutex);
    return FReceived;
  }

 private:
  // Waits for Fd to become readable, checking now and then whether the proxy stops.
  bool WaitReadable(int Fd) const {
    while (!FStop) {
      pollfd ready{Fd, POLLIN, 0};
      if (::poll(&ready, 1, 20) > 0) return true;
    }
    return false;
  }

  void Serve() {
    while (WaitReadable(FListener)) {
      const int fd = ::accept(FListener, nullptr, nullptr);
      if (fd < 0) continue;
      Converse(fd);
      ::close(fd);
      ++FFinished;
    }
  }

  void Converse(int Fd) {
    std::size_t step = 0;
    std::size_t awaited = FSteps.empty() ? 0 : FSteps[0].Expect;
    char buffer[4096];
    while (WaitReadable(Fd)) {
      const ssize_t n = ::recv(Fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      std::lock_guard lock(FMutex);
      FReceived.append(buffer, static_cast<std::size_t>(n));
      // Bytes past one request count for the next.
      for (auto fresh = static_cast<std::size_t>(n); step < FSteps.size();) {
        const std::size_t used = std::min(awaited, fresh);
        awaited -= used;
        fresh -= used;
        if (awaited != 0) break;
        const std::string& answer = FSteps[step].Answer;
        if (!answer.empty()) ::send(Fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        if (++step < FSteps.size()) awaited = FSteps[step].Expect;
        if (fresh == 0) break;
      }
    }
  }

  std::vector<Step> FSteps;
  int FListener = -1;
  std::uint16_t FThePort = 0;
  std::thread FThread;
  std::atomic<bool> FStop{false};
  std::atomic<int> FFinished{0};
  mutable std::mutex FMutex;
  std::string FReceived;
};

}  // namespace proxytest
