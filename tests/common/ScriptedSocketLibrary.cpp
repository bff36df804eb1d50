/*
 * Plays the socket functions over queues in memory, with no descriptor or network behind them.
 * EntryPoint hands out plain function pointers, which carry no object, so the functions reach the
 * library through Active and a socket through its handle. Delivering or closing on the peer's side
 * changes a socket's state and then calls Pump, which posts at most one message; the client's recv
 * takes data and pumps again. Messages wait in the queue until it is dispatched, as
 * DispatchUntilIdle does, whereas OnConnect and OnSend run at once, inside the client's connect or
 * send.
 */
#include "tests/common/ScriptedSocketLibrary.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>

namespace scripted {

namespace {

// Handles far above the descriptors a test process uses, so that the POSIX library's own
// bookkeeping (asked by handle outside the binding) never takes one for its socket.
constexpr platform::SOCKET FirstHandle = 0x40000;
// Base of the local ports getsockname reports; they are made up from the handle, since no real
// port is bound.
constexpr std::uint16_t FirstLocalPort = 50000;

// Set by the constructor and cleared by the destructor. While it is null, socket fails with
// WSANOTINITIALISED and a handle is found nowhere.
ScriptedSocketLibrary* Active = nullptr;
// Kept per thread, as WSAGetLastError promises. A call that succeeds leaves the old value, so it
// means something only right after a failure.
thread_local int LastError = 0;

int Fail(int Error) {
  LastError = Error;
  return platform::SOCKET_ERROR;
}

// The cast is unchecked: Function has to be the exact type of the entry point Name.
template <typename Function>
Function Posix(const char* Name) {
  return reinterpret_cast<Function>(platform::PosixSocketLibrary().EntryPoint(Name));
}

}  // namespace

// ---- The peer's side
// ------------------------------------------------------------------------------

void ScriptedSocket::Notify(long Event, int Error) const {
  // An event the client did not register for is dropped, not kept for later. Posting instead of
  // calling the window means the client's handler cannot run in the middle of Pump or recv.
  if ((FEvents & Event) != 0 && FWindow != 0)
    platform::PostMessage(FWindow, FMessage, static_cast<platform::WPARAM>(FHandle),
                          platform::WSAMAKESELECTREPLY(Event, Error));
}

// Called after each change that can make something due. Say "ab" and "c" are delivered and the
// peer closes: the first chunk posts FD_READ, and the second and the close post nothing while that
// is outstanding. The recv of "ab" posts FD_READ again, and the recv of "c" posts FD_CLOSE.
void ScriptedSocket::Pump() {
  if (!FConnected || FClosed || FCloseReported || FReadOutstanding) return;
  if (!FChunks.empty()) {
    // Returning here also holds FD_CLOSE back, so a client that does not listen for data is not
    // told of the close while chunks still wait.
    if ((FEvents & platform::FD_READ) == 0) return;
    FReadOutstanding = true;
    Notify(platform::FD_READ, 0);
    return;
  }
  if (FPeerClosed) {
    FCloseReported = true;
    Notify(platform::FD_CLOSE, FPeerError);
  }
}

void ScriptedSocket::Deliver(const std::string& Chunk) {
  // An empty chunk would make recv return 0, which a client takes for the end of the connection.
  if (Chunk.empty() || FClosed || FPeerClosed) return;
  FChunks.push_back(Chunk);
  Pump();
}

void ScriptedSocket::DeliverInPieces(const std::string& Bytes, std::size_t Size) {
  // Size must be above 0, or the position would not advance. "hello" in pieces of 2 arrives as
  // "he", "ll" and "o".
  for (std::size_t at = 0; at < Bytes.size(); at += Size) Deliver(Bytes.substr(at, Size));
}

// The first close counts: a later one cannot change its error.
void ScriptedSocket::ClosePeer(int Error) {
  if (FClosed || FPeerClosed) return;
  FPeerClosed = true;
  FPeerError = Error;
  Pump();
}

// ---- Entry points
// ---------------------------------------------------------------------------------

struct EntryPoints {
  static ScriptedSocket* Find(platform::SOCKET Handle) {
    return Active != nullptr ? Active->Find(Handle) : nullptr;
  }

  static platform::SOCKET Socket(int, int, int) {
    if (Active == nullptr) return Fail(platform::WSANOTINITIALISED);
    // The handle is the socket's place in the list plus FirstHandle. Sockets are not removed from
    // the list, so a handle is not given out twice and Find can use it as an index.
    const auto handle = static_cast<platform::SOCKET>(FirstHandle + Active->FSockets.size());
    // The constructor is private and open to this struct as a friend; std::make_unique could not
    // call it.
    Active->FSockets.push_back(std::unique_ptr<ScriptedSocket>(new ScriptedSocket(handle)));
    return handle;
  }

