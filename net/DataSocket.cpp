// The data socket: connecting and closing, the send queue, the receive path through the
// byte-stream stages into the line framer, statistics and the idle timer.

#include "net/DataSocket.h"

#include <algorithm>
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
// What one read notification takes before the message loop has its turn again: a peer that
// writes without pause must not hold the loop (and with it Ctrl+C and every wait) here. The rest
// comes with the next notification, which the socket library posts while data waits.
constexpr std::uint32_t ReadTurnBytes = 256 * 1024;
// What an orderly close still reads for the peer's last lines; a peer that writes on does not
// keep the close busy.
constexpr std::uint32_t CloseReadBytes = MaxLineBuf;

int LastError() { return WinSockAccess().WSAGetLastError()(); }

}  // namespace

// ---- Creation ---------------------------------------------------------------------------------

TIpDataSocket::TIpDataSocket(TIpSocketOwner* Owner, const TIpSocksServerInfo* SocksInfo,
                             const TIpDataInits* Settings, const sockaddr_in& BindAddress,
                             platform::SOCKET ExistingHandle)
    : TIpBaseSocket(Owner, SocksInfo, Settings, BindAddress, ExistingHandle, DataEventMask) {
  if (Settings != nullptr) FSettings = Settings->Settings();
  ApplyBufferSize(SO_RCVBUF, FSettings.ReceiveBufferSize);
  ApplyBufferSize(SO_SNDBUF, FSettings.SendBufferSize);
}

TIpDataSocket::~TIpDataSocket() = default;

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
  FFramer.Clear();
  FStats = TIpSockStatRec{};
  FProgressPending = false;
  FSocks.Reset();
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
    if (FTls) FTls->Discard();
    FFramer.Clear();
    TIpBaseSocket::Close();
    return;
  }
  if (FSocketHandle != platform::INVALID_SOCKET) {
    // close_notify tells the peer the end is not a truncation; it, the plain text gathered
    // before it and any ciphertext still waiting go out as far as the socket library takes them.
    if (FTls) FTls->Shutdown();
    WinSockAccess().shutdown()(FSocketHandle, 1);
  }
  std::exception_ptr handlerFailure;
  try {
    // Lines already buffered (a handler that pumped messages may close us between two lines of
    // one read) go out one by one before the rest, as a close always delivers them.
    while (FFramer.ProcessReceived()) {
    }
    for (std::uint32_t drained = 0; drained < CloseReadBytes;) {
      const std::uint32_t count = ReadChunk(true);
      if (count == 0) break;
      drained += count;
      while (FFramer.ProcessReceived()) {
      }
    }
    FFramer.DeliverRest();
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
  if (FTls) {
    // A handshake still running has failed; the owner hears of it before the close.
    FTls->ConnectionClosed();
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
  if (FSettings.IdleTimeout != 0 && FIdleTime > FSettings.IdleTimeout) HandleIdleTimeout();
}

void TIpDataSocket::HandleIdleTimeout() {
  bool reset = false;
  FOwner->DoIdleTimeout(FSocketHandle, reset);
  if (reset) FIdleTime = 0;
}

void TIpDataSocket::SetIdleTimeout(std::uint32_t Value) {
  auto guard = Guard();
  FSettings.IdleTimeout = Value;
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
    while (FFramer.ProcessReceived()) {
    }
  }
  if (!FTls) return;
  // What the TLS session has already taken in has no notification to come back for: it is read
  // out now, without asking the socket library for more.
  FReadHeldOnly = true;
  while (ReadChunk(false) > 0)
    while (FFramer.ProcessReceived()) {
    }
}

