// Protecting the connection: STARTTLS after the greeting (RFC 3207) or TLS from the first byte
// (RFC 8314). The socket layer runs the handshake and checks the certificate; the conversation
// only decides when to start it and what to forget afterwards.

#include <string>

#include "net/DataSocket.h"
#include "net/Tls.h"
#include "smtp/IpSmtp.h"

namespace ip {

TIpTlsSettings TIpCustomSmtpClient::TlsSettings() const {
  TIpTlsSettings settings;
  settings.HostName = FServerHost;
  settings.CAFile = FCAFile;
  settings.TrustedFingerprints = TrustedFingerprints;
  return settings;
}

bool TIpCustomSmtpClient::Encrypted() {
  const TIpDataSocket* socket = SocketByHandle(DefaultSocket(), false);
  return socket != nullptr && !socket->TlsDescription().empty();
}

void TIpCustomSmtpClient::SendStartTls() {
  SetState(ssStartTls);
  SendCommand(awStartTls, "STARTTLS\r\n");
}

// Whatever came after the go-ahead in the same read was sent before the handshake, in plain
// text, and could pose as the server's answers once TLS runs (RFC 3207 6).
void TIpCustomSmtpClient::BeginTls() {
  const platform::SOCKET handle = DefaultSocket();
  TIpDataSocket* socket = SocketByHandle(handle, true);
  if (socket->UndeliveredBytes() != 0) {
    FailOnProtocol(handle, SmtpInjectionError, SInjectedBeforeTls);
    return;
  }
  // A server that goes silent after its go-ahead is caught by the reply wait, as on a
  // connection with TLS from the first byte.
  Await(awTlsHandshake, FReplyTimeout);
  socket->StartTls(TlsSettings());
}

// The earlier extension list came over plain text and is forgotten (RFC 3207 4.2).
void TIpCustomSmtpClient::DoTlsStarted(platform::SOCKET Socket) {
  if (Socket != DefaultSocket()) return;
  const TIpDataSocket* socket = SocketByHandle(Socket, true);
  FTlsFacts = socket->TlsFacts();
  DoNotice(STlsStarted + socket->TlsDescription());
  FExtensions.clear();
  if (FState == ssStartTls) SendEhlo();
}

}  // namespace ip