  static int CloseSocket(platform::SOCKET Handle) {
    ScriptedSocket* socket = Find(Handle);
    if (socket == nullptr) return Fail(platform::WSAENOTSOCK);
    // The object stays in the list, so that a test can still read what was sent and whether the
    // close was a hard one. Chunks not yet read are dropped.
    socket->FClosed = true;
    socket->FConnected = false;
    socket->FChunks.clear();
    return 0;
  }

  // The address is ignored; getsockname reports the loopback address whatever was asked for.
  static int Bind(platform::SOCKET Handle, const sockaddr*, int) {
    return Find(Handle) != nullptr ? 0 : Fail(platform::WSAENOTSOCK);
  }

  static int Connect(platform::SOCKET Handle, const sockaddr* Address, int Length) {
    ScriptedSocket* socket = Find(Handle);
    if (socket == nullptr) return Fail(platform::WSAENOTSOCK);
    if (Address == nullptr || Length < static_cast<int>(sizeof(sockaddr_in)))
      return Fail(platform::WSAEFAULT);
    if (socket->FConnected) return Fail(platform::WSAEISCONN);
    std::memcpy(&socket->FRemote, Address, sizeof(sockaddr_in));
    // The outcome comes as FD_CONNECT, as on a socket that does not block.
    socket->FConnected = true;
    // The order matters: FConnected is set first, or a Deliver from OnConnect would post nothing,
    // and both messages are posted before the script runs, so the client learns of the connection
    // before the FD_READ of a greeting.
    socket->Notify(platform::FD_CONNECT, 0);
    socket->Notify(platform::FD_WRITE, 0);
    if (Active->OnConnect) Active->OnConnect(*socket);
    return Fail(platform::WSAEWOULDBLOCK);
  }

  static int Recv(platform::SOCKET Handle, char* Buffer, int Length, int) {
    ScriptedSocket* socket = Find(Handle);
    if (socket == nullptr || socket->FClosed) return Fail(platform::WSAENOTSOCK);
    if (Buffer == nullptr || Length < 0) return Fail(platform::WSAEFAULT);
    if (!socket->FConnected) return Fail(platform::WSAENOTCONN);
    // Any recv that gets past the checks enables FD_READ again, even one that ends in
    // WSAEWOULDBLOCK.
    socket->FReadOutstanding = false;
    // Stays 0 when no chunk is left and the peer closed without an error, the usual sign of an
    // orderly end.
    int result = 0;
    if (!socket->FChunks.empty()) {
      std::string& front = socket->FChunks.front();
      // Two chunks are not joined, however large the buffer. With "hello" waiting and a Length of
      // 2, "he" is returned, "llo" stays at the front, and the Pump below posts FD_READ for it.
      const std::size_t count = std::min(front.size(), static_cast<std::size_t>(Length));
      std::memcpy(Buffer, front.data(), count);
      front.erase(0, count);
      if (front.empty()) socket->FChunks.pop_front();
      result = static_cast<int>(count);
    } else if (!socket->FPeerClosed) {
      result = Fail(platform::WSAEWOULDBLOCK);
    } else if (socket->FPeerError != 0) {
      result = Fail(socket->FPeerError);
    }
    socket->Pump();
    return result;
  }

  static int Send(platform::SOCKET Handle, const char* Buffer, int Length, int) {
    ScriptedSocket* socket = Find(Handle);
    if (socket == nullptr || socket->FClosed) return Fail(platform::WSAENOTSOCK);
    if ((Buffer == nullptr && Length > 0) || Length < 0) return Fail(platform::WSAEFAULT);
    if (socket->FSendShut) return Fail(platform::WSAESHUTDOWN);
    // Only a close with an error stops sending. After an orderly one the client may still send, as
    // on a connection closed in one direction.
    if (socket->FPeerClosed && socket->FPeerError != 0) return Fail(socket->FPeerError);
    if (!socket->FConnected) return Fail(platform::WSAENOTCONN);
    const std::string bytes(Buffer, static_cast<std::size_t>(Length));
    socket->FSent += bytes;
    // The bytes are recorded first, so the script finds them in Sent() too. An answer it delivers
    // here is only posted, and the client's send returns before it is handled.
    if (Active->OnSend && !bytes.empty()) Active->OnSend(*socket, bytes);
    // The whole length is taken each time: there are no partial sends and no WSAEWOULDBLOCK, so no
    // further FD_WRITE has to follow.
    return Length;
  }

