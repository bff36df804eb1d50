#include "platform/Sockets.h"
#include "platform/SendBuffer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace platform {

namespace {

// ---- Library state --------------------------------------------------------------------------------

thread_local int lastError = 0;
std::atomic<int> startups{0};

int Fail(int error) {
  lastError = error;
  return SOCKET_ERROR;
}
int FailErrno() { return Fail(ErrnoToWinSockError(errno)); }

bool Started() { return startups.load() > 0; }

// What the library keeps for one socket beside the descriptor.
struct SocketState {
  int fd = -1;

  // Notifications, from WSAAsyncSelect on (which also makes the socket non-blocking).
  bool nonBlocking = false;
  HWND hwnd = 0;
  UINT msg = 0;
  long events = 0;

  bool connecting = false;
  bool connected = false;
  bool readOutstanding = false;  // FD_READ posted and no recv since
  bool peerClosed = false;
  int closeError = 0;            // errno of a reset, for FD_CLOSE
  bool closeReported = false;

  // Send buffering (non-blocking sockets only).
  SendBuffer buffer;
  bool kernelFull = false;              // the kernel took nothing more: wait for EPOLLOUT
  std::size_t sinceFull = 0;            // bytes handed over since the kernel last took nothing
  bool writeWanted = false;      // a send reported would-block: FD_WRITE once drained
  bool sendShut = false;         // shutdown for sending was asked
  bool shutdownPending = false;  // that shutdown waits for the buffered bytes
  int sendError = 0;             // errno of a failed write of buffered bytes (sticky)
  bool lingering = false;        // closed by its owner, kept until the buffer is written
  bool hardClose = false;        // SO_LINGER on with no time: a close drops what is unsent

  bool watched = false;

  // SO_SNDBUF / SO_RCVBUF as asked; 0 when never asked (see SetSockOpt).
  int sendBufferSize = 0;
  int receiveBufferSize = 0;

  std::size_t Pending() const { return buffer.Size(); }
};

struct Library {
  // Indexed by descriptor, lingering ones included: descriptors are small numbers, and every
  // send finds its socket here.
  std::vector<std::unique_ptr<SocketState>> sockets;
  std::weak_ptr<int> idleHook;  // expires when the queue forgets the hook

  SocketState* At(int fd) const {
    return fd >= 0 && static_cast<std::size_t>(fd) < sockets.size() ? sockets[fd].get() : nullptr;
  }
  void Put(int fd, std::unique_ptr<SocketState> state) {
    if (static_cast<std::size_t>(fd) >= sockets.size()) sockets.resize(fd + 1);
    sockets[fd] = std::move(state);
  }
  void Erase(int fd) {
    if (At(fd) != nullptr) sockets[fd].reset();
  }
};

// All socket work of a thread runs on its own message queue, so the sockets are the thread's too.
Library& Lib() {
  thread_local Library library;
  return library;
}

SocketState* FindAny(int fd) { return Lib().At(fd); }

// The socket behind a handle that its owner may still use. A socket descriptor that did not come
// from socket() (an adopted connection) is taken in on first use.
SocketState* Find(SOCKET s) {
  SocketState* state = FindAny(s);
  if (state) return state->lingering ? nullptr : state;
  int type = 0;
  socklen_t length = sizeof type;
  if (s < 0 || ::getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &length) < 0) return nullptr;
  auto adopted = std::make_unique<SocketState>();
  adopted->fd = s;
  sockaddr_storage peer{};
  socklen_t peerLength = sizeof peer;
  adopted->connected = ::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0;
  state = adopted.get();
  Lib().Put(s, std::move(adopted));
  return state;
}

int PendingSocketError(int fd) {
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0) return errno;
  return error;
}

