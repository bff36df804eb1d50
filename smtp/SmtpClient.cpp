// TIpCustomSmtpClient: construction, properties, texts, the debug-log formatter, notifications
// and the socket-layer dispatchers. The reply handling and the steps are in Conversation.cpp.

#include <cstdint>
#include <string>

#include "mail/Addresses.h"
#include "mail/Letter.h"
#include "net/DataSocket.h"
#include "net/ErrorTexts.h"
#include "smtp/IpSmtp.h"

namespace ip {

namespace {

// Indexed by the numeric state, so the order must match the ss values, and a new state needs an
// entry both here and in StateNames: index 4 is "Sending sender's info" here and " (ssMailFrom)"
// there.
const char* const StateTexts[] = {
    "No operation",
    "Connecting",
    "Logging on with EHLO",
    "Logging on with HELO",
    "Sending sender's info",
    "Sending MailTo info",
    "Sending CC info",
    "Sending BCC info",
    "Sending Data",
    "Resetting server",
    "Help",
    "Sending Envelope",
    "Sending Message",
    "Sending special command",
    "Quit",
    "Requesting authentication",
    "Authenticating username",
    "Authenticating password",
    "Starting TLS",
    "Authenticating with PLAIN",
    "Authenticating with XOAUTH2",
};

const char* const StateNames[] = {
    " (ssNoOp)",        " (ssConnect)",      " (ssEhlo)",        " (ssHelo)",     " (ssMailFrom)",
    " (ssRcptTo)",      " (ssRcptCc)",       " (ssRcptBcc)",     " (ssData)",     " (ssRSet)",
    " (ssHelp)",        " (ssSendEnvelope)", " (ssSendMessage)", " (ssSpecial)",  " (ssQuit)",
    " (ssAuthLogin)",   " (ssAuthUser)",     " (ssAuthPass)",    " (ssStartTls)", " (ssAuthPlain)",
    " (ssAuthXOAuth2)",
};

// Counted from StateTexts alone, 21 entries. StateWithName applies the same limit to StateNames,
// so a shorter StateNames would be read past its end.
constexpr std::uint32_t StateCount = sizeof StateTexts / sizeof StateTexts[0];

// stError has neither text nor name.
std::string TaskText(std::uint32_t Task) {
  switch (Task) {
    case stNoTask:
      return "None (stNoTask)";
    case stLogon:
      return "Logging on (stLogon)";
    case stSendMail:
      return "Sending mail (stSendMail)";
    default:
      return {};
  }
}

std::string StateWithName(std::uint32_t State) {
  return State < StateCount ? std::string(StateTexts[State]) + StateNames[State] : std::string();
}

}  // namespace

TIpCustomSmtpClient::TIpCustomSmtpClient()
    : FMessage(std::make_unique<TIpMailMessage>()), FXMailer(DefaultXMailer) {
  SetDefaultPort(25);
}

TIpCustomSmtpClient::~TIpCustomSmtpClient() = default;

std::string TIpCustomSmtpClient::StateText(std::uint8_t State) {
  return State < StateCount ? StateTexts[State] : "";
}

// The value is kept in either case: an open connection gets it at once, a later one when DoStatus
// handles stConnect.
void TIpCustomSmtpClient::SetIdleTimeout(std::uint32_t Value) {
  FIdleTimeout = Value;
  if (Connected()) SetSocketIdleTimeout(Value);
}

// The handler is stored in the message, not in the client, so it goes with whichever message
// FMessage holds. Without one this returns an empty event and the setter keeps nothing.
TIpCodingProgressEvent TIpCustomSmtpClient::OnCodingProgress() const {
  return FMessage ? FMessage->OnCodingProgress : TIpCodingProgressEvent();
}

void TIpCustomSmtpClient::SetOnCodingProgress(TIpCodingProgressEvent Value) {
  if (FMessage) FMessage->OnCodingProgress = std::move(Value);
}

// ---- Debug log --------------------------------------------------------------------------------

std::string TIpCustomSmtpClient::FormatSmtpLogEntry(std::uint32_t, std::uint32_t Kind,
                                                    const void* Data, std::int32_t) {
  // Data is a number that AddLogEntry packed into the pointer, and it is never dereferenced. Kind
  // SmtpLogStateChange with value 4 gives "[SMTP] State change: Sending sender's info
  // (ssMailFrom)" and a line end.
  const auto value = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(Data));
  std::string text;
  switch (Kind) {
    case SmtpLogTaskComplete:
      text = "Generating OnTaskComplete event " + TaskText(value);
      break;
    case SmtpLogStateChange:
      text = "State change: " + StateWithName(value);
      break;
    case SmtpLogMultiLineResponse:
      text = "Generating OnMultiLineResponse event";
      break;
    case SmtpLogResponse:
      // The cast back to signed lets a negative code show as such: 0xFFFFFFFF prints as -1, while
      // 250 stays 250.
      text =
          "Generating OnResponse event, Code = " + std::to_string(static_cast<std::int32_t>(value));
      break;
    case SmtpLogNextMessage:
      text = value != 0 ? "Next message ready" : "Next message not ready";
      break;
    case SmtpLogEncodeAction:
      text = value != 0 ? "Generating OnEncodeAction(Start)" : "Generating OnEncodeAction(Stop)";
      break;
    case SmtpLogStartTask:
      text = "Starting task: " + TaskText(value);
      break;
    default:
      break;
  }
  return "[SMTP] " + text + "\r\n";
}

