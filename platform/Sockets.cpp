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

// ---- Library state
// --------------------------------------------------------------------------------

thread_local int lastError = 0;
std::atomic<int> startups{0};

int Fail(int Error) {
  lastError = Error;
  return SOCKET_ERROR;
}
int FailErrno() { return Fail(ErrnoToWinSockError(errno)); }

bool Started() { return startups.load() > 0; }

// What the library keeps for one socket beside the descriptor.
struct SocketState {
  int Fd = -1;

  // Notifications, from WSAAsyncSelect on (which also makes the socket non-blocking).
  bool NonBlocking = false;
  HWND hwnd = 0;
  UINT Msg = 0;
  long Events = 0;

  bool Connecting = false;
  bool Connected = false;
  bool ReadOutstanding = false;  // FD_READ posted and no recv since
  bool PeerClosed = false;
  int CloseError = 0;  // errno of a reset, for FD_CLOSE
  bool CloseReported = false;

  // Send buffering (non-blocking sockets only).
  SendBuffer Buffer;
  bool KernelFull = false;       // the kernel took nothing more: wait for EPOLLOUT
  std::size_t SinceFull = 0;     // bytes handed over since the kernel last took nothing
  bool WriteWanted = false;      // a send reported would-block: FD_WRITE once drained
  bool SendShut = false;         // shutdown for sending was asked
  bool ShutdownPending = false;  // that shutdown waits for the buffered bytes
  int SendError = 0;             // errno of a failed write of buffered bytes (sticky)
  bool Lingering = false;        // closed by its owner, kept until the buffer is written
  bool HardClose = false;        // SO_LINGER on with no time: a close drops what is unsent

  bool Watched = false;

  // SO_SNDBUF / SO_RCVBUF as asked; 0 when never asked (see SetSockOpt).
  int SendBufferSize = 0;
  int ReceiveBufferSize = 0;

  std::size_t Pending() const { return Buffer.Size(); }
};

struct Library {
  // Indexed by descriptor, lingering ones included: descriptors are small numbers, and every
  // send finds its socket here.
  std::vector<std::unique_ptr<SocketState>> Sockets;
  std::weak_ptr<int> IdleHook;  // expires when the queue forgets the hook

  SocketState* At(int Fd) const {
    return Fd >= 0 && static_cast<std::size_t>(Fd) < Sockets.size() ? Sockets[Fd].get() : nullptr;
  }
  void Put(int Fd, std::unique_ptr<SocketState> State) {
    if (static_cast<std::size_t>(Fd) >= Sockets.size()) Sockets.resize(Fd + 1);
    Sockets[Fd] = std::move(State);
  }
  void Erase(int Fd) {
    if (At(Fd) != nullptr) Sockets[Fd].reset();
  }
};

// All socket work of a thread runs on its own message queue, so the sockets are the thread's too.
Library& Lib() {
  thread_local Library library;
  return library;
}

SocketState* FindAny(int Fd) { return Lib().At(Fd); }

