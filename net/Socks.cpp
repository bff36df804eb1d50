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
constexpr std::uint8_t NoAcceptableMethod = 255;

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
  FOwner->DoError(FSocketHandle, Code, FormatText(SSocksRefused, Code));
}

std::uint32_t TIpDataSocket::HandleSocksReply(const char* Data, std::uint32_t Count) {
  std::uint32_t consumed = 0;
  while (FSocksState >= 2 && FSocksState <= 4 && consumed < Count && Live()) {
    const std::size_t size =
        FSocksInfo.SocksVersion() == svSocks5 ? (FSocksState == 4 ? 10 : 2) : 8;
    const std::size_t take = std::min<std::size_t>(size - FSocksReply.size(), Count - consumed);
    FSocksReply.append(Data + consumed, take);
    consumed += static_cast<std::uint32_t>(take);
    if (FSocksReply.size() < size) break;
    const std::string reply = std::move(FSocksReply);
    FSocksReply.clear();
    // A reply that leaves the state as it was (a refusal, an unknown method) ends the
    // negotiation's share of this read; what follows goes on as data.
    if (!ConsumeSocksReply(reinterpret_cast<const unsigned char*>(reply.data()))) break;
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
        if (code == NoAcceptableMethod) SocksRefused(code);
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
      std::memcpy(&FRemoteSockAddr.sin_addr.s_addr, Reply + 4, 4);
      std::memcpy(&FRemoteSockAddr.sin_port, Reply + 8, 2);
      FSocksState = 5;
      HandleConnect();
      return true;
  }
}

}  // namespace ip
