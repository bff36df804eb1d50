/*
 * Opens or adopts one system socket and carries it through option setting, binding, connecting and
 * closing, and also holds the locked accessors of the proxy settings. Construction does the
 * blocking-free setup and throws on failure. Connect then only starts an attempt, whose outcome
 * arrives later as a notification that the owner passes to HandleConnect. With a proxy configured,
 * FSocksState steers both: Connect aims at the proxy, and HandleConnect first starts the
 * negotiation instead of reporting the connection. Status reports go to FOwner, which must outlive
 * the socket.
 */
#include "net/BaseSocket.h"

#include <netinet/tcp.h>

#include <cstring>
#include <typeinfo>

#include "net/Exceptions.h"
#include "net/Format.h"
#include "net/WinSockAccess.h"

namespace ip {

namespace {

constexpr platform::UINT NotifyMessage = 0x1291;
constexpr long BaseEventMask = platform::FD_CONNECT | platform::FD_CLOSE;

// WinSock keeps one error code per thread and later calls may replace it, so this must be read
// directly after the call that failed.
int LastError() { return WinSockAccess().WSAGetLastError()(); }

// Compares all 16 bytes, padding included. A record with stray padding counts as different, so
// build records from AnyAddressRecord.
bool SameRecord(const sockaddr_in& A, const sockaddr_in& B) {
  return std::memcmp(&A, &B, sizeof(sockaddr_in)) == 0;
}

}  // namespace

// ---- Settings ---------------------------------------------------------------------------------

void TIpSocksServerInfo::Assign(const TIpBasePersistent& Source) {
  const auto* source = dynamic_cast<const TIpSocksServerInfo*>(&Source);
  if (source == nullptr)
    throw EIpBaseException(FormatText(SCannotAssign, typeid(Source).name(), "TIpSocksServerInfo"));
  // Leaves before any lock is taken, as source and target would be the same object.
  if (source == this) return;
  auto& other = const_cast<TIpSocksServerInfo&>(*source);
  auto otherGuard = other.Guard();
  auto guard = Guard();
  // The fields are read directly under one continuous lock, so the five values belong together;
  // going through the getters would lock anew for each and could mix old and new settings.
  FAddress = other.FAddress;
  FPassword = other.FPassword;
  FPort = other.FPort;
  FSocksVersion = other.FSocksVersion;
  FUserCode = other.FUserCode;
}

std::string TIpSocksServerInfo::Address() {
  auto guard = Guard();
  return FAddress;
}
void TIpSocksServerInfo::SetAddress(const std::string& Value) {
  auto guard = Guard();
  FAddress = Value;
}
std::string TIpSocksServerInfo::Password() {
  auto guard = Guard();
  return FPassword;
}
void TIpSocksServerInfo::SetPassword(const std::string& Value) {
  auto guard = Guard();
  FPassword = Value;
}
std::uint16_t TIpSocksServerInfo::Port() {
  auto guard = Guard();
  return FPort;
}
void TIpSocksServerInfo::SetPort(std::uint16_t Value) {
  auto guard = Guard();
  FPort = Value;
}
TIpSocksVersion TIpSocksServerInfo::SocksVersion() {
  auto guard = Guard();
  return FSocksVersion;
}
void TIpSocksServerInfo::SetSocksVersion(TIpSocksVersion Value) {
  auto guard = Guard();
  FSocksVersion = Value;
}
std::string TIpSocksServerInfo::UserCode() {
  auto guard = Guard();
  return FUserCode;
}
void TIpSocksServerInfo::SetUserCode(const std::string& Value) {
  auto guard = Guard();
  FUserCode = Value;
}

// ---- Addresses --------------------------------------------------------------------------------

sockaddr_in AnyAddressRecord() {
  sockaddr_in record;
  std::memset(&record, 0, sizeof record);
  record.sin_family = AF_INET;
  return record;
}

// Converts nothing: a port of 80 passed in host order on a little-endian machine (0x0050) would be
// used as 20480 (0x5000).
sockaddr_in SockAddr(std::uint32_t AddressNet, std::uint16_t PortNet) {
  sockaddr_in record = AnyAddressRecord();
  record.sin_port = PortNet;
  record.sin_addr.s_addr = AddressNet;
  return record;
}

// ---- TIpBaseSocket ----------------------------------------------------------------------------

TIpBaseSocket::TIpBaseSocket(TIpSocketOwner* Owner, const TIpSocksServerInfo* SocksInfo,
                             const TIpBaseInits* Settings, const sockaddr_in& BindAddress,
                             platform::SOCKET ExistingHandle)
    : TIpBaseSocket(Owner, SocksInfo, Settings, BindAddress, ExistingHandle, BaseEventMask) {}

// The event mask is a parameter because virtual calls made during construction reach this class's
// SelectEvents, not a derived override.
TIpBaseSocket::TIpBaseSocket(TIpSocketOwner* Owner, const TIpSocksServerInfo* SocksInfo,
                             const TIpBaseInits* Settings, const sockaddr_in& BindAddress,
                             platform::SOCKET ExistingHandle, long EventMask)
    : FOwner(Owner), FEventMask(EventMask) {
  if (SocksInfo != nullptr) FSocksInfo.Assign(*SocksInfo);
  // Decided once, from the private copy: filling in a proxy address later does not by itself move
  // the state from 0.
  if (!FSocksInfo.Address().empty()) FSocksState = 1;
  if (ExistingHandle == platform::INVALID_SOCKET)
    CreateHandle(Settings, BindAddress);
  else
    AdoptHandle(ExistingHandle, Settings);
}

void TIpBaseSocket::CreateHandle(const TIpBaseInits* Settings, const sockaddr_in& BindAddress) {
  FSocketType = FOwner->SocketType();
  FSocketHandle = WinSockAccess().socket()(AF_INET, FSocketType, 0);
  if (FSocketHandle == platform::INVALID_SOCKET) throw EIpWinSockError(LastError(), "Socket");
  try {
    // WSAAsyncSelect also makes the socket non-blocking, which is why Connect expects
    // WSAEWOULDBLOCK.
    SelectEvents();
    // Options come before bind because SO_REUSEADDR has to be set by then to affect it.
    if (Settings != nullptr) ApplyOptions(Settings->SocketOptions());
    // Address 0 with port 5000 still binds; only the fully zero record leaves the choice of
    // address and port to the system.
    if (!SameRecord(BindAddress, AnyAddressRecord())) {
      FLocalSockAddr = BindAddress;
      if (WinSockAccess().bind()(FSocketHandle, reinterpret_cast<const sockaddr*>(&FLocalSockAddr),
                                 sizeof FLocalSockAddr) == platform::SOCKET_ERROR)
        throw EIpWinSockError(LastError(), "Bind");
    } else {
      FLocalSockAddr = AnyAddressRecord();
    }
  } catch (...) {
    // The destructor does not run for a half-built object; the handle must not leak.
    WinSockAccess().closesocket()(FSocketHandle);
    // The exception already carries its error code, read before closesocket could change it.
    throw;
  }
}

// Unlike CreateHandle, a failure here does not close the handle.
void TIpBaseSocket::AdoptHandle(platform::SOCKET Handle, const TIpBaseInits* Settings) {
  FSocketHandle = Handle;
  std::int32_t type = 0;
  int length = sizeof type;
  if (WinSockAccess().getsockopt()(Handle, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type),
                                   &length) == platform::SOCKET_ERROR)
    throw EIpWinSockError(LastError(), "GetSockOpt");
  // Must be known before ApplyOptions, which picks options by socket type.
  FSocketType = type;
  SelectEvents();
  if (Settings != nullptr) ApplyOptions(Settings->SocketOptions());
  int size = sizeof FLocalSockAddr;
  WinSockAccess().getsockname()(Handle, reinterpret_cast<sockaddr*>(&FLocalSockAddr), &size);
  size = sizeof FRemoteSockAddr;
  WinSockAccess().getpeername()(Handle, reinterpret_cast<sockaddr*>(&FRemoteSockAddr), &size);
}

