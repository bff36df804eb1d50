// The SOCKS 4/4a/5 negotiation of a data socket. Requests are queued as raw internal items;
// replies are taken from the front of what the proxy sends, and collected when they arrive in
// pieces.

#include <cstring>

#include "net/DataSocket.h"
#include "net/Format.h"

namespace ip {

namespace {

constexpr std::uint8_t SocksGranted = 90;
constexpr std::uint8_t MethodNone = 0;
constexpr std::uint8_t MethodUserPassword = 2;

void AppendPort(std::string& Bytes, const sockaddr_in& Address) {
  Bytes.append(reinterpret_cast<const char*>(&Address.sin_port), 2);
}

void AppendAddress(std::string& Bytes, const sockaddr_in& Address) {
  Bytes.append(reinterpret_cast<const char*>(&Address.sin_addr.s_addr), 4);
}

}  // namespace

void TIpDataSocket::QueueInternal(const std::string& Bytes, bool Secret) {
  QueueData(Bytes.data(), static_cast<std::int32_t>(Bytes.size()),
            {.Raw = true, .Internal = true, .Secret = Secret});
}

void TIpDataSocket::SendSocksRequest() {
  std::string request;
  if (FSocksInfo.SocksVersion() == svSocks5) {
    request = {5, 2, static_cast<char>(MethodNone), static_cast<char>(MethodUserPassword)};
  } else {
    // SOCKS 4a sends the same request: the destination is always resolved here first.
    request = {4, 1};
    AppendPort(request, FRemoteSockAddr);
    AppendAddress(request, FRemoteSockAddr);
    request += FSocksInfo.UserCode();
    request += '\0';
  }
  QueueInternal(request);
}

void TIpDataSocket::SendSocksConnect() {
  FSocksState = 4;
  std::string request = {5, 1, 0, 1};
  AppendAddress(request, FRemoteSockAddr);
  AppendPort(request, FRemoteSockAddr);
  QueueInternal(request);
}

void TIpDataSocket::SendSocksCredentials() {
  FSocksState = 3;
  const std::string user = FSocksInfo.UserCode().substr(0, 255);
  const std::string password = FSocksInfo.Password().substr(0, 255);
  std::string request = {1, static_cast<char>(user.size())};
  request += user;
  request += static_cast<char>(password.size());
  request += password;
  // The user name and password stay out of the debug log, as the SMTP logon's do.
  QueueInternal(request, true);
}

void TIpDataSocket::SocksRefused(int Code) {
  FSocksFailed = true;
  FOwner->DoError(FSocketHandle, Code, FormatText(SSocksRefused, Code));
}

void TIpDataSocket::SocksNotUnderstood() {
  FSocksFailed = true;
  const int version = FSocksInfo.SocksVersion() == svSocks5 ? 5 : 4;
  const std::string proxy = FSocksInfo.Address() + ":" + std::to_string(FSocksInfo.Port());
  FOwner->DoError(FSocketHandle, SocksProtocolError,
                  FormatText(SSocksNotUnderstood, proxy.c_str(), version));
}

std::size_t TIpDataSocket::SocksReplySize() {
  if (FSocksInfo.SocksVersion() != svSocks5) return 8;
  if (FSocksState != 4 || FSocksReply.size() < 4) return FSocksState == 4 ? 4 : 2;
  // VER REP RSV ATYP, the bound address by its type, then the port (RFC 1928 section 6).
  switch (static_cast<std::uint8_t>(FSocksReply[3])) {
    case 1:
      return 4 + 4 + 2;
    case 4:
      return 4 + 16 + 2;
    case 3:
      return FSocksReply.size() < 5 ? 5 : 5 + static_cast<std::uint8_t>(FSocksReply[4]) + 2;
    default:
      return 4;
  }
}

bool TIpDataSocket::SocksReplyFits() {
  const auto version = static_cast<std::uint8_t>(FSocksReply[0]);
  if (FSocksInfo.SocksVersion() != svSocks5) return version == 0;
  // The answer to the user name and password has a version of its own (RFC 1929); some proxies
  // give SOCKS's there.
  if (FSocksState == 3) return version == 1 || version == 5;
  if (version != 5) return false;
  // A granted connect names its bound address by a type this client knows.
  if (FSocksState != 4 || FSocksReply.size() < 4 || FSocksReply[1] != 0) return true;
  const auto type = static_cast<std::uint8_t>(FSocksReply[3]);
  return type == 1 || type == 3 || type == 4;
}

std::uint32_t TIpDataSocket::HandleSocksReply(const char* Data, std::uint32_t Count) {
  // After a failed negotiation nothing the proxy sends is data for the owner.
  if (FSocksFailed) return Count;
  std::uint32_t consumed = 0;
  while (FSocksState >= 2 && FSocksState <= 4 && consumed < Count && Live()) {
    // Byte by byte: a reply's length shows only in its first bytes, and whatever follows it
    // belongs to the server behind the proxy.
    FSocksReply += Data[consumed++];
    if (!SocksReplyFits()) {
      SocksNotUnderstood();
      return Count;
    }
    const bool refusal = FSocksInfo.SocksVersion() == svSocks5 && FSocksState == 4 &&
                         FSocksReply.size() >= 2 && FSocksReply[1] != 0;
    if (FSocksReply.size() < SocksReplySize() && !refusal) continue;
    const std::string reply = std::move(FSocksReply);
    FSocksReply.clear();
    if (!ConsumeSocksReply(reinterpret_cast<const unsigned char*>(reply.data()))) return Count;
  }
  return consumed;
}

bool TIpDataSocket::ConsumeSocksReply(const unsigned char* Reply) {
  const std::uint8_t code = Reply[1];
  if (FSocksInfo.SocksVersion() != svSocks5) {
    if (code != SocksGranted) {
      SocksRefused(code);
      return false;
    }
    std::memcpy(&FRemoteSockAddr.sin_port, Reply + 2, 2);
    std::memcpy(&FRemoteSockAddr.sin_addr.s_addr, Reply + 4, 4);
    FSocksState = 5;
    HandleConnect();
    return true;
  }
  switch (FSocksState) {
    case 2:
      if (code == MethodNone) {
        SendSocksConnect();
      } else if (code == MethodUserPassword) {
        SendSocksCredentials();
      } else {
        // No acceptable method (255), or one this client did not offer.
        SocksRefused(code);
        return false;
      }
      return true;
    case 3:
      if (code != 0) {
        SocksRefused(code);
        return false;
      }
      SendSocksConnect();
      return true;
    default:
      if (code != 0) {
        SocksRefused(code);
        return false;
      }
      // Only an IPv4 bound address fits the record; the others leave the server's there.
      if (Reply[3] == 1) {
        std::memcpy(&FRemoteSockAddr.sin_addr.s_addr, Reply + 4, 4);
        std::memcpy(&FRemoteSockAddr.sin_port, Reply + 8, 2);
      }
      FSocksState = 5;
      HandleConnect();
      return true;
  }
}

}  // namespace ip
