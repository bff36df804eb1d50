// Socket failures in plain words. The socket layer names a failure by its code and the call
// that met it ("WinSock Error (10061): Connection refused, on API 'Fd_Connect'"); the user also
// reads what could not be reached and why ("Could not connect to smtp.example.com:25: connection
// refused"), the proxy named when it is the proxy that failed or refused.

#include <string>

#include "net/DataSocket.h"
#include "net/Format.h"
#include "smtp/IpSmtp.h"

namespace ip {

namespace {

// SOCKS 5 replies (RFC 1928 6) and SOCKS 4 replies, as the reason the connection was refused.
std::string SocksReplyReason(TIpSocksVersion Version, std::int32_t Code) {
  if (Version == svSocks5) {
    switch (Code) {
      case 1:
        return "general failure";
      case 2:
        return "not allowed by its rules";
      case 3:
        return "the network is unreachable";
      case 4:
        return "the host is unreachable";
      case 5:
        return "connection refused";
      case 6:
        return "the time to live expired";
      case 7:
        return "the command is not supported";
      case 8:
        return "the address type is not supported";
      default:
        break;
    }
  } else {
    switch (Code) {
      case 91:
        return "request rejected or failed";
      case 92:
        return "it could not reach the identd of this machine";
      case 93:
        return "the user ID was refused";
      default:
        break;
    }
  }
  return "reply code " + std::to_string(Code);
}

}  // namespace

std::string TIpCustomSmtpClient::PlainErrorText(platform::SOCKET Socket, std::int32_t ErrCode,
                                                const std::string& ErrStr) {
  TIpDataSocket* socket = SocketByHandle(Socket, false);
  const std::uint8_t socks = socket != nullptr ? socket->SocksState() : 0;
  std::string proxy;
  if (socket != nullptr && socks != 0) {
    proxy = socket->SocksInfo().Address() + ":" + std::to_string(socket->SocksInfo().Port());
  }
  if (FState == ssConnect && socks >= 2 && socks <= 4 &&
      ErrStr == FormatText(SSocksRefused, ErrCode)) {
    const TIpSocksVersion version = socket->SocksInfo().SocksVersion();
    if (socks == 3) return "The proxy " + proxy + " refused the user name or password";
    if (version == svSocks5 && socks == 2) {
      return "The proxy " + proxy + " takes no logon that this program offers";
    }
    return "The proxy " + proxy + " did not connect to " + FServerShown + ": " +
           SocksReplyReason(version, ErrCode);
  }
  const std::string reason = PlainSocketReason(ErrCode);
  if (reason.empty()) return {};
  if (FState != ssConnect) return "Lost the connection to " + FServerShown + ": " + reason;
  if (socks == 1) return "Could not connect to the proxy " + proxy + ": " + reason;
  if (socks >= 2 && socks <= 4) return "Lost the connection to the proxy " + proxy + ": " + reason;
  return "Could not connect to " + FServerShown + ": " + reason;
}

std::string TIpCustomSmtpClient::PlainConnectText(std::int32_t ErrCode) {
  const std::string reason = PlainSocketReason(ErrCode);
  if (reason.empty()) return {};
  if (SocksInfo().Address().empty()) return "Could not connect to " + FServerShown + ": " + reason;
  return "Could not connect to " + ProxyShown() + ": " + reason;
}

std::string TIpCustomSmtpClient::ProxyShown() {
  if (SocksInfo().Address().empty()) return {};
  return "the proxy " + SocksInfo().Address() + ":" + std::to_string(SocksInfo().Port());
}

}  // namespace ip