TIpBaseSocket::~TIpBaseSocket() {
  // After Close the system may have given the same number to another socket, so a second
  // closesocket could hit a stranger.
  if (FSocketHandle != platform::INVALID_SOCKET && !FClosed && WinSockStarted())
    WinSockAccess().closesocket()(FSocketHandle);
  FSocketHandle = platform::INVALID_SOCKET;
}

void TIpBaseSocket::SelectEvents() {
  if (FSocketHandle == platform::INVALID_SOCKET) return;
  if (WinSockAccess().WSAAsyncSelect()(FSocketHandle, FOwner->WindowHandle(), NotifyMessage,
                                       FEventMask) == platform::SOCKET_ERROR)
    throw EIpWinSockError(LastError(), "WsaAsyncSelect");
}

void TIpBaseSocket::ApplyOptions(TIpSockOptionSet Options) {
  auto guard = Guard();
  auto set = [&](int Level, int Name, TIpSockOptions Option) {
    // Options missing from the set are switched off explicitly, so an adopted handle loses those
    // it had; any nonzero value means on.
    const std::int32_t value = Options.Contains(Option) ? -1 : 0;
    if (WinSockAccess().setsockopt()(FSocketHandle, Level, Name,
                                     reinterpret_cast<const char*>(&value),
                                     sizeof value) == platform::SOCKET_ERROR)
      throw EIpWinSockError(LastError(), "SetSockOpt");
  };
  if (FSocketType == SOCK_DGRAM) set(SOL_SOCKET, SO_BROADCAST, soBroadcast);
  if (FSocketType == SOCK_STREAM) {
    set(IPPROTO_TCP, TCP_NODELAY, soNoDelay);
    set(SOL_SOCKET, SO_KEEPALIVE, soKeepAlive);
  }
  set(SOL_SOCKET, SO_DEBUG, soDebug);
  set(SOL_SOCKET, SO_DONTROUTE, soDontRoute);
  set(SOL_SOCKET, SO_REUSEADDR, soReuseAddr);
  // These five are flags of this object, not system options, and change only when every setsockopt
  // call above succeeded.
  FDiscardReceived = Options.Contains(soDiscardReceived);
  FEchoReceived = Options.Contains(soEchoReceived);
  FEchoSent = Options.Contains(soEchoSent);
  FStripHighBit = Options.Contains(soStripHighBit);
  FTelnet = Options.Contains(soTelnet);
}

