#pragma once
// The TLS stage of a data socket: its TLS session joined to the socket library. Plain text the
// socket sends is gathered into records and written as ciphertext; what recv brings is fed to
// the session and read back as plain text; each read moves the handshake on. The stage calls the
// library's send and recv itself and keeps the socket informed through TIpTlsLink.

#include <cstdint>
#include <mutex>
#include <string>

#include "net/Tls.h"
#include "platform/Sockets.h"

namespace ip {

// What the TLS stage needs of its socket, and what it tells it.
class TIpTlsLink {
 public:
  virtual ~TIpTlsLink() = default;
  // The socket's lock, taken by the stage's idle hook.
  virtual std::unique_lock<std::recursive_mutex> TlsGuard() = 0;
  // The socket is open (Close has not run): an owner's handler may have closed it.
  virtual bool TlsLive() const = 0;
  // Close has begun.
  virtual bool TlsClosing() const = 0;
  // The socket library takes more now (no refusal since the last FD_WRITE).
  virtual bool TlsWritable() const = 0;
  // The read under way takes only what the session already holds.
  virtual bool TlsHeldOnly() const = 0;
  // The library refused ciphertext: nothing more is written before FD_WRITE.
  virtual void TlsBlocked() = 0;
  // The handshake finished and the certificate was accepted; Flushed: the library took the last
  // flight, so it takes more.
  virtual void TlsEstablished(bool Flushed) = 0;
  // The handshake failed or the certificate was refused (told once).
  virtual void TlsFailed(std::int32_t Code, const std::string& Text) = 0;
};

class TIpTlsStage {
 public:
  // A session with Settings on the system socket Handle. Raises as TIpTlsSession's constructor
  // does (an unreadable CA file).
  TIpTlsStage(const TIpTlsSettings& Settings, platform::SOCKET Handle, TIpTlsLink& Link);
  ~TIpTlsStage();
  TIpTlsStage(const TIpTlsStage&) = delete;
  TIpTlsStage& operator=(const TIpTlsStage&) = delete;

  // Sends the client hello. Raises EIpWinSockError "send".
  void Start();
  // As the library's send and recv, in plain text: the count, or SOCKET_ERROR with the
  // library's error in Error. Both say would-block while the handshake runs, after it failed
  // and (Send) while earlier ciphertext waits. Raise EIpWinSockError "send" and
  // (Receive) TlsConnectionError for a broken record.
  int Send(const char* Data, int Size, int& Error);
  int Receive(char* Buffer, int Size, int& Error);
  // Ciphertext that came in one read with the proxy's last reply, when the handshake runs.
  void FeedHandshake(const char* Data, std::size_t Count);
  // Hands the session's ciphertext to the library; false when some of it waits for FD_WRITE.
  // Raises EIpWinSockError "send".
  bool Flush();
  // The peer closed the connection: a handshake that still runs has failed.
  void ConnectionClosed();
  // At an orderly close: the gathered plain text and close_notify go out as far as the library
  // takes them (RFC 8446 section 6.1); a failing send is not reported.
  void Shutdown();
  // At a reset: nothing more goes out.
  void Discard();

  const TIpTlsSession& Session() const { return FSession; }

 private:
  // Moves the handshake on after ciphertext came in and tells the socket how it ended.
  void AdvanceHandshake();
  // Plain text the session gathered is sealed and sent before the message queue waits, so a
  // command handed over alone goes out at once (an idle hook, present while text is gathered).
  void ArmSeal();
  void DisarmSeal();
  void Seal();

  TIpTlsSession FSession;
  platform::SOCKET FHandle;
  TIpTlsLink& FLink;
  int FSealHook = 0;  // the idle hook of ArmSeal; 0 when none
};

}  // namespace ip
