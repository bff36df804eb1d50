// The single-connection client: its one data socket from connect to free.

#include "net/CustomClient.h"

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
  sockaddr_in remote{};
  ParseAddress(AddressText, remote, FDefaultPort);
  const bool created = !FSocket;
  if (created) CreateSocket();
  const platform::SOCKET handle = FSocket->SocketHandle();
  TIpSocketUse use(*this, handle);
  try {
    FSocket->Connect(remote, AddressText);
  } catch (...) {
    // A socket made for this connect that never started one (its proxy's name did not resolve,
    // or the connect failed at once) is given up, not left half-made for the next attempt.
    if (created && SocketByHandle(handle, false) != nullptr) FreeSocket(handle);
    throw;
  }
  return handle;
}

void TIpCustomClient::CloseSocket(platform::SOCKET Socket) {
  TIpSocketUse use(*this, Socket);
  TIpDataSocket* socket = SocketByHandle(Socket, false);
  if (socket == nullptr) return;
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
  TIpSockControl::DoStatus(Socket, Event, Connection);
  if (Event != stConnect && Event != stDisconnect) return;
  const platform::LPARAM notice = Event == stConnect ? IpConnectedNotice : IpDisconnectedNotice;
  for (platform::HWND window : NotifyWindows())
    platform::PostMessage(window, IpConnectionNotifyMessage,
                          static_cast<platform::WPARAM>(Socket), notice);
}

void TIpCustomClient::TimerElapsed(std::uint32_t Elapsed) {
  if (!FSocket) return;
  const platform::SOCKET handle = FSocket->SocketHandle();
  TIpSocketUse use(*this, handle);
  FSocket->HandleTimer(Elapsed);
}

}  // namespace ip
