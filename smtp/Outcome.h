#pragma once
// Outcome: the one reporter of the client's events. It turns them into the lines of the log and,
// once per task, into one plain sentence that says how the task ended ("Letter sent to 2
// recipients", "The letter was not sent: ..." with a hint where one helps). The window and
// onlysend both report through it, so they word every outcome the same way.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "smtp/IpSmtp.h"

namespace ip {

// What the user is told at the end of a task.
enum TIpOutcomeKind : std::uint8_t {
  okSent,       // the server accepted the letter (or, for a logon task, the logon was made)
  okFailed,     // the letter was not sent
  okCancelled,  // the user stopped the task; the letter was not sent
  okClosed,     // a connection kept open after the last letter ended while idle; nothing lost
};

struct TIpOutcome {
  TIpOutcomeKind Kind = okFailed;
  std::string Sentence;  // what the user reads last
  TIpTaskEnd End;
};

inline constexpr const char* SNotSent = "The letter was not sent: ";

TIpOutcomeKind OutcomeKind(const TIpTaskEnd& End);
// The sentence for End: "Letter sent to 1 recipient", "The letter was not sent: cancelled",
// "The letter was not sent: the server refused the logon: 535 5.7.8 invalid. Check the login and
// password", "The server closed the connection kept open after the last letter: 421 idle".
std::string OutcomeSentence(const TIpTaskEnd& End);
// What helps after End's failure ("Check the login and password", the certificate's
// fingerprint); empty when nothing does or when the failure's own text already says it.
std::string OutcomeHint(const TIpTaskEnd& End);
// What failed and why, without "The letter was not sent": the reporter's words for End's cause,
// for a caller that reports a step other than a letter's.
std::string FailureText(const TIpTaskEnd& End);
// The sentence for a send that raised before its task began: SNotSent and Why.
std::string NotSentSentence(const std::string& Why);

class TIpOutcomeReporter {
 public:
  using TLineSink = std::function<void(const std::string& Line)>;
  using TOutcomeSink = std::function<void(const TIpOutcome& Outcome)>;

  // Line gets each log line; Ended gets each task's outcome once, after the task's last line.
  TIpOutcomeReporter(TLineSink Line, TOutcomeSink Ended);

  // Takes Client's OnConnectError, OnError, OnResponse, OnMultiLineResponse, OnStateChange,
  // OnNotice and OnTaskComplete, each calling the method of its name below.
  void Attach(TIpCustomSmtpClient& Client);

  // ---- The client's events, each written as the log's lines
  // "OnConnectError: 10061" and the socket layer's text below it.
  void ConnectError(std::int32_t ErrCode, const std::string& ErrStr);
  // "OnError: 10054" and its text below it; nothing for a cancel, which the outcome tells.
  void Error(std::int32_t ErrCode, const std::string& ErrStr);
  // "Response: Code=250; Text=ok".
  void Response(std::int32_t Code, const std::string& Text);
  // A refusal over several lines, one line each; other multi-line replies write nothing.
  void MultiLineResponse(TIpSmtpStates ResponseTo, std::int32_t Code, const TStringList& Reply);
  // "State change: Sending Data"; the state change to ssNoOp after a QUIT that followed an end
  // releases that end's outcome.
  void StateChange(TIpSmtpStates State);
  void Notice(const std::string& Text);
  // The end of a task: its outcome goes to Ended at once, or, when QUIT follows, once the
  // conversation is idle again, so that the sentence is the last thing told.
  void TaskComplete(const TIpTaskEnd& End);
  // A send that raised before its task began (an attachment, an address, the server's text):
  // its outcome (okFailed, NotSentSentence(Why)) goes to Ended.
  void NotStarted(const std::string& Why);

  // The last outcome told; nothing before the first.
  const std::optional<TIpOutcome>& Last() const { return FLast; }

 private:
  void Tell(const TIpOutcome& Outcome);

  TLineSink FLine;
  TOutcomeSink FEnded;
  std::optional<TIpOutcome> FHeld;  // an end whose QUIT is still under way
  std::optional<TIpOutcome> FLast;
};

}  // namespace ip