std::uint32_t TIpDataSocket::ReadChunk(bool Closing) {
  if (FSocketHandle == platform::INVALID_SOCKET || Closed()) return 0;
  if (!Closing && !FIsConnected) return 0;
  const std::span<char> space = FFramer.Space();
  char* data = space.data();
  int error = 0;
  const int received = ReceiveBytes(data, static_cast<int>(space.size()), error);
  if (received > 0 && FSettings.LogOptions.Contains(loLowData))
    AddLogEntry(LogKindRecvApi, data, static_cast<std::uint32_t>(received));
  if (received == platform::SOCKET_ERROR) {
    if (error == platform::WSAEWOULDBLOCK || error == platform::WSAENOTCONN || Closing) return 0;
    throw EIpWinSockError(error, "Recv");
  }
  if (received <= 0) return 0;
  auto count = static_cast<std::uint32_t>(received);
  FStats.RawBytesReceived += count;
  FStats.TotalRawBytesReceived += count;
  // The byte-stream stages in turn, in place (TLS has decrypted already): the proxy's replies
  // come off the front, then Telnet's commands out of the data; the framer takes what is left.
  if (FSocksState >= 1 && FSocksState <= 4) {
    const bool plain = !FTls;
    const std::uint32_t taken = NegotiateSocks(data, count);
    if (Closed()) return 0;
    count -= taken;
    if (plain && FTls) {
      // TLS from the first byte began with the proxy's last reply: what came after it in this
      // read is the server's ciphertext, never a line of plain text.
      FTls->FeedHandshake(data + taken, count);
      return Live() ? ReadChunk(Closing) : 0;
    }
    std::memmove(data, data + taken, count);
  }
  if (FTelnet) count = FTelnetFilter.Filter(data, count);
  count = ApplyReceiveOptions(data, count);
  ObserveReceived(data, count);
  FFramer.Commit(count);
  return count;
}

std::uint32_t TIpDataSocket::NegotiateSocks(const char* Data, std::uint32_t Count) {
  // After a failed negotiation nothing the proxy sends is data for the owner.
  if (FSocks.Failed()) return Count;
  std::uint32_t taken = 0;
  while (FSocksState >= 2 && FSocksState <= 4 && taken < Count && Live()) {
    const TIpSocksNegotiator::TStep step =
        FSocks.Take(FSocksState, FRemoteSockAddr, Data + taken, Count - taken);
    taken += step.Taken;
    FSocksState = step.State;
    switch (step.Action) {
      case TIpSocksNegotiator::saWait:
        break;
      case TIpSocksNegotiator::saSend:
        QueueInternal(step.Request, step.Secret);
        break;
      case TIpSocksNegotiator::saGranted:
        if (step.Bound) {
          FRemoteSockAddr.sin_addr.s_addr = step.BoundAddress;
          FRemoteSockAddr.sin_port = step.BoundPort;
        }
        HandleConnect();
        break;
      case TIpSocksNegotiator::saFailed:
        FOwner->DoError(FSocketHandle, step.ErrorCode, step.ErrorText);
        return Count;
    }
  }
  return taken;
}

void TIpDataSocket::SendSocksRequest() { QueueInternal(FSocks.FirstRequest(FRemoteSockAddr)); }

void TIpDataSocket::QueueInternal(const std::string& Bytes, bool Secret) {
  QueueData(Bytes.data(), static_cast<std::int32_t>(Bytes.size()),
            {.Raw = true, .Internal = true, .Secret = Secret});
}

std::uint32_t TIpDataSocket::ApplyReceiveOptions(char* Data, std::uint32_t Count) {
  if (FStripHighBit)
    for (std::uint32_t i = 0; i < Count; ++i) Data[i] = static_cast<char>(Data[i] & 0x7F);
  if (FEchoReceived && Count > 0)
    QueueData(Data, static_cast<std::int32_t>(Count), {.Internal = true});
  return FDiscardReceived ? 0 : Count;
}

void TIpDataSocket::ObserveReceived(const char* Data, std::uint32_t Count) {
  if (Count > 0 && FSettings.LogOptions.Contains(loHighData))
    AddLogEntry(LogKindReadData, Data, Count);
  if (Count != 0) {
    for (platform::HWND window : FReceiveMonitors) {
      auto copy = std::make_unique_for_overwrite<char[]>(Count);
      std::memcpy(copy.get(), Data, Count);
      // A monitor that gets the message owns the copy (delete[]).
      if (platform::PostMessage(window, ReceiveMonitorMessage,
                                reinterpret_cast<platform::WPARAM>(copy.get()),
                                static_cast<platform::LPARAM>(Count)))
        copy.release();
    }
  }
  FStats.BytesReceived += Count;
  FStats.TotalBytesReceived += Count;
  FProgressPending = true;
}

