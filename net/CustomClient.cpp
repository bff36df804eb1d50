// The single-connection client: its one data socket from connect to free.

#include "net/CustomClient.h"

#include <exception>
#include <vector>

#include "net/Exceptions.h"

namespace ip {

TIpCustomClient::~TIpCustomClient() {
  FSocket.reset();
  FreeReleasedSockets();
}

void TIpCustomClient::CreateSocket() {
  FSocket = std::make_unique<TIpDataSocket>(this, &FSocksInfo, DataInits(), BindAddress(),
                                            platform::INVALID_SOCKET);
}

platform::SOCKET TIpCustomClient::ConnectSocket(const std::string& AddressText) {
  if (FSocket && FSocket->IsConnected()) throw EIpWinSockError(SAlreadyConnected);
  // The address first: a text that names no server leaves no socket behind.
  const std::vector<sockaddr_in> remotes = ParseAddresses(AddressText, FDefaultPort);
  FAddressText = AddressText;
  FNextAddresses.clear();
  // Through a proxy only the proxy is connected to: its failure says nothing of the others.
  if (FSocksInfo.Address().empty()) FNextAddresses.assign(remotes.begin() + 1, remotes.end());
  bool made = !FSocket;
  try {
    return ConnectFrom(remotes.front(), made);
  } catch (...) {
    // A socket made for this connect that never started one (its proxy's name did not resolve,
    // or the connect failed at once) is given up, not left half-made for the next attempt.
    if (made) DropSocket();
    throw;
  }
}

bool TIpCustomClient::RetryConnect(platform::SOCKET Socket, std::int32_t) {
  if (FNextAddresses.empty() || SocketByHandle(Socket, false) == nullptr || FSocket->IsConnected())
    return false;
  // Freed without a disconnect report: the owner never heard of this attempt.
  FreeSocket(Socket);
  const sockaddr_in remote = FNextAddresses.front();
  FNextAddresses.pop_front();
  // The last address failed at once: told as a failure that came later would be, on the socket
  // the owner then closes.
  try {
    bool made = true;
    ConnectFrom(remote, made);
  } catch (const EIpWinSockError& e) {
    DoError(DefaultSocket(), e.ErrorCode, e.what());
  } catch (const std::exception& e) {
    DoError(DefaultSocket(), 0, e.what());
  }
  return true;
}

platform::SOCKET TIpCustomClient::ConnectFrom(sockaddr_in Remote, bool& Made) {
  for (;;) {
    try {
      return StartConnect(Remote);
    } catch (const EIpWinSockError&) {
      if (FNextAddresses.empty()) throw;
      // Given up quietly, on a fresh socket for the next address.
      DropSocket();
    }
    Made = true;
    Remote = FNextAddresses.front();
    FNextAddresses.pop_front();
  }
}

platform::SOCKET TIpCustomClient::StartConnect(const sockaddr_in& Remote) {
  if (!FSocket) CreateSocket();
  const platform::SOCKET handle = FSocket->SocketHandle();
  TIpSocketUse use(*this, handle);
  FSocket->Connect(Remote, FAddressText);
  return handle;
}

void TIpCustomClient::DropSocket() {
  if (FSocket) FreeSocket(FSocket->SocketHandle());
}

void TIpCustomClient::CloseSocket(platform::SOCKET Socket) {
  TIpSocketUse use(*this, Socket);
  TIpDataSocket* socket = SocketByHandle(Socket, false);
  if (socket == nullptr) return;
  FNextAddresses.clear();
  socket->Close();
  // A handler run during the close may have freed the socket already.
  if (SocketByHandle(Socket, false) != nullptr) FreeSocket(Socket);
}

void TIpCustomClient::FreeSocket(platform::SOCKET Socket) {
  SocketByHandle(Socket, true);
  ReleaseSocket(std::move(FSocket));
}

bool TIpCustomClient::Connected() const { return FSocket && FSocket->IsConnected(); }

platform::SOCKET TIpCustomClient::DefaultSocket() const {
  return FSocket ? FSocket->SocketHandle() : platform::INVALID_SOCKET;
}

std::uint32_t TIpCustomClient::LocalAddress() const {
  return FSocket ? FSocket->Connection().LocalAddress : 0;
}

void TIpCustomClient::SetSocketIdleTimeout(std::uint32_t Value) {
  if (!FSocket) throw EIpNoSocketError();
  auto lock = FSocket->Guard();
  FSocket->SetIdleTimeout(Value);
}

TIpDataSocket* TIpCustomClient::SocketByHandle(platform::SOCKET Socket, bool RaiseIfMissing) {
  if (FSocket && FSocket->SocketHandle() == Socket) return FSocket.get();
  if (RaiseIfMissing) throw EIpNoSocketError();
  return nullptr;
}

void TIpCustomClient::RegisterWindow(platform::HWND Window) {
  if (Connected())
    platform::PostMessage(Window, IpConnectionNotifyMessage,
                          static_cast<platform::WPARAM>(DefaultSocket()), IpConnectedNotice);
  TIpSockControl::RegisterWindow(Window);
}

void TIpCustomClient::DoStatus(platform::SOCKET Socket, TIpStatusType Event,
                               const TIpConnRec& Connection) {
  if (Event == stConnect) FNextAddresses.clear();
  TIpSockControl::DoStatus(Socket, Event, Connection);
  if (Event != stConnect && Event != stDisconnect) return;
  const platform::LPARAM notice = Event == stConnect ? IpConnectedNotice : IpDisconnectedNotice;
  for (platform::HWND window : NotifyWindows())
    platform::PostMessage(window, IpConnectionNotifyMessage, static_cast<platform::WPARAM>(Socket),
                          notice);
}

void TIpCustomClient::TimerElapsed(std::uint32_t Elapsed) {
  if (!FSocket) return;
  const platform::SOCKET handle = FSocket->SocketHandle();
  TIpSocketUse use(*this, handle);
  FSocket->HandleTimer(Elapsed);
}

}  // namespace ip
