#pragma once
// The socket library: TCP/IPv4 sockets over POSIX behind a table of named entry points, with
// error numbers of their own (10035 would block, 10061 refused, 11001 host not found, …) and
// readiness notifications posted as window messages. The socket binding loads a library by its
// file name from a registry and looks each entry point up by name; tests may offer both libraries,
// one, none, or a replacement. A thread's sockets belong to it: its own message queue watches them
// and carries their notifications.

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/MessageQueue.h"

namespace platform {

// ---- Types
// ----------------------------------------------------------------------------------------

using SOCKET = std::int32_t;  // -1 is "no socket"
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;
using HANDLE = std::uintptr_t;  // an asynchronous lookup's handle

// What WSAStartup fills in; versions have the major number in the low byte.
struct WSADATA {
  std::uint16_t wVersion = 0;
  std::uint16_t wHighVersion = 0;
  char szDescription[257] = {};
  char szSystemStatus[129] = {};
  std::uint16_t iMaxSockets = 0;
  std::uint16_t iMaxUdpDg = 0;
  char* lpVendorInfo = nullptr;
};

// Notification events (the low 16 bits of a notification's lParam; the error is in the high 16).
constexpr long FD_READ = 0x01;
constexpr long FD_WRITE = 0x02;
constexpr long FD_OOB = 0x04;
constexpr long FD_ACCEPT = 0x08;
constexpr long FD_CONNECT = 0x10;
constexpr long FD_CLOSE = 0x20;
inline LPARAM WSAMAKESELECTREPLY(long Event, int Error) {
  return static_cast<LPARAM>((static_cast<std::uint32_t>(Error) << 16) |
                             (static_cast<std::uint32_t>(Event) & 0xFFFF));
}
inline int WSAGETSELECTEVENT(LPARAM LParam) { return static_cast<int>(LParam & 0xFFFF); }
inline int WSAGETSELECTERROR(LPARAM LParam) { return static_cast<int>((LParam >> 16) & 0xFFFF); }

// The library's error numbers.
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEDESTADDRREQ = 10039;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEPROTOTYPE = 10041;
constexpr int WSAENOPROTOOPT = 10042;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAESOCKTNOSUPPORT = 10044;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEPFNOSUPPORT = 10046;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAENETRESET = 10052;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAELOOP = 10062;
constexpr int WSAENAMETOOLONG = 10063;
constexpr int WSAEHOSTDOWN = 10064;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSASYSNOTREADY = 10091;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;

// The library's number for an errno value (0 for 0; WSAEINVAL... as the table says).
int ErrnoToWinSockError(int ErrnoValue);

// ---- Entry points
// --------------------------------------------------------------------------------- The signatures
// the binding casts the looked-up addresses to. Addresses are POSIX sockaddr_in (IPv4); levels and
// option names are this system's (SOL_SOCKET, SO_*, IPPROTO_TCP, TCP_NODELAY).

using bind_fn = int (*)(SOCKET S, const sockaddr* Addr, int Addrlen);
using closesocket_fn = int (*)(SOCKET S);
using connect_fn = int (*)(SOCKET S, const sockaddr* Addr, int Addrlen);
using gethostbyname_fn = hostent* (*)(const char* Name);
using gethostname_fn = int (*)(char* Name, int Namelen);
using getpeername_fn = int (*)(SOCKET S, sockaddr* Addr, int* Addrlen);
using getsockname_fn = int (*)(SOCKET S, sockaddr* Addr, int* Addrlen);
using getsockopt_fn = int (*)(SOCKET S, int Level, int Optname, char* Optval, int* Optlen);
using htons_fn = std::uint16_t (*)(std::uint16_t Hostshort);
using inet_addr_fn = std::uint32_t (*)(const char* Cp);  // INADDR_NONE for no dotted address
using inet_ntoa_fn = char* (*)(in_addr In);
using ntohs_fn = std::uint16_t (*)(std::uint16_t Netshort);
using recv_fn = int (*)(SOCKET S, char* Buf, int Len, int Flags);
using send_fn = int (*)(SOCKET S, const char* Buf, int Len, int Flags);
using setsockopt_fn = int (*)(SOCKET S, int Level, int Optname, const char* Optval, int Optlen);
using shutdown_fn = int (*)(SOCKET S, int How);  // how: 0 receive, 1 send, 2 both
using socket_fn = SOCKET (*)(int Af, int Type, int Protocol);
using WSAAsyncSelect_fn = int (*)(SOCKET S, HWND Hwnd, UINT Msg, long Events);
using WSACancelAsyncRequest_fn = int (*)(HANDLE Request);
using WSACleanup_fn = int (*)();
using WSAGetLastError_fn = int (*)();
using WSAStartup_fn = int (*)(std::uint16_t VersionRequested, WSADATA* Data);

// ---- The library registry
// -------------------------------------------------------------------------

// One library: its entry points by name (case-sensitive). Unknown names give nullptr.
struct SocketLibrary {
  virtual ~SocketLibrary() = default;
  virtual void* EntryPoint(const std::string& Name) const = 0;
};

// The POSIX socket library of this platform.
const SocketLibrary& PosixSocketLibrary();

// At start the registry offers "ws2_32.dll" and "wsock32.dll", both the POSIX library.
// Registering a name again replaces its library; the library must outlive its registration.
void RegisterSocketLibrary(const std::string& FileName, const SocketLibrary* Library);
void UnregisterSocketLibrary(const std::string& FileName);
// Back to the two libraries of the start.
void ResetSocketLibraries();

// What the binding needs of the loader: does a file exist, load it (nullptr and a last error
// when it does not), look up an entry point (nullptr and a last error when missing), free it.
using LibraryHandle = const SocketLibrary*;
bool LibraryFileExists(const std::string& FileName);
LibraryHandle LoadLibrary(const std::string& FileName);
void* GetProcAddress(LibraryHandle Library, const std::string& Name);
void FreeLibrary(LibraryHandle Library);
// The loader's last error as text ("The specified procedure could not be found").
std::string LoaderErrorText();

// ---- Send buffering
// -------------------------------------------------------------------------------

// Per socket, send() copies into a user-space buffer that is written to the kernel whenever
// another SendFlushThreshold bytes have come in, when the message queue is about to wait or hand
// control back (an idle hook), and before shutdown. A write of SendFlushThreshold bytes or more
// while the buffer is empty goes to the kernel first, and only what it leaves is copied.
// closesocket keeps unsent bytes until they are written (or fail), then closes the descriptor.
//
// The buffer holds at most SendBufferLimit bytes: a sender with more to say waits for FD_WRITE,
// so memory stays the same whatever the peer's speed.
constexpr std::size_t SendBufferLimit = 1 << 20;
constexpr std::size_t SendFlushThreshold = 64 << 10;

// Writes every socket's buffered bytes that the kernel takes now (the idle hook does this too).
void FlushSocketSendBuffers();
// Bytes handed to send() on s and not yet given to the kernel (tests).
std::size_t PendingSendBytes(SOCKET S);
// Bytes the system has received on the socket that nobody has read yet.
std::size_t UnreadBytes(SOCKET S);
// Sockets closed with bytes still waiting to be written (tests).
std::size_t LingeringSocketCount();

}  // namespace platform
