#pragma once
// A socket owner for tests: a window that receives the socket's notifications and hands them to
// the socket as the socket control would, a record of every dispatcher call in order, a
// run-until helper with a watchdog, and a loopback peer on plain POSIX sockets.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/DataSocket.h"
#include "net/Exceptions.h"
#include "net/Logs.h"
#include "net/WinSockAccess.h"
#include "platform/MessageQueue.h"
#include "platform/Sockets.h"

namespace sockettest {

using platform::LPARAM;
using platform::UINT;
using platform::WPARAM;

// One dispatcher call as the owner saw it.
struct Call {
  std::string What;    // "ReadLine", "Status", "Error", "ItemSent", "IdleTimeout", "TlsStarted"
  std::string Text;    // the line, or the error text
  std::int32_t A = 0;  // status type, error code, item id
  std::int32_t B = 0;  // remaining items
  ip::TIpConnRec Connection;
};

class TSocketTestOwner : public ip::TIpSocketOwner {
 public:
  TSocketTestOwner() {
    platform::ResetMessageQueue();
    Window = platform::CreateWindow(
        [this](UINT Msg, WPARAM W, LPARAM L) -> platform::LRESULT { return Proc(Msg, W, L); });
  }
  ~TSocketTestOwner() override {
    Socket.reset();
    platform::DestroyWindow(Window);
  }

  platform::HWND WindowHandle() const override { return Window; }
  std::int32_t SocketType() const override { return 1; }
  ip::TIpDebugLog* DebugLog() const override { return Log.get(); }

  void DoError(platform::SOCKET, std::int32_t ErrCode, const std::string& ErrStr) override {
    Calls.push_back({"Error", ErrStr, ErrCode, 0, {}});
    if (OnError) OnError(ErrCode);
  }
  void DoIdleTimeout(platform::SOCKET, bool& Reset) override {
    Calls.push_back({"IdleTimeout", "", 0, 0, {}});
    Reset = ResetIdle;
  }
  void DoItemSent(platform::SOCKET, std::int32_t ItemId, std::int32_t Remaining) override {
    Calls.push_back({"ItemSent", "", ItemId, Remaining, {}});
  }
  void DoReadLine(platform::SOCKET, const std::string& Line) override {
    Calls.push_back({"ReadLine", Line, 0, 0, {}});
    if (OnLine) OnLine(Line);
  }
  void DoStatus(platform::SOCKET, ip::TIpStatusType Event,
                const ip::TIpConnRec& Connection) override {
    Calls.push_back({"Status", "", Event, 0, Connection});
  }
  void DoTlsStarted(platform::SOCKET) override {
    Calls.push_back({"TlsStarted", "", 0, 0, {}});
    if (OnTlsStarted) OnTlsStarted();
  }

  // A data socket of this owner with Settings (defaults when null) and no proxy.
  ip::TIpDataSocket& MakeSocket(const ip::TIpDataInits* Settings = nullptr,
                                const ip::TIpSocksServerInfo* Socks = nullptr) {
    Socket = std::make_unique<ip::TIpDataSocket>(this, Socks, Settings, ip::AnyAddressRecord());
    return *Socket;
  }
  void ConnectTo(std::uint16_t Port) {
    Socket->Connect(ip::SockAddr(htonl(INADDR_LOOPBACK), htons(Port)), "127.0.0.1");
  }

  // Pumps the queue until Done holds; false when the watchdog (a few seconds) fired first.
  bool RunUntil(const std::function<bool()>& Done, int Seconds = 5) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
    while (!Done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      platform::MSG msg;
      if (platform::PeekMessage(msg, 0, platform::PM_REMOVE)) {
        platform::DispatchMessage(msg);
        continue;
      }
      platform::RunIdleHooks();
      pollfd fd{platform::ReadinessDescriptor(), POLLIN, 0};
      ::poll(&fd, 1, 20);
    }
    return true;
  }
  // Handles what is waiting now, without blocking.
  void Drain() {
    platform::MSG msg;
    for (int i = 0; i < 1000 && platform::PeekMessage(msg, 0, platform::PM_REMOVE); ++i)
      platform::DispatchMessage(msg);
    platform::RunIdleHooks();
  }

