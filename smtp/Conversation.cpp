// The SMTP conversation (RFC 5321): starting a task, the reply handling with its one switch over
// the states, and one function per step. Every step sets its state before it sends its command.

#include <algorithm>
#include <cctype>
#include <string>

#include "mail/Addresses.h"
#include "mail/Letter.h"
#include "smtp/EhloName.h"
#include "smtp/IpSmtp.h"
#include "support/Idna.h"
#include "support/IpUtils.h"

namespace ip {

namespace {

// The reply code that opens a line: three digits, the first 1 to 5 (RFC 5321 4.2), then a
// blank, a "-", or the line end. 0 when the line has none. SMTP itself never sends a 1yz; one
// is a code out of turn wherever it comes.
std::int32_t ReplyCode(const std::string& Line) {
  if (Line.size() < 3 || Line[0] < '1' || Line[0] > '5') return 0;
  if (!std::isdigit(static_cast<unsigned char>(Line[1])) ||
      !std::isdigit(static_cast<unsigned char>(Line[2]))) {
    return 0;
  }
  if (Line.size() > 3 && Line.find_first_of(" -\r\n", 3) != 3) return 0;
  return (Line[0] - '0') * 100 + (Line[1] - '0') * 10 + (Line[2] - '0');
}

bool IsContinuation(const std::string& Line) { return Line.size() > 3 && Line[3] == '-'; }

// CR, LF or NUL in an envelope address or the EHLO name would end the command early and let the
// rest of the text go to the server as commands of its own.
bool HoldsLineBreak(const std::string& Text) {
  return Text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

void CheckEnvelopeAddress(const std::string& Field, const std::string& Address) {
  if (HoldsLineBreak(Address)) {
    throw EIpBaseException("The " + Field + " address holds a CR, LF or NUL character");
  }
  // Every address is read whole before MAIL FROM, so none fails halfway through the envelope.
  ParseMailbox(Address, Field);
}

void CheckEnvelopeAddresses(const std::string& Field, const TStringList& Addresses) {
  for (std::size_t i = 0; i < Addresses.size(); ++i) {
    CheckEnvelopeAddress(Field + " " + std::to_string(i + 1), Addresses[i]);
  }
}

// Server as the name lookup, the proxy and the certificate check need it: each name in another
// script ("mail.bücher.test:587", "smtp://mail.bücher.test") as its A-labels. Such a name runs
// over letters, digits, hyphens, dots and the bytes of UTF-8; the port and the rest stay.
std::string AsciiServer(const std::string& Server) {
  const auto inName = [](char C) {
    return static_cast<unsigned char>(C) >= 0x80 || std::isalnum(static_cast<unsigned char>(C)) ||
           C == '-' || C == '.';
  };
  std::string ascii;
  std::size_t i = 0;
  while (i < Server.size()) {
    if (!inName(Server[i])) {
      ascii += Server[i++];
      continue;
    }
    const std::size_t start = i;
    while (i < Server.size() && inName(Server[i])) ++i;
    ascii += AsciiDomain(Server.substr(start, i - start));
  }
  return ascii;
}

// The first address of the letter, header or envelope, whose local part is not ASCII; empty
// when there is none. Such a letter needs SMTPUTF8 for its envelope and its header alike (RFC
// 6531 3.1, RFC 6532 3.2).
std::string FirstUtf8LocalPart(const TIpMessage& Message) {
  TStringList addresses = {Message.From, Message.Sender, Message.ReplyTo};
  for (const TStringList* list : {&Message.MailTo, &Message.CC, &Message.BCC}) {
    addresses.insert(addresses.end(), list->begin(), list->end());
  }
  for (const std::string& text : addresses) {
    if (text.empty() || !HoldsNonAscii(text)) continue;
    const TMailbox mailbox = ParseMailbox(text);
    if (mailbox.Utf8LocalPart) return mailbox.Address;
  }
  return {};
}

}  // namespace

// ---- Starting and ending ----------------------------------------------------------------------

void TIpCustomSmtpClient::SendMail(const std::string& Server, bool QuitWhenDone) {
  if (FState != ssNoOp) throw EIpBaseException(SWrongState);
  CheckEhloName(FDomain);
  SetTask(stSendMail);
  FQuitWhenDone = QuitWhenDone;
  FFailure.reset();
  FLetter.Accepted = false;
  if (!Connected()) {
    ConnectToServer(Server);
    return;
  }
  try {
    if (FConnection.ResetNeeded) {
      SendRset();
    } else {
      StartLetter();
    }
  } catch (const EIpWinSockError& e) {
    DoError(DefaultSocket(), e.ErrorCode, e.what());
  } catch (const std::exception& e) {
    // Nothing was sent for this letter and the connection stays as it was, so the caller can
    // mend the letter and send again at once: no QUIT here.
    NoteFailure(erException, 0, e.what());
    EndTask(toFailed, false);
  }
}

void TIpCustomSmtpClient::LogOn(const std::string& Server, bool QuitWhenDone) {
  if (FState != ssNoOp || FTask != stNoTask || Connected()) throw EIpBaseException(SWrongState);
  CheckEhloName(FDomain);
  SetTask(stLogon);
  FQuitWhenDone = QuitWhenDone;
  FFailure.reset();
  ConnectToServer(Server);
}

void TIpCustomSmtpClient::ConnectToServer(const std::string& Server) {
  SetState(ssConnect);
  const std::string proxy = ProxyShown();
  StartConnection(proxy.empty() ? Server : proxy);
  FExtensions.clear();
  FRefusedCertificate = {};
  FTlsFacts = {};
  std::string server;
  try {
    server = AsciiServer(Server);
  } catch (...) {
    FTask = stNoTask;
    SetState(ssNoOp);
    throw;
  }
  FServerHost = HostOfAddress(server);
  const std::string port = PortOfAddress(server);
  FServerPort = port.empty() ? std::to_string(DefaultPort()) : port;
  FServerShown = FServerHost + ":" + FServerPort;
  FPlainError.clear();
  try {
    ConnectSocket(server);
  } catch (const EIpWinSockError& e) {
    // A connect the system refused at once (a name that does not resolve, no route to the
    // network) ends the task as a later refusal does, told the same way.
    const std::string plain = PlainConnectText(e.ErrorCode);
    DoConnectError(e.ErrorCode, e.what(), plain);
    if (!plain.empty()) DoNotice(plain);
    EndTask(toFailed, false);
    return;
  } catch (...) {
    // The server's text itself is wrong: the task never began.
    FTask = stNoTask;
    SetState(ssNoOp);
    throw;
  }
  Await(awConnect, FConnectTimeout);
}

void TIpCustomSmtpClient::StartConnection(const std::string& Target) {
  FConnection = {};
  // A logon holds for the connection it was made on.
  FAuthenticated = false;
  FConnection.Target = Target;
  FConnection.ConnectOnly = FTask == stNoTask;
  FLetter = {};
}

void TIpCustomSmtpClient::Quit() {
  SetState(ssQuit);
  if (Connected()) {
    SendCommand(awQuit, "QUIT\r\n");
  } else {
    SetState(ssNoOp);
  }
}

void TIpCustomSmtpClient::Cancel() {
  if (FState == ssNoOp && FTask == stNoTask) return;
  const platform::SOCKET socket = DefaultSocket();
  StopWaiting();
  DoClientError(socket, SmtpCancelledError, SCancelled);
  EndAfterSocketFailure();
  if (socket != platform::INVALID_SOCKET) DropConnection(socket);
  // The composed text (a temporary file for a large letter) goes with the letter. The object
  // stays: a letter being queued may still hold it on the stack.
  FMessage->NewMessage();
}

void TIpCustomSmtpClient::ContinueTask() {
  switch (FTask) {
    case stLogon:
      EndTask(toSucceeded, FQuitWhenDone);
      break;
    case stSendMail:
      StartEnvelope();
      break;
    default:
      break;
  }
}

// The one place where a task ends. The state change to ssNoOp is queued before the task's end,
// and a QUIT asked for goes out after both.
void TIpCustomSmtpClient::EndTask(TIpTaskOutcome Outcome, bool QuitAfter) {
  StopWaiting();
  // A letter the server took stays sent, whatever became of the QUIT after it.
  const bool failed = Outcome == toFailed && !(FTask == stSendMail && FLetter.Accepted);
  TIpTaskEnd end;
  if (failed) {
    if (!FFailure) {
      NoteFailure(erConnectionLost, 0, FServerShown + " ended the conversation");
    }
    end = *FFailure;
  } else {
    end.Step = FState;
    end.Command = FConnection.LastCommand;
  }
  end.Task = FTask;
  end.Server = FServerShown;
  end.Recipients = FLetterRecipients;
  end.LogonKind = FLogonKind;
  end.QuitFollows = QuitAfter && Connected();
  FFailure.reset();
  if (failed) FTask = stError;
  AddLogEntry(SmtpLogTaskComplete, FTask);
  if (FState != ssNoOp) SetState(ssNoOp);
  PostEvent(TTaskCompleteEvent{FTask, std::move(end)});
  FTask = stNoTask;
  if (QuitAfter) Quit();
}

void TIpCustomSmtpClient::NoteFailure(TIpEndReason Reason, std::int32_t ErrCode,
                                      const std::string& ErrStr, const std::string& PlainError) {
  if (FFailure) return;
  TIpTaskEnd& failure = FFailure.emplace();
  failure.Reason = Reason;
  failure.Step = FState;
  failure.Command = FConnection.LastCommand;
  failure.ErrCode = ErrCode;
  failure.ErrStr = ErrStr;
  failure.PlainError = PlainError;
}

void TIpCustomSmtpClient::NoteRefusal() {
  const bool logon = FState == ssAuthLogin || FState == ssAuthUser || FState == ssAuthPass ||
                     FState == ssAuthPlain || FState == ssAuthXOAuth2;
  NoteFailure(logon ? erLogonRefused : erRefused, 0, {});
  if (FFailure->ReplyCode != 0 || !FFailure->ErrStr.empty()) return;
  FFailure->ReplyCode = FReply.Code;
  FFailure->Reply = FReply.Lines;
}

TIpEndReason TIpCustomSmtpClient::ReasonOf(std::int32_t ErrCode) const {
  switch (ErrCode) {
    case SmtpCancelledError:
      return erCancelled;
    case SmtpTimeoutError:
      return erTimeout;
    case SmtpWrongSecurityError:
      return erWrongSecurity;
    case TlsCertificateError:
      return erCertificate;
    case TlsHandshakeError:
      return erHandshake;
    case SmtpLogonError:
      return erLogonRefused;
    case SmtpNoStartTlsError:
    case SmtpLetterTooLargeError:
    case SmtpNoSmtpUtf8Error:
      return erNotPossible;
    case SmtpLetterNotAcceptedError:
      return erRefused;
    case LineTooLongError:
    case SmtpNoReplyCodeError:
    case SmtpEarlyReplyError:
    case SmtpInjectionError:
    case SmtpMixedReplyCodesError:
    case SmtpReplyTooLongError:
      return erProtocol;
    default:
      return FState == ssConnect && !Connected() ? erConnectFailed : erConnectionLost;
  }
}

void TIpCustomSmtpClient::EndAfterClose() {
  if (FTask == stNoTask) {
    StopWaiting();
    if (FState != ssNoOp) SetState(ssNoOp);
    return;
  }
  if (FState == ssConnect) {
    NoteFailure(erConnectFailed, 0, FServerShown + " closed the connection before its greeting");
  } else {
    NoteFailure(erConnectionLost, 0,
                FServerShown + " closed the connection" +
                    (FConnection.LastCommand.empty() ? std::string()
                                                     : " after " + FConnection.LastCommand));
  }
  EndTask(toFailed, false);
}

void TIpCustomSmtpClient::FailWithError(std::int32_t ErrCode, const std::string& ErrStr) {
  DoClientError(DefaultSocket(), ErrCode, ErrStr);
  EndTask(toFailed, FQuitWhenDone);
}

// A step that raised (an unreadable attachment, no recipients, an unsafe address) ends the task
// as a refusal would, so the client is idle again; the caller passes the exception on to the
// application. When the task had already ended (the QUIT after a refusal could not be sent),
// only the state is left to put back.
void TIpCustomSmtpClient::EndTaskAfterException() {
  if (FTask == stNoTask) {
    if (FState != ssNoOp) SetState(ssNoOp);
    return;
  }
  // In the middle of the letter a QUIT or RSET would be read as more of it: the connection goes.
  if (FState == ssSendMessage) {
    EndAfterSocketFailure();
    DropConnection(DefaultSocket());
    return;
  }
  try {
    EndTask(toFailed, FQuitWhenDone);
  } catch (const EIpBaseException&) {
    FTask = stNoTask;
    if (FState != ssNoOp) SetState(ssNoOp);
  }
}

// Without a Domain the name depends on the connection's local end, so it is known only once
// connected; the lookup of the canonical name is skipped when the host name is already whole.
std::string TIpCustomSmtpClient::EhloName() const {
  if (!FDomain.empty()) return AsciiDomain(FDomain);
  const std::string host = LocalHostName();
  const std::string canonical = IsFullyQualified(host) ? std::string() : CanonicalHostName(host);
  return DefaultEhloName(host, canonical, LocalAddress());
}

// ---- Reply handling ---------------------------------------------------------------------------

// Only the code that a step's success has lets the conversation go on (RFC 5321 4.3.2): any
// other, even one below 400, says the server is not where the client is, and what the client
// would send next (the letter after DATA) would be read as something else. A 421 ends the task
// everywhere, because the server is closing the connection (RFC 5321 3.8). STARTTLS, the
// logon, the letter and QUIT judge their other codes themselves.
bool TIpCustomSmtpClient::IsRefusal(TIpSmtpStates ResponseTo, std::int32_t Code) {
  switch (ResponseTo) {
    case ssConnect:
      return Code != 220;
    case ssEhlo:
      return Code == 421 || (Code < 400 && Code != 250);
    case ssHelo:
      return Code != 250;
    case ssMailFrom:
    case ssRcptTo:
    case ssRcptCC:
    case ssRcptBcc:
    case ssRSet:
      return Code / 100 != 2;
    case ssData:
      return Code != 354;
    default:
      return Code >= 400;
  }
}

void TIpCustomSmtpClient::DoReadLine(platform::SOCKET Socket, const std::string& Line) {
  if (Socket != DefaultSocket() || FConnection.Dropping) return;
  // A step below may drop the connection while its line is still being read; the socket object
  // stays until the read has returned.
  TIpSocketUse use(*this, Socket);
  // The wait runs on: it bounds the whole reply, so lines that trickle in never stretch it.
  if (FState == ssSendMessage && ReplyIsEarly(Socket)) {
    FailOnProtocol(Socket, SmtpEarlyReplyError, SEarlyReply + WithoutLineEnd(Line));
    return;
  }
  if (EndIfTlsInsteadOfGreeting(Socket, Line)) return;
  const std::int32_t code = ReplyCode(Line);
  if (code == 0) {
    FailOnProtocol(Socket, SmtpNoReplyCodeError, SNoReplyCode + WithoutLineEnd(Line));
    return;
  }
  const TStringList& collected = FConnection.ReplyLines;
  if (!collected.empty() && ReplyCode(collected.front()) != code) {
    FailOnProtocol(
        Socket, SmtpMixedReplyCodesError,
        SMixedReplyCodes + WithoutLineEnd(collected.front()) + ", then " + WithoutLineEnd(Line));
    return;
  }
  if (IsContinuation(Line)) {
    CollectContinuationLine(Socket, Line);
    return;
  }
  FReply.Lines.clear();
  for (const std::string& continuation : collected) {
    FReply.Lines.push_back(WithoutLineEnd(continuation));
  }
  FReply.Lines.push_back(WithoutLineEnd(Line));
  FReply.Code = code;
  StopWaiting();
  if (collected.empty()) {
    DoResponse(Line);
  } else {
    DoMultiLineResponse();
  }
  try {
    if (FLetter.EnvelopeRefused) {
      ReadReplyAfterRefusal(Socket, code);
      return;
    }
    // A refused QUIT still ends the conversation; a second failure would only QUIT again.
    if (IsRefusal(FState, code) && FState != ssQuit) {
      NoteRefusal();
      // A 421 says the server is closing the connection (RFC 5321 3.8): the client closes its
      // side rather than send QUIT, or keep an idle connection that is gone.
      if (code == 421) {
        EndTask(toFailed, false);
        DropConnection(Socket);
        return;
      }
      // The commands sent with the refused one answer first (RFC 2920 3.1): a QUIT now would
      // be read after DATA, perhaps as the letter.
      if (FLetter.SentAhead > 0) {
        FLetter.EnvelopeRefused = true;
        ContinueEnvelope();
        return;
      }
      EndTask(toFailed, FQuitWhenDone);
      return;
    }
    if (FConnection.ConnectOnly) {
      SetState(ssNoOp);
      return;
    }
    ActOnReply(code);
  } catch (const EIpWinSockError& e) {
    // A command or the letter could not be sent: a failure of the connection, told before the
    // end of the task it causes.
    DoError(Socket, e.ErrorCode, e.what());
  } catch (const std::exception& e) {
    // The end of the task tells it, with the exception's text; without a task the application
    // is told by its exception display.
    const bool told = FTask != stNoTask;
    if (told) NoteFailure(erException, 0, e.what());
    EndTaskAfterException();
    if (!told) throw;
  }
}

// Only a reply that the server sent after it had the final dot answers the letter: while any of
// the letter is still unsent, or the reply was already received when the dot went out, the
// server cannot have read the letter.
bool TIpCustomSmtpClient::ReplyIsEarly(platform::SOCKET Socket) {
  const TIpDataSocket* socket = SocketByHandle(Socket, true);
  return !FLetter.HandedOver || FLetter.RepliedEarly || socket->HoldsUnsentData();
}

void TIpCustomSmtpClient::FailOnProtocol(platform::SOCKET Socket, std::int32_t ErrCode,
                                         const std::string& ErrStr,
                                         std::optional<TIpRefusedCertificate> Certificate) {
  FConnection.ReplyLines.clear();
  FConnection.ReplyBytes = 0;
  DoClientError(Socket, ErrCode, ErrStr, {}, std::move(Certificate));
  EndAfterSocketFailure();
  DropConnection(Socket);
}

void TIpCustomSmtpClient::DropConnection(platform::SOCKET Socket) {
  FConnection.Dropping = true;
  try {
    if (TIpDataSocket* socket = SocketByHandle(Socket, false)) socket->Abort();
    CloseSocket(Socket);
  } catch (...) {
    FConnection.Dropping = false;
    throw;
  }
  FConnection.Dropping = false;
}

void TIpCustomSmtpClient::CollectContinuationLine(platform::SOCKET Socket,
                                                  const std::string& Line) {
  if (FConnection.ReplyBytes + Line.size() <= MaxMultiLineBytes) {
    FConnection.ReplyLines.push_back(Line);
    FConnection.ReplyBytes += Line.size();
    return;
  }
  // A server that never ends its reply would grow the list without bound.
  FailOnProtocol(Socket, SmtpReplyTooLongError, SReplyTooLong);
}

void TIpCustomSmtpClient::ActOnReply(std::int32_t Code) {
  switch (FState) {
    case ssNoOp:
    case ssSendEnvelope:
      break;
    case ssConnect:
      SendEhlo();
      break;
    case ssEhlo:
      // A refused EHLO: an older server that knows only HELO (RFC 5321 4.1.1.1).
      if (Code != 250) {
        SendHelo();
      } else {
        ReadExtensions();
        ContinueAfterEhlo();
      }
      break;
    case ssHelo:
      FExtensions.clear();
      ContinueAfterEhlo();
      break;
    case ssStartTls:
      if (Code == 220) {
        BeginTls();
      } else {
        FailWithError(SmtpNoStartTlsError, SStartTlsRefused + FReply.Lines.back());
      }
      break;
    case ssMailFrom:
    case ssRcptTo:
    case ssRcptCC:
    case ssRcptBcc:
      ContinueEnvelope();
      break;
    case ssData:
      SendMessageText();
      break;
    case ssRSet:
      if (FTask != stSendMail) {
        Quit();
      } else {
        FConnection.ResetNeeded = false;
        StartLetter();
      }
      break;
    case ssHelp:
    case ssSpecial:
      SetState(ssNoOp);
      break;
    case ssSendMessage:
      if (Code / 100 == 2) {
        LetterAccepted();
      } else {
        FailOnProtocol(DefaultSocket(), SmtpLetterNotAcceptedError,
                       SLetterNotAccepted + FReply.Lines.back());
      }
      break;
    case ssQuit:
      FAuthenticated = false;
      if (FTask == stSendMail) {
        EndTask(toSucceeded, false);
      } else {
        SetState(ssNoOp);
      }
      break;
    case ssAuthLogin:
      if (Code == 334) {
        SendAuthUser();
      } else {
        LogonRefused();
      }
      break;
    case ssAuthUser:
      if (Code == 334) {
        SendAuthPass();
      } else {
        LogonRefused();
      }
      break;
    case ssAuthXOAuth2:
      // A refused token first gets a 334 with the reason; an empty line asks for the verdict.
      if (Code == 334 && FConnection.TokenSent) {
        FConnection.TokenSent = false;
        SendSecretCommand("\r\n");
        break;
      }
      [[fallthrough]];
    case ssAuthPass:
    case ssAuthPlain:
      if (Code == 235) {
        LogonAccepted();
      } else {
        LogonRefused();
      }
      break;
  }
}

// After EHLO (or HELO): TLS first when asked for, then the logon, then the task. Without TLS
// where it was asked for nothing more is sent: no silent step down to plain text.
void TIpCustomSmtpClient::ContinueAfterEhlo() {
  if (FSecurity == secStartTls && !Encrypted()) {
    if (HasExtension("STARTTLS")) {
      SendStartTls();
    } else {
      FailWithError(SmtpNoStartTlsError, SNoStartTls);
    }
    return;
  }
  if (FTask != stNoTask && FEnableAuth && !FAuthenticated) {
    StartLogon();
    return;
  }
  ContinueTask();
}

// A letter on a connection that is ready: the logon first where it is still due.
void TIpCustomSmtpClient::StartLetter() {
  if (FEnableAuth && !FAuthenticated) {
    StartLogon();
  } else {
    StartEnvelope();
  }
}

// ---- Steps ------------------------------------------------------------------------------------

void TIpCustomSmtpClient::SendEhlo() {
  SetState(ssEhlo);
  SendCommand(awEhlo, "EHLO " + EhloName() + "\r\n");
}

void TIpCustomSmtpClient::SendHelo() {
  SetState(ssHelo);
  SendCommand(awHelo, "HELO " + EhloName() + "\r\n");
}

void TIpCustomSmtpClient::StartEnvelope() {
  FLetter = {};
  CheckEnvelopeAddress("From", FMessage->From);
  CheckEnvelopeAddresses("To", FMessage->MailTo);
  CheckEnvelopeAddresses("CC", FMessage->CC);
  CheckEnvelopeAddresses("BCC", FMessage->BCC);
  // Refused before MAIL FROM: a server without SMTPUTF8 would have to refuse the address, or
  // would pass on a letter that the next hop cannot read.
  const std::string utf8Address = FirstUtf8LocalPart(*FMessage);
  if (!utf8Address.empty() && !HasExtension("SMTPUTF8")) {
    FailWithError(SmtpNoSmtpUtf8Error, SNoSmtpUtf8 + utf8Address + SNeedsSmtpUtf8);
    return;
  }
  // A part in 8-bit lines goes as it is to a server that offers 8BITMIME and quoted-printable to
  // any other (RFC 6152), before composing, so that SIZE= counts the letter actually sent.
  const bool eightBitOffered = HasExtension("8BITMIME");
  FLetter.PendingRecipients =
      ComposeLetter(*FMessage, Attachments, FXMailer, FIncludeBCC, eightBitOffered);
  FLetterRecipients = FLetter.PendingRecipients.size();
  // RFC 1870: a server that announces SIZE is told the letter's size with MAIL FROM, and a letter
  // over its limit is not offered at all rather than refused once all of it has been sent.
  std::string sizeParameter;
  if (const std::optional<std::uint64_t> limit = AnnouncedSizeLimit()) {
    const auto size = static_cast<std::uint64_t>(FMessage->MessageSize());
    if (*limit != 0 && size > *limit) {
      FLetter.PendingRecipients.clear();
      FailWithError(SmtpLetterTooLargeError,
                    SLetterIs + std::to_string(size) + SServerTakesAtMost + std::to_string(*limit));
      return;
    }
    sizeParameter = " SIZE=" + std::to_string(size);
  }
  const std::string bodyParameter =
      eightBitOffered && FMessage->HoldsEightBit() ? " BODY=8BITMIME" : "";
  SetState(ssMailFrom);
  // From here until the letter is accepted the server holds a transaction (RFC 5321 3.3).
  FConnection.ResetNeeded = true;
  const std::string utf8Parameter = utf8Address.empty() ? "" : " SMTPUTF8";
  SendMailFrom("MAIL FROM:" + BracketAddress(FMessage->From) + sizeParameter + bodyParameter +
               utf8Parameter + "\r\n");
}

void TIpCustomSmtpClient::SendMailFrom(const std::string& Command) {
  if (!HasExtension("PIPELINING")) {
    SendCommand(awMailFrom, Command);
    return;
  }
  std::string group = Command;
  for (const std::string& recipient : FLetter.PendingRecipients) {
    group += "RCPT TO:" + BracketAddress(recipient) + "\r\n";
  }
  // DATA ends the group: the letter itself waits for its 354.
  group += "DATA\r\n";
  FLetter.SentAhead = FLetter.PendingRecipients.size() + 1;
  FConnection.LastCommand = WithoutLineEnd(Command);
  SendText(DefaultSocket(), group);
  Await(awMailFrom, FReplyTimeout);
}

void TIpCustomSmtpClient::ContinueEnvelope() {
  if (!FLetter.PendingRecipients.empty()) {
    SendNextRecipient();
  } else {
    SendDataCommand();
  }
}

void TIpCustomSmtpClient::SendEnvelopeCommand(TAwaited Reply, const std::string& Text) {
  if (FLetter.SentAhead == 0) {
    SendCommand(Reply, Text);
    return;
  }
  --FLetter.SentAhead;
  FConnection.LastCommand = WithoutLineEnd(Text);
  Await(Reply, FReplyTimeout);
}

void TIpCustomSmtpClient::ReadReplyAfterRefusal(platform::SOCKET Socket, std::int32_t Code) {
  if (Code == 421 || FLetter.SentAhead == 0) FLetter.EnvelopeRefused = false;
  if (Code == 421) {
    EndTask(toFailed, false);
    DropConnection(Socket);
    return;
  }
  if (FLetter.SentAhead > 0) {
    ContinueEnvelope();
    return;
  }
  if (Code == 354) {
    // Whatever follows would be taken for the letter's text, and a lone dot would deliver an
    // empty letter to the recipients that were accepted: only closing ends the transaction.
    EndTask(toFailed, false);
    DropConnection(Socket);
    return;
  }
  EndTask(toFailed, FQuitWhenDone);
}

void TIpCustomSmtpClient::SendNextRecipient() {
  TStringList& pending = FLetter.PendingRecipients;
  if (pending.empty()) {
    SetState(ssData);
    return;
  }
  if (FState == ssMailFrom) SetState(ssRcptTo);
  const std::string address = BracketAddress(pending.front());
  pending.erase(pending.begin());
  SendEnvelopeCommand(awRcptTo, "RCPT TO:" + address + "\r\n");
}

void TIpCustomSmtpClient::SendDataCommand() {
  SetState(ssData);
  SendEnvelopeCommand(awData, "DATA\r\n");
}

}  // namespace ip
