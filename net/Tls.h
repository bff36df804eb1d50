#pragma once
// TLS for a data socket: the client side of a TLS 1.2+ connection held in memory. The session
// does no socket I/O of its own; the data socket feeds it what recv returned, sends what it
// produced and reads and writes plain text through it, so the layers above see plain text and
// the handshake is driven by the same readiness notifications as everything else.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ssl_st;
struct ssl_ctx_st;
struct bio_st;

namespace ip {

// A failed handshake (OpenSSL's reason, or "the connection was closed"), reported once.
inline constexpr std::int32_t TlsHandshakeError = 8010;
// A server certificate that was not accepted, reported once.
inline constexpr std::int32_t TlsCertificateError = 8011;
// A broken record or alert after the handshake; raised as EIpWinSockError from the read path.
inline constexpr std::int32_t TlsConnectionError = 8012;

inline constexpr const char* STlsHandshakeFailed = "TLS handshake failed: ";
inline constexpr const char* STlsPeerClosed = "the connection was closed";
// Reason, then the fingerprint: "Certificate refused: <reason> (SHA-256 fingerprint AB:..)".
inline constexpr const char* SCertificateRefused = "Certificate refused: ";
inline constexpr const char* SCertificateFingerprint = " (SHA-256 fingerprint ";
inline constexpr const char* SNoPeerCertificate = "the server sent no certificate";
inline constexpr const char* STlsConnectionFailed = "TLS connection failed: ";
// The file name, then OpenSSL's reason.
inline constexpr const char* SCaFileUnreadable =
    "TLS handshake failed: cannot load the CA file '%s': %s";

struct TIpTlsSettings {
  // The server's name (or dotted address) as the user gave it: SNI (names only) and the name
  // check (a host name, or an IP address for a dotted one). Empty: the chain alone is checked.
  std::string HostName;
  // A CA or a server certificate (PEM) trusted besides the system store; empty: none.
  std::string CAFile;
  // SHA-256 fingerprints of server certificates accepted whatever the chain check says; compared
  // ignoring case and ':'.
  std::vector<std::string> TrustedFingerprints;
};

// "AB:CD:..": a fingerprint without ':' and in upper case compares equal to any spelling of it.
std::string NormalizeFingerprint(const std::string& Text);

// The 64 hex digits of a SHA-256 fingerprint, in upper case without colons, as a user gives it:
// in any case, with a colon between every two digits or none, alone or as the line that
// `openssl x509 -fingerprint -sha256` prints ("sha256 Fingerprint=AB:CD:..."), blanks around it
// ignored. Empty when Text is none of these.
std::string ParseFingerprint(const std::string& Text);

// OpenSSL's reason when File cannot be loaded as trusted certificates (PEM), as a session would
// load Settings.CAFile; empty when it loads. Reads the file: callers check first that it is a
// regular file.
std::string CAFileProblem(const std::string& File);

// What a finished handshake showed of the connection and the server's certificate, for a user
// who checks a server; filled whether the certificate was accepted or refused.
struct TIpTlsFacts {
  std::string Protocol;     // "TLSv1.3"
  std::string Cipher;       // "TLS_AES_256_GCM_SHA384"
  std::string Subject;      // "CN=localhost", most specific first (RFC 4514)
  std::string Issuer;       // "CN=Only send mail test CA"
  std::string NotAfter;     // "2030-01-31 00:00:00 UTC"
  std::string Fingerprint;  // "AB:CD:..:EF", SHA-256
  bool Trusted = false;     // accepted: by the chain and the name check, or by its fingerprint
  bool TrustedByFingerprint = false;  // accepted only because its fingerprint was trusted
  std::string
      Problem;  // what the chain or name check found ("self-signed certificate"); empty: none
};

class TIpTlsSession {
 public:
  enum TState : std::uint8_t {
    tsHandshake,    // the handshake runs
    tsEstablished,  // finished, certificate accepted: plain text flows
    tsRefused,      // finished, certificate not accepted: nothing more flows
    tsFailed,       // the handshake or a later record failed: nothing more flows
  };

  // A client SSL object with TLS 1.2 at least, the system's CA store, Settings.CAFile and the
  // name check. Raises EIpWinSockError (TlsHandshakeError, SCaFileUnreadable) when the CA file
  // cannot be loaded.
  explicit TIpTlsSession(const TIpTlsSettings& Settings);
  ~TIpTlsSession();
  TIpTlsSession(const TIpTlsSession&) = delete;
  TIpTlsSession& operator=(const TIpTlsSession&) = delete;

