#pragma once
// The connected TCP socket: a queue of outgoing data, an 8192-byte receive buffer and the rules
// that turn received bytes into lines, fixed-length blocks, stream writes or whatever has
// arrived; byte statistics, an idle timer, SOCKS negotiation and Telnet option handling. It
// reports everything to its owner (TIpSocketOwner) and raises no events itself.

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "net/BaseSocket.h"
#include "net/Logs.h"
#include "net/Tls.h"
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

// A collected line longer than this (without terminator) is dropped with error 8001.
inline constexpr std::size_t MaxLineBuf = 0x100000;
// A Telnet subnegotiation that has not ended after this many bytes is dropped.
inline constexpr std::size_t MaxTelnetCarryOver = 64 * 1024;

inline constexpr const char* STlsNotConnected = "TLS needs a connected socket";
inline constexpr const char* STlsAlreadyActive = "TLS is already active on this connection";

// Data with every byte 255 (IAC) written twice, as Telnet sends it.
std::string EscapeIac(const void* Data, std::size_t Length);

// The terminal a Telnet session reports: its type name and window size.
class TIpTerminal {
 public:
  virtual ~TIpTerminal() = default;
  virtual std::string TerminalType() const = 0;
  virtual std::uint16_t Width() const = 0;
  virtual std::uint16_t Height() const = 0;
};

// How QueueData treats the bytes it is given; the defaults suit the caller's own data.
struct TIpSendOptions {
  bool Raw = false;         // not Telnet-escaped: bytes of the protocol itself
  bool Internal = false;    // not caller data: not counted in BytesSent, not logged high
  bool CloseAfter = false;  // the socket closes once these bytes are out
  bool Secret = false;      // logged as withheld (credentials)
};

// One queued write. The bytes themselves live in the queue's shared store.
struct TIpSendItem {
  std::int32_t ItemId = 0;       // 0 when written at once, else 1, 2, 3 …
  std::uint32_t Size = 0;        // bytes to write (after Telnet escaping)
  std::uint32_t SentCount = 0;   // bytes already written
  std::uint32_t DataLength = 0;  // caller bytes the buffer stands for (before escaping)
  bool CloseAfter = false;       // close the socket once written
  bool Internal = false;         // not caller data: not counted in BytesSent, not logged high
  bool Secret = false;           // logged with LogWithheldFlag (credentials)
  bool FromStream = false;       // the bytes are a chunk of a stream
};

// The send queue: fixed-size records plus one chunked byte store, so that many short lines cost
// little more than their bytes. An item's bytes never straddle two chunks.
class TIpSendQueue {
 public:
  TIpSendQueue() = default;
  TIpSendQueue(const TIpSendQueue&) = delete;
  TIpSendQueue& operator=(const TIpSendQueue&) = delete;

  // Appends an item holding a copy of Size bytes (Item.Size is set from Size).
  TIpSendItem& Push(TIpSendItem Item, const char* Data, std::size_t Size);
  // Appends an item whose bytes come in chunks from Stream (its buffer starts empty).
  TIpSendItem& PushStream(TIpSendItem Item, TStream* Stream);

  bool Empty() const { return FItems.empty(); }
  std::size_t Count() const { return FItems.size(); }
  TIpSendItem& Head() { return FItems.front(); }
  TIpSendItem& Back() { return FItems.back(); }
  // The head item's bytes (Head().Size of them).
  const char* HeadData() const;
  // The stream of the head item (AtBack false) or of the last item (AtBack true) while more
  // chunks may follow; null for other items and after the last chunk.
  TStream* StreamOf(bool AtBack) const;
  void ForgetStream(bool AtBack);
  // Replaces that stream item's bytes with its next chunk.
  void SetStreamBuffer(bool AtBack, std::string Bytes);
  void PopHead();
  void Clear();

  // Bytes held for items not yet removed.
  std::size_t ByteCount() const { return FByteCount; }
  // Memory the queue holds for records and bytes.
  std::size_t AllocatedBytes() const;

 private:
  static constexpr std::size_t ChunkSize = 64 * 1024;
  struct Chunk {
    std::unique_ptr<char[]> Data;
    std::size_t Capacity = 0;
    std::size_t Used = 0;
  };
  struct StreamSource {
    TStream* Stream = nullptr;
    std::string Buffer;
  };

