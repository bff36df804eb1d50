#pragma once
// The connected TCP socket: a queue of outgoing data, byte statistics, receive monitors and an
// idle timer. What arrives passes its byte-stream stages in turn - the SOCKS negotiator while a
// proxy is asked to connect (net/SocksNegotiator.h), the TLS stage once StartTls ran
// (net/TlsStage.h), the Telnet filter with soTelnet (net/Telnet.h) - and the line framer then
// turns it into lines, fixed-length blocks, stream writes or whatever has arrived
// (net/LineFramer.h). It reports everything to its owner (TIpSocketOwner) and raises no events
// itself.

#include <bitset>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/BaseSocket.h"
#include "net/LineFramer.h"
#include "net/Logs.h"
#include "net/SendQueue.h"
#include "net/SocksNegotiator.h"
#include "net/Telnet.h"
#include "net/TlsStage.h"
#include "support/IpStrms.h"

namespace ip {

// Debug-log kinds of a data socket's entries.
inline constexpr std::uint32_t LogKindReadData = 0x80000001u;   // received, after the filters
inline constexpr std::uint32_t LogKindWriteData = 0x80000002u;  // an item's caller data, written
inline constexpr std::uint32_t LogKindRecvApi = 0x80000003u;    // as recv returned it
inline constexpr std::uint32_t LogKindSendApi = 0x80000004u;    // as one send call wrote it

// Posted to the owner's window after an item with CloseAfter was written (wParam = handle).
inline constexpr platform::UINT CloseAfterMessage = 0x1293;
// Posted to each receive monitor: wParam = a new[]'d copy of the bytes, lParam = their count.
inline constexpr platform::UINT ReceiveMonitorMessage = 0x1295;

inline constexpr const char* STlsNotConnected = "TLS needs a connected socket";
inline constexpr const char* STlsAlreadyActive = "TLS is already active on this connection";

// How QueueData treats the bytes it is given; the defaults suit the caller's own data.
struct TIpSendOptions {
  bool Raw = false;         // not Telnet-escaped: bytes of the protocol itself
  bool Internal = false;    // not caller data: not counted in BytesSent, not logged high
  bool CloseAfter = false;  // the socket closes once these bytes are out
  bool Secret = false;      // logged as withheld (credentials)
};

class TIpDataSocket : public TIpBaseSocket,
                      public TIpDataSettingsAccess,
                      private TIpFramedReceiver,
                      private TIpTelnetLink,
                      private TIpTlsLink {
 public:
  static constexpr std::uint32_t ReceiveBufferSize = TIpLineFramer::BufferSize;

  // The base constructor, then the settings copied from Settings (defaults without it) and the
  // receive and send buffer sizes applied (silently halving down to 1460 on refusal).
  TIpDataSocket(TIpSocketOwner* Owner, const TIpSocksServerInfo* SocksInfo,
                const TIpDataInits* Settings, const sockaddr_in& BindAddress,
                platform::SOCKET ExistingHandle = platform::INVALID_SOCKET);
  ~TIpDataSocket() override;

  // Resets buffers and statistics, then connects (see TIpBaseSocket::Connect).
  void Connect(const sockaddr_in& RemoteAddr, const std::string& AddressText) override;
  // Orderly close: empties the queue, shutdown(send), reads what has arrived, up to 1 MiB
  // (final lines and an unterminated rest as a last line), then closesocket and stDisconnect.
  void Close() override;
  // Closes at once for a peer that is no longer trusted: what is unsent is dropped, nothing
  // more is read or delivered, and the peer gets a reset. Then closesocket and stDisconnect.
  void Abort();

  void HandleClose() override;
  // Reads what waits, up to 256 KiB a call (the next FD_READ brings the rest); raises
  // EIpWinSockError "Recv", EIpProgrammerError "Stream not assigned", EIpBaseException "Bad
  // terminator", and what the owner's handlers raise.
  void HandleRead() override;
  void HandleTimer(std::uint32_t Elapsed) override;
  // Writes the queue until the socket would block; raises EIpWinSockError "send".
  void HandleWrite() override;

  // Queues Length bytes; returns 0 when they were written at once, else the item's id. Raises
  // EIpWinSockError "send".
  std::int32_t QueueData(const void* Data, std::int32_t Length, const TIpSendOptions& Options = {});
  // Queues Stream from its position, in 1460-byte chunks (the stream is not owned); returns as
  // QueueData does.
  std::int32_t QueueStream(TStream* Stream, const TIpSendOptions& Options = {});

  // Sends the Telnet window size (NAWS), when enabled and a terminal is attached (0x1296).
  void SendWindowSize();

  // Starts TLS on this connected socket now: the client hello goes out at once; from here on
  // every byte sent and received passes through the session, and lines, statistics, progress
  // and logs see the plain text. Received bytes not yet delivered are dropped (they came before
  // the protection). Queued and new items wait until the handshake is over. The owner learns the
  // outcome from DoTlsStarted, or from DoError with TlsHandshakeError or TlsCertificateError,
  // after which nothing more is delivered or sent. Raises EIpBaseException when the socket is
  // not connected or TLS runs already, EIpWinSockError (TlsHandshakeError) when the CA file
  // cannot be loaded and EIpWinSockError "send".
  void StartTls(const TIpTlsSettings& Settings);
  // StartTls was called (the handshake may still run).
  bool TlsActive() const { return FTls != nullptr; }
  // "TLSv1.3, TLS_AES_256_GCM_SHA384" once established, else empty.
  std::string TlsDescription() const;
  // The server certificate's SHA-256 fingerprint ("AB:CD:.."), once the handshake has finished,
  // also when the certificate was refused; else empty.
  const std::string& PeerFingerprint() const;
  // Why the certificate was refused; empty when it was accepted or not yet judged.
  const std::string& CertificateProblem() const;
  // The protocol, cipher and certificate facts (TIpTlsSession::Facts); empty without TLS.
  TIpTlsFacts TlsFacts() const;
  // The first bytes that came since StartTls, before decryption (TIpTlsSession::PeerOpening).
  std::string TlsPeerOpening() const {
    return FTls ? FTls->Session().PeerOpening() : std::string();
  }

  // Statistics, copied and partly reset under the lock.
  TIpSockStatRec Statistics();
  // Zeroes the four since-reset counters and clears ProgressPending.
  void ResetStatistics();

  // Takes effect on the next tick; IdleTime is kept.
  void SetIdleTimeout(std::uint32_t Value);
  std::uint32_t IdleTime() const { return FIdleTime; }
  bool Writable() const { return FWritable; }
  bool ProgressPending() const { return FProgressPending; }
  const std::string& PendingLine() const { return FFramer.PendingLine(); }

  TStream* ReceiveStream() const { return FFramer.ReceiveStream(); }
  void SetReceiveStream(TStream* Value) { FFramer.SetReceiveStream(Value); }
  TIpTerminal* Terminal() const { return FTelnetFilter.Terminal(); }
  void SetTerminal(TIpTerminal* Value) { FTelnetFilter.SetTerminal(Value); }
  // Windows that get a copy of every received chunk (message 0x1295).
  std::vector<platform::HWND>& ReceiveMonitors() { return FReceiveMonitors; }

  // Whether bytes queued here or in the system's send buffer have not yet gone to the network.
  bool HoldsUnsentData() const;
  // Received bytes that no line has delivered yet: the rest of the buffer and the pending text.
  std::size_t UndeliveredBytes() const { return FFramer.UndeliveredBytes(); }
  // The first Count of those bytes, in the order they came.
  std::string UndeliveredStart(std::size_t Count) const { return FFramer.UndeliveredStart(Count); }
  // The queue (its byte count and memory), for measurement.
  const TIpSendQueue& SendQueue() const { return FSendQueue; }
  std::int32_t LastItemId() const { return FLastItemId; }

  // Telnet option state (bits by option number).
  const std::bitset<256>& LocalEnabled() const { return FTelnetFilter.LocalEnabled(); }
  const std::bitset<256>& RemoteEnabled() const { return FTelnetFilter.RemoteEnabled(); }

 protected:
  void SendSocksRequest() override;
  virtual void HandleIdleTimeout();

 private:
  friend class TIpDataSocketProbe;

  // The only calls of the socket library's send and recv outside the TLS stage, which makes
  // its own while TLS runs. The count, or SOCKET_ERROR with the library's error in Error.
  int SendBytes(const char* Data, int Size, int& Error);
  int ReceiveBytes(char* Buffer, int Size, int& Error);

  // Close (Reset false) and Abort (Reset true), once the linger option is set.
  void CloseConnection(bool Reset);

  // Receiving. ReadChunk takes one recv's worth into the framer's buffer, through the stages
  // that apply; returns the data bytes that came of it.
  std::uint32_t ReadChunk(bool Closing);
  // The proxy's replies at the front of Count bytes at Data; returns how many bytes they took
  // (all of them once the negotiation failed).
  std::uint32_t NegotiateSocks(const char* Data, std::uint32_t Count);
  // The receive options (soStripHighBit, soEchoReceived, soDiscardReceived) applied to Count
  // data bytes at Data; returns how many remain.
  std::uint32_t ApplyReceiveOptions(char* Data, std::uint32_t Count);
  // Count data bytes at Data logged, copied to the receive monitors and counted.
  void ObserveReceived(const char* Data, std::uint32_t Count);
  void QueueInternal(const std::string& Bytes, bool Secret = false);

  // Sending.
  // Writes what is left of Item, whose bytes are at Data; true when the item is complete.
  bool SendItem(TIpSendItem& Item, const char* Data);
  bool SendNext();
  void RefillFromStream(bool AtBack);
  // Writes an item that is not queued while the socket stays writable; true when it went out
  // whole. A send failure queues the item before the error goes up.
  bool WriteAtOnce(TIpSendItem& Item, const char* Data);
  // Closes after the item with CloseAfter and tells the owner's window (0x1293).
  void CloseAfterWrite();
  void AddLogEntry(std::uint32_t Kind, const void* Data, std::uint32_t Count);

  void ApplyBufferSize(int Option, std::int32_t Size);

  // TIpFramedReceiver: what the framer cut goes to the owner.
  void DeliverFramed(const std::string& Line) override;
  void PendingLineTooLong() override;
  bool FramingStopped() const override { return Closed(); }
  // TIpTelnetLink.
  void SendTelnet(const std::string& Bytes) override { QueueInternal(Bytes); }
  void LogTelnet(std::uint32_t Direction, std::uint8_t Command, std::uint8_t Option) override;
  // TIpTlsLink.
  std::unique_lock<std::recursive_mutex> TlsGuard() override { return Guard(); }
  bool TlsLive() const override { return Live(); }
  bool TlsClosing() const override { return FClosing; }
  bool TlsWritable() const override { return FWritable; }
  bool TlsHeldOnly() const override { return FReadHeldOnly; }
  void TlsBlocked() override { FWritable = false; }
  void TlsEstablished(bool Flushed) override;
  void TlsFailed(std::int32_t Code, const std::string& Text) override;

  std::uint32_t FIdleTime = 0;
  TIpSendQueue FSendQueue;
  TIpSockStatRec FStats;
  bool FProgressPending = false;
  std::vector<platform::HWND> FReceiveMonitors;
  std::int32_t FLastItemId = 0;
  bool FWritable = false;
  bool FClosing = false;       // Close has begun; it runs once
  bool FReadHeldOnly = false;  // HandleRead past its share: only what the TLS session holds
  // The stages, in the order received bytes pass them.
  TIpSocksNegotiator FSocks{FSocksInfo};
  std::unique_ptr<TIpTlsStage> FTls;  // from StartTls on
  TIpTelnetFilter FTelnetFilter{*this};
  TIpLineFramer FFramer{FSettings, *this};
};

}  // namespace ip
