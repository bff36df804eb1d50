#pragma once
// What a socket object takes from the component that owns it, and what it reports back. The
// owner outlives every socket it creates; sockets hold it as a plain pointer.

#include <cstdint>
#include <string>
#include <vector>

#include "net/Logs.h"
#include "net/SocketTypes.h"
#include "platform/Sockets.h"

namespace ip {

class TIpSocketOwner {
 public:
  virtual ~TIpSocketOwner() = default;

  // The window that receives the socket's notifications (0x1291) and its posted 0x1293.
  virtual platform::HWND WindowHandle() const = 0;
  // 1 (stream) or 2 (datagram): the type argument of socket().
  virtual std::int32_t SocketType() const = 0;
  // Receives the socket's data entries; they are dropped while it is disabled.
  virtual TIpDebugLog* DebugLog() const = 0;
  // The formatter the socket's data entries carry (the component class's FormatLogEntry);
  // null leaves them to the debug log's own texts.
  virtual TIpLogFormatter LogFormatter() const { return nullptr; }

  // Called synchronously with the calling socket's lock held; Socket is that socket's handle.
  // A handler may call back into the socket; what it raises leaves the socket operation.

  // A failure that does not raise (an over-long line, a refused proxy request).
  virtual void DoError(platform::SOCKET Socket, std::int32_t ErrCode,
                       const std::string& ErrStr) = 0;
  // The idle time passed IdleTimeout; Reset comes in false and restarts the idle time when set.
  virtual void DoIdleTimeout(platform::SOCKET Socket, bool& Reset) = 0;
  // A queued send item has been written completely.
  virtual void DoItemSent(platform::SOCKET Socket, std::int32_t ItemId, std::int32_t Remaining) = 0;
  // One received line or block.
  virtual void DoReadLine(platform::SOCKET Socket, const std::string& Line) = 0;
  // Connected, closed, or bytes moved since the last timer tick.
  virtual void DoStatus(platform::SOCKET Socket, TIpStatusType Event,
                        const TIpConnRec& Connection) = 0;
  // The connection to the SOCKS proxy is made and the first request has gone to it: the proxy's
  // answers are awaited now. Nothing by default.
  virtual void DoProxyConnected(platform::SOCKET Socket) { (void)Socket; }
  // The TLS handshake begun with StartTls has finished and the certificate was accepted; called
  // once, from the read handling. The owner may send at once. A failed handshake or a refused
  // certificate comes as DoError (TlsHandshakeError, TlsCertificateError) instead.
  virtual void DoTlsStarted(platform::SOCKET Socket) = 0;
};

// Address resolution through the socket library, in network byte order. NumericAddress and
// LookupHost never raise for bad input (only EIpAccessException when the library itself is
// missing); ResolveAddress refuses a name that gives no address.

// inet_addr of the whole text; INADDR_NONE (0xFFFFFFFF) for a text that is not one dotted
// numeric address and nothing else.
std::uint32_t NumericAddress(const std::string& Text);
// gethostbyname (blocking): the host's first address, or 0 when the name does not resolve.
std::uint32_t LookupHost(const std::string& Text);
// The numeric address, else every address gethostbyname gives, in its order, without 0.0.0.0.
// Raises EIpWinSockError 11001 "Host not found: <Text>" when that leaves none, so that nothing
// connects to 0.0.0.0 in place of the name.
std::vector<std::uint32_t> ResolveAddresses(const std::string& Text);
// The first of ResolveAddresses; raises as it does.
std::uint32_t ResolveAddress(const std::string& Text);
// The official name gethostbyname gives for Text (blocking); empty when it does not resolve.
std::string CanonicalHostName(const std::string& Text);

}  // namespace ip
