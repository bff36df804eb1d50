// The SOCKS 4/4a/5 negotiation on the byte level: requests made, replies collected and judged.

#include "net/SocksNegotiator.h"

#include <cstring>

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

void TIpSocksNegotiator::Reset() {
  FReply.clear();
  FFailed = false;
}

std::string TIpSocksNegotiator::FirstRequest(const sockaddr_in& Target) const {
  if (Socks5()) return {5, 2, static_cast<char>(MethodNone), static_cast<char>(MethodUserPassword)};
  // SOCKS 4a sends the same request: the destination is always resolved here first.
  std::string request = {4, 1};
  AppendPort(request, Target);
  AppendAddress(request, Target);
  request += FInfo.UserCode();
  request += '\0';
  return request;
}

TIpSocksNegotiator::TStep TIpSocksNegotiator::ConnectRequest(const sockaddr_in& Target) const {
  TStep step;
  step.Action = saSend;
  step.State = 4;
  step.Request = {5, 1, 0, 1};
  AppendAddress(step.Request, Target);
  AppendPort(step.Request, Target);
  return step;
}

TIpSocksNegotiator::TStep TIpSocksNegotiator::CredentialsRequest() const {
  const std::string user = FInfo.UserCode().substr(0, 255);
  const std::string password = FInfo.Password().substr(0, 255);
  TStep step;
  step.Action = saSend;
  step.State = 3;
  step.Request = {1, static_cast<char>(user.size())};
  step.Request += user;
  step.Request += static_cast<char>(password.size());
  step.Request += password;
  // The user name and password stay out of the debug log, as the SMTP logon's do.
  step.Secret = true;
  return step;
}

TIpSocksNegotiator::TStep TIpSocksNegotiator::Refused(std::uint8_t State, int Code) {
  FFailed = true;
  TStep step;
  step.Action = saFailed;
  step.State = State;
  step.ErrorCode = Code;
  step.ErrorText = FormatText(SSocksRefused, Code);
  return step;
}

TIpSocksNegotiator::TStep TIpSocksNegotiator::NotUnderstood(std::uint8_t State) {
  FFailed = true;
  TStep step;
  step.Action = saFailed;
  step.State = State;
  step.ErrorCode = SocksProtocolError;
  const std::string proxy = FInfo.Address() + ":" + std::to_string(FInfo.Port());
  step.ErrorText = FormatText(SSocksNotUnderstood, proxy.c_str(), Socks5() ? 5 : 4);
  return step;
}

std::size_t TIpSocksNegotiator::ReplySize(std::uint8_t State) const {
  if (!Socks5()) return 8;
  if (State != 4 || FReply.size() < 4) return State == 4 ? 4 : 2;
  // VER REP RSV ATYP, the bound address by its type, then the port (RFC 1928 section 6).
  switch (static_cast<std::uint8_t>(FReply[3])) {
    case 1:
      return 4 + 4 + 2;
    case 4:
      return 4 + 16 + 2;
    case 3:
      return FReply.size() < 5 ? 5 : 5 + static_cast<std::uint8_t>(FReply[4]) + 2;
    default:
      return 4;
  }
}

bool TIpSocksNegotiator::ReplyFits(std::uint8_t State) const {
  const auto version = static_cast<std::uint8_t>(FReply[0]);
  if (!Socks5()) return version == 0;
  // The answer to the user name and password has a version of its own (RFC 1929); some proxies
  // give SOCKS's there.
  if (State == 3) return version == 1 || version == 5;
  if (version != 5) return false;
  // A granted connect names its bound address by a type this client knows.
  if (State != 4 || FReply.size() < 4 || FReply[1] != 0) return true;
  const auto type = static_cast<std::uint8_t>(FReply[3]);
  return type == 1 || type == 3 || type == 4;
}

TIpSocksNegotiator::TStep TIpSocksNegotiator::Take(std::uint8_t State, const sockaddr_in& Target,
                                                   const char* Data, std::uint32_t Count) {
  TStep step;
  step.State = State;
  while (step.Taken < Count) {
    // Byte by byte: a reply's length shows only in its first bytes, and whatever follows it
    // belongs to the server behind the proxy.
    FReply += Data[step.Taken++];
    if (!ReplyFits(State)) {
      step = NotUnderstood(State);
      step.Taken = Count;
      return step;
    }
    const bool refusal = Socks5() && State == 4 && FReply.size() >= 2 && FReply[1] != 0;
    if (FReply.size() < ReplySize(State) && !refusal) continue;
    const std::string reply = std::move(FReply);
    FReply.clear();
    const std::uint32_t taken = step.Taken;
    step = Answer(State, Target, reinterpret_cast<const unsigned char*>(reply.data()));
    step.Taken = step.Action == saFailed ? Count : taken;
    return step;
  }
  return step;
}

TIpSocksNegotiator::TStep TIpSocksNegotiator::Answer(std::uint8_t State, const sockaddr_in& Target,
                                                     const unsigned char* Reply) {
  const std::uint8_t code = Reply[1];
  TStep granted;
  granted.Action = saGranted;
  granted.State = 5;
  if (!Socks5()) {
    if (code != SocksGranted) return Refused(State, code);
    granted.Bound = true;
    std::memcpy(&granted.BoundPort, Reply + 2, 2);
    std::memcpy(&granted.BoundAddress, Reply + 4, 4);
    return granted;
  }
  switch (State) {
    case 2:
      if (code == MethodNone) return ConnectRequest(Target);
      if (code == MethodUserPassword) return CredentialsRequest();
      // No acceptable method (255), or one this client did not offer.
      return Refused(State, code);
    case 3:
      if (code != 0) return Refused(State, code);
      return ConnectRequest(Target);
    default:
      if (code != 0) return Refused(State, code);
      // Only an IPv4 bound address fits the record; the others leave the server's there.
      if (Reply[3] == 1) {
        granted.Bound = true;
        std::memcpy(&granted.BoundAddress, Reply + 4, 4);
        std::memcpy(&granted.BoundPort, Reply + 8, 2);
      }
      return granted;
  }
}

}  // namespace ip
