// The line framing of a data socket: lines, blocks and stream writes from the received bytes.

#include "net/LineFramer.h"

#include <algorithm>
#include <cstring>

#include "net/Exceptions.h"

namespace ip {

std::span<char> TIpLineFramer::Space() {
  if (FReceiveHead >= FReceiveTail) {
    FReceiveHead = 0;
    FReceiveTail = 0;
  }
  return {FReceiveBuffer + FReceiveTail, BufferSize - FReceiveTail};
}

void TIpLineFramer::Clear() {
  FReceiveHead = 0;
  FReceiveTail = 0;
  FPendingLine.clear();
}

std::string TIpLineFramer::UndeliveredStart(std::size_t Count) const {
  std::string start = FPendingLine.substr(0, Count);
  start.append(FReceiveBuffer + FReceiveHead,
               std::min<std::size_t>(Count - start.size(), FReceiveTail - FReceiveHead));
  return start;
}

bool TIpLineFramer::ProcessReceived() {
  if (FReceiver.FramingStopped() || FReceiveHead == FReceiveTail) return false;
  switch (FSettings.ReceiveMode) {
    case rmLine: {
      const bool extracted = ExtractLine(false);
      if (FReceiver.FramingStopped()) return false;
      if (FPendingLine.size() > MaxLineBuf) {
        FPendingLine.clear();
        FPendingLine.shrink_to_fit();
        FReceiver.PendingLineTooLong();
        if (FReceiver.FramingStopped()) return false;
      }
      if (!extracted && FReceiveTail == BufferSize) {
        // The last two bytes stay so that a CR LF pair is never split.
        const std::uint32_t moved = FReceiveTail - FReceiveHead - 2;
        FPendingLine.append(FReceiveBuffer + FReceiveHead, moved);
        FReceiveHead += moved;
      }
      if (FReceiveHead != 0 && FReceiveTail > BufferSize / 2) {
        std::memmove(FReceiveBuffer, FReceiveBuffer + FReceiveHead, FReceiveTail - FReceiveHead);
        FReceiveTail -= FReceiveHead;
        FReceiveHead = 0;
      }
      return extracted;
    }
    case rmStream:
      if (FReceiveStream == nullptr) throw EIpProgrammerError();
      FReceiveStream->WriteBuffer(FReceiveBuffer + FReceiveHead, FReceiveTail - FReceiveHead);
      FReceiveHead = FReceiveTail;
      return false;
    case rmAny:
      return ExtractLine(true);
  }
  return false;
}

bool TIpLineFramer::ExtractLine(bool Any) {
  const std::uint32_t n = FReceiveTail - FReceiveHead;
  if (n == 0) return false;
  const char* start = FReceiveBuffer + FReceiveHead;
  if (Any || FSettings.LineTerminator == ltNone) {
    // A block begins with the pending text; everything buffered goes when Any.
    const std::size_t pending = FPendingLine.size();
    const std::size_t length = Any ? n + pending : FSettings.FixedLineLength;
    if (length == 0 || length > n + pending) return false;
    const auto fromBuffer = static_cast<std::uint32_t>(length - pending);
    DeliverLine(start, fromBuffer, fromBuffer);
    return true;
  }
  char terminator = '\n';
  std::uint32_t terminatorLength = 1;
  switch (FSettings.LineTerminator) {
    case ltCR:
      terminator = '\r';
      break;
    case ltLF:
      break;
    case ltCRLF:
      terminatorLength = 2;
      break;
    case ltOther:
      terminator = FSettings.LineTermChar;
      break;
    default:
      throw EIpBaseException(SBadTerminator);
  }
  const void* found = std::memchr(start, terminator, n);
  if (found == nullptr) return false;
  const auto at = static_cast<std::uint32_t>(static_cast<const char*>(found) - start);
  const bool strip = FSettings.StripLineTerminator;
  // A peer that ends its lines with LF alone is still understood (RFC 5321 4.1.1.4 asks for
  // CR LF, but a client that waits for it would wait forever).
  if (FSettings.LineTerminator == ltCRLF && at == 0) {
    // The CR, if any, was already moved to the pending text.
    if (strip && !FPendingLine.empty() && FPendingLine.back() == '\r') FPendingLine.pop_back();
    terminatorLength = 1;
  } else if (FSettings.LineTerminator == ltCRLF && start[at - 1] != '\r') {
    terminatorLength = 1;
  }
  if (!strip) terminatorLength = 0;
  DeliverLine(start, at + 1 - terminatorLength, at + 1);
  return true;
}

void TIpLineFramer::DeliverLine(const char* Data, std::uint32_t Length, std::uint32_t Advance) {
  // The buffer is settled before the receiver sees the line: its handler may read, send or close.
  std::string line = std::move(FPendingLine);
  FPendingLine.clear();
  line.append(Data, Length);
  FReceiveHead += Advance;
  FReceiver.DeliverFramed(line);
}

}  // namespace ip
