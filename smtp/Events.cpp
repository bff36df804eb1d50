// The client's events: each is queued as it arises, with what its handler is told, and raised from
// the message loop in the order it arose, one SmtpNotifyEvent message each (IpSmtp.h says why).

#include <exception>
#include <string>
#include <utility>
#include <variant>

#include "smtp/IpSmtp.h"

namespace ip {

// ---- The queue --------------------------------------------------------------------------------

void TIpCustomSmtpClient::PostEvent(TEvent Event) {
  // Queued before the message is posted, so each posted message has its event waiting.
  // RaiseNextEvent takes one event per message, and this pairing keeps the two in step.
  FPendingEvents.push_back(std::move(Event));
  // A message that cannot be posted would leave its event for the next one to raise, late.
  if (!platform::PostMessage(WindowHandle(), SmtpNotifyMessage, SmtpNotifyEvent, 0)) {
    FPendingEvents.pop_back();
  }
}

void TIpCustomSmtpClient::RaiseNextEvent() {
  // A message that finds nothing pending is simply ignored.
  if (FPendingEvents.empty()) return;
  // Off the queue before its handler runs: the handler may make new events, or free the client.
  const TEvent event = std::move(FPendingEvents.front());
  FPendingEvents.pop_front();
  try {
    // The type held by the variant selects the Raise overload; an event type added to TEvent
    // without its own overload does not compile. The handler's references point into the local
    // copy, so they stay valid when it queues more events.
    std::visit([this](const auto& E) { Raise(E); }, event);
  } catch (const std::exception& e) {
    ShowException(e);
  }
}

// ---- Raising ----------------------------------------------------------------------------------

void TIpCustomSmtpClient::Raise(const TStateChangeEvent& Event) {
  if (OnStateChange) OnStateChange(this, Event.State);
}

void TIpCustomSmtpClient::Raise(const TResponseEvent& Event) {
  // Recorded whether or not a handler is assigned, and from the event's own copy, because FReply
  // may already hold a later reply by now.
  FLastReply = Event.Reply;
  if (OnResponse) OnResponse(this, Event.ResponseTo, Event.Reply.Code, Event.Text);
}

void TIpCustomSmtpClient::Raise(const TMultiLineResponseEvent& Event) {
  FLastReply = Event.Reply;
  if (OnMultiLineResponse) OnMultiLineResponse(this, Event.ResponseTo, Event.Lines);
}

void TIpCustomSmtpClient::Raise(const TConnectErrorEvent& Event) {
  // Overwritten even with an empty text, so the sentence of an earlier failure does not linger.
  FPlainError = Event.PlainError;
  if (OnConnectError) OnConnectError(this, Event.ErrCode, Event.ErrStr);
}

void TIpCustomSmtpClient::Raise(const TErrorEvent& Event) {
  FPlainError = Event.PlainError;
  // An error that carries no certificate leaves the one told earlier in place, while FPlainError
  // is replaced every time.
  if (Event.Certificate) FRefusedCertificate = *Event.Certificate;
  if (OnError) OnError(this, Event.Socket, Event.ErrCode, Event.ErrStr);
}

void TIpCustomSmtpClient::Raise(const TNoticeEvent& Event) {
  if (OnNotice) OnNotice(this, Event.Text);
}

void TIpCustomSmtpClient::Raise(const TProgressEvent& Event) {
  if (OnProgress) OnProgress(this, Event.CharsTransferred, Event.LetterSize);
}

void TIpCustomSmtpClient::Raise(const TTaskCompleteEvent& Event) {
  if (OnTaskComplete) OnTaskComplete(this, Event.Task, Event.End);
}

void TIpCustomSmtpClient::Raise(const TStatusEvent& Event) {
  if (OnStatus) OnStatus(this, Event.Socket, Event.Event, Event.Connection, Event.Statistics);
}

void TIpCustomSmtpClient::Raise(const TItemSentEvent& Event) {
  if (OnItemSent) OnItemSent(this, Event.Socket, Event.ItemId, Event.Remaining);
}

// ---- Arising ----------------------------------------------------------------------------------

void TIpCustomSmtpClient::SetState(TIpSmtpStates S) {
  // The state changes at once but its handler runs later, so State() may already be further on
  // than the state a handler is told.
  FState = S;
  AddLogEntry(SmtpLogStateChange, S);
  PostEvent(TStateChangeEvent{S});
}

// FReply must already hold this reply, and FState must still be the step it answers, since both
// are copied here. The text starts after the code and its separator: "250 OK" gives "OK", and a
// bare "250" gives an empty text.
void TIpCustomSmtpClient::DoResponse(const std::string& Line) {
  AddLogEntry(SmtpLogResponse, static_cast<std::uint32_t>(FReply.Code));
  PostEvent(TResponseEvent{FState, Line.size() > 4 ? Line.substr(4) : std::string(), FReply});
}

void TIpCustomSmtpClient::DoMultiLineResponse() {
  AddLogEntry(SmtpLogMultiLineResponse, 0);
  // The collected lines are moved out rather than copied. The list is then cleared explicitly,
  // because a moved-from object has no promised content, and the byte count restarts with it so
  // that the next reply is measured from 0.
  PostEvent(TMultiLineResponseEvent{FState, std::move(FConnection.ReplyLines), FReply});
  FConnection.ReplyLines.clear();
  FConnection.ReplyBytes = 0;
}

void TIpCustomSmtpClient::DoConnectError(std::int32_t ErrCode, const std::string& ErrStr,
                                         const std::string& PlainError) {
  // With no task under way there is no outcome to record, but the event is still queued.
  // SmtpTimeoutError is noted as erTimeout, any other code as erConnectFailed.
  if (FTask != stNoTask) {
    NoteFailure(ErrCode == SmtpTimeoutError ? erTimeout : erConnectFailed, ErrCode, ErrStr,
                PlainError);
  }
  PostEvent(TConnectErrorEvent{ErrCode, ErrStr, PlainError});
}

void TIpCustomSmtpClient::DoClientError(platform::SOCKET Socket, std::int32_t ErrCode,
                                        const std::string& ErrStr, const std::string& PlainError,
                                        std::optional<TIpRefusedCertificate> Certificate) {
  // The test for an earlier cause is repeated here, although NoteFailure makes it too, because of
  // the certificate: without it, a later error's certificate would be attached to the first
  // failure.
  if (FTask != stNoTask && !FFailure) {
    NoteFailure(ReasonOf(ErrCode), ErrCode, ErrStr, PlainError);
    if (Certificate) FFailure->Certificate = *Certificate;
  }
  // The certificate is moved only now, after FFailure has taken its copy.
  PostEvent(TErrorEvent{Socket, ErrCode, ErrStr, PlainError, std::move(Certificate)});
}

void TIpCustomSmtpClient::DoNotice(const std::string& Text) { PostEvent(TNoticeEvent{Text}); }

void TIpCustomSmtpClient::DoProgress(std::uint32_t CharsTransferred) {
  // The letter's size is read as the progress arises, so both numbers describe the same moment
  // however late the handler runs. FMessage must not be null here.
  PostEvent(TProgressEvent{CharsTransferred, FMessage->MessageSize()});
}

void TIpCustomSmtpClient::RaiseStatus(platform::SOCKET Socket, TIpStatusType Event,
                                      const TIpConnRec& Connection, const TIpSockStatRec& StatRec) {
  PostEvent(TStatusEvent{Socket, Event, Connection, StatRec});
}

// Calls the handler directly instead of queuing, so an exception it raises reaches the caller and
// not ShowException. Without a handler the answer is false: no further letter.
bool TIpCustomSmtpClient::AskNextMessage() {
  bool ready = false;
  if (OnNextMessage) OnNextMessage(this, ready);
  AddLogEntry(SmtpLogNextMessage, ready ? 1 : 0);
  return ready;
}

}  // namespace ip