// The socket behind a handle that its owner may still use. A socket descriptor that did not come
// from socket() (an adopted connection) is taken in on first use.
SocketState* Find(SOCKET S) {
  SocketState* state = FindAny(S);
  if (state) return state->Lingering ? nullptr : state;
  int type = 0;
  socklen_t length = sizeof type;
  if (S < 0 || ::getsockopt(S, SOL_SOCKET, SO_TYPE, &type, &length) < 0) return nullptr;
  auto adopted = std::make_unique<SocketState>();
  adopted->Fd = S;
  sockaddr_storage peer{};
  socklen_t peerLength = sizeof peer;
  adopted->Connected = ::getpeername(S, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0;
  state = adopted.get();
  Lib().Put(S, std::move(adopted));
  return state;
}

int PendingSocketError(int Fd) {
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(Fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0) return errno;
  return error;
}

bool DataWaiting(int Fd) {
  char byte;
  return ::recv(Fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

void Notify(const SocketState& S, long Event, int Error) {
  if ((S.Events & Event) && S.hwnd != 0)
    PostMessage(S.hwnd, S.Msg, static_cast<WPARAM>(S.Fd), WSAMAKESELECTREPLY(Event, Error));
}

// ---- Readiness
// ------------------------------------------------------------------------------------

void HandleEvents(int Fd, std::uint32_t Events);

// What the socket waits for now. An event that is outstanding (FD_READ not yet answered by recv,
// FD_CLOSE or a failed connect already reported) is left out, so that it does not wake the queue
// again and again.
std::uint32_t Interest(const SocketState& S) {
  if (!S.NonBlocking) return 0;
  std::uint32_t writable = S.KernelFull ? std::uint32_t{EPOLLOUT} : 0;
  if (S.Lingering) return writable;
  if (S.Connecting) return EPOLLOUT;
  std::uint32_t interest = writable;
  if (S.Connected && !S.CloseReported && !S.ReadOutstanding) {
    if (S.Events & FD_READ) {
      interest |= EPOLLIN | EPOLLRDHUP;
    } else if (S.Events & FD_CLOSE) {
      interest |= EPOLLRDHUP;  // waiting data alone must not wake anybody
    }
  }
  return interest;
}

// One-shot watches: epoll reports a hang-up even with no interest, so a socket with nothing to
// wait for is taken out of the set, and one that fired stays quiet until it is armed again here.
void Refresh(SocketState& S) {
  std::uint32_t interest = Interest(S);
  if (interest == 0) {
    if (S.Watched) RemoveWatch(S.Fd);
    S.Watched = false;
    return;
  }
  std::uint32_t mask = interest | EPOLLONESHOT;
  if (S.Watched && ModifyWatch(S.Fd, mask)) return;
  S.Watched = AddWatch(S.Fd, mask, HandleEvents);  // also after the queue forgot its watches
}

// Reads and drops what arrived unread: closing over unread data would reset the connection and
// discard what the kernel has yet to send. A peer that keeps sending does not hold the close up.
void DiscardUnread(int Fd) {
  char scrap[4096];
  for (int round = 0; round < 256 && ::recv(Fd, scrap, sizeof scrap, MSG_DONTWAIT) > 0; ++round) {
  }
}

// Closes the descriptor at once. A hard close (Reset) leaves the unread bytes where they are:
// the reset they bring is what it asks for, and reading them would only keep a flooding peer in
// the close.
void CloseNow(int Fd, bool Reset = false) {
  SocketState* s = FindAny(Fd);
  if (s && s->Watched) RemoveWatch(Fd);
  if (!Reset) DiscardUnread(Fd);
  ::close(Fd);
  Lib().Erase(Fd);
}

// ---- Send buffering
// -------------------------------------------------------------------------------

// Keeps the error of a failed write for every later send. A write after a reset says "pipe"; the
// reset is what happened.
void RecordSendError(SocketState& S, int Error) {
  S.SendError = Error != EPIPE ? Error : S.CloseError ? S.CloseError : EPIPE;
}

// Gives the kernel what it takes of the buffer. A write error drops the rest: the connection is
// gone, and the error is what the next send reports. A drained buffer gives its memory back,
// unless KeepStorage: a send that passed the threshold is in the middle of a burst.
void Flush(SocketState& S, bool KeepStorage = false) {
  constexpr int MostVectors = 16;
  iovec vectors[MostVectors];
  while (S.Pending() > 0) {
    msghdr message{};
    message.msg_iov = vectors;
    message.msg_iovlen = static_cast<std::size_t>(S.Buffer.Gather(vectors, MostVectors));
    ssize_t n = ::sendmsg(S.Fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      S.Buffer.Consume(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      S.KernelFull = true;
      S.SinceFull = 0;
      return;
    }
    RecordSendError(S, n < 0 ? errno : EPIPE);
    break;
  }
  if (!KeepStorage || S.SendError)
    S.Buffer.Release();
  else
    S.Buffer.Clear();
  S.KernelFull = false;
  if (S.SendError) return;
  if (S.ShutdownPending) {
    S.ShutdownPending = false;
    ::shutdown(S.Fd, SHUT_WR);
  }
  if (S.WriteWanted) {
    S.WriteWanted = false;
    Notify(S, FD_WRITE, 0);
  }
}

// After a flush or an event: a lingering socket whose bytes are out is closed, any other one gets
// the interest that fits its state.
void Settle(int Fd) {
  SocketState* s = FindAny(Fd);
  if (!s) return;
  if (s->Lingering && s->Pending() == 0) {
    CloseNow(Fd);
    return;
  }
  Refresh(*s);
}

// Flushes every buffer the kernel may take more of, and gives back the memory of drained ones;
// true while any socket still holds bytes.
bool FlushAll() {
  std::vector<int> ready;
  for (const auto& s : Lib().Sockets) {
    if (!s) continue;
    if (s->Pending() > 0 && !s->KernelFull) ready.push_back(s->Fd);
    if (s->Pending() == 0 && s->Buffer.StorageBlocks() > 0) s->Buffer.Release();
  }
  for (int fd : ready) {
    if (SocketState* s = FindAny(fd)) {
      Flush(*s);
      Settle(fd);
    }
  }
  return std::any_of(Lib().Sockets.begin(), Lib().Sockets.end(),
                     [](const auto& S) { return S && S->Pending() > 0; });
}

// The idle hook lives while some socket holds bytes (or storage kept from a burst) and takes
// itself out afterwards.
void EnsureIdleHook() {
  Library& lib = Lib();
  if (!lib.IdleHook.expired()) return;
  auto id = std::make_shared<int>(0);
  lib.IdleHook = id;
  *id = AddIdleHook([id] {
    if (FlushAll()) return;
    Lib().IdleHook.reset();
    RemoveIdleHook(*id);
  });
}

// ---- Events
// ---------------------------------------------------------------------------------------

void CompleteConnect(SocketState& S) {
  S.Connecting = false;
  int error = PendingSocketError(S.Fd);
  if (error != 0) {
    Notify(S, FD_CONNECT, ErrnoToWinSockError(error));
    return;
  }
  S.Connected = true;
  Notify(S, FD_CONNECT, 0);
  Notify(S, FD_WRITE, 0);
}

// Data waiting comes before the close, as FD_READ; FD_CLOSE follows once nothing is left to read
// (or nobody asked for FD_READ).
void CheckReceiveSide(SocketState& S, std::uint32_t Events) {
  if (Events & EPOLLERR) {
    if (int error = PendingSocketError(S.Fd)) S.CloseError = error;
  }
  if (Events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) S.PeerClosed = true;
  if ((S.Events & FD_READ) && DataWaiting(S.Fd)) {
    if (!S.ReadOutstanding) {
      S.ReadOutstanding = true;
      Notify(S, FD_READ, 0);
    }
    return;
  }
  if (S.PeerClosed) {
    S.CloseReported = true;
    Notify(S, FD_CLOSE, ErrnoToWinSockError(S.CloseError));
  }
}

void HandleEvents(int Fd, std::uint32_t Events) {
  SocketState* s = FindAny(Fd);
  if (!s) return;
  if (s->Connecting) {
    CompleteConnect(*s);
  } else {
    if (s->KernelFull && (Events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
      s->KernelFull = false;
      Flush(*s);
    }
    if (!s->Lingering && s->Connected && !s->CloseReported &&
        (Events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))) {
      CheckReceiveSide(*s, Events);
    }
  }
  Settle(Fd);
}

// ---- Entry points
// ---------------------------------------------------------------------------------

int Bind(SOCKET S, const sockaddr* Addr, int Addrlen) {
  if (!Started()) return Fail(WSANOTINITIALISED);
  if (!Find(S)) return Fail(WSAENOTSOCK);
  if (!Addr || Addrlen < 0) return Fail(WSAEFAULT);
  if (::bind(S, Addr, static_cast<socklen_t>(Addrlen)) < 0) return FailErrno();
  return 0;
}

int CloseSocket(SOCKET S) {
  if (!Started()) return Fail(WSANOTINITIALISED);
  SocketState* state = Find(S);
  if (!state) return Fail(WSAENOTSOCK);
  if (state->HardClose) {
    CloseNow(S, true);
    return 0;
  }
  if (state->Pending() > 0 && !state->KernelFull) Flush(*state);
  if (state->Pending() > 0) {
    // The owner is done with it; the bytes it handed over still go out, then the descriptor closes.
    state->Lingering = true;
    state->Buffer.TrimSpare(0);
    state->hwnd = 0;
    state->Events = 0;
    Refresh(*state);
    EnsureIdleHook();
    return 0;
  }
  CloseNow(S);
  return 0;
}

int Connect(SOCKET S, const sockaddr* Addr, int Addrlen) {
  if (!Started()) return Fail(WSANOTINITIALISED);
  SocketState* state = Find(S);
  if (!state) return Fail(WSAENOTSOCK);
  if (!Addr || Addrlen < 0) return Fail(WSAEFAULT);
  if (state->Connecting) return Fail(WSAEALREADY);
  int result;
  do {
    result = ::connect(S, Addr, static_cast<socklen_t>(Addrlen));
  } while (result < 0 && errno == EINTR && !state->NonBlocking);
  if (result == 0 && !state->NonBlocking) {
    state->Connected = true;
    return 0;
  }
  if (result == 0 || errno == EINPROGRESS) {
    // The outcome comes as FD_CONNECT, also when the kernel was done at once.
    state->Connecting = true;
    Refresh(*state);
    return result == 0 ? 0 : Fail(WSAEWOULDBLOCK);
  }
  return FailErrno();
}

struct HostEntry {
  std::string Name;
  std::vector<in_addr> Addresses;
  std::vector<char*> AddressList;
  char* Aliases[1] = {nullptr};
  hostent Entry{};
};

hostent* GetHostByName(const char* Name) {
  if (!Started()) {
    lastError = WSANOTINITIALISED;
    return nullptr;
  }
  char localName[256] = {};
  if (!Name) {
    ::gethostname(localName, sizeof localName - 1);
    Name = localName;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  int status = ::getaddrinfo(Name, nullptr, &hints, &found);
  if (status != 0) {
    lastError = status == EAI_AGAIN  ? WSATRY_AGAIN
                : status == EAI_FAIL ? WSANO_RECOVERY
                                     : WSAHOST_NOT_FOUND;
    return nullptr;
  }
  thread_local HostEntry host;
  host.Name = found->ai_canonname ? found->ai_canonname : Name;
  host.Addresses.clear();
  for (addrinfo* ai = found; ai; ai = ai->ai_next) {
    in_addr address = reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr;
    bool seen = std::any_of(host.Addresses.begin(), host.Addresses.end(),
                            [&](const in_addr& A) { return A.s_addr == address.s_addr; });
    if (!seen) host.Addresses.push_back(address);
  }
  ::freeaddrinfo(found);
  host.AddressList.clear();
  for (in_addr& address : host.Addresses)
    host.AddressList.push_back(reinterpret_cast<char*>(&address));
  host.AddressList.push_back(nullptr);
  host.Entry.h_name = host.Name.data();
  host.Entry.h_aliases = host.Aliases;
  host.Entry.h_addrtype = AF_INET;
  host.Entry.h_length = sizeof(in_addr);
  host.Entry.h_addr_list = host.AddressList.data();
  return &host.Entry;
}

int GetHostName(char* Name, int Namelen) {
  if (!Started()) return Fail(WSANOTINITIALISED);
  if (!Name || Namelen <= 0) return Fail(WSAEFAULT);
  char local[256] = {};
  if (::gethostname(local, sizeof local - 1) < 0) return FailErrno();
  std::size_t length = std::strlen(local);
  if (length + 1 > static_cast<std::size_t>(Namelen)) return Fail(WSAEFAULT);
  std::memcpy(Name, local, length + 1);
  return 0;
}

// getsockname and getpeername: the whole address or WSAEFAULT when it does not fit.
int SocketAddress(SOCKET S, sockaddr* Addr, int* Addrlen,
                  int (*Query)(int, sockaddr*, socklen_t*)) {
  if (!Started()) return Fail(WSANOTINITIALISED);
  if (!Find(S)) return Fail(WSAENOTSOCK);
  if (!Addr || !Addrlen || *Addrlen < 0) return Fail(WSAEFAULT);
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (Query(S, reinterpret_cast<sockaddr*>(&storage), &length) < 0) return FailErrno();
  if (length > static_cast<socklen_t>(*Addrlen)) return Fail(WSAEFAULT);
  std::memcpy(Addr, &storage, length);
  *Addrlen = static_cast<int>(length);
  return 0;
}

int GetPeerName(SOCKET S, sockaddr* Addr, int* Addrlen) {
  return SocketAddress(S, Addr, Addrlen, ::getpeername);
}
int GetSockName(SOCKET S, sockaddr* Addr, int* Addrlen) {
  return SocketAddress(S, Addr, Addrlen, ::getsockname);
}

// The kernel's own buffer sizes are left to its autotuning: fixed at a few kilobytes, as the
// components ask, a loopback or LAN transfer stalls on every refill (Nagle's algorithm meets the
// peer's delayed acknowledgement). The sizes asked for are kept and reported back.
int* AskedBufferSize(SocketState& State, int Level, int Optname) {
  if (Level != SOL_SOCKET) return nullptr;
  if (Optname == SO_SNDBUF) return &State.SendBufferSize;
  if (Optname == SO_RCVBUF) return &State.ReceiveBufferSize;
  return nullptr;
}

int GetSockOpt(SOCKET S, int Level, int Optname, char* Optval, int* Optlen) {
  if (!Started()) return Fail(WSANOTINITIALISED);
  SocketState* state = Find(S);
  if (!state) return Fail(WSAENOTSOCK);
  if (!Optval || !Optlen || *Optlen < 0) return Fail(WSAEFAULT);
  const int* asked = AskedBufferSize(*state, Level, Optname);
  if (asked && *asked > 0 && *Optlen >= static_cast<int>(sizeof(int))) {
    std::memcpy(Optval, asked, sizeof(int));
    *Optlen = sizeof(int);
    return 0;
  }
  socklen_t length = static_cast<socklen_t>(*Optlen);
  if (::getsockopt(S, Level, Optname, Optval, &length) < 0) return FailErrno();
  *Optlen = static_cast<int>(length);
  return 0;
}

int SetSockOpt(SOCKET S, int Level, int Optname, const char* Optval, int Optlen) {
  if (!Started()) return Fail(WSANOTINITIALISED);
  SocketState* state = Find(S);
  if (!state) return Fail(WSAENOTSOCK);
  if (!Optval || Optlen < 0) return Fail(WSAEFAULT);
  if (int* asked = AskedBufferSize(*state, Level, Optname)) {
    int size = 0;
    if (Optlen < static_cast<int>(sizeof size)) return Fail(WSAEFAULT);
    std::memcpy(&size, Optval, sizeof size);
    if (size < 0) return Fail(WSAEINVAL);
    *asked = size;
    return 0;
  }
  if (::setsockopt(S, Level, Optname, Optval, static_cast<socklen_t>(Optlen)) < 0)
    return FailErrno();
  if (Level == SOL_SOCKET && Optname == SO_LINGER && Optlen >= static_cast<int>(sizeof(linger))) {
    linger value{};
    std::memcpy(&value, Optval, sizeof value);
    state->HardClose = value.l_onoff != 0 && value.l_linger == 0;
  }
  return 0;
}

std::uint16_t Htons(std::uint16_t Hostshort) { return htons(Hostshort); }
std::uint16_t Ntohs(std::uint16_t Netshort) { return ntohs(Netshort); }

std::uint32_t InetAddr(const char* Cp) {
  in_addr address{};
  if (!Cp || ::inet_pton(AF_INET, Cp, &address) != 1) return INADDR_NONE;
  return address.s_addr;
}

char* InetNtoa(in_addr In) {
  thread_local char text[INET_ADDRSTRLEN];
  ::inet_ntop(AF_INET, &In, text, sizeof text);
  return text;
}

int Recv(SOCKET S, char* Buf, int Len, int Flags) {
  if (!Started()) return Fail(WSANOTINITIALISED);
  SocketState* state = Find(S);
  if (!state) return Fail(WSAENOTSOCK);
  if ((!Buf && Len > 0) || Len < 0) return Fail(WSAEFAULT);
  ssize_t n;
  do {
    n = ::recv(S, Buf, static_cast<std::size_t>(Len), Flags);
  } while (n < 0 && errno == EINTR);
  int error = errno;
  if (state->ReadOutstanding) {
    // The next FD_READ comes when data is (still) waiting.
    state->ReadOutstanding = false;
    Refresh(*state);
  }
  if (n < 0) return Fail(ErrnoToWinSockError(error));
  return static_cast<int>(n);
}

// A blocking socket writes straight to the kernel; a non-blocking one copies into its buffer.
int Send(SOCKET S, const char* Buf, int Len, int Flags) {
  if (!Started()) return Fail(WSANOTINITIALISED);
  SocketState* state = Find(S);
  if (!state) return Fail(WSAENOTSOCK);
  if ((!Buf && Len > 0) || Len < 0) return Fail(WSAEFAULT);
  if (!state->NonBlocking) {
    ssize_t n;
    do {
      n = ::send(S, Buf, static_cast<std::size_t>(Len), Flags | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? FailErrno() : static_cast<int>(n);
  }
  // Buffered bytes and out-of-band flags do not mix.
  if (Flags != 0) return Fail(WSAEOPNOTSUPP);
  if (state->SendShut) return Fail(WSAESHUTDOWN);
  if (int error = state->SendError ? state->SendError : state->CloseError)
    return Fail(ErrnoToWinSockError(error));
  if (!state->Connected) return Fail(WSAENOTCONN);
  if (Len == 0) return 0;
  // A large write with nothing waiting before it goes to the kernel at once, without a copy
  // into the buffer; the buffer takes what the kernel leaves.
  std::size_t direct = 0;
  if (state->Pending() == 0 && !state->KernelFull &&
      static_cast<std::size_t>(Len) >= SendFlushThreshold) {
    ssize_t n;
    do {
      n = ::send(S, Buf, static_cast<std::size_t>(Len), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      RecordSendError(*state, errno);
      return Fail(ErrnoToWinSockError(state->SendError));
    }
    if (n == Len) return Len;
    // What the kernel left is buffered below, and that much starts the buffer's own flush.
    direct = n > 0 ? static_cast<std::size_t>(n) : 0;
    Buf += direct;
    Len -= static_cast<int>(direct);
  }
  if (state->Pending() >= SendBufferLimit) {  // the kernel may have room again already
    Flush(*state);
    Refresh(*state);
    if (state->SendError) return Fail(ErrnoToWinSockError(state->SendError));
  }
  std::size_t room = SendBufferLimit - std::min(SendBufferLimit, state->Pending());
  if (room == 0) {
    state->WriteWanted = true;
    return Fail(WSAEWOULDBLOCK);
  }
  std::size_t taken = std::min(room, static_cast<std::size_t>(Len));
  state->Buffer.Append(static_cast<const char*>(Buf), taken);
  state->SinceFull += taken;
  // A full kernel is asked again after each further threshold's worth: the peer keeps reading.
  if (state->Pending() >= SendFlushThreshold &&
      (!state->KernelFull || state->SinceFull >= SendFlushThreshold)) {
    Flush(*state, true);
    Refresh(*state);
  }
  // The idle hook writes what is left, or gives back the storage a burst kept.
  if (state->Pending() > 0 || state->Buffer.StorageBlocks() > 0) EnsureIdleHook();
  return static_cast<int>(direct + taken);
}

int Shutdown(SOCKET S, int How) {
  if (!Started()) return Fail(WSANOTINITIALISED);
  SocketState* state = Find(S);
  if (!state) return Fail(WSAENOTSOCK);
  if (How < 0 || How > 2) return Fail(WSAEINVAL);
  if (How == 0) return ::shutdown(S, SHUT_RD) < 0 ? FailErrno() : 0;
  if (state->HardClose) state->Buffer.Clear();
  if (state->Pending() > 0 && !state->KernelFull) Flush(*state);
  if (state->Pending() > 0) {
    // The end of sending follows the last buffered byte.
    if (How == 2 && ::shutdown(S, SHUT_RD) < 0) return FailErrno();
    state->SendShut = true;
    state->ShutdownPending = true;
    Refresh(*state);
    return 0;
  }
  if (::shutdown(S, How == 1 ? SHUT_WR : SHUT_RDWR) < 0) return FailErrno();
  state->SendShut = true;
  return 0;
}

SOCKET Socket(int Af, int Type, int Protocol) {
  if (!Started()) return Fail(WSANOTINITIALISED);
  int fd = ::socket(Af, Type | SOCK_CLOEXEC, Protocol);
  if (fd < 0) return FailErrno();
  auto state = std::make_unique<SocketState>();
  state->Fd = fd;
  Lib().Put(fd, std::move(state));
  return fd;
}

int WsaAsyncSelect(SOCKET S, HWND Hwnd, UINT Msg, long Events) {
  if (!Started()) return Fail(WSANOTINITIALISED);
  SocketState* state = Find(S);
  if (!state) return Fail(WSAENOTSOCK);
  if (Events != 0 && !IsWindow(Hwnd)) return Fail(WSAEINVAL);
  int flags = ::fcntl(S, F_GETFL);
  if (flags < 0 || ::fcntl(S, F_SETFL, flags | O_NONBLOCK) < 0) return FailErrno();
  state->NonBlocking = true;
  state->hwnd = Events != 0 ? Hwnd : 0;
  state->Msg = Msg;
  state->Events = Events;
  // A new registration starts afresh: what is already true is reported at once.
  state->ReadOutstanding = false;
  if (state->Connected && !state->WriteWanted && !state->SendError) Notify(*state, FD_WRITE, 0);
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

constexpr std::uint16_t HighestVersion = 0x0202;

// Versions compare major first; the major number is the low byte.
int VersionOrder(std::uint16_t Version) { return (Version & 0xFF) << 8 | Version >> 8; }

int WsaStartup(std::uint16_t VersionRequested, WSADATA* Data) {
  if (VersionOrder(VersionRequested) < VersionOrder(0x0101)) return WSAVERNOTSUPPORTED;
  if (!Data) return WSAEFAULT;
  *Data = WSADATA{};
  Data->wVersion = VersionOrder(VersionRequested) < VersionOrder(HighestVersion) ? VersionRequested
                                                                                 : HighestVersion;
  Data->wHighVersion = HighestVersion;
  std::strcpy(Data->szDescription, "POSIX sockets (TCP/IPv4)");
  std::strcpy(Data->szSystemStatus, "Running");
  Data->iMaxSockets = 32767;
  Data->iMaxUdpDg = 65507;
  ++startups;
  return 0;
}

class PosixLibrary : public SocketLibrary {
 public:
  void* EntryPoint(const std::string& Name) const override {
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
    auto it = entryPoints.find(Name);
    return it == entryPoints.end() ? nullptr : it->second;
  }

 private:
  template <typename Function>
  static void* Address(Function* Entry) {
    return reinterpret_cast<void*>(Entry);
  }
};

}  // namespace

const SocketLibrary& PosixSocketLibrary() {
  static const PosixLibrary library;
  return library;
}

void FlushSocketSendBuffers() { FlushAll(); }

std::size_t UnreadBytes(SOCKET S) {
  int count = 0;
  if (FindAny(S) == nullptr || ::ioctl(S, FIONREAD, &count) != 0 || count < 0) return 0;
  return static_cast<std::size_t>(count);
}

std::size_t PendingSendBytes(SOCKET S) {
  const SocketState* state = FindAny(S);
  return state ? state->Pending() : 0;
}

std::size_t LingeringSocketCount() {
  const auto& sockets = Lib().Sockets;
  return static_cast<std::size_t>(std::count_if(sockets.begin(), sockets.end(),
                                                [](const auto& S) { return S && S->Lingering; }));
}

}  // namespace platform