  static int Shutdown(platform::SOCKET Handle, int How) {
    ScriptedSocket* socket = Find(Handle);
    if (socket == nullptr || socket->FClosed) return Fail(platform::WSAENOTSOCK);
    if (How < 0 || How > 2) return Fail(platform::WSAEINVAL);
    // 1 (sending) and 2 (both) make later sends fail; 0 (receiving) is accepted without effect.
    if (How != 0) socket->FSendShut = true;
    return 0;
  }

  static int AsyncSelect(platform::SOCKET Handle, platform::HWND Window, platform::UINT Message,
                         long Events) {
    ScriptedSocket* socket = Find(Handle);
    if (socket == nullptr || socket->FClosed) return Fail(platform::WSAENOTSOCK);
    // An event mask of 0 cancels the registration, and without a window Notify posts nothing.
    socket->FWindow = Events != 0 ? Window : 0;
    socket->FMessage = Message;
    socket->FEvents = Events;
    // A new registration starts afresh: what is already true is reported at once.
    socket->FReadOutstanding = false;
    // A window that takes over a connected socket gets FD_WRITE again and FD_READ for a chunk
    // still waiting, but no second FD_CONNECT, and no second FD_CLOSE if that was reported before.
    if (socket->FConnected) socket->Notify(platform::FD_WRITE, 0);
    socket->Pump();
    return 0;
  }

  static int GetSockOpt(platform::SOCKET Handle, int Level, int Name, char* Value, int* Length) {
    ScriptedSocket* socket = Find(Handle);
    if (socket == nullptr || socket->FClosed) return Fail(platform::WSAENOTSOCK);
    if (Value == nullptr || Length == nullptr || *Length < static_cast<int>(sizeof(int)))
      return Fail(platform::WSAEFAULT);
    // An option not listed here, SO_ERROR among them, reads as 0 and does not fail.
    int result = 0;
    if (Level == SOL_SOCKET && Name == SO_TYPE) result = SOCK_STREAM;
    if (Level == SOL_SOCKET && Name == SO_RCVBUF) result = socket->FReceiveBufferSize;
    if (Level == SOL_SOCKET && Name == SO_SNDBUF) result = socket->FSendBufferSize;
    std::memcpy(Value, &result, sizeof result);
    *Length = sizeof result;
    return 0;
  }

  static int SetSockOpt(platform::SOCKET Handle, int Level, int Name, const char* Value,
                        int Length) {
    ScriptedSocket* socket = Find(Handle);
    if (socket == nullptr || socket->FClosed) return Fail(platform::WSAENOTSOCK);
    if (Value == nullptr || Length < 0) return Fail(platform::WSAEFAULT);
    // Options of other levels, such as TCP_NODELAY, are accepted and forgotten.
    if (Level != SOL_SOCKET) return 0;
    if (Name == SO_LINGER && Length >= static_cast<int>(sizeof(linger))) {
      linger value{};
      std::memcpy(&value, Value, sizeof value);
      // On with 0 seconds means a hard close, on with 5 seconds does not. The latest setting
      // counts when Aborted is asked.
      socket->FHardClose = value.l_onoff != 0 && value.l_linger == 0;
    } else if ((Name == SO_RCVBUF || Name == SO_SNDBUF) &&
               Length >= static_cast<int>(sizeof(int))) {
      // The size is kept only to be read back unchanged by GetSockOpt; it limits no chunk and no
      // send.
      std::memcpy(Name == SO_RCVBUF ? &socket->FReceiveBufferSize : &socket->FSendBufferSize, Value,
                  sizeof(int));
    }
    return 0;
  }

  static int Address(platform::SOCKET Handle, sockaddr* Address, int* Length, bool Peer) {
    ScriptedSocket* socket = Find(Handle);
    if (socket == nullptr || socket->FClosed) return Fail(platform::WSAENOTSOCK);
    if (Address == nullptr || Length == nullptr || *Length < static_cast<int>(sizeof(sockaddr_in)))
      return Fail(platform::WSAEFAULT);
    if (Peer && !socket->FConnected) return Fail(platform::WSAENOTCONN);
    sockaddr_in record{};
    if (Peer) {
      record = socket->FRemote;
    } else {
      record.sin_family = AF_INET;
      record.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      // The second socket, handle 0x40001, reports port 50001.
      record.sin_port = htons(static_cast<std::uint16_t>(FirstLocalPort + Handle - FirstHandle));
    }
    std::memcpy(Address, &record, sizeof record);
    *Length = sizeof record;
    return 0;
  }
  static int GetPeerName(platform::SOCKET Handle, sockaddr* Addr, int* Length) {
    return Address(Handle, Addr, Length, true);
  }
  static int GetSockName(platform::SOCKET Handle, sockaddr* Addr, int* Length) {
    return Address(Handle, Addr, Length, false);
  }

  // No lookup runs asynchronously here, so no handle names one.
  static int CancelAsyncRequest(platform::HANDLE) { return Fail(platform::WSAEINVAL); }
  static int GetLastError() { return LastError; }