  std::deque<TIpSendItem> FItems;
  std::deque<Chunk> FChunks;
  std::size_t FRontOffset = 0;        // where the head's bytes start in the front chunk
  std::deque<StreamSource> FStreams;  // one per FromStream item, in queue order
  std::size_t FByteCount = 0;
};

class TIpDataSocket : public TIpBaseSocket {
 public:
  static constexpr std::uint32_t ReceiveBufferSize = 8192;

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
  // The first bytes that came since StartTls, before decryption (TIpTlsSession::PeerOpening).
  std::string TlsPeerOpening() const { return FTls ? FTls->PeerOpening() : std::string(); }

  // Statistics, copied and partly reset under the lock.
  TIpSockStatRec Statistics();
  // Zeroes the four since-reset counters and clears ProgressPending.
  void ResetStatistics();

  std::uint32_t IdleTimeout() const { return FIdleTimeout; }
  // Takes effect on the next tick; IdleTime is kept.
  void SetIdleTimeout(std::uint32_t Value);
  std::uint32_t IdleTime() const { return FIdleTime; }
  bool Writable() const { return FWritable; }
  bool ProgressPending() const { return FProgressPending; }
  const std::string& PendingLine() const { return FPendingLine; }

  std::uint32_t FixedLineLength() const { return FFixedLineLength; }
  void SetFixedLineLength(std::uint32_t Value) { FFixedLineLength = Value; }
  char LineTermChar() const { return FLineTermChar; }
  void SetLineTermChar(char Value) { FLineTermChar = Value; }
  TIpLineTerminator LineTerminator() const { return FLineTerminator; }
  void SetLineTerminator(TIpLineTerminator Value) { FLineTerminator = Value; }
  TIpLogOptions LogOptions() const { return FLogOptions; }
  void SetLogOptions(TIpLogOptions Value) { FLogOptions = Value; }
  TIpReceiveMode ReceiveMode() const { return FReceiveMode; }
  void SetReceiveMode(TIpReceiveMode Value) { FReceiveMode = Value; }
  TStream* ReceiveStream() const { return FReceiveStream; }
  void SetReceiveStream(TStream* Value) { FReceiveStream = Value; }
  bool StripLineTerminator() const { return FStripLineTerminator; }
  void SetStripLineTerminator(bool Value) { FStripLineTerminator = Value; }
  TIpTerminal* Terminal() const { return FTerminal; }
  void SetTerminal(TIpTerminal* Value) { FTerminal = Value; }
  // Windows that get a copy of every received chunk (message 0x1295).
  std::vector<platform::HWND>& ReceiveMonitors() { return FReceiveMonitors; }

  // Whether bytes queued here or in the system's send buffer have not yet gone to the network.
  bool HoldsUnsentData() const;
  // Received bytes that no line has delivered yet: the rest of the buffer and the pending text.
  std::size_t UndeliveredBytes() const { return FReceiveTail - FReceiveHead + FPendingLine.size(); }
  // The first Count of those bytes, in the order they came.
  std::string UndeliveredStart(std::size_t Count) const {
    std::string start = FPendingLine.substr(0, Count);
    start.append(FReceiveBuffer + FReceiveHead,
                 std::min<std::size_t>(Count - start.size(), FReceiveTail - FReceiveHead));
    return start;
  }
  // The queue (its byte count and memory), for measurement.
  const TIpSendQueue& SendQueue() const { return FSendQueue; }
  std::int32_t LastItemId() const { return FLastItemId; }

  // Telnet option state (bits by option number).
  const std::bitset<256>& LocalEnabled() const { return FLocalEnabled; }
  const std::bitset<256>& RemoteEnabled() const { return FRemoteEnabled; }

 protected:
  void SendSocksRequest() override;
  virtual void HandleIdleTimeout();
  // The bytes between IAC SB and IAC SE.
  virtual void HandleSubnegotiation(const std::string& Data);
  // True when Command was WILL, WONT, DO or DONT.
  virtual bool HandleOptionCommand(std::uint8_t Command, std::uint8_t Option);

