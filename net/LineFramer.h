#pragma once
// The line framing of a data socket: received bytes, once the byte-stream stages (TLS, SOCKS,
// Telnet) are through with them, turned into what the owner is handed. In rmLine that is lines
// cut at the terminator (with CR LF, a lone LF ends a line too) or, with ltNone, blocks of
// FixedLineLength; in rmAny whatever has arrived; in rmStream writes to the receive stream. The
// bytes wait in an 8192-byte buffer; a longer line grows in the pending text up to MaxLineBuf.

#include <cstdint>
#include <span>
#include <string>

#include "net/BaseSocket.h"
#include "support/IpStrms.h"

namespace ip {

// A collected line longer than this (without terminator) is dropped with error 8001.
inline constexpr std::size_t MaxLineBuf = 0x100000;

// Where a framer hands what it cut: the data socket, which passes it to its owner.
class TIpFramedReceiver {
 public:
  virtual ~TIpFramedReceiver() = default;
  // One line or block. The framer has settled its buffer first: the receiver may read, send or
  // close from here.
  virtual void DeliverFramed(const std::string& Line) = 0;
  // The pending text grew past MaxLineBuf and was dropped; the bytes after it are framed on.
  virtual void PendingLineTooLong() = 0;
  // Nothing more is to be handed over (the socket has closed).
  virtual bool FramingStopped() const = 0;
};

class TIpLineFramer {
 public:
  static constexpr std::uint32_t BufferSize = 8192;

  // Frames by Settings (read at each step, so a change applies to the next line) and hands the
  // pieces to Receiver; both outlive the framer.
  TIpLineFramer(const TIpDataSettings& Settings, TIpFramedReceiver& Receiver)
      : FSettings(Settings), FReceiver(Receiver) {}
  TIpLineFramer(const TIpLineFramer&) = delete;
  TIpLineFramer& operator=(const TIpLineFramer&) = delete;

  // Where the next received bytes go: the free end of the buffer (all of it once everything
  // buffered was handed on). The byte-stream stages rewrite them there in place.
  std::span<char> Space();
  // Count bytes at the start of Space() join the buffered ones.
  void Commit(std::uint32_t Count) { FReceiveTail += Count; }

  // Hands on the next line or block (rmLine, rmAny) or writes everything buffered to the receive
  // stream (rmStream); true when a line or block went, so that more may follow. Raises
  // EIpProgrammerError in rmStream without a stream, EIpBaseException "Bad terminator", and what
  // the receiver's handlers raise.
  bool ProcessReceived();
  // At the close: the buffered bytes, after the pending text, go as one last line; nothing goes
  // when the buffer is empty.
  void DeliverRest() { ExtractLine(true); }
  // Forgets everything received and not handed on.
  void Clear();

  TStream* ReceiveStream() const { return FReceiveStream; }
  void SetReceiveStream(TStream* Value) { FReceiveStream = Value; }
  const std::string& PendingLine() const { return FPendingLine; }
  // Received bytes that no line has delivered yet: the rest of the buffer and the pending text.
  std::size_t UndeliveredBytes() const { return FReceiveTail - FReceiveHead + FPendingLine.size(); }
  // The first Count of those bytes, in the order they came.
  std::string UndeliveredStart(std::size_t Count) const;

 private:
  // Cuts the next line (or block; everything buffered when Any) and delivers it; false when none
  // is complete yet.
  bool ExtractLine(bool Any);
  // Hands on the pending text and Length bytes at Data after consuming Advance buffered bytes.
  void DeliverLine(const char* Data, std::uint32_t Length, std::uint32_t Advance);

  const TIpDataSettings& FSettings;
  TIpFramedReceiver& FReceiver;
  TStream* FReceiveStream = nullptr;  // not owned
  char FReceiveBuffer[BufferSize] = {};
  std::uint32_t FReceiveHead = 0;
  std::uint32_t FReceiveTail = 0;
  std::string FPendingLine;
};

}  // namespace ip
