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

void TIpCustomSmtpClient::Await(const std::string& What, std::uint32_t Limit) {
  FAwaited = Limit == 0 ? std::string() : What;
  FWaitStart = platform::GetTickCount();
  FWaitLimit = Limit;
}

void TIpCustomSmtpClient::StopWaiting() { FAwaited.clear(); }

void TIpCustomSmtpClient::TimerElapsed(std::uint32_t Elapsed) {
  TIpCustomEmailClass::TimerElapsed(Elapsed);
  if (FAwaited.empty()) return;
  const std::uint32_t now = platform::GetTickCount();
  TIpDataSocket* socket = SocketByHandle(DefaultSocket(), false);
  if (socket != nullptr && socket->HoldsUnsentData()) {
    const std::uint32_t sent = socket->Statistics().TotalRawBytesSent;
    if (sent != FSentAtLastTick) {
      FSentAtLastTick = sent;
      FWaitStart = now;
      return;
    }
  }
  // Before the timeout, so that a late tick still gives the hint first.
  HintAtLateGreeting(now);
  if (FAwaited.empty()) return;
  if (now - FWaitStart >= FWaitLimit) TimedOut();
}

void TIpCustomSmtpClient::TimedOut() {
  const platform::SOCKET socket = DefaultSocket();
  if (FState == ssConnect && !Connected()) {
    if (RetryConnect(socket, platform::WSAETIMEDOUT)) {
      Await(FAwaited, FConnectTimeout);
      return;
    }
    const std::string text = "Could not connect to " + FAwaited + " within " + Seconds(FWaitLimit);
    StopWaiting();
    FPlainError.clear();
    if (OnConnectError) OnConnectError(this, SmtpTimeoutError, text);
    DropConnection(socket);
    EndAfterSocketFailure();
    return;
  }
  const TIpDataSocket* data = SocketByHandle(socket, false);
  std::string text;
  if (data != nullptr && data->TlsActive() && data->TlsDescription().empty()) {
    text =
        "The TLS handshake with " + FServerShown + " did not finish within " + Seconds(FWaitLimit);
  } else if (FAwaited == GreetingWait) {
    text = NoGreetingText();
  } else {
    text = "No reply to " + FAwaited + " within " + Seconds(FWaitLimit);
  }
  StopWaiting();
  FailOnProtocol(socket, SmtpTimeoutError, text);
}

// A letter that failed on an open connection left the server inside its transaction.
void TIpCustomSmtpClient::SendRset() {
  SetState(ssRSet);
  SendCommand("RSET\r\n");
}

}  // namespace ip
