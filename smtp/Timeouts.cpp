// Waits that end: every connection attempt, reply and the reply to the letter has its limit
// (RFC 5321 4.5.3.2), checked on the component's timer. While bytes still move out the wait
// starts again, so a slow upload never counts against the server; a stalled one does.

#include <string>

#include "net/DataSocket.h"
#include "smtp/IpSmtp.h"

namespace ip {

std::string TIpCustomSmtpClient::Seconds(std::uint32_t Milliseconds) {
  return std::to_string((Milliseconds + 999) / 1000) + " s";
}

void TIpCustomSmtpClient::Await(TAwaited What, std::uint32_t Limit) {
  FWait.What = Limit == 0 ? awNothing : What;
  FWait.Start = platform::GetTickCount();
  FWait.Limit = Limit;
}

void TIpCustomSmtpClient::StopWaiting() { FWait.What = awNothing; }

std::string TIpCustomSmtpClient::AwaitedText() const {
  switch (FWait.What) {
    case awNothing:
      return {};
    case awConnect:
    case awProxy:
      return FConnection.Target;
    case awGreeting:
      return "greeting";
    case awEhlo:
      return "EHLO";
    case awHelo:
      return "HELO";
    case awStartTls:
      return "STARTTLS";
    case awTlsHandshake:
      return "the TLS handshake";
    case awAuth:
      return "AUTH";
    case awMailFrom:
      return "MAIL FROM";
    case awRcptTo:
      return "RCPT TO";
    case awData:
      return "DATA";
    case awEndOfLetter:
      return "the end of the letter";
    case awRset:
      return "RSET";
    case awQuit:
      return "QUIT";
  }
  return {};
}

void TIpCustomSmtpClient::TimerElapsed(std::uint32_t Elapsed) {
  TIpCustomEmailClass::TimerElapsed(Elapsed);
  if (FWait.What == awNothing) return;
  const std::uint32_t now = platform::GetTickCount();
  TIpDataSocket* socket = SocketByHandle(DefaultSocket(), false);
  if (socket != nullptr && socket->HoldsUnsentData()) {
    const std::uint32_t sent = socket->Statistics().TotalRawBytesSent;
    if (sent != FWait.SentAtLastTick) {
      FWait.SentAtLastTick = sent;
      FWait.Start = now;
      return;
    }
  }
  // Before the timeout, so that a late tick still gives the hint first.
  HintAtLateGreeting(now);
  if (now - FWait.Start >= FWait.Limit) TimedOut();
}

void TIpCustomSmtpClient::TimedOut() {
  const platform::SOCKET socket = DefaultSocket();
  if (FState == ssConnect && !Connected()) {
    if (RetryConnect(socket, platform::WSAETIMEDOUT)) {
      Await(FWait.What, FConnectTimeout);
      return;
    }
    const std::string text =
        "Could not connect to " + AwaitedText() + " within " + Seconds(FWait.Limit);
    StopWaiting();
    DoConnectError(SmtpTimeoutError, text, {});
    DropConnection(socket);
    EndAfterSocketFailure();
    return;
  }
  const TIpDataSocket* data = SocketByHandle(socket, false);
  std::string text;
  if (data != nullptr && data->TlsActive() && data->TlsDescription().empty()) {
    text =
        "The TLS handshake with " + FServerShown + " did not finish within " + Seconds(FWait.Limit);
  } else if (FWait.What == awGreeting) {
    text = NoGreetingText();
  } else {
    text = "No reply to " + AwaitedText() + " within " + Seconds(FWait.Limit);
  }
  StopWaiting();
  FailOnProtocol(socket, SmtpTimeoutError, text);
}

// A letter that failed on an open connection left the server inside its transaction.
void TIpCustomSmtpClient::SendRset() {
  SetState(ssRSet);
  SendCommand(awRset, "RSET\r\n");
}

}  // namespace ip
