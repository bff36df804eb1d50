#pragma once
// Sending one letter through the SMTP client: the log-on settings and the letter's fields copied
// into the client and its Message, then SendMail. The window's Send command and onlysend send both
// come through here, so both fill the client by the same rules and report the same lines.

#include <cstdint>
#include <functional>
#include <string>

#include "mail/Letter.h"
#include "smtp/IpSmtp.h"

namespace ip {

// How the client logs on to the server, protects the connection and reaches the server.
struct TLogOnSettings {
  bool AuthorizationRequired = false;
  std::string Login;
  std::string Password;  // or the OAuth 2.0 access token
  // Announced with EHLO and HELO; empty: this machine's fully qualified name, else the address
  // literal of the connection's local end.
  std::string Domain;
  TIpSmtpLogonKind LogonKind = lkPassword;
  TIpSmtpSecurity Security = secStartTls;
  std::string CAFile;  // trusted besides the system's store; empty: none
  std::string Proxy;   // socks4://, socks4a:// or socks5://[user@]host:port; empty: none
  TStringList TrustedFingerprints;  // server certificates accepted as they are
  std::string ProxyPassword;  // for the user named in Proxy (socks5:// only); never part of Proxy
};

// TLS from the first byte on port 465 (RFC 8314 3.3), STARTTLS on any other port.
TIpSmtpSecurity DefaultSecurityFor(const std::string& Server);

// Where the steps of a send are reported ("Preparing message", "Sending message").
using TSendReport = std::function<void(const std::string& Text)>;

// What a send without logon leaves in UserID in place of a login. With EnableAuth off it never
// reaches the server.
inline constexpr const char* NoLogonUserID = "1";

// With authorization: EnableAuth, the login as UserID, the password and its kind. Without:
// EnableAuth off, UserID NoLogonUserID and an empty password, whatever the login fields hold.
// Domain, the security settings and the proxy (none when Proxy is empty) in both cases; the proxy
// takes effect at the next connection, ProxyPassword only with a socks5:// user. Raises
// EIpBaseException, before the client is touched, for a Proxy that ParseProxyAddress refuses, a
// ProxyPassword of more than 255 bytes, a Domain that CheckEhloName refuses, and a CAFile that is
// not a readable regular file ("CA file not found: NAME", as FileReadProblem words it) or holds no
// certificate ("CA file cannot be loaded: NAME (OpenSSL's reason)").
void ApplyLogOnSettings(TIpCustomSmtpClient& Client, const TLogOnSettings& LogOn);

// The domain of a new Message-ID when the From address has none: Domain (the EHLO name) when
// set (as A-labels), else this machine's name (fully qualified when the host or its canonical
// name is).
std::string MessageIDDomainFor(const std::string& Domain);

// FillMessage, with MessageIDDomainFor(Domain) as the letter's Message-ID domain when a new
// Message-ID cannot take the From address's. The window and onlysend fill every letter here.
void FillLetterMessage(const TLetter& Letter, const std::string& Domain, TIpMessage& Message);

// Checks the attachments and the addresses, applies the log-on settings, empties the client's
// Message, fills it (FillLetterMessage with the log-on Domain) from Letter (whose lists the caller
// has already cut), sets Attachments, and starts SendMail. IncludeBCC is left as the client has
// it (off unless a caller turned it on), so the BCC addresses get their RCPT TO but stay out of
// the header. Raises, before the client is touched, EIpAttachmentError for an attachment that is
// not a readable regular file and EIpAddressError for an address that CheckLetterAddresses
// refuses; what ApplyLogOnSettings raises, before anything connects; EIpBaseException for a
// Date or Message-ID that FillMessage refuses; otherwise what SendMail raises before its task
// begins ("Can not comply, wrong state" while a task runs, a Domain with CR, LF or NUL, a server
// text it cannot read). The message has been filled by then, so callers that must not touch a
// letter in flight look at the client's state first. Once the task has begun nothing more is
// raised: a connect that fails, even at once (a name that does not resolve), and a letter that
// cannot start on a kept connection end the task through OnTaskComplete.
void SendLetter(TIpCustomSmtpClient& Client, const TLetter& Letter, const TLogOnSettings& LogOn,
                const std::string& Server, bool QuitWhenDone, const TSendReport& Report);

// Calls Accepted each time the server has taken a letter (a 2xx reply to the end of its text):
// the client asks for a next letter only then. The answer stays no, so the connection never
// carries a second letter. Takes the client's OnNextMessage.
void OnLetterAccepted(TIpCustomSmtpClient& Client, std::function<void()> Accepted);

// The progress bar's position for CharsTransferred of a MessageSize-byte letter: truncated
// percent, at most 100; 0 for an empty letter.
int ProgressPercent(std::uint32_t CharsTransferred, std::int64_t MessageSize);

}  // namespace ip
