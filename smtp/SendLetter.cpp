#include "smtp/SendLetter.h"

#include <optional>
#include <utility>

#include "mail/LetterStamps.h"
#include "net/SocketOwner.h"
#include "net/Tls.h"
#include "smtp/EhloName.h"
#include "smtp/ProxyAddress.h"
#include "support/Idna.h"

namespace ip {

TIpSmtpSecurity DefaultSecurityFor(const std::string& Server) {
  return TIpSockControl::PortOfAddress(Server) == "465" ? secImplicitTls : secStartTls;
}

namespace {

// The proxy of Text; none for a Text that is empty or blank.
std::optional<TProxyAddress> ProxyOf(const std::string& Text, const std::string& Password) {
  if (Text.find_first_not_of(" \t") == std::string::npos) return std::nullopt;
  TProxyAddress proxy = ParseProxyAddress(Text);
  // RFC 1929 2: the password travels with a one-byte length.
  if (Password.size() > 255) throw EIpBaseException("The proxy password is longer than 255 bytes");
  return proxy;
}

void ApplyProxy(TIpCustomClient& Client, const std::optional<TProxyAddress>& Proxy,
                const std::string& Password) {
  TIpSocksServerInfo& socks = Client.SocksInfo();
  socks.SetAddress(Proxy ? Proxy->Host : std::string());
  socks.SetPort(Proxy ? Proxy->Port : 1080);
  socks.SetSocksVersion(Proxy ? Proxy->Version : svSocks4);
  socks.SetUserCode(Proxy ? Proxy->User : std::string());
  // Only a SOCKS 5 proxy asks for a password, and only with a user name.
  const bool withPassword = Proxy && Proxy->Version == svSocks5 && !Proxy->User.empty();
  socks.SetPassword(withPassword ? Password : std::string());
}

// A CA file that cannot be used is found before the connection rather than after STARTTLS.
void CheckCAFile(const std::string& File) {
  if (File.empty()) return;
  const std::string problem = FileReadProblem(File, "CA file");
  if (!problem.empty()) throw EIpBaseException(problem);
  const std::string reason = CAFileProblem(File);
  if (!reason.empty())
    throw EIpBaseException("CA file cannot be loaded: " + File + " (" + reason + ")");
}

}  // namespace

void ApplyLogOnSettings(TIpCustomSmtpClient& Client, const TLogOnSettings& LogOn) {
  const std::optional<TProxyAddress> proxy = ProxyOf(LogOn.Proxy, LogOn.ProxyPassword);
  CheckCAFile(LogOn.CAFile);
  CheckEhloName(LogOn.Domain);
  ApplyProxy(Client, proxy, LogOn.ProxyPassword);
  if (LogOn.AuthorizationRequired) {
    Client.SetEnableAuth(true);
    Client.SetUserID(LogOn.Login);
    Client.SetPassword(LogOn.Password);
    Client.SetLogonKind(LogOn.LogonKind);
  } else {
    Client.SetUserID(NoLogonUserID);
    Client.SetPassword("");
    Client.SetEnableAuth(false);
    Client.SetLogonKind(lkPassword);
  }
  Client.SetDomain(LogOn.Domain);
  Client.SetSecurity(LogOn.Security);
  Client.SetCAFile(LogOn.CAFile);
  Client.TrustedFingerprints = LogOn.TrustedFingerprints;
}

std::string MessageIDDomainFor(const std::string& Domain) {
  if (!Domain.empty()) return AsciiDomain(Domain);
  const std::string host = TIpSockControl::LocalHostName();
  if (IsFullyQualified(host) || host.empty()) return std::string(WithoutFinalDot(host));
  const std::string canonical = CanonicalHostName(host);
  return std::string(WithoutFinalDot(IsFullyQualified(canonical) ? canonical : host));
}

void FillLetterMessage(const TLetter& Letter, const std::string& Domain, TIpMessage& Message) {
  // Only a letter whose From address has no usable domain needs the machine's name, which may
  // take a name lookup.
  if (!Letter.MessageID.empty() || !Letter.MessageIDDomain.empty() ||
      !AddressDomain(Letter.From).empty()) {
    FillMessage(Letter, Message);
    return;
  }
  TLetter named = Letter;
  named.MessageIDDomain = MessageIDDomainFor(Domain);
  FillMessage(named, Message);
}

void SendLetter(TIpCustomSmtpClient& Client, const TLetter& Letter, const TLogOnSettings& LogOn,
                const std::string& Server, bool QuitWhenDone, const TSendReport& Report) {
  // A file that is missing or cannot be read ends the send before the client is touched, rather
  // than after the connection, the greeting and the logon when the envelope starts.
  CheckAttachments(Letter.Attachments);
  // So is an address that is not one mailbox: the envelope carries only what was read whole.
  CheckLetterAddresses(Letter);
  ApplyLogOnSettings(Client, LogOn);
  TIpMailMessage& message = *Client.Message();
  message.NewMessage();
  Report("Preparing message");
  FillLetterMessage(Letter, LogOn.Domain, message);
  // The files are read when the envelope starts; a letter without any clears the last ones.
  Client.Attachments = Letter.Attachments;
  Report("Sending message");
  Client.SendMail(Server, QuitWhenDone);
}

void OnLetterAccepted(TIpCustomSmtpClient& Client, std::function<void()> Accepted) {
  Client.OnNextMessage = [accepted = std::move(Accepted)](TIpCustomSmtpClient*, bool& NextReady) {
    NextReady = false;
    accepted();
  };
}

int ProgressPercent(std::uint32_t CharsTransferred, std::int64_t MessageSize) {
  if (MessageSize <= 0) return 0;
  const double percent =
      static_cast<double>(CharsTransferred) / static_cast<double>(MessageSize) * 100;
  return percent >= 100 ? 100 : static_cast<int>(percent);
}

}  // namespace ip
