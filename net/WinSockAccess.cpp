// The socket library binding: loading, starting, entry points on demand, and the global binding.

#include "net/WinSockAccess.h"

#include <iterator>
#include <string>

#include "net/Exceptions.h"
#include "net/Format.h"
#include "net/IpConst.h"

namespace ip {

namespace {

// In the order of TIpWinSockAccess::EntryPoint; looked up by exactly these names.
constexpr const char* EntryPointNames[] = {"bind",
                                           "closesocket",
                                           "connect",
                                           "gethostbyname",
                                           "gethostname",
                                           "getpeername",
                                           "getsockname",
                                           "getsockopt",
                                           "htons",
                                           "inet_addr",
                                           "inet_ntoa",
                                           "ntohs",
                                           "recv",
                                           "send",
                                           "setsockopt",
                                           "shutdown",
                                           "socket",
                                           "WSAAsyncSelect",
                                           "WSACancelAsyncRequest",
                                           "WSACleanup",
                                           "WSAGetLastError",
                                           "WSAStartup"};

// Turns the untyped LibraryHandle member back into the handle type the platform calls take. The
// constructor stores the handle through the matching const_cast, so the two casts have to change
// together.
platform::LibraryHandle Loaded(void* Handle) {
  return static_cast<platform::LibraryHandle>(Handle);
}

// Being a function-local static, the pointer is built on first use, so it does not depend on the
// initialisation order of other source files. It is null before StartWinSock and after
// StopWinSock.
std::unique_ptr<TIpWinSockAccess>& GlobalBinding() {
  static std::unique_ptr<TIpWinSockAccess> binding;
  return binding;
}

}  // namespace

TIpWinSockAccess::TIpWinSockAccess() {
  // This catches a name added without an enumerator or the reverse, but not two entries swapped:
  // the order must be kept by hand.
  static_assert(std::size(EntryPointNames) == EntryPointCount);
  // Walking backwards tries ws2_32.dll with version 0x0202 before wsock32.dll with 0x0101. Only a
  // library that is absent or does not load passes the turn to the next row; one that loads but
  // fails to start ends the search with an exception.
  for (auto row = std::rbegin(WinSockLibraries); row != std::rend(WinSockLibraries); ++row) {
    if (!platform::LibraryFileExists(row->FileName)) continue;
    platform::LibraryHandle library = platform::LoadLibrary(row->FileName);
    if (library == nullptr) continue;
    // Must be set before WSAStartup() is called, because the accessor looks its address up through
    // this handle.
    LibraryHandle = const_cast<platform::SocketLibrary*>(library);
    int result = 0;
    try {
      result = WSAStartup()(row->Version, &WsaData);
    } catch (...) {
      // Reached when WSAStartup has no address in the library.
      Release();
      throw;
    }
    if (result != 0) {
      // A constructor that throws runs no destructor, so the library is released here.
      Release();
      throw EIpWinSockError(result, "WSAStartup");
    }
    return;
  }
}

TIpWinSockAccess::~TIpWinSockAccess() { Release(); }

// Shared by the destructor and the constructor's failure paths. Without a loaded library it does
// nothing, and clearing the handle makes a second call harmless.
void TIpWinSockAccess::Release() noexcept {
  if (LibraryHandle == nullptr) return;
  try {
    // Has to run while LibraryHandle is still set, since the accessor may need to look the address
    // up first.
    WSACleanup()();
  } catch (const EIpAccessException&) {
    // A library without WSACleanup has nothing to end; it is still unloaded.
  }
  platform::LibraryHandle library = Loaded(LibraryHandle);
  LibraryHandle = nullptr;
  platform::FreeLibrary(library);
}

void* TIpWinSockAccess::LookupFirst(EntryPoint Which) {
  auto guard = Guard();
  // Checked again under the lock, as another thread may have stored the address after Lookup saw
  // null. The lock already orders this read, so relaxed is enough; the release store below pairs
  // with the acquire load in Lookup, which takes no lock.
  void* cached = FEntryPoints[Which].load(std::memory_order_relaxed);
  if (cached == nullptr) {
    cached = platform::GetProcAddress(Loaded(LibraryHandle), EntryPointNames[Which]);
    // A failed lookup stores null again, which leaves the slot looking untouched and makes the
    // next request retry.
    FEntryPoints[Which].store(cached, std::memory_order_release);
  }
  if (cached != nullptr) return cached;
  throw EIpAccessException(
      FormatText(SAccessProcErr, EntryPointNames[Which], platform::LoaderErrorText().c_str()));
}

// Each accessor casts the looked-up address to the entry point's own signature.
#define IP_ENTRY_POINT(Name, Index)                              \
  platform::Name##_fn TIpWinSockAccess::Name() {                 \
    return reinterpret_cast<platform::Name##_fn>(Lookup(Index)); \
  }

// The first argument names both the accessor and its pointer type, so this line defines bind()
// returning platform::bind_fn from Lookup(epBind). The cast accepts any address, so the compiler
// does not notice a name paired with the wrong index.
IP_ENTRY_POINT(bind, epBind)
IP_ENTRY_POINT(closesocket, epCloseSocket)
IP_ENTRY_POINT(connect, epConnect)
IP_ENTRY_POINT(gethostbyname, epGetHostByName)
IP_ENTRY_POINT(gethostname, epGetHostName)
IP_ENTRY_POINT(getpeername, epGetPeerName)
IP_ENTRY_POINT(getsockname, epGetSockName)
IP_ENTRY_POINT(getsockopt, epGetSockOpt)
IP_ENTRY_POINT(htons, epHtons)
IP_ENTRY_POINT(inet_addr, epInetAddr)
IP_ENTRY_POINT(inet_ntoa, epInetNtoa)
IP_ENTRY_POINT(ntohs, epNtohs)
IP_ENTRY_POINT(recv, epRecv)
IP_ENTRY_POINT(send, epSend)
IP_ENTRY_POINT(setsockopt, epSetSockOpt)
IP_ENTRY_POINT(shutdown, epShutdown)
IP_ENTRY_POINT(socket, epSocket)
IP_ENTRY_POINT(WSAAsyncSelect, epWSAAsyncSelect)
IP_ENTRY_POINT(WSACancelAsyncRequest, epWSACancelAsyncRequest)
IP_ENTRY_POINT(WSACleanup, epWSACleanup)
IP_ENTRY_POINT(WSAGetLastError, epWSAGetLastError)
IP_ENTRY_POINT(WSAStartup, epWSAStartup)

#undef IP_ENTRY_POINT

void StartWinSock() {
  auto& binding = GlobalBinding();
  // If the constructor throws, the global stays null and a later call can try again.
  if (binding == nullptr) binding = std::make_unique<TIpWinSockAccess>();
}

void StopWinSock() {
  // Moving out leaves the global null, so while the destructor runs WinSockStarted() is already
  // false and WinSockAccess() raises instead of returning an object being destroyed.
  std::unique_ptr<TIpWinSockAccess> doomed = std::move(GlobalBinding());
  doomed.reset();
}

bool WinSockStarted() { return GlobalBinding() != nullptr; }

TIpWinSockAccess& WinSockAccess() {
  auto& binding = GlobalBinding();
  if (binding == nullptr) throw EIpAccessException(SWinSockNotStarted);
  return *binding;
}

}  // namespace ip
