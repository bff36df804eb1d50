#pragma once
// What the SMTP client's tests share: a scripted server on a loopback port that answers like a
// plain SMTP server unless the test says otherwise and records what the client sent; a runner
// for the message queue with a watchdog; and a recorder of the client's events in order.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "mail/Letter.h"
#include "net/IpSock.h"
#include "platform/MessageQueue.h"
#include "smtp/IpSmtp.h"

namespace smtptest {

// What the server does with one command: send Reply, then close the connection when Close.
// (Replies cut into chosen reads come from the scripted socket library: ScriptedSmtpPeer.h.)
struct Action {
  std::string Reply = {};
  bool Close = false;
  bool Reset = false;  // the close is a reset: the client's next send fails
  bool Hold = false;   // after the reply the server reads nothing more until the client leaves
  // After the reply, sent again every TricklePeriod until the client leaves (a reply that never
  // ends: "250-drip\r\n").
  std::string Trickle = {};
  // The close ends the server's sending first (FIN), as a server that is done does; what it has
  // not read then brings the reset.
  bool Shutdown = false;
  // After the reply the server writes this again and again, reading nothing, until the client
  // leaves; then it closes.
  std::string Flood = {};
};

inline constexpr std::chrono::milliseconds TricklePeriod{100};

// One command as the server saw it: the line without CR LF, or "." for the end of a letter.
// Index counts the commands of the connection from 0. The first line of a letter's data is
// shown too, with InData set.
struct Command {
  std::string Line;
  int Index = 0;
  bool InData = false;
};

class ScriptedServer {
 public:
  // Answers a command; nothing means the plain answer (PlainAnswer).
  using Script = std::function<std::optional<Action>(const Command&)>;

  explicit ScriptedServer(Script Answers = nullptr,
                          Action Greeting = {"220 test.invalid ready\r\n"})
      : FTheScript(std::move(Answers)), FGreeting(std::move(Greeting)) {
    FListener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(FListener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(FListener, 16) != 0) {
      throw std::runtime_error("scripted server cannot listen");
    }
    socklen_t len = sizeof addr;
    getsockname(FListener, reinterpret_cast<sockaddr*>(&addr), &len);
    Port = ntohs(addr.sin_port);
    FThread = std::thread([this] { Serve(); });
  }
  ~ScriptedServer() {
    FStop = true;
    FThread.join();
    close(FListener);
  }
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  std::string Address() const { return "127.0.0.1:" + std::to_string(Port); }

  // The plain answers of a server that accepts everything, with AUTH LOGIN.
  static Action PlainAnswer(const std::string& Line, bool AfterAuthLogin, int AuthStep) {
    if (AfterAuthLogin) return {AuthStep == 0 ? "334 UGFzc3dvcmQ6\r\n" : "235 welcome\r\n"};
    if (Line.rfind("EHLO", 0) == 0)
      return {"250-test.invalid\r\n250-8BITMIME\r\n250 AUTH LOGIN\r\n"};
    if (Line.rfind("HELO", 0) == 0) return {"250 test.invalid\r\n"};
    if (Line == "AUTH LOGIN") return {"334 VXNlcm5hbWU6\r\n"};
    if (Line == "DATA") return {"354 go ahead\r\n"};
    if (Line == ".") return {"250 queued\r\n"};
    if (Line == "QUIT") return {"221 bye\r\n", true};
    return {"250 ok\r\n"};
  }

  // Sends bytes on the open connection outside any answer (an unsolicited reply).
  void Push(const std::string& Bytes) {
    std::lock_guard lock(FMutex);
    if (FClient >= 0) WriteAll(FClient, Bytes);
  }

  // Every byte each connection received, in connection order.
  std::vector<std::string> Transcripts() const {
    std::lock_guard lock(FMutex);
    return FReceived;
  }
  std::string Transcript(std::size_t Connection = 0) const {
    std::lock_guard lock(FMutex);
    return Connection < FReceived.size() ? FReceived[Connection] : std::string();
  }
  // The command lines of all connections, "." for each end of letter.
  std::vector<std::string> Commands() const {
    std::lock_guard lock(FMutex);
    return FCommandLines;
  }
  // The letters' data as received (still dot-stuffed, without the final dot line).
  std::vector<std::string> Letters() const {
    std::lock_guard lock(FMutex);
    return FLetterData;
  }
  int Connections() const { return FConnectionCount; }
  // The connection is closed on the server's side.
  bool Idle() const { return !FInConnection; }
  // A flood (Action::Flood) has begun: some of it was written.
  bool Flooding() const { return FFlooding; }

