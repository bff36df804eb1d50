/*
 * Runs the client side of TLS through two OpenSSL memory BIOs. Ciphertext enters by Feed and is
 * used up by Handshake or Read; plain text enters by Write and is encrypted once a full record is
 * there or Seal is called. What OpenSSL produces collects in FOutgoing, and PendingOutput moves it
 * to FOutput, where OutputData and ConsumeOutput hand it out. FState decides what still works:
 * Read, Write, Seal and Shutdown do nothing outside tsEstablished, which only Judge sets. The free
 * functions parse fingerprints and test CA files by the same rules as a session.
 */
#include "net/Tls.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <string_view>

#include "net/Exceptions.h"
#include "net/Format.h"
#include "support/IpUtils.h"

namespace ip {

namespace {

// One record's worth of plain text: a larger write would only be split by OpenSSL, and the
// data socket wants to learn how much was taken before the next piece is encrypted.
constexpr std::size_t MaxRecordPlainText = 16384;

// The reason of the first queued OpenSSL error ("wrong version number"); the queue is emptied.
std::string TakeOpenSslError() {
  const unsigned long first = ERR_get_error();
  ERR_clear_error();
  if (first == 0) return "unknown error";
  if (const char* reason = ERR_reason_error_string(first)) return reason;
  // Some error codes have no reason text registered, so the code itself is printed in OpenSSL's
  // generic form.
  char text[256];
  ERR_error_string_n(first, text, sizeof text);
  return text;
}

bool IsAddress(const std::string& Host) {
  unsigned char address[16];
  return inet_pton(AF_INET, Host.c_str(), address) == 1 ||
         inet_pton(AF_INET6, Host.c_str(), address) == 1;
}

// The high half of each byte comes first: the bytes 10 and 255 give "0A:FF". A Count of zero gives
// an empty text.
std::string HexPairs(const unsigned char* Bytes, unsigned int Count) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned int i = 0; i < Count; ++i) {
    if (i != 0) text += ':';
    text += Digits[Bytes[i] >> 4];
    text += Digits[Bytes[i] & 15];
  }
  return text;
}

// A name as a user reads it: "CN=localhost,O=Example", most specific first (RFC 4514), with
// UTF-8 left as it is.
std::string NameText(const X509_NAME* Name) {
  BIO* out = BIO_new(BIO_s_mem());
  if (out == nullptr) return {};
  X509_NAME_print_ex(out, Name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  char* data = nullptr;
  const long size = BIO_get_mem_data(out, &data);
  // The data pointer leads into the BIO's own buffer, so the text must be copied before BIO_free.
  std::string text(data, static_cast<std::size_t>(std::max(size, 0L)));
  BIO_free(out);
  return text;
}

// "2030-01-31 00:00:00 UTC".
std::string TimeText(const ASN1_TIME* Time) {
  std::tm parts{};
  if (Time == nullptr || ASN1_TIME_to_tm(Time, &parts) != 1) return {};
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
  return text;
}

}  // namespace

// Checks nothing: other characters are kept in upper case. Judge uses it to bring the peer's
// colon-separated digest into the form ParseFingerprint gave FTrusted. The cast to unsigned char
// is needed because toupper is undefined for negative values.
std::string NormalizeFingerprint(const std::string& Text) {
  std::string plain;
  for (char c : Text)
    if (c != ':') plain += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return plain;
}

std::string ParseFingerprint(const std::string& Text) {
  std::string_view rest = Text;
  const std::size_t first = rest.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  rest = rest.substr(first, rest.find_last_not_of(" \t\r\n") - first + 1);
  // Older OpenSSL writes the label in upper case.
  static constexpr std::string_view Label = "sha256 fingerprint=";
  if (rest.size() > Label.size() && StartsWithNoCase(rest, Label)) rest.remove_prefix(Label.size());
  const bool colons = rest.find(':') != std::string_view::npos;
  // A SHA-256 digest has 32 bytes: 64 digits, or 64 digits and 31 colons, which makes 95. One
  // colon anywhere selects the second form.
  if (rest.size() != (colons ? 95u : 64u)) return {};
  std::string digits;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const auto c = static_cast<unsigned char>(rest[i]);
    // In "AB:CD:EF" the colons stand at 2, 5 and 8, the positions that leave 2 when divided by 3.
    // A colon at any other place is no hex digit and ends in the empty result.
    if (colons && i % 3 == 2) {
      if (c != ':') return {};
    } else if (std::isxdigit(c)) {
      digits += static_cast<char>(std::toupper(c));
    } else {
      return {};
    }
  }
  return digits;
}