void TIpDataSocket::DeliverFramed(const std::string& Line) {
  FOwner->DoReadLine(FSocketHandle, Line);
}

void TIpDataSocket::PendingLineTooLong() {
  FOwner->DoError(FSocketHandle, LineTooLongError, SLineTooLong);
}

void TIpDataSocket::LogTelnet(std::uint32_t Direction, std::uint8_t Command, std::uint8_t Option) {
  if (!FSettings.LogOptions.Contains(loTelnet)) return;
  TIpDebugLog* log = FOwner->DebugLog();
  if (log != nullptr)
    log->AddEntry(nullptr, static_cast<std::uint32_t>(FSocketHandle), LogKindTelnet,
                  reinterpret_cast<const void*>(static_cast<std::uintptr_t>(Direction)),
                  Command * 256u + Option);
}

void TIpDataSocket::SendWindowSize() {
  auto guard = Guard();
  if (!FTelnet || !Live()) return;
  FTelnetFilter.SendWindowSize();
}

// ---- Sending ----------------------------------------------------------------------------------

bool TIpDataSocket::HoldsUnsentData() const {
  return !FSendQueue.Empty() || (FTls && FTls->Session().GatheredBytes() != 0) ||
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
  if (sent > 0 && FSettings.LogOptions.Contains(loLowData))
    AddLogEntry(LogKindSendApi | withheld, Data + Item.SentCount, static_cast<std::uint32_t>(sent));
  if (sent != platform::SOCKET_ERROR && static_cast<std::uint32_t>(sent) == rest) {
    FStats.RawBytesSent += Item.Size;
    FStats.TotalRawBytesSent += Item.Size;
    if (!Item.Internal) {
      FStats.BytesSent += Item.DataLength;
      FStats.TotalBytesSent += Item.DataLength;
      if (FSettings.LogOptions.Contains(loHighData)) {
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
  if (FTls && !FTls->Flush()) return;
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

int TIpDataSocket::SendBytes(const char* Data, int Size, int& Error) {
  if (FTls) return FTls->Send(Data, Size, Error);
  Error = 0;
  const int sent = WinSockAccess().send()(FSocketHandle, Data, Size, 0);
  if (sent == platform::SOCKET_ERROR) Error = LastError();
  return sent;
}

int TIpDataSocket::ReceiveBytes(char* Buffer, int Size, int& Error) {
  if (FTls) return FTls->Receive(Buffer, Size, Error);
  Error = 0;
  const int received = WinSockAccess().recv()(FSocketHandle, Buffer, Size, 0);
  if (received == platform::SOCKET_ERROR) Error = LastError();
  return received;
}

void TIpDataSocket::StartTls(const TIpTlsSettings& Settings) {
  auto guard = Guard();
  if (FTls) throw EIpBaseException(STlsAlreadyActive);
  if (!Live() || !FIsConnected || FClosing) throw EIpBaseException(STlsNotConnected);
  TIpTlsLink& link = *this;
  FTls = std::make_unique<TIpTlsStage>(Settings, FSocketHandle, link);
  // What arrived in plain text after the request is no answer of the protected peer and must
  // not pass for one (RFC 3207 section 4.2).
  FFramer.Clear();
  FTls->Start();
}

void TIpDataSocket::TlsEstablished(bool Flushed) {
  if (Flushed) FWritable = true;
  FOwner->DoTlsStarted(FSocketHandle);
  if (!Live()) return;
  while (SendNext()) {
  }
}

void TIpDataSocket::TlsFailed(std::int32_t Code, const std::string& Text) {
  FOwner->DoError(FSocketHandle, Code, Text);
}

std::string TIpDataSocket::TlsDescription() const {
  return FTls ? FTls->Session().Description() : std::string();
}

const std::string& TIpDataSocket::PeerFingerprint() const {
  static const std::string none;
  return FTls ? FTls->Session().PeerFingerprint() : none;
}

const std::string& TIpDataSocket::CertificateProblem() const {
  static const std::string none;
  return FTls ? FTls->Session().CertificateProblem() : none;
}

TIpTlsFacts TIpDataSocket::TlsFacts() const {
  return FTls ? FTls->Session().Facts() : TIpTlsFacts();
}

}  // namespace ip