  // The POSIX library is started too: its name and address functions are this library's.
  static int Startup(std::uint16_t Version, platform::WSADATA* Data) {
    const int result = Posix<platform::WSAStartup_fn>("WSAStartup")(Version, Data);
    // Replaces the description only after a successful start, when the POSIX library has filled in
    // Data.
    if (result == 0) std::strcpy(Data->szDescription, "Scripted sockets");
    return result;
  }
  static int Cleanup() { return Posix<platform::WSACleanup_fn>("WSACleanup")(); }
};

// ---- The library
// ----------------------------------------------------------------------------------

ScriptedSocketLibrary::ScriptedSocketLibrary() {
  // Thrown before anything is changed, so the library already active stays registered.
  if (Active != nullptr) throw std::logic_error("a scripted socket library is active already");
  Active = this;
  platform::RegisterSocketLibrary("ws2_32.dll", this);
  platform::RegisterSocketLibrary("wsock32.dll", this);
}

ScriptedSocketLibrary::~ScriptedSocketLibrary() {
  // The registrations go first, so that no new lookup leads here. A function pointer fetched
  // earlier then finds Active null and fails instead of touching sockets that are being destroyed.
  platform::ResetSocketLibraries();
  Active = nullptr;
}

void* ScriptedSocketLibrary::EntryPoint(const std::string& Name) const {
  // Each function that takes a socket handle needs an entry here: a name not listed goes to the
  // POSIX library, which does not know these handles.
  static const std::map<std::string, void*> own = {
      {"bind", reinterpret_cast<void*>(&EntryPoints::Bind)},
      {"closesocket", reinterpret_cast<void*>(&EntryPoints::CloseSocket)},
      {"connect", reinterpret_cast<void*>(&EntryPoints::Connect)},
      {"getpeername", reinterpret_cast<void*>(&EntryPoints::GetPeerName)},
      {"getsockname", reinterpret_cast<void*>(&EntryPoints::GetSockName)},
      {"getsockopt", reinterpret_cast<void*>(&EntryPoints::GetSockOpt)},
      {"recv", reinterpret_cast<void*>(&EntryPoints::Recv)},
      {"send", reinterpret_cast<void*>(&EntryPoints::Send)},
      {"setsockopt", reinterpret_cast<void*>(&EntryPoints::SetSockOpt)},
      {"shutdown", reinterpret_cast<void*>(&EntryPoints::Shutdown)},
      {"socket", reinterpret_cast<void*>(&EntryPoints::Socket)},
      {"WSAAsyncSelect", reinterpret_cast<void*>(&EntryPoints::AsyncSelect)},
      {"WSACancelAsyncRequest", reinterpret_cast<void*>(&EntryPoints::CancelAsyncRequest)},
      {"WSACleanup", reinterpret_cast<void*>(&EntryPoints::Cleanup)},
      {"WSAGetLastError", reinterpret_cast<void*>(&EntryPoints::GetLastError)},
      {"WSAStartup", reinterpret_cast<void*>(&EntryPoints::Startup)},
  };
  const auto found = own.find(Name);
  if (found != own.end()) return found->second;
  // gethostbyname, gethostname, inet_addr, inet_ntoa, htons, ntohs.
  return platform::PosixSocketLibrary().EntryPoint(Name);
}

ScriptedSocket* ScriptedSocketLibrary::Find(platform::SOCKET Handle) const {
  const auto index = static_cast<std::size_t>(Handle - FirstHandle);
  // A handle below FirstHandle makes the subtraction meaningless, so it is rejected on its own.
  // Closed sockets are still found, which is why most callers test FClosed themselves.
  if (Handle < FirstHandle || index >= FSockets.size()) return nullptr;
  return FSockets[index].get();
}

ScriptedSocket& ScriptedSocketLibrary::Last() const {
  if (FSockets.empty()) throw std::logic_error("the client made no socket");
  return *FSockets.back();
}

bool DispatchUntilIdle(std::size_t Limit) {
  for (std::size_t handled = 0; handled < Limit; ++handled) {
    platform::MSG msg;
    if (!platform::PeekMessage(msg, 0, platform::PM_REMOVE)) {
      // An empty queue is not yet rest: idle hooks may post new messages, so the queue is looked
      // at once more, without removing anything, before true is returned.
      platform::RunIdleHooks();
      if (!platform::PeekMessage(msg, 0, platform::PM_NOREMOVE)) return true;
      // This round counts towards Limit as well, so hooks that keep posting cannot hold the loop
      // forever.
      continue;
    }
    platform::TranslateMessage(msg);
    platform::DispatchMessage(msg);
  }
  return false;
}

}  // namespace scripted