 private:
  friend class TIpDataSocketProbe;

  // The only calls of the socket library's send and recv: through the TLS session when one
  // runs. The count, or SOCKET_ERROR with the library's error in Error; with TLS, would-block
  // while the handshake runs, after it failed and while earlier ciphertext waits.
  int SendBytes(const char* Data, int Size, int& Error);
  int ReceiveBytes(char* Buffer, int Size, int& Error);
  // Hands the session's ciphertext to the socket library; false when some of it waits for
  // FD_WRITE (Writable is then cleared). Raises EIpWinSockError "send".
  bool FlushTls();
  // Plain text the session gathered is sealed and sent before the message queue waits, so a
  // command handed over alone goes out at once (an idle hook, present while text is gathered).
  void ArmTlsSeal();
  void DisarmTlsSeal();
  void SealTls();
  // Moves the handshake on after ciphertext came in and tells the owner how it ended.
  void AdvanceHandshake();

  // Close (Reset false) and Abort (Reset true), once the linger option is set.
  void CloseConnection(bool Reset);

  // Receiving.
  std::uint32_t ReadChunk(bool Closing);
  bool ProcessReceived();
  bool ExtractLine(bool Any);
  void DeliverLine(const char* Data, std::uint32_t Length, std::uint32_t Advance);
  // SOCKS replies at the front of Count bytes at Data; returns how many bytes it consumed (all
  // of them once the negotiation failed).
  std::uint32_t HandleSocksReply(const char* Data, std::uint32_t Count);
  // The length of the reply being collected, as far as its first bytes tell.
  std::size_t SocksReplySize();
  // Whether the bytes collected so far can begin the reply awaited.
  bool SocksReplyFits();
  bool ConsumeSocksReply(const unsigned char* Reply);
  void SocksRefused(int Code);
  void SocksNotUnderstood();
  void SendSocksConnect();
  void SendSocksCredentials();
  // Telnet input filter: rewrites Count bytes at Data in place; returns the data count.
  std::uint32_t TelnetFilter(char* Data, std::uint32_t Count);
  void SendTelnetCommand(std::uint8_t Command, std::uint8_t Option);
  void LogTelnet(std::uint32_t Direction, std::uint8_t Command, std::uint8_t Option);
  void SendTelnetStatus();
  void SendTerminalType();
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

  std::uint32_t FFixedLineLength = 80;
  std::uint32_t FIdleTime = 0;
  std::uint32_t FIdleTimeout = 0;
  char FLineTermChar = '\n';
  TIpLineTerminator FLineTerminator = ltCRLF;
  TIpLogOptions FLogOptions{loHighData, loTelnet};
  TIpTerminal* FTerminal = nullptr;  // not owned
  TIpReceiveMode FReceiveMode = rmLine;
  TStream* FReceiveStream = nullptr;  // not owned
  bool FStripLineTerminator = false;
  char FReceiveBuffer[ReceiveBufferSize] = {};
  std::uint32_t FReceiveHead = 0;
  std::uint32_t FReceiveTail = 0;
  std::string FPendingLine;
  TIpSendQueue FSendQueue;
  TIpSockStatRec FStats;
  bool FProgressPending = false;
  std::string FTelnetCarryOver;
  bool FTelnetDropping = false;  // inside an over-long subnegotiation, skipping to IAC SE
  std::string FSocksReply;       // a proxy reply collected across reads
  bool FSocksFailed = false;     // the proxy refused or did not answer as one
  std::vector<platform::HWND> FReceiveMonitors;
  std::int32_t FLastItemId = 0;
  bool FWritable = false;
  bool FClosing = false;       // Close has begun; it runs once
  bool FReadHeldOnly = false;  // HandleRead past its share: only what the TLS session holds
  std::bitset<256> FLocalSupported;
  std::bitset<256> FLocalEnabled;
  std::bitset<256> FRemoteSupported;
  std::bitset<256> FRemoteEnabled;
  std::unique_ptr<TIpTlsSession> FTls;  // from StartTls on
  int FTlsSealHook = 0;                 // the idle hook of ArmTlsSeal; 0 when none
};

}  // namespace ip