  std::uint16_t Port = 0;

 private:
  static void WriteAll(int Fd, const std::string& Bytes) {
    std::size_t at = 0;
    while (at < Bytes.size()) {
      const ssize_t w = send(Fd, Bytes.data() + at, Bytes.size() - at, MSG_NOSIGNAL);
      if (w <= 0) return;
      at += static_cast<std::size_t>(w);
    }
  }

  // Without reading: the peer's close or reset shows even while its data waits unread. With
  // Trickle, that line goes out every TricklePeriod meanwhile.
  void WaitForPeerToLeave(int Fd, const std::string& Trickle = {}) {
    const int period = Trickle.empty() ? 20 : static_cast<int>(TricklePeriod.count());
    while (!FStop) {
      pollfd p{Fd, POLLRDHUP, 0};
      if (poll(&p, 1, period) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) return;
      if (!Trickle.empty()) WriteAll(Fd, Trickle);
    }
  }

  // Writes Bytes over and over until the client is gone (a failed send) or the server stops.
  void FloodUntilPeerLeaves(int Fd, const std::string& Bytes) {
    std::size_t at = 0;  // where the next send starts in Bytes, so that lines stay whole
    while (!FStop) {
      pollfd p{Fd, POLLOUT, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      if ((p.revents & (POLLERR | POLLHUP)) != 0) return;
      const ssize_t n = send(Fd, Bytes.data() + at, Bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        at = (at + static_cast<std::size_t>(n)) % Bytes.size();
        FFlooding = true;
      } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        return;
      }
    }
  }

  // What the action asks for after its reply; true when the connection ends with it.
  bool Finish(int Fd, const Action& Done) {
    if (!Done.Flood.empty()) {
      FloodUntilPeerLeaves(Fd, Done.Flood);
      return true;
    }
    if (Done.Hold || !Done.Trickle.empty()) {
      WaitForPeerToLeave(Fd, Done.Trickle);
      return true;
    }
    if (!Done.Close) return false;
    if (Done.Reset) {
      const linger abort{1, 0};
      setsockopt(Fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    } else if (Done.Shutdown) {
      shutdown(Fd, SHUT_WR);
    }
    return true;
  }

  bool WaitReadable(int Fd) {
    while (!FStop) {
      pollfd p{Fd, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) return true;
    }
    return false;
  }

  void Serve() {
    while (WaitReadable(FListener)) {
      const int fd = accept(FListener, nullptr, nullptr);
      if (fd < 0) continue;
      const int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      {
        std::lock_guard lock(FMutex);
        FClient = fd;
        FReceived.emplace_back();
      }
      ++FConnectionCount;
      FInConnection = true;
      Converse(fd);
      {
        std::lock_guard lock(FMutex);
        FClient = -1;
      }
      close(fd);
      FInConnection = false;
    }
  }

  // Returns when the script or the client ends the connection, or the server stops.
  void Converse(int Fd) {
    WriteAll(Fd, FGreeting.Reply);
    if (Finish(Fd, FGreeting)) return;
    std::string pending;
    std::string data;
    bool inData = false;
    bool afterAuthLogin = false;
    int authStep = 0;
    int index = 0;
    char buffer[65536];
    while (WaitReadable(Fd)) {
      const ssize_t n = recv(Fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      {
        std::lock_guard lock(FMutex);
        FReceived.back().append(buffer, static_cast<std::size_t>(n));
      }
      pending.append(buffer, static_cast<std::size_t>(n));
      std::size_t end;
      while ((end = pending.find("\r\n")) != std::string::npos) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 2);
        if (inData && line != ".") {
          if (data.empty() && FTheScript) {
            const std::optional<Action> action = FTheScript(Command{line, index, true});
            if (action) {
              WriteAll(Fd, action->Reply);
              if (Finish(Fd, *action)) return;
            }
          }
          data += line + "\r\n";
          continue;
        }
        if (inData) {
          std::lock_guard lock(FMutex);
          FLetterData.push_back(data);
          data.clear();
          inData = false;
        }
        {
          std::lock_guard lock(FMutex);
          FCommandLines.push_back(line);
        }
        std::optional<Action> action;
        if (FTheScript) action = FTheScript(Command{line, index});
        ++index;
        const bool authLine = afterAuthLogin;
        if (!action) action = PlainAnswer(line, afterAuthLogin, authStep);
        if (authLine) {
          // Anything but a further challenge ends the exchange.
          afterAuthLogin = action->Reply.rfind("334", 0) == 0 && ++authStep < 2;
        } else if (line == "AUTH LOGIN" && action->Reply.rfind("334", 0) == 0) {
          afterAuthLogin = true;
          authStep = 0;
        }
        if (line == "DATA" && action->Reply.rfind("354", 0) == 0) inData = true;
        WriteAll(Fd, action->Reply);
        if (Finish(Fd, *action)) return;
      }
    }
  }