  // Ciphertext that recv returned.
  void Feed(const char* Data, std::size_t Count);
  // Moves the handshake on with what was fed (the first call makes the client hello). When it
  // finishes, the certificate is judged: accepted when its fingerprint is trusted, else when the
  // chain and the name check passed. Returns the new state.
  TState Handshake();
  // Plain text that has arrived, at most Size bytes; 0 when more ciphertext is needed or the
  // peer sent close_notify (PeerClosed). Raises EIpWinSockError (TlsConnectionError) on a broken
  // record or a fatal alert; the session is then failed.
  std::size_t Read(char* Buffer, std::size_t Size);
  // Takes up to one record's worth (16 KiB) of plain text and returns how many bytes it took.
  // Short pieces are gathered and encrypted together once a record's worth is there, or by
  // Seal: a letter handed over line by line then costs one record per 16 KiB instead of one
  // per line. Raises as Read does.
  std::size_t Write(const char* Data, std::size_t Size);
  // Encrypts what Write gathered as one record. Raises as Read does.
  void Seal();
  // Plain text taken by Write and not yet encrypted.
  std::size_t GatheredBytes() const { return FGathered.size(); }
  // Seals what was gathered, then queues close_notify, once, when the session is established.
  void Shutdown();
  // The peer closed the connection: a handshake still running has failed (STlsPeerClosed).
  void ConnectionClosed();

  // Ciphertext waiting to be sent, and taking Count bytes of it once they went out.
  std::size_t PendingOutput();
  const char* OutputData();
  void ConsumeOutput(std::size_t Count);
  // Forgets the ciphertext not yet sent and queues nothing more (for a connection reset).
  void DiscardOutput();

  TState State() const { return FState; }
  bool PeerClosed() const { return FPeerClosed; }
  // "TLSv1.3, TLS_AES_256_GCM_SHA384" once established, else empty.
  std::string Description() const;
  // "AB:CD:..:EF" (32 upper-case pairs) once the handshake has finished, also when refused.
  const std::string& PeerFingerprint() const { return FPeerFingerprint; }
  // The protocol, cipher and certificate once the handshake has finished, also when refused;
  // empty before that and when the handshake failed.
  const TIpTlsFacts& Facts() const { return FFacts; }
  // Why the certificate was refused ("certificate has expired", "hostname mismatch" ...).
  const std::string& CertificateProblem() const { return FCertificateProblem; }
  // The first bytes the peer sent (at most PeerOpeningSize), for telling a peer that answered
  // in plain text from one that spoke TLS.
  const std::string& PeerOpening() const { return FPeerOpening; }
  static constexpr std::size_t PeerOpeningSize = 16;
  // For tsRefused and tsFailed: the error code and text the owner is told.
  std::int32_t FailureCode() const { return FFailureCode; }
  const std::string& FailureText() const { return FFailureText; }

 private:
  void Judge();
  void Fail(std::int32_t Code, const std::string& Text);
  // Raises the failure of a record after the handshake.
  [[noreturn]] void FailConnection();
  // Encrypts Size bytes as one record.
  void Encrypt(const char* Data, std::size_t Size);

  ssl_ctx_st* FContext = nullptr;
  ssl_st* FSsl = nullptr;
  bio_st* FIncoming = nullptr;        // owned by FSsl
  bio_st* FOutgoing = nullptr;        // owned by FSsl
  std::vector<std::string> FTrusted;  // normalized
  TState FState = tsHandshake;
  bool FPeerClosed = false;
  bool FShutdownSent = false;
  bool FDiscarding = false;
  bool FOutgoingTouched = false;  // FOutgoing may hold ciphertext not yet moved to FOutput
  std::string FGathered;          // plain text for the next record
  std::string FOutput;            // ciphertext taken from FOutgoing, not yet sent
  std::size_t FOutputOffset = 0;  // bytes of FOutput already sent
  std::string FPeerFingerprint;
  std::string FPeerOpening;
  std::string FCertificateProblem;
  TIpTlsFacts FFacts;
  std::int32_t FFailureCode = 0;
  std::string FFailureText;
};

}  // namespace ip
