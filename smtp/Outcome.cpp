// The reporter: the log's lines for the client's events and one sentence for each task's end.
// Every text the user reads about how a send went is worded here and nowhere else.

#include "smtp/Outcome.h"

#include <string>
#include <utility>

#include "support/IpUtils.h"

namespace ip {

namespace {

// What the command named: "<bob@x.test>" of "RCPT TO:<bob@x.test>", without MAIL's parameters.
std::string CommandArgument(const std::string& Command) {
  const std::string::size_type colon = Command.find(':');
  // A text without a colon names nothing to quote, so the result is empty. When no space follows
  // the argument, find gives npos and substr takes everything to the end.
  if (colon == std::string::npos) return {};
  const std::string rest = Command.substr(colon + 1);
  return rest.substr(0, rest.find(' '));
}

// What the server refused, named after the step: "the recipient <bob@x.test>".
std::string RefusedStep(const TIpTaskEnd& End) {
  switch (End.Step) {
    case ssConnect:
      return "the connection (its greeting)";
    case ssMailFrom:
      return "the sender " + CommandArgument(End.Command);
    case ssRcptTo:
    case ssRcptCC:
    case ssRcptBcc:
      return "the recipient " + CommandArgument(End.Command);
    case ssSendMessage:
      return "the letter";
    case ssNoOp:
      return "the connection";
    default:
      // Steps without wording of their own show the command recorded in End, or the state's text
      // when none is recorded.
      return End.Command.empty() ? TIpCustomSmtpClient::StateText(End.Step) : End.Command;
  }
}

// "550 no such user", the lines of a longer reply after one code: "550 no such user gone".
std::string ReplyText(const TIpTaskEnd& End) {
  std::string text = std::to_string(End.ReplyCode);
  for (const std::string& line : End.Reply) {
    // The first four characters of a line are its code and separator, so "550-no such user" adds "
    // no such user"; a line with nothing after them adds nothing, not even a space.
    if (line.size() > 4) text += " " + line.substr(4);
  }
  return text;
}

}  // namespace

TIpOutcomeKind OutcomeKind(const TIpTaskEnd& End) {
  // Tested before success and cancellation: an end that belongs to no task is okClosed whatever
  // its Reason, so it is never told as a letter that was not sent.
  if (End.Task == stNoTask) return okClosed;
  if (End.Succeeded()) return okSent;
  return End.Reason == erCancelled ? okCancelled : okFailed;
}

// A case that can quote the server or the certificate returns at once. A case that breaks out of
// the switch ends at the last line, where PlainError is preferred and ErrStr serves when there is
// no plain wording.
std::string FailureText(const TIpTaskEnd& End) {
  switch (End.Reason) {
    case erDone:
      return {};
    case erCancelled:
      return "cancelled";
    case erRefused:
    case erLogonRefused:
      // Code 0 means there is no server reply to quote, so the error text at the end names the
      // cause instead.
      if (End.ReplyCode == 0) break;
      // 421: the server is closing the connection, whatever the step (RFC 5321 3.8).
      if (End.ReplyCode == 421) return "the server is closing the connection: " + ReplyText(End);
      if (End.Reason == erLogonRefused) return "the server refused the logon: " + ReplyText(End);
      return "the server refused " + RefusedStep(End) + ": " + ReplyText(End);
    case erCertificate:
      // Without a fingerprint there is no certificate to describe, so the error text is used;
      // OutcomeHint makes the same test, which keeps the two halves of the sentence in step.
      if (End.Certificate.Fingerprint.empty()) break;
      return "the certificate of " + End.Certificate.Host +
             " was refused: " + End.Certificate.Reason;
    default:
      break;
  }
  return End.PlainError.empty() ? End.ErrStr : End.PlainError;
}

std::string OutcomeHint(const TIpTaskEnd& End) {
  switch (End.Reason) {
    case erLogonRefused:
      if (End.ReplyCode == 0) return {};
      return End.LogonKind == lkOAuth2Token ? "Check the login and the access token"
                                            : "Check the login and password";
    case erCertificate:
      if (End.Certificate.Fingerprint.empty()) return {};
      return "Its SHA-256 fingerprint is " + End.Certificate.Fingerprint +
             "; trust it only when you know it is the server's own certificate";
    // Integer division leaves the first digit: 450 / 100 is 4 and earns the hint, 550 / 100 is 5
    // and does not.
    case erRefused:
      // A 4yz is a refusal for now (RFC 5321 4.2.1); 421 is the server closing.
      if (End.ReplyCode / 100 == 4 && End.ReplyCode != 421) return "Try again later";
      return {};
    default:
      return {};
  }
}

std::string OutcomeSentence(const TIpTaskEnd& End) {
  switch (OutcomeKind(End)) {
    case okSent:
      if (End.Task == stLogon) return "Logged on to " + End.Server;
      return "Letter sent to " + std::to_string(End.Recipients) +
             (End.Recipients == 1 ? " recipient" : " recipients");
    case okClosed:
      // The sentence already says the server closed it: only its reply follows.
      return "The server closed the connection kept open after the last letter: " +
             (End.ReplyCode != 0 ? ReplyText(End) : FailureText(End));
    case okCancelled:
    case okFailed:
      break;
  }
  const std::string hint = OutcomeHint(End);
  return SNotSent + FailureText(End) + (hint.empty() ? "" : ". " + hint);
}

std::string NotSentSentence(const std::string& Why) { return SNotSent + Why; }

// ---- The reporter -----------------------------------------------------------------------------

TIpOutcomeReporter::TIpOutcomeReporter(TLineSink Line, TOutcomeSink Ended)
    : FLine(std::move(Line)), FEnded(std::move(Ended)) {}

// Each handler captures this, so the reporter must stay alive and at the same address for as long
// as Client can raise events. Assigning the handlers replaces those set before.
void TIpOutcomeReporter::Attach(TIpCustomSmtpClient& Client) {
  Client.OnConnectError = [this](TIpCustomSmtpClient*, std::int32_t ErrCode,
                                 const std::string& ErrStr) { ConnectError(ErrCode, ErrStr); };
  Client.OnError = [this](TIpSockControl*, platform::SOCKET, std::int32_t ErrCode,
                          const std::string& ErrStr) { Error(ErrCode, ErrStr); };
  Client.OnResponse = [this](TIpCustomSmtpClient*, TIpSmtpStates, std::int32_t Code,
                             const std::string& Text) { Response(Code, Text); };
  // The list passed to the handler is ignored: code and lines are both read from the client's last
  // reply.
  Client.OnMultiLineResponse = [this](TIpCustomSmtpClient* C, TIpSmtpStates ResponseTo,
                                      const TStringList&) {
    MultiLineResponse(ResponseTo, C->LastReplyCode(), C->LastReply());
  };
  Client.OnStateChange = [this](TIpCustomSmtpClient*, TIpSmtpStates State) { StateChange(State); };
  Client.OnNotice = [this](TIpCustomSmtpClient*, const std::string& Text) { Notice(Text); };
  Client.OnTaskComplete = [this](TIpCustomSmtpClient*, TIpSmtpTasks, const TIpTaskEnd& End) {
    TaskComplete(End);
  };
}

void TIpOutcomeReporter::ConnectError(std::int32_t ErrCode, const std::string& ErrStr) {
  FLine("OnConnectError: " + std::to_string(ErrCode));
  // Sixteen blanks are the width of "OnConnectError: ", so the text lines up under the code; the
  // nine in Error match "OnError: " in the same way.
  FLine(std::string(16, ' ') + ErrStr);
}

void TIpOutcomeReporter::Error(std::int32_t ErrCode, const std::string& ErrStr) {
  if (ErrCode == SmtpCancelledError) return;
  FLine("OnError: " + std::to_string(ErrCode));
  FLine(std::string(9, ' ') + ErrStr);
}

void TIpOutcomeReporter::Response(std::int32_t Code, const std::string& Text) {
  FLine("Response: Code=" + std::to_string(Code) + "; Text=" + WithoutLineEnd(Text));
}

void TIpOutcomeReporter::MultiLineResponse(TIpSmtpStates ResponseTo, std::int32_t Code,
                                           const TStringList& Reply) {
  // Whether a code is a refusal depends on the step it answers, so the client's own rule decides
  // and not the code alone.
  if (!TIpCustomSmtpClient::IsRefusal(ResponseTo, Code)) return;
  for (const std::string& line : Reply) {
    FLine("Response: Code=" + line.substr(0, 3) +
          "; Text=" + (line.size() > 4 ? line.substr(4) : std::string()));
  }
}

void TIpOutcomeReporter::StateChange(TIpSmtpStates State) {
  FLine("State change: " + TIpCustomSmtpClient::StateText(State));
  // Only the return to ssNoOp releases a held outcome, and the state's log line is already written
  // by then, so the sentence comes after it.
  if (State != ssNoOp || !FHeld) return;
  TIpOutcome held = std::move(*FHeld);
  // Moving the value out leaves the optional engaged, so it has to be reset. This happens before
  // Tell because the sink may call back into the reporter: a later reset could drop an outcome
  // held meanwhile.
  FHeld.reset();
  Tell(held);
}

void TIpOutcomeReporter::Notice(const std::string& Text) { FLine(Text); }

void TIpOutcomeReporter::TaskComplete(const TIpTaskEnd& End) {
  TIpOutcome outcome{OutcomeKind(End), OutcomeSentence(End), End};
  // With a QUIT still to come, the outcome waits in FHeld until StateChange sees ssNoOp. There is
  // room for one outcome only, so a second one held before then would replace the first.
  if (End.QuitFollows) {
    FHeld = std::move(outcome);
    return;
  }
  Tell(outcome);
}

// No client event stands behind this outcome, so End is filled in by hand as a letter task ended
// by an exception. It is told at once, without passing through FHeld.
void TIpOutcomeReporter::NotStarted(const std::string& Why) {
  TIpOutcome outcome;
  outcome.Kind = okFailed;
  outcome.Sentence = NotSentSentence(Why);
  outcome.End.Task = stSendMail;
  outcome.End.Reason = erException;
  outcome.End.ErrStr = Why;
  Tell(outcome);
}

void TIpOutcomeReporter::Tell(const TIpOutcome& Outcome) {
  // Stored before the sink runs, so that Last() already returns this outcome inside the callback.
  // The outcome sink may be empty; the line sink is called without such a test and needs a target.
  FLast = Outcome;
  if (FEnded) FEnded(Outcome);
}

}  // namespace ip