std::string CAFileProblem(const std::string& File) {
  ERR_clear_error();
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (context == nullptr) return TakeOpenSslError();
  const bool loaded = SSL_CTX_load_verify_locations(context, File.c_str(), nullptr) == 1;
  // The error queue belongs to the thread, not to the context, so the reason can still be read
  // after the context is freed.
  SSL_CTX_free(context);
  return loaded ? std::string() : TakeOpenSslError();
}

TIpTlsSession::TIpTlsSession(const TIpTlsSettings& Settings) {
  // A text that is no fingerprint is trusted for nothing, not for an empty digest.
  for (const std::string& fingerprint : Settings.TrustedFingerprints) {
    std::string digits = ParseFingerprint(fingerprint);
    if (!digits.empty()) FTrusted.push_back(std::move(digits));
  }
  ERR_clear_error();
  // A constructor that throws gets no destructor call, so the handler below frees what was made so
  // far. The pointers start as null, which both free functions accept.
  try {
    FContext = SSL_CTX_new(TLS_client_method());
    if (FContext == nullptr)
      throw EIpWinSockError::WithMessage(TlsHandshakeError,
                                         STlsHandshakeFailed + TakeOpenSslError());
    SSL_CTX_set_min_proto_version(FContext, TLS1_2_VERSION);
    // The outcome of the chain and name checks is read once the handshake is over, so that a
    // trusted fingerprint can overrule it and a refusal can name its reason.
    SSL_CTX_set_verify(FContext, SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_default_verify_paths(FContext);
    ERR_clear_error();  // a system without a CA store still works with CAFile or fingerprints
    if (!Settings.CAFile.empty() &&
        SSL_CTX_load_verify_locations(FContext, Settings.CAFile.c_str(), nullptr) != 1)
      throw EIpWinSockError::WithMessage(
          TlsHandshakeError,
          FormatText(SCaFileUnreadable, Settings.CAFile.c_str(), TakeOpenSslError().c_str()));
    // A server certificate given as CAFile is a trust anchor of its own, without its issuer.
    X509_VERIFY_PARAM_set_flags(SSL_CTX_get0_param(FContext), X509_V_FLAG_PARTIAL_CHAIN);

    // SSL_new takes over the context's settings, so the lowest version, the CA certificates and
    // the partial chain flag must be set before this call.
    FSsl = SSL_new(FContext);
    if (FSsl == nullptr)
      throw EIpWinSockError::WithMessage(TlsHandshakeError,
                                         STlsHandshakeFailed + TakeOpenSslError());
    X509_VERIFY_PARAM* param = SSL_get0_param(FSsl);
    if (IsAddress(Settings.HostName)) {
      // An address is compared with the IP address entries of the certificate, not with its DNS
      // names.
      X509_VERIFY_PARAM_set1_ip_asc(param, Settings.HostName.c_str());
    } else if (!Settings.HostName.empty()) {
      SSL_set_tlsext_host_name(FSsl, Settings.HostName.c_str());
      // A wildcard must fill a whole label: "*.example.com" can match, "w*.example.com" cannot.
      X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      SSL_set1_host(FSsl, Settings.HostName.c_str());
    }
    SSL_set_connect_state(FSsl);
    FIncoming = BIO_new(BIO_s_mem());
    FOutgoing = BIO_new(BIO_s_mem());
    if (FIncoming == nullptr || FOutgoing == nullptr) {
      // FSsl does not own the BIOs yet, so the handler's SSL_free would not release them. One of
      // the two may be null, which BIO_free accepts.
      BIO_free(FIncoming);
      BIO_free(FOutgoing);
      throw EIpWinSockError::WithMessage(TlsHandshakeError,
                                         STlsHandshakeFailed + TakeOpenSslError());
    }
    // An empty input means "more to come", not the end of the stream.
    BIO_set_mem_eof_return(FIncoming, -1);
    // Ownership of both BIOs passes to FSsl here; freeing them separately after this would free
    // them twice.
    SSL_set_bio(FSsl, FIncoming, FOutgoing);
  } catch (...) {
    SSL_free(FSsl);
    SSL_CTX_free(FContext);
    throw;
  }
}

TIpTlsSession::~TIpTlsSession() {
  SSL_free(FSsl);  // frees both memory BIOs
  SSL_CTX_free(FContext);
}

// Only stores the bytes; the next Handshake or Read works on them. The opening may be put together
// from several calls: after a piece of 10 bytes, the next adds at most 6. Count must fit in an
// int.
void TIpTlsSession::Feed(const char* Data, std::size_t Count) {
  if (FPeerOpening.size() < PeerOpeningSize) {
    FPeerOpening.append(Data, std::min(Count, PeerOpeningSize - FPeerOpening.size()));
  }
  if (Count != 0) BIO_write(FIncoming, Data, static_cast<int>(Count));
}

TIpTlsSession::TState TIpTlsSession::Handshake() {
  if (FState != tsHandshake) return FState;
  // SSL_get_error also looks at the thread's error queue, so an entry left by an earlier call
  // could turn a plain wait for input into a failure.
  ERR_clear_error();
  FOutgoingTouched = true;
  const int result = SSL_do_handshake(FSsl);
  if (result == 1) {
    Judge();
    return FState;
  }
  switch (SSL_get_error(FSsl, result)) {
    // The usual result while the peer's next flight is incomplete: the state stays tsHandshake,
    // and the caller sends the pending output, feeds more and calls again.
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
      break;
    case SSL_ERROR_ZERO_RETURN:
      ERR_clear_error();
      Fail(TlsHandshakeError, std::string(STlsHandshakeFailed) + STlsPeerClosed);
      break;
    default:
      Fail(TlsHandshakeError, STlsHandshakeFailed + TakeOpenSslError());
      break;
  }
  return FState;
}

void TIpTlsSession::Judge() {
  FFacts.Protocol = SSL_get_version(FSsl);
  FFacts.Cipher = SSL_CIPHER_get_name(SSL_get_current_cipher(FSsl));
  const X509* certificate = SSL_get0_peer_certificate(FSsl);
  // Must come before the verdict is read: SSL_get_verify_result gives X509_V_OK when the peer
  // presented no certificate.
  if (certificate == nullptr) {
    FCertificateProblem = SNoPeerCertificate;
    FFacts.Problem = FCertificateProblem;
    Fail(TlsCertificateError, SCertificateRefused + FCertificateProblem);
    return;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // A failed digest leaves the fingerprint empty, and the length test below then keeps it from
  // matching, so only the chain verdict counts.
  if (X509_digest(certificate, EVP_sha256(), digest, &length) != 1) length = 0;
  FPeerFingerprint = HexPairs(digest, length);
  const bool trusted =
      length != 0 && std::find(FTrusted.begin(), FTrusted.end(),
                               NormalizeFingerprint(FPeerFingerprint)) != FTrusted.end();
  const long verdict = SSL_get_verify_result(FSsl);
  FFacts.Subject = NameText(X509_get_subject_name(certificate));
  FFacts.Issuer = NameText(X509_get_issuer_name(certificate));
  FFacts.NotAfter = TimeText(X509_get0_notAfter(certificate));
  FFacts.Fingerprint = FPeerFingerprint;
  FFacts.Trusted = trusted || verdict == X509_V_OK;
  // True only when the fingerprint overruled a failed check. With a matching fingerprint and a
  // good chain, Trusted is true and this stays false.
  FFacts.TrustedByFingerprint = trusted && verdict != X509_V_OK;
  // Problem is filled even when a fingerprint makes the certificate accepted; FCertificateProblem
  // is set only on refusal.
  if (verdict != X509_V_OK) FFacts.Problem = X509_verify_cert_error_string(verdict);
  if (FFacts.Trusted) {
    FState = tsEstablished;
    return;
  }
  FCertificateProblem = FFacts.Problem;
  Fail(TlsCertificateError, SCertificateRefused + FCertificateProblem + SCertificateFingerprint +
                                FPeerFingerprint + ")");
}

// Only records the outcome and does not throw, so handshake failures are read from the state,
// while FailConnection adds the exception for later ones.
void TIpTlsSession::Fail(std::int32_t Code, const std::string& Text) {
  FState = Code == TlsCertificateError ? tsRefused : tsFailed;
  FFailureCode = Code;
  FFailureText = Text;
}

void TIpTlsSession::FailConnection() {
  Fail(TlsConnectionError, STlsConnectionFailed + TakeOpenSslError());
  throw EIpWinSockError::WithMessage(FFailureCode, FFailureText);
}

// A result of 0 has several meanings: the caller tells the end of the peer's data by PeerClosed
// and otherwise feeds more ciphertext. A failure is recorded before it is thrown, so later calls
// return 0.
std::size_t TIpTlsSession::Read(char* Buffer, std::size_t Size) {
  if (FState != tsEstablished || FPeerClosed || Size == 0) return 0;
  ERR_clear_error();
  std::size_t count = 0;
  FOutgoingTouched = true;  // a key update or an alert may be answered
  if (SSL_read_ex(FSsl, Buffer, Size, &count) == 1) return count;
  switch (SSL_get_error(FSsl, 0)) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
      return 0;
    case SSL_ERROR_ZERO_RETURN:
      FPeerClosed = true;
      return 0;
    default:
      FailConnection();
  }
}

std::size_t TIpTlsSession::Write(const char* Data, std::size_t Size) {
  if (FState != tsEstablished || Size == 0) return 0;
  // A full record is encrypted straight from the caller's buffer, but only when nothing is
  // gathered, or the bytes would overtake earlier ones. A Size of 40000, offered again with the
  // rest each time, is taken as 16384, 16384 and 7232, the last being gathered.
  if (FGathered.empty() && Size >= MaxRecordPlainText) {
    Encrypt(Data, MaxRecordPlainText);
    return MaxRecordPlainText;
  }
  // With 16000 bytes gathered and 1000 offered, 384 are taken, the record is sealed and 384 is
  // returned; the caller must offer the other 616 again.
  const std::size_t taken = std::min(Size, MaxRecordPlainText - FGathered.size());
  FGathered.append(Data, taken);
  if (FGathered.size() == MaxRecordPlainText) Seal();
  return taken;
}

void TIpTlsSession::Seal() {
  if (FState != tsEstablished || FGathered.empty()) return;
  Encrypt(FGathered.data(), FGathered.size());
  // Reached only when Encrypt succeeded. When it throws, the text stays gathered, but the state is
  // then tsFailed and it is not encrypted again.
  FGathered.clear();
}

void TIpTlsSession::Encrypt(const char* Data, std::size_t Size) {
  ERR_clear_error();
  std::size_t count = 0;
  FOutgoingTouched = true;
  // The outgoing memory BIO takes everything, so a successful write took all of it.
  if (SSL_write_ex(FSsl, Data, Size, &count) != 1) FailConnection();
}

void TIpTlsSession::ConnectionClosed() {
  if (FState == tsHandshake)
    Fail(TlsHandshakeError, std::string(STlsHandshakeFailed) + STlsPeerClosed);
}

void TIpTlsSession::Shutdown() {
  if (FState != tsEstablished || FShutdownSent || FDiscarding) return;
  // Set before Seal, which may throw, so a second call does not try again.
  FShutdownSent = true;
  // No plain text may follow close_notify, so the gathered rest has to be encrypted first.
  Seal();
  ERR_clear_error();
  FOutgoingTouched = true;
  // The result is not examined: this queues our close_notify and does not wait for the peer's.
  SSL_shutdown(FSsl);
  ERR_clear_error();
}

std::size_t TIpTlsSession::PendingOutput() {
  // The data socket asks before and after every line it hands over, and asking the BIO is a
  // call through OpenSSL's method table: it is asked only after a call that may have filled it.
  if (!FOutgoingTouched) return FOutput.size() - FOutputOffset;
  FOutgoingTouched = false;
  const std::size_t waiting = BIO_ctrl_pending(FOutgoing);
  if (FDiscarding) {
    // The BIO still has to be emptied, since OpenSSL may go on producing ciphertext after the
    // discard.
    if (waiting != 0) {
      std::string dropped(waiting, '\0');
      BIO_read(FOutgoing, dropped.data(), static_cast<int>(waiting));
    }
    return 0;
  }
  if (waiting != 0) {
    // Sent bytes are dropped only when new ones arrive. With 100 bytes held, 40 of them sent, and
    // 50 waiting, 60 move to the front, the buffer grows to 110 and 110 is returned. A pointer
    // from OutputData is no longer valid after this.
    FOutput.erase(0, FOutputOffset);
    FOutputOffset = 0;
    const std::size_t old = FOutput.size();
    FOutput.resize(old + waiting);
    const int read = BIO_read(FOutgoing, FOutput.data() + old, static_cast<int>(waiting));
    FOutput.resize(old + static_cast<std::size_t>(std::max(read, 0)));
  }
  return FOutput.size() - FOutputOffset;
}

const char* TIpTlsSession::OutputData() { return FOutput.data() + FOutputOffset; }

void TIpTlsSession::ConsumeOutput(std::size_t Count) {
  // A partial send only moves the offset: 300 of 1000 bytes sent leaves 700 from offset 300 on,
  // without copying. Count is capped at what is held.
  FOutputOffset = std::min(FOutput.size(), FOutputOffset + Count);
  if (FOutputOffset == FOutput.size()) {
    FOutput.clear();
    FOutputOffset = 0;
  }
}

void TIpTlsSession::DiscardOutput() {
  FDiscarding = true;
  FGathered.clear();
  FOutput.clear();
  FOutputOffset = 0;
  // Forces PendingOutput past its shortcut, so that ciphertext still in FOutgoing is dropped too.
  FOutgoingTouched = true;
  PendingOutput();
}

std::string TIpTlsSession::Description() const {
  // A refused session gives an empty text here, although Facts holds its protocol and cipher.
  if (FState != tsEstablished) return {};
  return std::string(SSL_get_version(FSsl)) + ", " +
         SSL_CIPHER_get_name(SSL_get_current_cipher(FSsl));
}

}  // namespace ip