std::string TIpCustomSmtpClient::FormatLogEntry(std::uint32_t Value, std::uint32_t Kind,
                                                const void* Data, std::int32_t Count) const {
  return FormatSmtpLogEntry(Value, Kind, Data, Count);
}

void TIpCustomSmtpClient::AddLogEntry(std::uint32_t Kind, std::uint32_t Data) {
  if (DebugLog() == nullptr || !DebugLog()->Enabled()) return;
  DebugLog()->AddEntry(&FormatSmtpLogEntry, static_cast<std::uint32_t>(DefaultSocket()), Kind,
                       reinterpret_cast<const void*>(static_cast<std::uintptr_t>(Data)), 0);
}

// ---- State and messages -----------------------------------------------------------------------

void TIpCustomSmtpClient::SetTask(TIpSmtpTasks T) {
  FTask = T;
  AddLogEntry(SmtpLogStartTask, T);
}

void TIpCustomSmtpClient::HandleNotification(TIpWindowMessage& Msg) {
  // The client's own message ends here whatever its WParam, so the base class is not asked about
  // it.
  if (Msg.Msg == SmtpNotifyMessage) {
    if (Msg.WParam == SmtpNotifyEvent) {
      RaiseNextEvent();
    } else if (Msg.WParam == SmtpNotifyContinueLetter) {
      ContinueLetter();
    }
    return;
  }
  if (Msg.Msg == platform::WM_QUERYENDSESSION) {
    Msg.Result = 1;
    return;
  }
  TIpCustomEmailClass::HandleNotification(Msg);
}

// ---- Socket-layer dispatchers -----------------------------------------------------------------

void TIpCustomSmtpClient::DoStatus(platform::SOCKET Socket, TIpStatusType Event,
                                   const TIpConnRec& Connection) {
  TIpCustomEmailClass::DoStatus(Socket, Event, Connection);
  switch (Event) {
    case stConnect:
      SetSocketIdleTimeout(FIdleTimeout);
      // The wait starts before the handshake, so with TLS from the first byte one limit covers
      // both. TimedOut looks at the socket to tell an unfinished handshake from a missing
      // greeting.
      Await(awGreeting, FReplyTimeout);
      // The greeting comes once the handshake is done.
      if (FSecurity == secImplicitTls) SocketByHandle(Socket, true)->StartTls(TlsSettings());
      break;
    case stDisconnect:
      // A close heard while the letter is on its way ends it as a send that met the close
      // would have: the connection was lost, and the letter with it.
      if (FState == ssSendMessage && FTask == stSendMail) {
        // Must come before EndAfterClose: unless Dropping is set, DoError reports the lost
        // connection and then ends the task as failed through EndAfterSocketFailure.
        DoError(Socket, platform::WSAESHUTDOWN,
                SocketErrorMessage(platform::WSAESHUTDOWN, SocketEventName(platform::FD_CLOSE)));
      }
      EndAfterClose();
      break;
    case stProgress:
      // The comparisons rely on the numeric order of the states, 4 to 12 in StateTexts, so a state
      // inserted between these two joins the range.
      if (FState >= ssMailFrom && FState <= ssSendMessage && OnProgress) {
        TIpSockStatRec stats;
        GetStatistics(Socket, stats);
        DoProgress(stats.BytesSent);
      }
      break;
  }
}

