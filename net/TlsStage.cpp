// The TLS stage of a data socket: plain text in and out, ciphertext through the socket library.

#include "net/TlsStage.h"

#include <algorithm>
#include <climits>

#include "net/Exceptions.h"
#include "net/WinSockAccess.h"
#include "platform/MessageQueue.h"

namespace ip {

namespace {

// Ciphertext is taken from the socket library in pieces of a whole TLS record and a little.
constexpr int TlsReceiveChunk = 17 * 1024;

int LastError() { return WinSockAccess().WSAGetLastError()(); }

}  // namespace

TIpTlsStage::TIpTlsStage(const TIpTlsSettings& Settings, platform::SOCKET Handle, TIpTlsLink& Link)
    : FSession(Settings), FHandle(Handle), FLink(Link) {}

TIpTlsStage::~TIpTlsStage() { DisarmSeal(); }

void TIpTlsStage::Start() {
  FSession.Handshake();
  Flush();
}

int TIpTlsStage::Send(const char* Data, int Size, int& Error) {
  Error = 0;
  // Plain text waits for the handshake, and behind ciphertext the library has not taken yet
  // (it posts FD_WRITE after its own refusal; AdvanceHandshake resumes after the handshake).
  if (FSession.State() != TIpTlsSession::tsEstablished || !Flush()) {
    Error = platform::WSAEWOULDBLOCK;
    return platform::SOCKET_ERROR;
  }
  const std::size_t taken = FSession.Write(Data, static_cast<std::size_t>(Size));
  if (FSession.GatheredBytes() != 0) ArmSeal();
  // What the library does not take now waits in the session for the next FD_WRITE.
  Flush();
  return static_cast<int>(taken);
}

bool TIpTlsStage::Flush() {
  for (;;) {
    const std::size_t waiting = FSession.PendingOutput();
    if (waiting == 0) return true;
    const int piece = static_cast<int>(std::min<std::size_t>(waiting, INT_MAX));
    const int sent = WinSockAccess().send()(FHandle, FSession.OutputData(), piece, 0);
    if (sent == platform::SOCKET_ERROR) {
      const int error = LastError();
      if (error != platform::WSAEWOULDBLOCK) throw EIpWinSockError(error, "send");
      FLink.TlsBlocked();
      return false;
    }
    FSession.ConsumeOutput(static_cast<std::size_t>(sent));
  }
}

int TIpTlsStage::Receive(char* Buffer, int Size, int& Error) {
  Error = 0;
  if (Size <= 0) return 0;
  // Plain text that OpenSSL already holds is handed out before the library is asked again, and
  // the library is asked until it would block: that re-enables FD_READ, so no decrypted byte is
  // left behind without a notification to fetch it.
  for (;;) {
    const TIpTlsSession::TState state = FSession.State();
    if (state == TIpTlsSession::tsEstablished && !FSession.PeerClosed()) {
      const std::size_t count = FSession.Read(Buffer, static_cast<std::size_t>(Size));
      // A peer's close_notify is answered with ours: a server that waits for it before it
      // closes the connection would otherwise keep us waiting for its close (RFC 8446 6.1).
      if (FSession.PeerClosed()) FSession.Shutdown();
      // What reading made OpenSSL say (a key update's answer) goes out, unless the library has
      // refused: then the next FD_WRITE takes it.
      if (FLink.TlsWritable() && FSession.PendingOutput() != 0) Flush();
      if (count > 0) return static_cast<int>(count);
    }
    // A close does not finish a handshake: nothing of it would be delivered anyway.
    if (state == TIpTlsSession::tsHandshake && FLink.TlsClosing()) return 0;
    if (FLink.TlsHeldOnly()) {
      Error = platform::WSAEWOULDBLOCK;
      return platform::SOCKET_ERROR;
    }
    char raw[TlsReceiveChunk];
    const int received = WinSockAccess().recv()(FHandle, raw, sizeof raw, 0);
    if (received == platform::SOCKET_ERROR) {
      Error = LastError();
      return platform::SOCKET_ERROR;
    }
    if (received == 0) {
      ConnectionClosed();
      return 0;
    }
    if (state == TIpTlsSession::tsHandshake) {
      FeedHandshake(raw, static_cast<std::size_t>(received));
      if (!FLink.TlsLive()) return 0;
    } else if (state == TIpTlsSession::tsEstablished && !FSession.PeerClosed()) {
      FSession.Feed(raw, static_cast<std::size_t>(received));
    } else {
      // After a refusal, a failure or close_notify the bytes are dropped, one piece per call: a
      // peer that keeps writing then cannot hold the loop here, and the next notification
      // brings the rest and, in the end, the peer's close.
      Error = platform::WSAEWOULDBLOCK;
      return platform::SOCKET_ERROR;
    }
  }
}

void TIpTlsStage::FeedHandshake(const char* Data, std::size_t Count) {
  if (Count == 0 || FSession.State() != TIpTlsSession::tsHandshake) return;
  FSession.Feed(Data, Count);
  AdvanceHandshake();
}

void TIpTlsStage::AdvanceHandshake() {
  const TIpTlsSession::TState state = FSession.Handshake();
  if (state == TIpTlsSession::tsHandshake) {
    Flush();
    return;
  }
  if (state == TIpTlsSession::tsEstablished) {
    // The library took the last flight, so it takes more: items held back go out now, and the
    // owner may send at once.
    FLink.TlsEstablished(Flush());
    return;
  }
  // An alert, or the last flight of a handshake whose certificate was refused (no plain text
  // has been written): sent when possible, but a failing send must not hide the real reason.
  try {
    Flush();
  } catch (const EIpBaseException&) {
  }
  FLink.TlsFailed(FSession.FailureCode(), FSession.FailureText());
}

void TIpTlsStage::ConnectionClosed() {
  if (FSession.State() != TIpTlsSession::tsHandshake) return;
  FSession.ConnectionClosed();
  FLink.TlsFailed(FSession.FailureCode(), FSession.FailureText());
}

void TIpTlsStage::Shutdown() {
  DisarmSeal();
  try {
    FSession.Shutdown();
    Flush();
  } catch (const EIpBaseException&) {
  }
}

void TIpTlsStage::Discard() {
  DisarmSeal();
  FSession.DiscardOutput();
}

void TIpTlsStage::ArmSeal() {
  if (FSealHook == 0) FSealHook = platform::AddIdleHook([this] { Seal(); });
}

void TIpTlsStage::DisarmSeal() {
  if (FSealHook == 0) return;
  platform::RemoveIdleHook(FSealHook);
  FSealHook = 0;
}

void TIpTlsStage::Seal() {
  auto guard = FLink.TlsGuard();
  DisarmSeal();
  if (!FLink.TlsLive()) return;
  try {
    FSession.Seal();
    Flush();
  } catch (const EIpBaseException&) {
    // The connection failed: the next send or the close notification reports it.
    return;
  }
  // The socket library's own idle hook may have run already in this turn.
  platform::FlushSocketSendBuffers();
}

}  // namespace ip