void TIpBaseSocket::Connect(const sockaddr_in& RemoteAddr, const std::string& AddressText) {
  auto guard = Guard();
  FAddressText = AddressText;
  // Stays the final destination even when the connection itself goes to a proxy.
  FRemoteSockAddr = RemoteAddr;
  sockaddr_in target = RemoteAddr;
  const char* api = "Connect";
  if (FSocksState != 0) {
    target =
        SockAddr(ResolveAddress(FSocksInfo.Address()), WinSockAccess().htons()(FSocksInfo.Port()));
    api = "SocksConnect";
  }
  if (WinSockAccess().connect()(FSocketHandle, reinterpret_cast<const sockaddr*>(&target),
                                sizeof target) == platform::SOCKET_ERROR) {
    const int error = LastError();
    if (error != platform::WSAEWOULDBLOCK) throw EIpWinSockError(error, api);
  }
}

// Through a proxy this runs twice: in state 1 it sends the first request, and after the
// negotiation it reports stConnect. IsConnected is therefore already true while negotiating.
void TIpBaseSocket::HandleConnect() {
  auto guard = Guard();
  if (!Live()) return;
  int size = sizeof FLocalSockAddr;
  // The system picks the local address and port of an unbound socket while connecting, so they are
  // read here.
  WinSockAccess().getsockname()(FSocketHandle, reinterpret_cast<sockaddr*>(&FLocalSockAddr), &size);
  FIsConnected = true;
  if (FSocksState == 1) {
    FSocksState = 2;
    SendSocksRequest();
    // Sending may have closed the socket, hence the second check.
    if (Live()) FOwner->DoProxyConnected(FSocketHandle);
    return;
  }
  FOwner->DoStatus(FSocketHandle, stConnect, Connection());
}

void TIpBaseSocket::HandleClose() {
  auto guard = Guard();
  FIsConnected = false;
}

void TIpBaseSocket::Close() {
  auto guard = Guard();
  if (FClosed) return;
  if (FSocketHandle != platform::INVALID_SOCKET) WinSockAccess().closesocket()(FSocketHandle);
  // Set before the report, so a handler that calls Close again returns at once.
  FClosed = true;
  FIsConnected = false;
  // The lock is still held here, so the owner must not destroy this object during the report.
  FOwner->DoStatus(FSocketHandle, stDisconnect, Connection());
}

// Ports are turned into host order while addresses stay in network order.
TIpConnRec TIpBaseSocket::Connection() const {
  TIpConnRec rec;
  rec.RemoteAddress = FRemoteSockAddr.sin_addr.s_addr;
  rec.RemotePort = WinSockAccess().ntohs()(FRemoteSockAddr.sin_port);
  rec.LocalAddress = FLocalSockAddr.sin_addr.s_addr;
  rec.LocalPort = WinSockAccess().ntohs()(FLocalSockAddr.sin_port);
  return rec;
}

}  // namespace ip