// The proxy's answers are replies like the server's: they get the reply wait, and a wait that
// runs out names the proxy, not the server it was to reach.
void TIpCustomSmtpClient::DoProxyConnected(platform::SOCKET) {
  // The state stays ssConnect; only the awaited item and its clock change, and AwaitedText then
  // supplies FConnection.Target for the timeout text.
  if (FState == ssConnect) Await(awProxy, FReplyTimeout);
}

// Failures take one of two ways out. Certificate and handshake errors, and an overlong line after
// the connect stage, go to FailOnProtocol and return. The rest are reported as a connect or client
// error and reach EndAfterSocketFailure. Once FConnection.Dropping is set, errors are ignored.
void TIpCustomSmtpClient::DoError(platform::SOCKET Socket, std::int32_t ErrCode,
                                  const std::string& ErrStr) {
  if (FConnection.Dropping) return;
  if (ErrCode == TlsCertificateError) {
    const TIpDataSocket* socket = SocketByHandle(Socket, true);
    FTlsFacts = socket->TlsFacts();
    FailOnProtocol(Socket, ErrCode, ErrStr,
                   TIpRefusedCertificate{FServerHost, socket->CertificateProblem(),
                                         socket->PeerFingerprint()});
    return;
  }
  if (ErrCode == TlsHandshakeError) {
    FailOnProtocol(Socket, ErrCode, HandshakeFailureText(Socket, ErrStr));
    return;
  }
  const std::string plain = PlainErrorText(Socket, ErrCode, ErrStr);
  if (FState == ssConnect) {
    DoConnectError(ErrCode, ErrStr, plain);
    if (!plain.empty()) DoNotice(plain);
    CloseSocket(DefaultSocket());
  } else if (ErrCode == LineTooLongError) {
    // The rest of the line would only bring the same error again.
    FailOnProtocol(Socket, ErrCode, ErrStr);
    return;
  } else {
    DoClientError(Socket, ErrCode, ErrStr, plain);
    if (!plain.empty()) DoNotice(plain);
  }
  EndAfterSocketFailure();
}

// No QUIT after a socket failure: the connection is not to be trusted any more.
void TIpCustomSmtpClient::EndAfterSocketFailure() {
  if (FTask != stNoTask) {
    EndTask(toFailed, false);
    return;
  }
  // With no task to end, the wait must still be stopped here, or TimerElapsed would later report a
  // timeout for a reply that can no longer come.
  StopWaiting();
  if (FState != ssNoOp) SetState(ssNoOp);
}

// ---- Sending ----------------------------------------------------------------------------------

void TIpCustomSmtpClient::SendCommand(TAwaited Reply, const std::string& Text) {
  FConnection.LastCommand = WithoutLineEnd(Text);
  SendText(DefaultSocket(), Text);
  // An FReplyTimeout of 0 makes Await record awNothing, so the command then waits without a time
  // limit.
  Await(Reply, FReplyTimeout);
}

// For lines that hold credentials: LastCommand keeps just the word AUTH instead of Text, so a
// message quoting the last command does not show them. The Secret option marks the text for the
// socket layer.
void TIpCustomSmtpClient::SendSecretCommand(const std::string& Text) {
  FConnection.LastCommand = "AUTH";
  SendText(DefaultSocket(), Text, {.Secret = true});
  Await(awAuth, FReplyTimeout);
}

// Only the parsed WireAddress goes between the brackets. If it is empty the result is "<>", which
// SMTP uses as the null sender.
std::string TIpCustomSmtpClient::BracketAddress(const std::string& A) {
  return "<" + ParseMailbox(A).WireAddress + ">";
}

}  // namespace ip
