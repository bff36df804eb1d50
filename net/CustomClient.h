#pragma once
// TIpCustomClient: the single-connection client component. It owns at most one data socket,
// creates it when the application connects, turns an address text into an address and frees the
// socket after a close.

#include <netinet/in.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "net/DataSocket.h"
#include "net/SockControl.h"

namespace ip {

inline constexpr const char* SAlreadyConnected = "Socket is already connected";

class TIpCustomClient : public TIpSockControl {
 public:
  TIpCustomClient() = default;
  // Frees the data socket without reporting stDisconnect.
  ~TIpCustomClient() override;

  // Creates the data socket when there is none and starts connecting to AddressText ("host",
  // "host:port", a dotted address); returns the socket handle. A name with several addresses
  // is tried at each in turn (not through a proxy): a failed attempt is given up quietly, on a
  // fresh socket for the next, and only the last address's failure is told. Completion comes as
  // stConnect, a failure as DoError. Raises EIpWinSockError "Socket is already connected", what
  // ParseAddress raises (before any socket is made), and what creating and connecting the last
  // socket raise; a socket made by this call is freed again when its connect raises.
  virtual platform::SOCKET ConnectSocket(const std::string& AddressText);
  // Closes (draining what arrived, reporting stDisconnect) and frees the data socket; a foreign
  // handle is ignored.
  virtual void CloseSocket(platform::SOCKET Socket);

  // The data socket exists and is connected.
  bool Connected() const;
  // The data socket's handle; -1 without one.
  platform::SOCKET DefaultSocket() const;
  // The data socket's local address (network order) as recorded when it connected; 0 before
  // that and without a socket.
  std::uint32_t LocalAddress() const;
  // Raises EIpNoSocketError without a data socket.
  void SetSocketIdleTimeout(std::uint32_t Value);
  // Port used when the address text names none.
  std::uint16_t DefaultPort() const { return FDefaultPort; }
  void SetDefaultPort(std::uint16_t Value) { FDefaultPort = Value; }
  TIpSocksServerInfo& SocksInfo() { return FSocksInfo; }

  bool IsActive() const override { return FSocket != nullptr; }
  TIpDataSocket* SocketByHandle(platform::SOCKET Socket, bool RaiseIfMissing) override;
  // Reports a connect to Window at once when connected, then registers it.
  void RegisterWindow(platform::HWND Window) override;
  // Also tells the registered windows of connects and disconnects.
  void DoStatus(platform::SOCKET Socket, TIpStatusType Event,
                const TIpConnRec& Connection) override;

 protected:
  void CreateSocket() override;
  // Raises EIpNoSocketError for a handle that is not the data socket's.
  void FreeSocket(platform::SOCKET Socket) override;
  void TimerElapsed(std::uint32_t Elapsed) override;
  // Gives up the failed attempt quietly and connects to the next address when one is left.
  bool RetryConnect(platform::SOCKET Socket, std::int32_t ErrCode) override;

 private:
  // Connects to Remote and, while a connect fails at once in the socket library, to each of
  // FNextAddresses in turn; returns the handle of the attempt under way. Raises the last
  // address's failure (and at once what is no socket failure), leaving that attempt's socket in
  // place; Made comes in true when the data socket was made for this connect and is set once an
  // attempt gave its socket up (the next one is made afresh).
  platform::SOCKET ConnectFrom(sockaddr_in Remote, bool& Made);
  // Connects the data socket, made first when there is none, to Remote; returns its handle.
  // Raises what creating and connecting raise, leaving the socket as it is.
  platform::SOCKET StartConnect(const sockaddr_in& Remote);
  // Frees the data socket, when there is one, without a disconnect report.
  void DropSocket();

  std::uint16_t FDefaultPort = 0;
  TIpSocksServerInfo FSocksInfo;
  std::unique_ptr<TIpDataSocket> FSocket;  // null without a connection
  std::string FAddressText;                // of the connect under way
  std::deque<sockaddr_in> FNextAddresses;  // its addresses not tried yet
};

}  // namespace ip
