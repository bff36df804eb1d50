// The security that does not fit the port. A port that expects TLS from the first byte (465)
// stays silent, waiting for the client's hello, or answers in TLS where a greeting belongs; a
// port that speaks plain text first (25, 587) greets in plain text where the handshake expects a
// TLS record. Neither side can tell the other what it expected, so the client reads these signs
// and names the choice that fits.

#include <algorithm>
#include <cctype>
#include <string>

#include "net/DataSocket.h"
#include "smtp/IpSmtp.h"

namespace ip {

namespace {

// A TLS record opens with its content type, here an alert (21) or a handshake (22), and the
// major version 3 (RFC 8446 5.1).
bool OpensTlsRecord(const std::string& Bytes) {
  return Bytes.size() >= 2 && (Bytes[0] == '\x15' || Bytes[0] == '\x16') && Bytes[1] == '\x03';
}

// "220 ", "220-": a reply in plain text (RFC 5321 4.2).
bool OpensPlainReply(const std::string& Bytes) {
  return Bytes.size() >= 4 &&
         std::all_of(Bytes.begin(), Bytes.begin() + 3,
                     [](unsigned char C) { return std::isdigit(C) != 0; }) &&
         (Bytes[3] == ' ' || Bytes[3] == '-' || Bytes[3] == '\r' || Bytes[3] == '\n');
}

}  // namespace

std::string TIpCustomSmtpClient::ImplicitTlsHint(bool Seen) const {
  return "port " + FServerPort + (Seen ? " expects" : " seems to expect") +
         " TLS from the first byte: " + SUseImplicitTls;
}

bool TIpCustomSmtpClient::EndIfTlsInsteadOfGreeting(platform::SOCKET Socket,
                                                    const std::string& Start) {
  if (FState != ssConnect || FSecurity == secImplicitTls || !OpensTlsRecord(Start)) return false;
  FailOnProtocol(
      Socket, SmtpWrongSecurityError,
      FServerShown + " answered in TLS where its greeting belongs: " + ImplicitTlsHint(true));
  return true;
}

// A TLS record has no line end for the framing to cut at, so the first bytes are looked at as
// soon as they come, not when a line is complete.
void TIpCustomSmtpClient::HandleReadEvent(platform::SOCKET Socket) {
  TIpCustomEmailClass::HandleReadEvent(Socket);
  if (Socket != DefaultSocket() || FState != ssConnect || FConnection.Dropping) return;
  const TIpDataSocket* socket = SocketByHandle(Socket, false);
  if (socket == nullptr || socket->TlsActive()) return;
  EndIfTlsInsteadOfGreeting(Socket, socket->UndeliveredStart(2));
}

bool TIpCustomSmtpClient::NothingReceived() {
  TIpDataSocket* socket = SocketByHandle(DefaultSocket(), false);
  return socket != nullptr && socket->Statistics().TotalBytesReceived == 0 &&
         socket->UndeliveredBytes() == 0;
}

void TIpCustomSmtpClient::HintAtLateGreeting(std::uint32_t Now) {
  if (FConnection.GreetingHinted || FWait.What != awGreeting || FSecurity == secImplicitTls) return;
  if (Now - FWait.Start < std::min(GreetingHintDelay, FWait.Limit / 2) || !NothingReceived()) {
    return;
  }
  FConnection.GreetingHinted = true;
  DoNotice("No greeting from " + FServerShown + " yet: port " + FServerPort +
           " may expect TLS from the first byte: " + SUseImplicitTls);
}

std::string TIpCustomSmtpClient::NoGreetingText() {
  std::string text = "No greeting from " + FServerShown + " within " + Seconds(FWait.Limit);
  if (FSecurity != secImplicitTls && NothingReceived()) text += ": " + ImplicitTlsHint(false);
  return text;
}

std::string TIpCustomSmtpClient::HandshakeFailureText(platform::SOCKET Socket,
                                                      const std::string& ErrStr) {
  if (FSecurity != secImplicitTls || FState != ssConnect) return ErrStr;
  const TIpDataSocket* socket = SocketByHandle(Socket, false);
  if (socket == nullptr || !OpensPlainReply(socket->TlsPeerOpening())) return ErrStr;
  return ErrStr + "; port " + FServerPort + " speaks plain text first: " + SUseStartTls;
}

}  // namespace ip
