#pragma once
// What the client and control tests share: a plain POSIX peer on loopback, a loop that drives
// the GUI thread's message queue until a condition holds (with a watchdog), and a client whose
// events are written down in the order the application sees them.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "net/CustomClient.h"
#include "net/WinSockAccess.h"
#include "platform/MessageQueue.h"
#include "support/IpUtils.h"

namespace harness {

constexpr int WatchdogMs = 4000;

// Handles the queue until Done holds; false when the watchdog ran out first.
inline bool RunUntil(const std::function<bool()>& Done, int TimeoutMs = WatchdogMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (!Done()) {
    if (ip::PumpMessages() != 0) continue;
    // What the application's loop does before it waits: the socket library flushes here.
    platform::RunIdleHooks();
    if (Done()) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{platform::ReadinessDescriptor(), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 20)));
  }
  return true;
}

// Handles the queue for a while, for things that must not happen.
inline void RunFor(int Ms) {
  RunUntil([] { return false; }, Ms);
}

inline sockaddr_in Loopback(std::uint16_t Port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(Port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A listening socket on 127.0.0.1, port 0, and the one connection it accepts.
class Peer {
 public:
  Peer() {
    Listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    ::bind(Listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(Listen, 4);
    socklen_t len = sizeof a;
    ::getsockname(Listen, reinterpret_cast<sockaddr*>(&a), &len);
    Port = ntohs(a.sin_port);
  }
  ~Peer() {
    Close();
    if (Listen >= 0) ::close(Listen);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  std::string Address() const { return "127.0.0.1:" + std::to_string(Port); }

  // Takes the pending connection; the queue runs meanwhile so the client side moves on.
  bool Accept() {
    RunUntil([this] {
      pollfd p{Listen, POLLIN, 0};
      return ::poll(&p, 1, 0) == 1;
    });
    Conn = ::accept4(Listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    return Conn >= 0;
  }
  // True when nothing reached the listener before this call. A connection of the test's own
  // goes in now and must be the first one accepted: the accept queue is first come, first
  // served, so a connection the client made earlier would come out ahead of it.
  bool NothingConnectedBefore() {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(Port);
    const bool linked = ::connect(probe, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    sockaddr_in mine{};
    socklen_t len = sizeof mine;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&mine), &len);
    const int first = linked ? ::accept4(Listen, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    sockaddr_in theirs{};
    len = sizeof theirs;
    ::getpeername(first, reinterpret_cast<sockaddr*>(&theirs), &len);
    if (first >= 0) ::close(first);
    ::close(probe);
    return linked && first >= 0 && theirs.sin_port == mine.sin_port;
  }
  // The client's end as the peer sees it.
  sockaddr_in Remote() const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getpeername(Conn, reinterpret_cast<sockaddr*>(&a), &len);
    return a;
  }

  void Send(const std::string& Bytes) const {
    std::size_t done = 0;
    while (done < Bytes.size()) {
      const ssize_t n = ::send(Conn, Bytes.data() + done, Bytes.size() - done, MSG_NOSIGNAL);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EAGAIN) {
        pollfd p{Conn, POLLOUT, 0};
        ::poll(&p, 1, 20);
      } else {
        ADD_FAILURE() << "peer send failed";
        return;
      }
    }
  }
  // Runs the queue until the peer has received Count bytes in all; returns what it has.
  std::string Receive(std::size_t Count) {
    RunUntil([&] {
      char buf[65536];
      ssize_t n;
      while ((n = ::recv(Conn, buf, sizeof buf, 0)) > 0)
        Received.append(buf, static_cast<std::size_t>(n));
      return Received.size() >= Count;
    });
    return Received;
  }
  // An orderly close (FIN).
  void Close() {
    if (Conn >= 0) ::close(Conn);
    Conn = -1;
  }
  // A close that resets the connection (RST).
  void Reset() {
    linger l{1, 0};
    ::setsockopt(Conn, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    Close();
  }

  int Listen = -1;
  int Conn = -1;
  std::uint16_t Port = 0;
  std::string Received;
};

// A port on loopback where nobody listens.
inline std::uint16_t ClosedPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Loopback(0);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

inline std::string Dotted(std::uint32_t AddressNet) {
  in_addr in{};
  in.s_addr = AddressNet;
  return ::inet_ntoa(in);
}

// "local -> remote" of a connection record (its fields are packed, so they are read by value).
inline std::string Ends(const ip::TIpConnRec& C) {
  const std::uint32_t localAddress = C.LocalAddress, remoteAddress = C.RemoteAddress;
  const std::uint16_t localPort = C.LocalPort, remotePort = C.RemotePort;
  return Dotted(localAddress) + ":" + std::to_string(localPort) + " -> " + Dotted(remoteAddress) +
         ":" + std::to_string(remotePort);
}

// A client whose events become lines of text: "connect", "disconnect", "line:<bytes>",
// "error:<code>:<text>".
class RecordingClient : public ip::TIpCustomClient {
 public:
  RecordingClient() {
    OnStatus = [this](ip::TIpSockControl*, platform::SOCKET, ip::TIpStatusType Event,
                      const ip::TIpConnRec& Connection, const ip::TIpSockStatRec& Stats) {
      // Progress comes with the timer, whenever bytes moved; it is counted apart.
      if (Event == ip::stProgress) {
        ++ProgressReports;
        return;
      }
      Events.push_back(Event == ip::stConnect ? "connect" : "disconnect");
      Connections.push_back(Connection);
      LastStats = Stats;
    };
    OnReadLine = [this](ip::TIpSockControl*, platform::SOCKET, const std::string& Line) {
      Events.push_back("line:" + Line);
      if (AfterLine) AfterLine(Line);
    };
    OnError = [this](ip::TIpSockControl*, platform::SOCKET, std::int32_t Code,
                     const std::string& Text) {
      Events.push_back("error:" + std::to_string(Code) + ":" + Text);
    };
  }

  bool Has(const std::string& Event) const {
    for (const std::string& e : Events)
      if (e == Event) return true;
    return false;
  }
  std::size_t Released() const { return ReleasedSocketCount(); }

  std::vector<std::string> Events;
  std::vector<ip::TIpConnRec> Connections;
  ip::TIpSockStatRec LastStats;
  int ProgressReports = 0;
  std::function<void(const std::string&)> AfterLine;
};

// A fresh queue, then the socket library (which hooks into the queue) for the test's life.
class ClientTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::ResetMessageQueue();
    Session = std::make_unique<ip::TIpWinSockSession>();
    Client = std::make_unique<RecordingClient>();
  }
  void TearDown() override {
    Client.reset();
    Session.reset();
    platform::ResetMessageQueue();
  }

  // Connects to the peer and waits for stConnect and the accepted connection.
  void ConnectToPeer() {
    Client->ConnectSocket(Server.Address());
    ASSERT_TRUE(Server.Accept());
    ASSERT_TRUE(RunUntil([&] { return Client->Has("connect"); }));
  }

  std::unique_ptr<ip::TIpWinSockSession> Session;
  Peer Server;
  std::unique_ptr<RecordingClient> Client;
};

}  // namespace harness
