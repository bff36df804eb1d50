#pragma once
// The binding to the socket library: the library is loaded by file name and started once, and
// each entry point is looked up by name the first time somebody asks for it.

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/Sockets.h"
#include "support/IpUtils.h"

// glibc makes these two function-like macros in optimised builds, which would swallow the
// accessors of the same name; the functions themselves stay available.
#undef htons
#undef ntohs

namespace ip {

// One row of the libraries the binding may use, tried from the last row to the first.
struct TIpWinSockLibrary {
  const char* FileName;
  std::uint16_t Version;  // asked of WSAStartup: major number in the low byte
};

inline constexpr TIpWinSockLibrary WinSockLibraries[] = {
    {"wsock32.dll", 0x0101},
    {"ws2_32.dll", 0x0202},
};

class TIpWinSockAccess : public TIpBaseAccess {
 public:
  // Loads the first library of WinSockLibraries (from the last row) that exists and loads, and
  // starts it. Raises EIpWinSockError (code, "WSAStartup") when starting fails, after cleaning up
  // and unloading that library. When no library can be loaded it still succeeds: every accessor
  // then raises EIpAccessException.
  TIpWinSockAccess();
  // Calls WSACleanup and unloads the library when one is loaded.
  ~TIpWinSockAccess() override;
  TIpWinSockAccess(const TIpWinSockAccess&) = delete;
  TIpWinSockAccess& operator=(const TIpWinSockAccess&) = delete;

  // What WSAStartup filled in: negotiated version, description, system status.
  platform::WSADATA WsaData;

  // Entry points, named after them. Each is looked up once and cached; a missing one raises
  // EIpAccessException "Win32 error loading '<name>' pointer: <loader text>" and is looked up
  // again at the next request.
  platform::bind_fn bind();
  platform::closesocket_fn closesocket();
  platform::connect_fn connect();
  platform::gethostbyname_fn gethostbyname();
  platform::gethostname_fn gethostname();
  platform::getpeername_fn getpeername();
  platform::getsockname_fn getsockname();
  platform::getsockopt_fn getsockopt();
  platform::htons_fn htons();
  platform::inet_addr_fn inet_addr();
  platform::inet_ntoa_fn inet_ntoa();
  platform::ntohs_fn ntohs();
  platform::recv_fn recv();
  platform::send_fn send();
  platform::setsockopt_fn setsockopt();
  platform::shutdown_fn shutdown();
  platform::socket_fn socket();
  platform::WSAAsyncSelect_fn WSAAsyncSelect();
  platform::WSACancelAsyncRequest_fn WSACancelAsyncRequest();
  platform::WSACleanup_fn WSACleanup();
  platform::WSAGetLastError_fn WSAGetLastError();
  platform::WSAStartup_fn WSAStartup();

 private:
  enum EntryPoint : int {
    epBind,
    epCloseSocket,
    epConnect,
    epGetHostByName,
    epGetHostName,
    epGetPeerName,
    epGetSockName,
    epGetSockOpt,
    epHtons,
    epInetAddr,
    epInetNtoa,
    epNtohs,
    epRecv,
    epSend,
    epSetSockOpt,
    epShutdown,
    epSocket,
    epWSAAsyncSelect,
    epWSACancelAsyncRequest,
    epWSACleanup,
    epWSAGetLastError,
    epWSAStartup,
    EntryPointCount
  };

  // A cached entry point is read without the lock: every send and recv asks for one.
  void* Lookup(EntryPoint Which) {
    void* cached = FEntryPoints[Which].load(std::memory_order_acquire);
    return cached != nullptr ? cached : LookupFirst(Which);
  }
  void* LookupFirst(EntryPoint Which);
  void Release() noexcept;

  std::atomic<void*> FEntryPoints[EntryPointCount] = {};  // null until looked up
};

// The one binding of the process. main() and test fixtures call StartWinSock() before any socket
// work and StopWinSock() after the last component is gone; WinSockAccess() in between.
// StartWinSock raises what the constructor raises; calling it twice keeps the first binding.
void StartWinSock();
// Clears the global first, then destroys the binding.
void StopWinSock();
bool WinSockStarted();
// The binding; raises EIpAccessException "Socket library not started" outside Start..Stop.
TIpWinSockAccess& WinSockAccess();

// Starts the binding for the lifetime of a scope (main(), a test fixture).
class TIpWinSockSession {
 public:
  TIpWinSockSession() { StartWinSock(); }
  ~TIpWinSockSession() { StopWinSock(); }
  TIpWinSockSession(const TIpWinSockSession&) = delete;
  TIpWinSockSession& operator=(const TIpWinSockSession&) = delete;
};

}  // namespace ip