  std::size_t Count(const std::string& What) const {
    std::size_t n = 0;
    for (const Call& call : Calls) n += call.What == What;
    return n;
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const Call& call : Calls)
      if (call.What == "ReadLine") lines.push_back(call.Text);
    return lines;
  }
  bool HasStatus(ip::TIpStatusType Event) const {
    for (const Call& call : Calls)
      if (call.What == "Status" && call.A == Event) return true;
    return false;
  }
  const Call* Find(const std::string& What) const {
    for (const Call& call : Calls)
      if (call.What == What) return &call;
    return nullptr;
  }

  platform::HWND Window = 0;
  std::unique_ptr<ip::TIpDataSocket> Socket;
  std::unique_ptr<ip::TIpDebugLog> Log;
  std::vector<Call> Calls;
  std::vector<std::pair<UINT, WPARAM>> Posted;  // 0x1293 messages that reached the window
  std::vector<int> NotifyEvents;                // every FD_ event in order
  std::function<void(const std::string&)> OnLine;
  std::function<void()> OnTlsStarted;
  std::function<void(std::int32_t)> OnError;
  bool ResetIdle = false;
  bool ReleaseOnClose = false;  // free the socket object after FD_CLOSE, as a client does

 private:
  platform::LRESULT Proc(UINT Msg, WPARAM W, LPARAM L) {
    if (Msg == ip::CloseAfterMessage) Posted.emplace_back(Msg, W);
    if (Msg != 0x1291 || !Socket || static_cast<platform::SOCKET>(W) != Socket->SocketHandle())
      return 0;
    const int event = platform::WSAGETSELECTEVENT(L);
    const int error = platform::WSAGETSELECTERROR(L);
    NotifyEvents.push_back(event);
    try {
      if (error != 0) {
        DoError(Socket->SocketHandle(), error, "notification error");
        if (event == platform::FD_CLOSE) Socket->HandleClose();
        return 0;
      }
      switch (event) {
        case platform::FD_READ:
          Socket->HandleRead();
          break;
        case platform::FD_WRITE:
          Socket->HandleWrite();
          break;
        case platform::FD_CONNECT:
          Socket->HandleConnect();
          break;
        case platform::FD_CLOSE:
          Socket->HandleClose();
          break;
        default:
          break;
      }
    } catch (const ip::EIpWinSockError& e) {
      DoError(Socket->SocketHandle(), e.ErrorCode, e.what());
    } catch (const ip::EIpBaseException& e) {
      Calls.push_back({"Exception", e.what(), 0, 0, {}});
    }
    return 0;
  }
};

// The binding, started for a test's lifetime.
class SocketTest : public ::testing::Test {
 protected:
  ip::TIpWinSockSession Session;
  TSocketTestOwner Owner;
};

// ---- Plain POSIX peers ------------------------------------------------------------------------

// A listening loopback socket on a port the system picks.
class TListener {
 public:
  TListener() {
    Fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(Fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(Fd, 8);
    socklen_t size = sizeof address;
    ::getsockname(Fd, reinterpret_cast<sockaddr*>(&address), &size);
    Port = ntohs(address.sin_port);
  }
  ~TListener() {
    if (Fd >= 0) ::close(Fd);
  }
  // The next connection, or -1 when none comes within a few seconds.
  int Accept(int Milliseconds = 5000) {
    pollfd fd{Fd, POLLIN, 0};
    if (::poll(&fd, 1, Milliseconds) <= 0) return -1;
    return ::accept(Fd, nullptr, nullptr);
  }
  int Fd = -1;
  std::uint16_t Port = 0;
};

// A port that was free a moment ago (for programs that take a port number).
inline std::uint16_t FreePort() {
  TListener probe;
  return probe.Port;
}

inline void SendAll(int Fd, const std::string& Bytes) {
  std::size_t done = 0;
  while (done < Bytes.size()) {
    const ssize_t n = ::send(Fd, Bytes.data() + done, Bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Reads what the peer can get without waiting.
inline std::string ReadAvailable(int Fd) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::recv(Fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

// Collects at least Count bytes at the peer while the owner's queue runs.
inline std::string ReadAtLeast(TSocketTestOwner& Owner, int Fd, std::size_t Count) {
  std::string bytes;
  Owner.RunUntil([&] {
    bytes += ReadAvailable(Fd);
    return bytes.size() >= Count;
  });
  return bytes;
}

}  // namespace sockettest