  Script FTheScript;
  Action FGreeting;
  int FListener = -1;
  std::thread FThread;
  std::atomic<bool> FStop{false};
  std::atomic<int> FConnectionCount{0};
  std::atomic<bool> FInConnection{false};
  std::atomic<bool> FFlooding{false};
  mutable std::mutex FMutex;
  int FClient = -1;
  std::vector<std::string> FReceived;
  std::vector<std::string> FCommandLines;
  std::vector<std::string> FLetterData;
};

// Handles the message queue until done() holds; false when the watchdog ran out first.
inline bool RunUntil(const std::function<bool()>& Done, int WatchdogSeconds = 20) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(WatchdogSeconds);
  while (!Done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    platform::MSG msg;
    if (platform::PeekMessage(msg, 0, platform::PM_REMOVE)) {
      platform::TranslateMessage(msg);
      platform::DispatchMessage(msg);
      continue;
    }
    platform::RunIdleHooks();
    pollfd ready{platform::ReadinessDescriptor(), POLLIN, 0};
    poll(&ready, 1, 5);
  }
  return true;
}

// Handles every message already posted (the client's notifications).
inline void Settle() {
  platform::MSG msg;
  while (platform::PeekMessage(msg, 0, platform::PM_REMOVE)) {
    platform::TranslateMessage(msg);
    platform::DispatchMessage(msg);
  }
}

// The client's events as short texts, in the order the application sees them:
// "state N", "response N CODE", "multi N LINES", "task N", "connect-error CODE", "error CODE",
// "next", "disconnect". Notices are kept apart.
struct Recorder {
  explicit Recorder(ip::TIpCustomSmtpClient& Client) {
    Client.OnStateChange = [this](ip::TIpCustomSmtpClient*, ip::TIpSmtpStates S) {
      Events.push_back("state " + std::to_string(S));
    };
    Client.OnResponse = [this](ip::TIpCustomSmtpClient*, ip::TIpSmtpStates S, std::int32_t Code,
                               const std::string& Text) {
      Events.push_back("response " + std::to_string(S) + " " + std::to_string(Code));
      Texts.push_back(Text);
    };
    Client.OnMultiLineResponse = [this](ip::TIpCustomSmtpClient*, ip::TIpSmtpStates S,
                                        const ip::TStringList& Lines) {
      Events.push_back("multi " + std::to_string(S) + " " + std::to_string(Lines.size()));
      MultiLines = Lines;
    };
    Client.OnTaskComplete = [this](ip::TIpCustomSmtpClient*, ip::TIpSmtpTasks T,
                                   const ip::TIpTaskEnd& E) {
      Ends.push_back(E);
      Events.push_back("task " + std::to_string(T));
      ++TasksCompleted;
    };
    Client.OnConnectError = [this](ip::TIpCustomSmtpClient*, std::int32_t Code,
                                   const std::string& Text) {
      Events.push_back("connect-error " + std::to_string(Code));
      ErrorText = Text;
    };
    Client.OnError = [this](ip::TIpSockControl*, platform::SOCKET, std::int32_t Code,
                            const std::string& Text) {
      Events.push_back("error " + std::to_string(Code));
      ErrorText = Text;
    };
    Client.OnNotice = [this](ip::TIpCustomSmtpClient*, const std::string& Text) {
      Notices.push_back(Text);
    };
    Client.OnStatus = [this](ip::TIpSockControl*, platform::SOCKET, ip::TIpStatusType E,
                             const ip::TIpConnRec&, const ip::TIpSockStatRec&) {
      if (E == ip::stDisconnect) {
        Events.push_back("disconnect");
        ++Disconnects;
      }
    };
  }

  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  void Reset() {
    Events.clear();
    Texts.clear();
    MultiLines.clear();
    ErrorText.clear();
    Notices.clear();
    TasksCompleted = 0;
    Ends.clear();
    Disconnects = 0;
  }

