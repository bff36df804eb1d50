// The letter's text after the server's go-ahead for it: read from the composed message in blocks,
// dot-stuffed and queued on the socket while its queue holds less than LetterQueueHighMark
// bytes. More waits until the queue has drained, so the letter never sits in memory whole,
// whatever its size and however slowly the server reads; each turn queues at most
// LetterTurnBytes and then lets the message loop run, so the window stays live.

#include <memory>
#include <string>
#include <string_view>

#include "net/DataSocket.h"
#include "smtp/DotStuffing.h"
#include "smtp/IpSmtp.h"

namespace ip {

void TIpCustomSmtpClient::SendMessageText() {
  SetState(ssSendMessage);
  ResetStatistics(DefaultSocket());
  FMessage->SetMessagePosition(0);
  // A server that stops reading is caught as a stalled upload: the wait starts again as long as
  // bytes move.
  Await(awEndOfLetter, FDataTimeout);
  QueueLetterText();
}

// Composing ended every line in CR LF and left no CR or LF of its own, so the blocks go out as
// they are, but for the doubled dots: what the server gets is what onlysend compose prints.
void TIpCustomSmtpClient::QueueLetterText() {
  const platform::SOCKET socket = DefaultSocket();
  TIpSocketUse use(*this, socket);
  const TIpDataSocket* queue = SocketByHandle(socket, true);
  TIpMailMessage& message = *FMessage;
  TLetterTransfer& letter = FLetter;
  const auto block = std::make_unique_for_overwrite<char[]>(LetterBlockSize);
  std::string wire;
  std::size_t queuedThisTurn = 0;
  while (!message.AtEndOfMessage()) {
    if (queue->SendQueue().ByteCount() >= LetterQueueHighMark) return;  // DoItemSent resumes
    if (queuedThisTurn >= LetterTurnBytes) {
      PostContinueLetter();
      return;
    }
    const std::int64_t got =
        message.ReadMessageBytes(block.get(), static_cast<std::int64_t>(LetterBlockSize));
    if (got <= 0) break;
    const auto size = static_cast<std::size_t>(got);
    // Most blocks need no doubled dot and go out as they are read.
    std::string_view text(block.get(), size);
    if (HoldsLineStartDot(block.get(), size, letter.AtLineStart)) {
      wire.clear();
      AppendDotStuffed(block.get(), size, letter.AtLineStart, wire);
      text = wire;
    }
    const char beforeLast = size >= 2 ? block[size - 2] : letter.LastByte;
    letter.LastByte = block[size - 1];
    letter.AtLineStart = letter.LastByte == '\n';
    letter.EndsInLineEnd = letter.AtLineStart && beforeLast == '\r';
    SendText(socket, text);
    queuedThisTurn += text.size();
  }
  // The last line ends in CR LF, and so does an empty letter's only line, before the final dot.
  SendText(socket, letter.EndsInLineEnd ? ".\r\n" : "\r\n.\r\n");
  Await(awEndOfLetter, FDataTimeout);
  letter.HandedOver = true;
  DoNotice(SWaitingForAcceptance);
  // Whatever the server has said by now, read or still in the system's buffer, it said before
  // it could have had the dot.
  letter.RepliedEarly = queue->UndeliveredBytes() != 0 || platform::UnreadBytes(socket) != 0;
}

void TIpCustomSmtpClient::PostContinueLetter() {
  if (FLetter.ContinuePosted) return;
  FLetter.ContinuePosted = true;
  platform::PostMessage(WindowHandle(), SmtpNotifyMessage, SmtpNotifyContinueLetter, 0);
}

void TIpCustomSmtpClient::DoItemSent(platform::SOCKET Socket, std::int32_t ItemId,
                                     std::int32_t Remaining) {
  if (OnItemSent) PostEvent(TItemSentEvent{Socket, ItemId, Remaining});
  if (Remaining == 0 && Socket == DefaultSocket() && FState == ssSendMessage &&
      !FLetter.HandedOver) {
    PostContinueLetter();
  }
}

// A turn of the message loop later: the letter goes on unless it has ended meanwhile (a
// cancel, a failure, an early reply). A failure to read or send ends the task as a failure in
// the middle of the letter does: the connection is dropped, so the server never takes a part.
void TIpCustomSmtpClient::ContinueLetter() {
  FLetter.ContinuePosted = false;
  if (FState != ssSendMessage || FLetter.HandedOver) return;
  const platform::SOCKET socket = DefaultSocket();
  TIpSocketUse use(*this, socket);
  try {
    QueueLetterText();
  } catch (const EIpWinSockError& e) {
    DoError(socket, e.ErrorCode, e.what());
  } catch (const std::exception& e) {
    NoteFailure(erException, 0, e.what());
    EndTaskAfterException();
  }
}

void TIpCustomSmtpClient::LetterAccepted() {
  FConnection.ResetNeeded = false;
  FLetter.Accepted = true;
  if (OnProgress) DoProgress(static_cast<std::uint32_t>(FMessage->MessageSize()));
  FMessage = std::make_unique<TIpMailMessage>();
  if (AskNextMessage()) {
    StartEnvelope();
  } else if (FQuitWhenDone) {
    Quit();
  } else {
    EndTask(toSucceeded, false);
  }
}

}  // namespace ip
