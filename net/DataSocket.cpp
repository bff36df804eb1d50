#include "net/DataSocket.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "net/Exceptions.h"
#include "net/Format.h"
#include "net/WinSockAccess.h"
#include "platform/MessageQueue.h"

namespace ip {

namespace {

constexpr long DataEventMask =
    platform::FD_READ | platform::FD_WRITE | platform::FD_CONNECT | platform::FD_CLOSE;
// Buffer sizes are halved on refusal but never applied at or below this.
constexpr std::int32_t MinBufferSize = 1460;
// Stream items go out in chunks of this many source bytes.
constexpr std::int64_t StreamChunk = 1460;
constexpr std::int64_t TelnetStreamChunk = 1024;
// Ciphertext is taken from the socket library in pieces of a whole TLS record and a little.
constexpr int TlsReceiveChunk = 17 * 1024;
// What one read notification takes before the message loop has its turn again: a peer that
// writes without pause must not hold the loop (and with it Ctrl+C and every wait) here. The rest
// comes with the next notification, which the socket library posts while data waits.
constexpr std::uint32_t ReadTurnBytes = 256 * 1024;
// What an orderly close still reads for the peer's last lines; a peer that writes on does not
// keep the close busy.
constexpr std::uint32_t CloseReadBytes = MaxLineBuf;

int LastError() { return WinSockAccess().WSAGetLastError()(); }

// Collapses doubled 255 bytes back into the caller's data.
std::string UnescapeIac(const char* Data, std::size_t Length) {
  std::string bytes;
  bytes.reserve(Length);
  for (std::size_t i = 0; i < Length; ++i) {
    bytes += Data[i];
    if (static_cast<unsigned char>(Data[i]) == 255 && i + 1 < Length) ++i;
  }
  return bytes;
}

}  // namespace

std::string EscapeIac(const void* Data, std::size_t Length) {
  const auto* bytes = static_cast<const char*>(Data);
  std::string escaped;
  escaped.reserve(Length + CountChar(Data, Length, static_cast<char>(255)));
  for (std::size_t i = 0; i < Length; ++i) {
    escaped += bytes[i];
    if (static_cast<unsigned char>(bytes[i]) == 255) escaped += bytes[i];
  }
  return escaped;
}

// ---- Creation ---------------------------------------------------------------------------------

TIpDataSocket::TIpDataSocket(TIpSocketOwner* Owner, const TIpSocksServerInfo* SocksInfo,
                             const TIpDataInits* Settings, const sockaddr_in& BindAddress,
                             platform::SOCKET ExistingHandle)
    : TIpBaseSocket(Owner, SocksInfo, Settings, BindAddress, ExistingHandle, DataEventMask) {
  for (int option : {0, 3, 5, 24, 31}) FLocalSupported.set(option);
  for (int option : {0, 1, 3}) FRemoteSupported.set(option);
  FIdleTime = 0;
  std::int32_t receiveSize = 4096;
  std::int32_t sendSize = 4096;
  if (Settings != nullptr) {
    FFixedLineLength = Settings->FixedLineLength();
    FIdleTimeout = Settings->IdleTimeout();
    FLineTermChar = Settings->LineTermChar();
    FLineTerminator = Settings->LineTerminator();
    FLogOptions = Settings->LogOptions();
    FReceiveMode = Settings->ReceiveMode();
    FStripLineTerminator = Settings->StripLineTerminator();
    receiveSize = Settings->ReceiveBufferSize();
    sendSize = Settings->SendBufferSize();
  }
  ApplyBufferSize(SO_RCVBUF, receiveSize);
  ApplyBufferSize(SO_SNDBUF, sendSize);
}

TIpDataSocket::~TIpDataSocket() { DisarmTlsSeal(); }

void TIpDataSocket::ApplyBufferSize(int Option, std::int32_t Size) {
  while (Size > MinBufferSize) {
    if (WinSockAccess().setsockopt()(FSocketHandle, SOL_SOCKET, Option,
                                     reinterpret_cast<const char*>(&Size),
                                     sizeof Size) != platform::SOCKET_ERROR)
      return;
    const int error = LastError();
    if (error == platform::WSAENOPROTOOPT || error == platform::WSAEINVAL) return;
    Size /= 2;
  }
}

// ---- Connecting and closing -------------------------------------------------------------------

void TIpDataSocket::Connect(const sockaddr_in& RemoteAddr, const std::string& AddressText) {
  auto guard = Guard();
  FReceiveHead = 0;
  FReceiveTail = 0;
  FStats = TIpSockStatRec{};
  FProgressPending = false;
  FSocksReply.clear();
  FSocksFailed = false;
  TIpBaseSocket::Connect(RemoteAddr, AddressText);
}

void TIpDataSocket::Close() { CloseConnection(false); }

void TIpDataSocket::Abort() {
  auto guard = Guard();
  if (FClosing || Closed()) return;
  if (FSocketHandle != platform::INVALID_SOCKET) {
    const linger now{1, 0};
    WinSockAccess().setsockopt()(FSocketHandle, SOL_SOCKET, SO_LINGER,
                                 reinterpret_cast<const char*>(&now), sizeof now);
  }
  CloseConnection(true);
}

void TIpDataSocket::CloseConnection(bool Reset) {
  auto guard = Guard();
  if (FClosing || Closed()) return;
  FClosing = true;
  FIsConnected = false;
  FWritable = false;
  FSendQueue.Clear();
  if (Reset) {
    // The peer is not trusted with more and not heard any more: nothing it sent or still sends
    // is read, however long it goes on writing.
    DisarmTlsSeal();
    if (FTls) FTls->DiscardOutput();
    FReceiveHead = 0;
    FReceiveTail = 0;
    FPendingLine.clear();
    TIpBaseSocket::Close();
    return;
  }
  if (FSocketHandle != platform::INVALID_SOCKET) {
    if (FTls) {
      // close_notify tells the peer the end is not a truncation (RFC 8446 section 6.1); it,
      // the plain text gathered before it and any ciphertext still waiting go out as far as
      // the socket library takes them.
      DisarmTlsSeal();
      try {
        FTls->Shutdown();
        FlushTls();
      } catch (const EIpBaseException&) {
      }
    }
    WinSockAccess().shutdown()(FSocketHandle, 1);
  }
  std::exception_ptr handlerFailure;
  try {
    // Lines already buffered (a handler that pumped messages may close us between two lines of
    // one read) go out one by one before the rest, as a close always delivers them.
    while (ProcessReceived()) {
    }
    for (std::uint32_t drained = 0; drained < CloseReadBytes;) {
      const std::uint32_t count = ReadChunk(true);
      if (count == 0) break;
      drained += count;
      while (ProcessReceived()) {
      }
    }
    ExtractLine(true);
  } catch (const EIpBaseException&) {
    // Failures of the drain itself do not stop the close.
  } catch (...) {
    handlerFailure = std::current_exception();
  }
  TIpBaseSocket::Close();
  if (handlerFailure) std::rethrow_exception(handlerFailure);
}

void TIpDataSocket::HandleClose() {
  auto guard = Guard();
  if (!FIsConnected || !Live()) return;
  if (FTls && FTls->State() == TIpTlsSession::tsHandshake) {
    FTls->ConnectionClosed();
    FOwner->DoError(FSocketHandle, FTls->FailureCode(), FTls->FailureText());
    if (!Live()) return;
  }
  Close();
}

// ---- Timer ------------------------------------------------------------------------------------

void TIpDataSocket::HandleTimer(std::uint32_t Elapsed) {
  auto guard = Guard();
  if (!Live()) return;
  if (FProgressPending) {
    FProgressPending = false;
    FOwner->DoStatus(FSocketHandle, stProgress, Connection());
    if (!Live()) return;
  }
  FIdleTime += Elapsed;
  if (FIdleTimeout != 0 && FIdleTime > FIdleTimeout) HandleIdleTimeout();
}

void TIpDataSocket::HandleIdleTimeout() {
  bool reset = false;
  FOwner->DoIdleTimeout(FSocketHandle, reset);
  if (reset) FIdleTime = 0;
}

void TIpDataSocket::SetIdleTimeout(std::uint32_t Value) {
  auto guard = Guard();
  FIdleTimeout = Value;
}

TIpSockStatRec TIpDataSocket::Statistics() {
  auto guard = Guard();
  return FStats;
}

void TIpDataSocket::ResetStatistics() {
  auto guard = Guard();
  FStats.BytesReceived = 0;
  FStats.BytesSent = 0;
  FStats.RawBytesReceived = 0;
  FStats.RawBytesSent = 0;
  FProgressPending = false;
}

void TIpDataSocket::AddLogEntry(std::uint32_t Kind, const void* Data, std::uint32_t Count) {
  TIpDebugLog* log = FOwner->DebugLog();
  if (log != nullptr && log->Recording())
    log->AddEntry(FOwner->LogFormatter(), static_cast<std::uint32_t>(FSocketHandle), Kind, Data,
                  Count);
}

// ---- Receiving --------------------------------------------------------------------------------

void TIpDataSocket::HandleRead() {
  auto guard = Guard();
  if (!Live()) return;
  // A handler of the held-only pass below may pump messages into a read of its own: that read
  // asks the socket library again (only a recv brings the next FD_READ), and the pass it
  // interrupted goes on as it was.
  struct TRestore {
    bool& Flag;
    bool Value;
    ~TRestore() { Flag = Value; }
  } restore{FReadHeldOnly, std::exchange(FReadHeldOnly, false)};
  FIdleTime = 0;
  for (std::uint32_t taken = 0; taken < ReadTurnBytes;) {
    const std::uint32_t count = ReadChunk(false);
    if (count == 0) return;
    taken += count;
    while (ProcessReceived()) {
    }
  }
  if (!FTls) return;
  // What the TLS session has already taken in has no notification to come back for: it is read
  // out now, without asking the socket library for more.
  FReadHeldOnly = true;
  while (ReadChunk(false) > 0)
    while (ProcessReceived()) {
    }
}

std::uint32_t TIpDataSocket::ReadChunk(bool Closing) {
  if (FSocketHandle == platform::INVALID_SOCKET || Closed()) return 0;
  if (!Closing && !FIsConnected) return 0;
  if (FReceiveHead >= FReceiveTail) {
    FReceiveHead = 0;
    FReceiveTail = 0;
  }
  char* data = FReceiveBuffer + FReceiveTail;
  int error = 0;
  const int received =
      ReceiveBytes(data, static_cast<int>(ReceiveBufferSize - FReceiveTail), error);
  if (received > 0 && FLogOptions.Contains(loLowData))
    AddLogEntry(LogKindRecvApi, data, static_cast<std::uint32_t>(received));
  if (received == platform::SOCKET_ERROR) {
    if (error == platform::WSAEWOULDBLOCK || error == platform::WSAENOTCONN || Closing) return 0;
    throw EIpWinSockError(error, "Recv");
  }
  if (received <= 0) return 0;
  auto count = static_cast<std::uint32_t>(received);
  FStats.RawBytesReceived += count;
  FStats.TotalRawBytesReceived += count;
  if (FSocksState >= 1 && FSocksState <= 4) {
    const bool plain = !FTls;
    const std::uint32_t consumed = HandleSocksReply(data, count);
    if (Closed()) return 0;
    count -= consumed;
    if (plain && FTls) {
      // TLS from the first byte began with the proxy's last reply: what came after it in this
      // read is the server's ciphertext, never a line of plain text.
      if (count > 0 && FTls->State() == TIpTlsSession::tsHandshake) {
        FTls->Feed(data + consumed, count);
        AdvanceHandshake();
      }
      return Live() ? ReadChunk(Closing) : 0;
    }
    std::memmove(data, data + consumed, count);
  }
  if (FTelnet) count = TelnetFilter(data, count);
  if (FStripHighBit)
    for (std::uint32_t i = 0; i < count; ++i) data[i] = static_cast<char>(data[i] & 0x7F);
  if (FEchoReceived && count > 0)
    QueueData(data, static_cast<std::int32_t>(count), {.Internal = true});
  if (FDiscardReceived) count = 0;
  if (count > 0 && FLogOptions.Contains(loHighData)) AddLogEntry(LogKindReadData, data, count);
  if (count != 0) {
    for (platform::HWND window : FReceiveMonitors) {
      auto copy = std::make_unique_for_overwrite<char[]>(count);
      std::memcpy(copy.get(), data, count);
      // A monitor that gets the message owns the copy (delete[]).
      if (platform::PostMessage(window, ReceiveMonitorMessage,
                                reinterpret_cast<platform::WPARAM>(copy.get()),
                                static_cast<platform::LPARAM>(count)))
        copy.release();
    }
  }
  FStats.BytesReceived += count;
  FStats.TotalBytesReceived += count;
  FProgressPending = true;
  FReceiveTail += count;
  return count;
}

bool TIpDataSocket::ProcessReceived() {
  if (Closed() || FReceiveHead == FReceiveTail) return false;
  switch (FReceiveMode) {
    case rmLine: {
      const bool extracted = ExtractLine(false);
      if (Closed()) return false;
      if (FPendingLine.size() > MaxLineBuf) {
        FPendingLine.clear();
        FPendingLine.shrink_to_fit();
        FOwner->DoError(FSocketHandle, LineTooLongError, SLineTooLong);
        if (Closed()) return false;
      }
      if (!extracted && FReceiveTail == ReceiveBufferSize) {
        // The last two bytes stay so that a CR LF pair is never split.
        const std::uint32_t moved = FReceiveTail - FReceiveHead - 2;
        FPendingLine.append(FReceiveBuffer + FReceiveHead, moved);
        FReceiveHead += moved;
      }
      if (FReceiveHead != 0 && FReceiveTail > ReceiveBufferSize / 2) {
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

bool TIpDataSocket::ExtractLine(bool Any) {
  const std::uint32_t n = FReceiveTail - FReceiveHead;
  if (n == 0) return false;
  const char* start = FReceiveBuffer + FReceiveHead;
  if (Any || FLineTerminator == ltNone) {
    // A block begins with the pending text; everything buffered goes when Any.
    const std::size_t pending = FPendingLine.size();
    const std::size_t length = Any ? n + pending : FFixedLineLength;
    if (length == 0 || length > n + pending) return false;
    const auto fromBuffer = static_cast<std::uint32_t>(length - pending);
    DeliverLine(start, fromBuffer, fromBuffer);
    return true;
  }
  char terminator = '\n';
  std::uint32_t terminatorLength = 1;
  switch (FLineTerminator) {
    case ltCR:
      terminator = '\r';
      break;
    case ltLF:
      break;
    case ltCRLF:
      terminatorLength = 2;
      break;
    case ltOther:
      terminator = FLineTermChar;
      break;
    default:
      throw EIpBaseException(SBadTerminator);
  }
  const void* found = std::memchr(start, terminator, n);
  if (found == nullptr) return false;
  const auto at = static_cast<std::uint32_t>(static_cast<const char*>(found) - start);
  // A peer that ends its lines with LF alone is still understood (RFC 5321 4.1.1.4 asks for
  // CR LF, but a client that waits for it would wait forever).
  if (FLineTerminator == ltCRLF && at == 0) {
    // The CR, if any, was already moved to the pending text.
    if (FStripLineTerminator && !FPendingLine.empty() && FPendingLine.back() == '\r')
      FPendingLine.pop_back();
    terminatorLength = 1;
  } else if (FLineTerminator == ltCRLF && start[at - 1] != '\r') {
    terminatorLength = 1;
  }
  if (!FStripLineTerminator) terminatorLength = 0;
  DeliverLine(start, at + 1 - terminatorLength, at + 1);
  return true;
}

void TIpDataSocket::DeliverLine(const char* Data, std::uint32_t Length, std::uint32_t Advance) {
  // The buffer is settled before the owner sees the line: its handler may read, send or close.
  std::string line = std::move(FPendingLine);
  FPendingLine.clear();
  line.append(Data, Length);
  FReceiveHead += Advance;
  FOwner->DoReadLine(FSocketHandle, line);
}

// ---- Sending ----------------------------------------------------------------------------------

bool TIpDataSocket::HoldsUnsentData() const {
  return !FSendQueue.Empty() || (FTls && FTls->GatheredBytes() != 0) ||
         platform::PendingSendBytes(FSocketHandle) != 0;
}

std::int32_t TIpDataSocket::QueueStream(TStream* Stream, const TIpSendOptions& Options) {
  auto guard = Guard();
  TIpSendItem item;
  item.CloseAfter = Options.CloseAfter;
  item.Internal = Options.Internal;
  item.Secret = Options.Secret;
  FSendQueue.PushStream(item, Stream);
  RefillFromStream(true);
  if (FSendQueue.Count() == 1 && FWritable && Live()) {
    while (FWritable) {
      if (!SendItem(FSendQueue.Head(), FSendQueue.HeadData())) continue;
      if (Options.CloseAfter)
        CloseAfterWrite();
      else
        FSendQueue.PopHead();
      return 0;
    }
  }
  FSendQueue.Back().ItemId = ++FLastItemId;
  return FLastItemId;
}

std::int32_t TIpDataSocket::QueueData(const void* Data, std::int32_t Length,
                                      const TIpSendOptions& Options) {
  auto guard = Guard();
  TIpSendItem item;
  item.CloseAfter = Options.CloseAfter;
  item.Internal = Options.Internal;
  item.Secret = Options.Secret;
  const auto length = static_cast<std::size_t>(Length < 0 ? 0 : Length);
  item.DataLength = static_cast<std::uint32_t>(length);
  const char* bytes = static_cast<const char*>(Data);
  std::size_t size = length;
  std::string escaped;
  if (FTelnet && !Options.Raw && CountChar(Data, length, static_cast<char>(255)) != 0) {
    escaped = EscapeIac(Data, length);
    bytes = escaped.data();
    size = escaped.size();
  }
  item.Size = static_cast<std::uint32_t>(size);
  // An item that goes out at once never enters the queue's store.
  if (FSendQueue.Empty() && FWritable && Live() && WriteAtOnce(item, bytes)) {
    if (Options.CloseAfter) CloseAfterWrite();
    return 0;
  }
  FSendQueue.Push(item, bytes, size).ItemId = ++FLastItemId;
  return FLastItemId;
}

bool TIpDataSocket::WriteAtOnce(TIpSendItem& Item, const char* Data) {
  try {
    while (FWritable)
      if (SendItem(Item, Data)) return true;
  } catch (...) {
    // A failed send leaves the item waiting, as if it had been queued first.
    FSendQueue.Push(Item, Data, Item.Size);
    throw;
  }
  return false;
}

void TIpDataSocket::CloseAfterWrite() {
  Close();
  platform::PostMessage(FOwner->WindowHandle(), CloseAfterMessage,
                        static_cast<platform::WPARAM>(FSocketHandle), 0);
}

bool TIpDataSocket::SendItem(TIpSendItem& Item, const char* Data) {
  if (!FWritable) return false;
  const std::uint32_t rest = Item.Size - Item.SentCount;
  int error = 0;
  const int sent = SendBytes(Data + Item.SentCount, static_cast<int>(rest), error);
  FIdleTime = 0;
  const std::uint32_t withheld = Item.Secret ? LogWithheldFlag : 0;
  if (sent > 0 && FLogOptions.Contains(loLowData))
    AddLogEntry(LogKindSendApi | withheld, Data + Item.SentCount, static_cast<std::uint32_t>(sent));
  if (sent != platform::SOCKET_ERROR && static_cast<std::uint32_t>(sent) == rest) {
    FStats.RawBytesSent += Item.Size;
    FStats.TotalRawBytesSent += Item.Size;
    if (!Item.Internal) {
      FStats.BytesSent += Item.DataLength;
      FStats.TotalBytesSent += Item.DataLength;
      if (FLogOptions.Contains(loHighData)) {
        if (Item.Size == Item.DataLength) {
          AddLogEntry(LogKindWriteData | withheld, Data, Item.Size);
        } else {
          const std::string caller = UnescapeIac(Data, Item.Size);
          AddLogEntry(LogKindWriteData | withheld, caller.data(),
                      static_cast<std::uint32_t>(caller.size()));
        }
      }
    }
    FProgressPending = true;
    if (Item.FromStream && FSendQueue.StreamOf(false) != nullptr) {
      RefillFromStream(false);
      return false;
    }
    return true;
  }
  if (sent == platform::SOCKET_ERROR) {
    if (error == platform::WSAEWOULDBLOCK) {
      FWritable = false;
      return false;
    }
    throw EIpWinSockError(error, "send");
  }
  Item.SentCount += static_cast<std::uint32_t>(sent);
  return false;
}

void TIpDataSocket::RefillFromStream(bool AtBack) {
  TStream* stream = FSendQueue.StreamOf(AtBack);
  const std::int64_t most = FTelnet ? TelnetStreamChunk : StreamChunk;
  const std::int64_t left = std::max<std::int64_t>(0, stream->Size() - stream->Position());
  std::string bytes(static_cast<std::size_t>(std::min(most, left)), '\0');
  const std::int64_t read = bytes.empty() ? 0 : stream->Read(bytes.data(), std::ssize(bytes));
  bytes.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, read)));
  TIpSendItem& item = AtBack ? FSendQueue.Back() : FSendQueue.Head();
  item.DataLength = static_cast<std::uint32_t>(bytes.size());
  item.SentCount = 0;
  if (FTelnet) bytes = EscapeIac(bytes.data(), bytes.size());
  FSendQueue.SetStreamBuffer(AtBack, std::move(bytes));
  if (read < most) FSendQueue.ForgetStream(AtBack);
}

void TIpDataSocket::HandleWrite() {
  auto guard = Guard();
  if (!Live()) return;
  FWritable = true;
  // Ciphertext the socket library refused comes first, even when no item waits.
  if (FTls && !FlushTls()) return;
  while (SendNext()) {
  }
}

bool TIpDataSocket::SendNext() {
  if (!Live() || FSendQueue.Empty() || !FWritable) return false;
  TIpSendItem& head = FSendQueue.Head();
  if (SendItem(head, FSendQueue.HeadData())) {
    const std::int32_t itemId = head.ItemId;
    const bool closeAfter = head.CloseAfter;
    const auto remaining = static_cast<std::int32_t>(FSendQueue.Count() - 1);
    if (!closeAfter) FSendQueue.PopHead();
    FOwner->DoItemSent(FSocketHandle, itemId, remaining);
    if (closeAfter && Live() && !FClosing) {
      Close();
      platform::PostMessage(FOwner->WindowHandle(), CloseAfterMessage,
                            static_cast<platform::WPARAM>(FSocketHandle), 0);
    }
  }
  return true;
}

// ---- The socket library's send and recv, and TLS ----------------------------------------------

void TIpDataSocket::StartTls(const TIpTlsSettings& Settings) {
  auto guard = Guard();
  if (FTls) throw EIpBaseException(STlsAlreadyActive);
  if (!Live() || !FIsConnected || FClosing) throw EIpBaseException(STlsNotConnected);
  FTls = std::make_unique<TIpTlsSession>(Settings);
  // What arrived in plain text after the request is no answer of the protected peer and must
  // not pass for one (RFC 3207 section 4.2).
  FReceiveHead = 0;
  FReceiveTail = 0;
  FPendingLine.clear();
  FTls->Handshake();
  FlushTls();
}

std::string TIpDataSocket::TlsDescription() const {
  return FTls ? FTls->Description() : std::string();
}

const std::string& TIpDataSocket::PeerFingerprint() const {
  static const std::string none;
  return FTls ? FTls->PeerFingerprint() : none;
}

const std::string& TIpDataSocket::CertificateProblem() const {
  static const std::string none;
  return FTls ? FTls->CertificateProblem() : none;
}

int TIpDataSocket::SendBytes(const char* Data, int Size, int& Error) {
  Error = 0;
  if (!FTls) {
    const int sent = WinSockAccess().send()(FSocketHandle, Data, Size, 0);
    if (sent == platform::SOCKET_ERROR) Error = LastError();
    return sent;
  }
  // Plain text waits for the handshake, and behind ciphertext the library has not taken yet
  // (it posts FD_WRITE after its own refusal; AdvanceHandshake resumes after the handshake).
  if (FTls->State() != TIpTlsSession::tsEstablished || !FlushTls()) {
    Error = platform::WSAEWOULDBLOCK;
    return platform::SOCKET_ERROR;
  }
  const std::size_t taken = FTls->Write(Data, static_cast<std::size_t>(Size));
  if (FTls->GatheredBytes() != 0) ArmTlsSeal();
  // What the library does not take now waits in the session for the next FD_WRITE.
  FlushTls();
  return static_cast<int>(taken);
}

void TIpDataSocket::ArmTlsSeal() {
  if (FTlsSealHook == 0) FTlsSealHook = platform::AddIdleHook([this] { SealTls(); });
}

void TIpDataSocket::DisarmTlsSeal() {
  if (FTlsSealHook == 0) return;
  platform::RemoveIdleHook(FTlsSealHook);
  FTlsSealHook = 0;
}

void TIpDataSocket::SealTls() {
  auto guard = Guard();
  DisarmTlsSeal();
  if (!FTls || !Live()) return;
  try {
    FTls->Seal();
    FlushTls();
  } catch (const EIpBaseException&) {
    // The connection failed: the next send or the close notification reports it.
    return;
  }
  // The socket library's own idle hook may have run already in this turn.
  platform::FlushSocketSendBuffers();
}

bool TIpDataSocket::FlushTls() {
  for (;;) {
    const std::size_t waiting = FTls->PendingOutput();
    if (waiting == 0) return true;
    const int piece = static_cast<int>(std::min<std::size_t>(waiting, INT_MAX));
    const int sent = WinSockAccess().send()(FSocketHandle, FTls->OutputData(), piece, 0);
    if (sent == platform::SOCKET_ERROR) {
      const int error = LastError();
      if (error != platform::WSAEWOULDBLOCK) throw EIpWinSockError(error, "send");
      FWritable = false;
      return false;
    }
    FTls->ConsumeOutput(static_cast<std::size_t>(sent));
  }
}

int TIpDataSocket::ReceiveBytes(char* Buffer, int Size, int& Error) {
  Error = 0;
  if (!FTls) {
    const int received = WinSockAccess().recv()(FSocketHandle, Buffer, Size, 0);
    if (received == platform::SOCKET_ERROR) Error = LastError();
    return received;
  }
  if (Size <= 0) return 0;
  // Plain text that OpenSSL already holds is handed out before the library is asked again, and
  // the library is asked until it would block: that re-enables FD_READ, so no decrypted byte is
  // left behind without a notification to fetch it.
  for (;;) {
    const TIpTlsSession::TState state = FTls->State();
    if (state == TIpTlsSession::tsEstablished && !FTls->PeerClosed()) {
      const std::size_t count = FTls->Read(Buffer, static_cast<std::size_t>(Size));
      // A peer's close_notify is answered with ours: a server that waits for it before it
      // closes the connection would otherwise keep us waiting for its close (RFC 8446 6.1).
      if (FTls->PeerClosed()) FTls->Shutdown();
      // What reading made OpenSSL say (a key update's answer) goes out, unless the library has
      // refused: then the next FD_WRITE takes it.
      if (FWritable && FTls->PendingOutput() != 0) FlushTls();
      if (count > 0) return static_cast<int>(count);
    }
    // A close does not finish a handshake: nothing of it would be delivered anyway.
    if (state == TIpTlsSession::tsHandshake && FClosing) return 0;
    if (FReadHeldOnly) {
      Error = platform::WSAEWOULDBLOCK;
      return platform::SOCKET_ERROR;
    }
    char raw[TlsReceiveChunk];
    const int received = WinSockAccess().recv()(FSocketHandle, raw, sizeof raw, 0);
    if (received == platform::SOCKET_ERROR) {
      Error = LastError();
      return platform::SOCKET_ERROR;
    }
    if (received == 0) {
      if (state == TIpTlsSession::tsHandshake) {
        FTls->ConnectionClosed();
        FOwner->DoError(FSocketHandle, FTls->FailureCode(), FTls->FailureText());
      }
      return 0;
    }
    if (state == TIpTlsSession::tsHandshake) {
      FTls->Feed(raw, static_cast<std::size_t>(received));
      AdvanceHandshake();
      if (!Live()) return 0;
    } else if (state == TIpTlsSession::tsEstablished && !FTls->PeerClosed()) {
      FTls->Feed(raw, static_cast<std::size_t>(received));
    } else {
      // After a refusal, a failure or close_notify the bytes are dropped, one piece per call: a
      // peer that keeps writing then cannot hold the loop here, and the next notification
      // brings the rest and, in the end, the peer's close.
      Error = platform::WSAEWOULDBLOCK;
      return platform::SOCKET_ERROR;
    }
  }
}

void TIpDataSocket::AdvanceHandshake() {
  const TIpTlsSession::TState state = FTls->Handshake();
  if (state == TIpTlsSession::tsHandshake) {
    FlushTls();
    return;
  }
  if (state == TIpTlsSession::tsEstablished) {
    // The library took the last flight, so it takes more: items held back go out now, and the
    // owner may send at once.
    if (FlushTls()) FWritable = true;
    FOwner->DoTlsStarted(FSocketHandle);
    if (!Live()) return;
    while (SendNext()) {
    }
    return;
  }
  // An alert, or the last flight of a handshake whose certificate was refused (no plain text
  // has been written): sent when possible, but a failing send must not hide the real reason.
  try {
    FlushTls();
  } catch (const EIpBaseException&) {
  }
  FOwner->DoError(FSocketHandle, FTls->FailureCode(), FTls->FailureText());
}

}  // namespace ip