bool DataWaiting(int fd) {
  char byte;
  return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

void Notify(const SocketState& s, long event, int error) {
  if ((s.events & event) && s.hwnd != 0)
    PostMessage(s.hwnd, s.msg, static_cast<WPARAM>(s.fd), WSAMAKESELECTREPLY(event, error));
}

// ---- Readiness ------------------------------------------------------------------------------------

void HandleEvents(int fd, std::uint32_t events);

// What the socket waits for now. An event that is outstanding (FD_READ not yet answered by recv,
// FD_CLOSE or a failed connect already reported) is left out, so that it does not wake the queue
// again and again.
std::uint32_t Interest(const SocketState& s) {
  if (!s.nonBlocking) return 0;
  std::uint32_t writable = s.kernelFull ? std::uint32_t{EPOLLOUT} : 0;
  if (s.lingering) return writable;
  if (s.connecting) return EPOLLOUT;
  std::uint32_t interest = writable;
  if (s.connected && !s.closeReported && !s.readOutstanding) {
    if (s.events & FD_READ) {
      interest |= EPOLLIN | EPOLLRDHUP;
    } else if (s.events & FD_CLOSE) {
      interest |= EPOLLRDHUP;  // waiting data alone must not wake anybody
    }
  }
  return interest;
}

// One-shot watches: epoll reports a hang-up even with no interest, so a socket with nothing to
// wait for is taken out of the set, and one that fired stays quiet until it is armed again here.
void Refresh(SocketState& s) {
  std::uint32_t interest = Interest(s);
  if (interest == 0) {
    if (s.watched) RemoveWatch(s.fd);
    s.watched = false;
    return;
  }
  std::uint32_t mask = interest | EPOLLONESHOT;
  if (s.watched && ModifyWatch(s.fd, mask)) return;
  s.watched = AddWatch(s.fd, mask, HandleEvents);  // also after the queue forgot its watches
}

// Reads and drops what arrived unread: closing over unread data would reset the connection and
// discard what the kernel has yet to send. A peer that keeps sending does not hold the close up.
void DiscardUnread(int fd) {
  char scrap[4096];
  for (int round = 0; round < 256 && ::recv(fd, scrap, sizeof scrap, MSG_DONTWAIT) > 0; ++round) {
  }
}

void CloseNow(int fd) {
  SocketState* s = FindAny(fd);
  if (s && s->watched) RemoveWatch(fd);
  DiscardUnread(fd);
  ::close(fd);
  Lib().Erase(fd);
}

// ---- Send buffering -------------------------------------------------------------------------------

// Keeps the error of a failed write for every later send. A write after a reset says "pipe"; the
// reset is what happened.
void RecordSendError(SocketState& s, int error) {
  s.sendError = error != EPIPE ? error : s.closeError ? s.closeError : EPIPE;
}

// Gives the kernel what it takes of the buffer. A write error drops the rest: the connection is
// gone, and the error is what the next send reports. A drained buffer gives its memory back,
// unless KeepStorage: a send that passed the threshold is in the middle of a burst.
void Flush(SocketState& s, bool KeepStorage = false) {
  constexpr int MostVectors = 16;
  iovec vectors[MostVectors];
  while (s.Pending() > 0) {
    msghdr message{};
    message.msg_iov = vectors;
    message.msg_iovlen = static_cast<std::size_t>(s.buffer.Gather(vectors, MostVectors));
    ssize_t n = ::sendmsg(s.fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      s.buffer.Consume(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      s.kernelFull = true;
      s.sinceFull = 0;
      return;
    }
    RecordSendError(s, n < 0 ? errno : EPIPE);
    break;
  }
  if (!KeepStorage || s.sendError)
    s.buffer.Release();
  else
    s.buffer.Clear();
  s.kernelFull = false;
  if (s.sendError) return;
  if (s.shutdownPending) {
    s.shutdownPending = false;
    ::shutdown(s.fd, SHUT_WR);
  }
  if (s.writeWanted) {
    s.writeWanted = false;
    Notify(s, FD_WRITE, 0);
  }
}

// After a flush or an event: a lingering socket whose bytes are out is closed, any other one gets
// the interest that fits its state.
void Settle(int fd) {
  SocketState* s = FindAny(fd);
  if (!s) return;
  if (s->lingering && s->Pending() == 0) {
    CloseNow(fd);
    return;
  }
  Refresh(*s);
}

// Flushes every buffer the kernel may take more of, and gives back the memory of drained ones;
// true while any socket still holds bytes.
bool FlushAll() {
  std::vector<int> ready;
  for (const auto& s : Lib().sockets) {
    if (!s) continue;
    if (s->Pending() > 0 && !s->kernelFull) ready.push_back(s->fd);
    if (s->Pending() == 0 && s->buffer.StorageBlocks() > 0) s->buffer.Release();
  }
  for (int fd : ready) {
    if (SocketState* s = FindAny(fd)) {
      Flush(*s);
      Settle(fd);
    }
  }
  return std::any_of(Lib().sockets.begin(), Lib().sockets.end(),
                     [](const auto& s) { return s && s->Pending() > 0; });
}

// The idle hook lives while some socket holds bytes (or storage kept from a burst) and takes
// itself out afterwards.
void EnsureIdleHook() {
  Library& lib = Lib();
  if (!lib.idleHook.expired()) return;
  auto id = std::make_shared<int>(0);
  lib.idleHook = id;
  *id = AddIdleHook([id] {
    if (FlushAll()) return;
    Lib().idleHook.reset();
    RemoveIdleHook(*id);
  });
}

// ---- Events ---------------------------------------------------------------------------------------

void CompleteConnect(SocketState& s) {
  s.connecting = false;
  int error = PendingSocketError(s.fd);
  if (error != 0) {
    Notify(s, FD_CONNECT, ErrnoToWinSockError(error));
    return;
  }
  s.connected = true;
  Notify(s, FD_CONNECT, 0);
  Notify(s, FD_WRITE, 0);
}

// Data waiting comes before the close, as FD_READ; FD_CLOSE follows once nothing is left to read
// (or nobody asked for FD_READ).
void CheckReceiveSide(SocketState& s, std::uint32_t events) {
  if (events & EPOLLERR) {
    if (int error = PendingSocketError(s.fd)) s.closeError = error;
  }
  if (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) s.peerClosed = true;
  if ((s.events & FD_READ) && DataWaiting(s.fd)) {
    if (!s.readOutstanding) {
      s.readOutstanding = true;
      Notify(s, FD_READ, 0);
    }
    return;
  }
  if (s.peerClosed) {
    s.closeReported = true;
    Notify(s, FD_CLOSE, ErrnoToWinSockError(s.closeError));
  }
}

void HandleEvents(int fd, std::uint32_t events) {
  SocketState* s = FindAny(fd);
  if (!s) return;
  if (s->connecting) {
    CompleteConnect(*s);
  } else {
    if (s->kernelFull && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
      s->kernelFull = false;
      Flush(*s);
    }
    if (!s->lingering && s->connected && !s->closeReported &&
        (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))) {
      CheckReceiveSide(*s, events);
    }
  }
  Settle(fd);
}

// ---- Entry points ---------------------------------------------------------------------------------

int Bind(SOCKET s, const sockaddr* addr, int addrlen) {
  if (!Started()) return Fail(WSANOTINITIALISED);
  if (!Find(s)) return Fail(WSAENOTSOCK);
  if (!addr || addrlen < 0) return Fail(WSAEFAULT);
  if (::bind(s, addr, static_cast<socklen_t>(addrlen)) < 0) return FailErrno();
  return 0;
}

int CloseSocket(SOCKET s) {
  if (!Started()) return Fail(WSANOTINITIALISED);
  SocketState* state = Find(s);
  if (!state) return Fail(WSAENOTSOCK);
  if (state->hardClose) {
    CloseNow(s);
    return 0;
  }
  if (state->Pending() > 0 && !state->kernelFull) Flush(*state);
  if (state->Pending() > 0) {
    // The owner is done with it; the bytes it handed over still go out, then the descriptor closes.
    state->lingering = true;
    state->buffer.TrimSpare(0);
    state->hwnd = 0;
    state->events = 0;
    Refresh(*state);
    EnsureIdleHook();
    return 0;
  }
  CloseNow(s);
  return 0;
}

int Connect(SOCKET s, const sockaddr* addr, int addrlen) {
  if (!Started()) return Fail(WSANOTINITIALISED);
  SocketState* state = Find(s);
  if (!state) return Fail(WSAENOTSOCK);
  if (!addr || addrlen < 0) return Fail(WSAEFAULT);
  if (state->connecting) return Fail(WSAEALREADY);
  int result;
  do {
    result = ::connect(s, addr, static_cast<socklen_t>(addrlen));
  } while (result < 0 && errno == EINTR && !state->nonBlocking);
  if (result == 0 && !state->nonBlocking) {
    state->connected = true;
    return 0;
  }
  if (result == 0 || errno == EINPROGRESS) {
    // The outcome comes as FD_CONNECT, also when the kernel was done at once.
    state->connecting = true;
    Refresh(*state);
    return result == 0 ? 0 : Fail(WSAEWOULDBLOCK);
  }
  return FailErrno();
}

struct HostEntry {
  std::string name;
  std::vector<in_addr> addresses;
  std::vector<char*> addressList;
  char* aliases[1] = {nullptr};
  hostent entry{};
};

hostent* GetHostByName(const char* name) {
  if (!Started()) {
    lastError = WSANOTINITIALISED;
    return nullptr;
  }
  char localName[256] = {};
  if (!name) {
    ::gethostname(localName, sizeof localName - 1);
    name = localName;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  int status = ::getaddrinfo(name, nullptr, &hints, &found);
  if (status != 0) {
    lastError = status == EAI_AGAIN  ? WSATRY_AGAIN
                : status == EAI_FAIL ? WSANO_RECOVERY
                                     : WSAHOST_NOT_FOUND;
    return nullptr;
  }
  thread_local HostEntry host;
  host.name = found->ai_canonname ? found->ai_canonname : name;
  host.addresses.clear();
  for (addrinfo* ai = found; ai; ai = ai->ai_next) {
    in_addr address = reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr;
    bool seen = std::any_of(host.addresses.begin(), host.addresses.end(),
                            [&](const in_addr& a) { return a.s_addr == address.s_addr; });
    if (!seen) host.addresses.push_back(address);
  }
  ::freeaddrinfo(found);
  host.addressList.clear();
  for (in_addr& address : host.addresses) host.addressList.push_back(reinterpret_cast<char*>(&address));
  host.addressList.push_back(nullptr);
  host.entry.h_name = host.name.data();
  host.entry.h_aliases = host.aliases;
  host.entry.h_addrtype = AF_INET;
  host.entry.h_length = sizeof(in_addr);
  host.entry.h_addr_list = host.addressList.data();
  return &host.entry;
}

int GetHostName(char* name, int namelen) {
  if (!Started()) return Fail(WSANOTINITIALISED);
  if (!name || namelen <= 0) return Fail(WSAEFAULT);
  char local[256] = {};
  if (::gethostname(local, sizeof local - 1) < 0) return FailErrno();
  std::size_t length = std::strlen(local);
  if (length + 1 > static_cast<std::size_t>(namelen)) return Fail(WSAEFAULT);
  std::memcpy(name, local, length + 1);
  return 0;
}

// getsockname and getpeername: the whole address or WSAEFAULT when it does not fit.
int SocketAddress(SOCKET s, sockaddr* addr, int* addrlen,
                  int (*query)(int, sockaddr*, socklen_t*)) {
  if (!Started()) return Fail(WSANOTINITIALISED);
  if (!Find(s)) return Fail(WSAENOTSOCK);
  if (!addr || !addrlen || *addrlen < 0) return Fail(WSAEFAULT);
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (query(s, reinterpret_cast<sockaddr*>(&storage), &length) < 0) return FailErrno();
  if (length > static_cast<socklen_t>(*addrlen)) return Fail(WSAEFAULT);
  std::memcpy(addr, &storage, length);
  *addrlen = static_cast<int>(length);
  return 0;
}

int GetPeerName(SOCKET s, sockaddr* addr, int* addrlen) {
  return SocketAddress(s, addr, addrlen, ::getpeername);
}
int GetSockName(SOCKET s, sockaddr* addr, int* addrlen) {
  return SocketAddress(s, addr, addrlen, ::getsockname);
}

// The kernel's own buffer sizes are left to its autotuning: fixed at a few kilobytes, as the
// components ask, a loopback or LAN transfer stalls on every refill (Nagle's algorithm meets the
// peer's delayed acknowledgement). The sizes asked for are kept and reported back.
int* AskedBufferSize(SocketState& state, int level, int optname) {
  if (level != SOL_SOCKET) return nullptr;
  if (optname == SO_SNDBUF) return &state.sendBufferSize;
  if (optname == SO_RCVBUF) return &state.receiveBufferSize;
  return nullptr;
}

int GetSockOpt(SOCKET s, int level, int optname, char* optval, int* optlen) {
  if (!Started()) return Fail(WSANOTINITIALISED);
  SocketState* state = Find(s);
  if (!state) return Fail(WSAENOTSOCK);
  if (!optval || !optlen || *optlen < 0) return Fail(WSAEFAULT);
  const int* asked = AskedBufferSize(*state, level, optname);
  if (asked && *asked > 0 && *optlen >= static_cast<int>(sizeof(int))) {
    std::memcpy(optval, asked, sizeof(int));
    *optlen = sizeof(int);
    return 0;
  }
  socklen_t length = static_cast<socklen_t>(*optlen);
  if (::getsockopt(s, level, optname, optval, &length) < 0) return FailErrno();
  *optlen = static_cast<int>(length);
  return 0;
}

int SetSockOpt(SOCKET s, int level, int optname, const char* optval, int optlen) {
  if (!Started()) return Fail(WSANOTINITIALISED);
  SocketState* state = Find(s);
  if (!state) return Fail(WSAENOTSOCK);
  if (!optval || optlen < 0) return Fail(WSAEFAULT);
  if (int* asked = AskedBufferSize(*state, level, optname)) {
    int size = 0;
    if (optlen < static_cast<int>(sizeof size)) return Fail(WSAEFAULT);
    std::memcpy(&size, optval, sizeof size);
    if (size < 0) return Fail(WSAEINVAL);
    *asked = size;
    return 0;
  }
  if (::setsockopt(s, level, optname, optval, static_cast<socklen_t>(optlen)) < 0) return FailErrno();
  if (level == SOL_SOCKET && optname == SO_LINGER && optlen >= static_cast<int>(sizeof(linger))) {
    linger value{};
    std::memcpy(&value, optval, sizeof value);
    state->hardClose = value.l_onoff != 0 && value.l_linger == 0;
  }
  return 0;
}

std::uint16_t Htons(std::uint16_t hostshort) { return htons(hostshort); }
std::uint16_t Ntohs(std::uint16_t netshort) { return ntohs(netshort); }

std::uint32_t InetAddr(const char* cp) {
  in_addr address{};
  if (!cp || ::inet_pton(AF_INET, cp, &address) != 1) return INADDR_NONE;
  return address.s_addr;
}

char* InetNtoa(in_addr in) {
  thread_local char text[INET_ADDRSTRLEN];
  ::inet_ntop(AF_INET, &in, text, sizeof text);
  return text;
}

int Recv(SOCKET s, char* buf, int len, int flags) {
  if (!Started()) return Fail(WSANOTINITIALISED);
  SocketState* state = Find(s);
  if (!state) return Fail(WSAENOTSOCK);
  if ((!buf && len > 0) || len < 0) return Fail(WSAEFAULT);
  ssize_t n;
  do {
    n = ::recv(s, buf, static_cast<std::size_t>(len), flags);
  } while (n < 0 && errno == EINTR);
  int error = errno;
  if (state->readOutstanding) {
    // The next FD_READ comes when data is (still) waiting.
    state->readOutstanding = false;
    Refresh(*state);
  }
  if (n < 0) return Fail(ErrnoToWinSockError(error));
  return static_cast<int>(n);
}

// A blocking socket writes straight to the kernel; a non-blocking one copies into its buffer.
int Send(SOCKET s, const char* buf, int len, int flags) {
  if (!Started()) return Fail(WSANOTINITIALISED);
  SocketState* state = Find(s);
  if (!state) return Fail(WSAENOTSOCK);
  if ((!buf && len > 0) || len < 0) return Fail(WSAEFAULT);
  if (!state->nonBlocking) {
    ssize_t n;
    do {
      n = ::send(s, buf, static_cast<std::size_t>(len), flags | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? FailErrno() : static_cast<int>(n);
  }
  // Buffered bytes and out-of-band flags do not mix.
  if (flags != 0) return Fail(WSAEOPNOTSUPP);
  if (state->sendShut) return Fail(WSAESHUTDOWN);
  if (int error = state->sendError ? state->sendError : state->closeError)
    return Fail(ErrnoToWinSockError(error));
  if (!state->connected) return Fail(WSAENOTCONN);
  if (len == 0) return 0;
  // A large write with nothing waiting before it goes to the kernel at once, without a copy
  // into the buffer; the buffer takes what the kernel leaves.
  std::size_t direct = 0;
  if (state->Pending() == 0 && !state->kernelFull &&
      static_cast<std::size_t>(len) >= SendFlushThreshold) {
    ssize_t n;
    do {
      n = ::send(s, buf, static_cast<std::size_t>(len), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      RecordSendError(*state, errno);
      return Fail(ErrnoToWinSockError(state->sendError));
    }
    if (n == len) return len;
    if (n > 0) {
      direct = static_cast<std::size_t>(n);
    } else {
      state->kernelFull = true;
      state->sinceFull = 0;
      Refresh(*state);
    }
    buf += direct;
    len -= static_cast<int>(direct);
  }
  if (state->Pending() >= SendBufferLimit) {  // the kernel may have room again already
    Flush(*state);
    Refresh(*state);
    if (state->sendError) return Fail(ErrnoToWinSockError(state->sendError));
  }
  std::size_t room = SendBufferLimit - std::min(SendBufferLimit, state->Pending());
  if (room == 0) {
    if (direct > 0) return static_cast<int>(direct);
    state->writeWanted = true;
    return Fail(WSAEWOULDBLOCK);
  }
  std::size_t taken = std::min(room, static_cast<std::size_t>(len));
  state->buffer.Append(static_cast<const char*>(buf), taken);
  state->sinceFull += taken;
  // A full kernel is asked again after each further threshold's worth: the peer keeps reading.
  if (state->Pending() >= SendFlushThreshold &&
      (!state->kernelFull || state->sinceFull >= SendFlushThreshold)) {
    Flush(*state, true);
    Refresh(*state);
  }
  // The idle hook writes what is left, or gives back the storage a burst kept.
  if (state->Pending() > 0 || state->buffer.StorageBlocks() > 0) EnsureIdleHook();
  return static_cast<int>(direct + taken);
}

int Shutdown(SOCKET s, int how) {
  if (!Started()) return Fail(WSANOTINITIALISED);
  SocketState* state = Find(s);
  if (!state) return Fail(WSAENOTSOCK);
  if (how < 0 || how > 2) return Fail(WSAEINVAL);
  if (how == 0) return ::shutdown(s, SHUT_RD) < 0 ? FailErrno() : 0;
  if (state->hardClose) state->buffer.Clear();
  if (state->Pending() > 0 && !state->kernelFull) Flush(*state);
  if (state->Pending() > 0) {
    // The end of sending follows the last buffered byte.
    if (how == 2 && ::shutdown(s, SHUT_RD) < 0) return FailErrno();
    state->sendShut = true;
    state->shutdownPending = true;
    Refresh(*state);
    return 0;
  }
  if (::shutdown(s, how == 1 ? SHUT_WR : SHUT_RDWR) < 0) return FailErrno();
  state->sendShut = true;
  return 0;
}

SOCKET Socket(int af, int type, int protocol) {
  if (!Started()) return Fail(WSANOTINITIALISED);
  int fd = ::socket(af, type | SOCK_CLOEXEC, protocol);
  if (fd < 0) return FailErrno();
  auto state = std::make_unique<SocketState>();
  state->fd = fd;
  Lib().Put(fd, std::move(state));
  return fd;
}

int WsaAsyncSelect(SOCKET s, HWND hwnd, UINT msg, long events) {
  if (!Started()) return Fail(WSANOTINITIALISED);
  SocketState* state = Find(s);
  if (!state) return Fail(WSAENOTSOCK);
  if (events != 0 && !IsWindow(hwnd)) return Fail(WSAEINVAL);
  int flags = ::fcntl(s, F_GETFL);
  if (flags < 0 || ::fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0) return FailErrno();
  state->nonBlocking = true;
  state->hwnd = events != 0 ? hwnd : 0;
  state->msg = msg;
  state->events = events;
  // A new registration starts afresh: what is already true is reported at once.
  state->readOutstanding = false;
  if (state->connected && !state->writeWanted && !state->sendError) Notify(*state, FD_WRITE, 0);
  Refresh(*state);
  return 0;
}

// No lookup of this library runs asynchronously, so no handle names one.
int WsaCancelAsyncRequest(HANDLE) {
  if (!Started()) return Fail(WSANOTINITIALISED);
  return Fail(WSAEINVAL);
}

int WsaCleanup() {
  int count = startups.load();
  do {
    if (count == 0) return Fail(WSANOTINITIALISED);
  } while (!startups.compare_exchange_weak(count, count - 1));
  return 0;
}

int WsaGetLastError() { return lastError; }

constexpr std::uint16_t kHighestVersion = 0x0202;

// Versions compare major first; the major number is the low byte.
int VersionOrder(std::uint16_t version) { return (version & 0xFF) << 8 | version >> 8; }

int WsaStartup(std::uint16_t versionRequested, WSADATA* data) {
  if (VersionOrder(versionRequested) < VersionOrder(0x0101)) return WSAVERNOTSUPPORTED;
  if (!data) return WSAEFAULT;
  *data = WSADATA{};
  data->wVersion = VersionOrder(versionRequested) < VersionOrder(kHighestVersion) ? versionRequested
                                                                                  : kHighestVersion;
  data->wHighVersion = kHighestVersion;
  std::strcpy(data->szDescription, "POSIX sockets (TCP/IPv4)");
  std::strcpy(data->szSystemStatus, "Running");
  data->iMaxSockets = 32767;
  data->iMaxUdpDg = 65507;
  ++startups;
  return 0;
}

class PosixLibrary : public SocketLibrary {
 public:
  void* EntryPoint(const std::string& name) const override {
    static const std::map<std::string, void*> entryPoints = {
        {"bind", Address(&Bind)},
        {"closesocket", Address(&CloseSocket)},
        {"connect", Address(&Connect)},
        {"gethostbyname", Address(&GetHostByName)},
        {"gethostname", Address(&GetHostName)},
        {"getpeername", Address(&GetPeerName)},
        {"getsockname", Address(&GetSockName)},
        {"getsockopt", Address(&GetSockOpt)},
        {"htons", Address(&Htons)},
        {"inet_addr", Address(&InetAddr)},
        {"inet_ntoa", Address(&InetNtoa)},
        {"ntohs", Address(&Ntohs)},
        {"recv", Address(&Recv)},
        {"send", Address(&Send)},
        {"setsockopt", Address(&SetSockOpt)},
        {"shutdown", Address(&Shutdown)},
        {"socket", Address(&Socket)},
        {"WSAAsyncSelect", Address(&WsaAsyncSelect)},
        {"WSACancelAsyncRequest", Address(&WsaCancelAsyncRequest)},
        {"WSACleanup", Address(&WsaCleanup)},
        {"WSAGetLastError", Address(&WsaGetLastError)},
        {"WSAStartup", Address(&WsaStartup)},
    };
    auto it = entryPoints.find(name);
    return it == entryPoints.end() ? nullptr : it->second;
  }

 private:
  template <typename Function>
  static void* Address(Function* function) {
    return reinterpret_cast<void*>(function);
  }
};

}  // namespace

const SocketLibrary& PosixSocketLibrary() {
  static const PosixLibrary library;
  return library;
}

void FlushSocketSendBuffers() { FlushAll(); }

std::size_t UnreadBytes(SOCKET s) {
  int count = 0;
  if (FindAny(s) == nullptr || ::ioctl(s, FIONREAD, &count) != 0 || count < 0) return 0;
  return static_cast<std::size_t>(count);
}

std::size_t PendingSendBytes(SOCKET s) {
  const SocketState* state = FindAny(s);
  return state ? state->Pending() : 0;
}

std::size_t LingeringSocketCount() {
  const auto& sockets = Lib().sockets;
  return static_cast<std::size_t>(std::count_if(
      sockets.begin(), sockets.end(), [](const auto& s) { return s && s->lingering; }));
}

}  // namespace platform