  bool Has(const std::string& Event) const {
    for (const auto& e : Events) {
      if (e == Event) return true;
    }
    return false;
  }
  // The texts of the exceptions that ended tasks, in order: a step that raised is told as the
  // end of its task, not through the exception display.
  std::vector<std::string> Raised() const {
    std::vector<std::string> texts;
    for (const ip::TIpTaskEnd& end : Ends) {
      if (end.Reason == ip::erException) texts.push_back(end.ErrStr);
    }
    return texts;
  }
  int Count(const std::string& Event) const {
    int n = 0;
    for (const auto& e : Events) n += e == Event;
    return n;
  }

  std::vector<std::string> Events;
  std::vector<std::string> Texts;
  ip::TStringList MultiLines;
  std::string ErrorText;
  std::vector<std::string> Notices;  // OnNotice texts, apart from Events
  int TasksCompleted = 0;
  std::vector<ip::TIpTaskEnd> Ends;  // what each OnTaskComplete told, in order
  int Disconnects = 0;
};

// A client with its events recorded, the exceptions the application would show collected, and
// helpers for the letter. Every test that waits on the queue does so with a watchdog.
class ClientTest : public ::testing::Test {
 protected:
  ClientTest() {
    ip::SetExceptionDisplay([this](const std::exception& E) { Shown.push_back(E.what()); });
    Client.SetDomain("client.test");
  }
  ~ClientTest() override { ip::SetExceptionDisplay(nullptr); }

  // A letter from Ann with the given recipients and text lines.
  void Letter(const ip::TStringList& To, const ip::TStringList& Cc = {},
              const ip::TStringList& Bcc = {}, const ip::TStringList& Text = {"Hello"}) {
    ip::TLetter letter;
    letter.From = "\"Ann\" <ann@x.test>";
    letter.MailTo = To;
    letter.CC = Cc;
    letter.BCC = Bcc;
    letter.Subject = "Test";
    letter.Text = ip::TLetterText::FromLines(Text);
    Client.Message()->NewMessage();
    ip::FillMessage(letter, *Client.Message());
  }

  void UseAuth() {
    Client.SetEnableAuth(true);
    Client.SetUserID("user");
    Client.SetPassword("pass");
  }

  bool IsIdle() const { return Client.State() == ip::ssNoOp && Client.Task() == ip::stNoTask; }

  // Until the task has ended, or the connection with it; then every posted notification.
  bool RunToEnd(int Tasks = 1) {
    const bool done = RunUntil([&] {
      return (Rec.TasksCompleted >= Tasks || Rec.Disconnects > Disconnected) && IsIdle();
    });
    Settle();
    return done;
  }
  // Until the connection is closed and the client idle.
  bool RunToClose(int Disconnects = 1) {
    const bool done = RunUntil([&] { return Rec.Disconnects >= Disconnects && IsIdle(); });
    Settle();
    return done;
  }

  ip::TIpWinSockSession Session;
  ip::TIpSmtpClient Client;
  Recorder Rec{Client};
  std::vector<std::string> Shown;
  int Disconnected = 0;  // disconnects that RunToEnd does not count as the end
};

}  // namespace smtptest
