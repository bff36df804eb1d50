#include "smtp/SendLetter.h"

#include "mail/LetterStamps.h"
#include "net/SocketOwner.h"
#include "smtp/EhloName.h"

namespace ip {

TIpSmtpSecurity DefaultSecurityFor(const std::string& Server) {
  return TIpSockControl::PortOfAddress(Server) == "465" ? secImplicitTls : secStartTls;
}

void ApplyLogOnSettings(TIpCustomSmtpClient& Client, const TLogOnSettings& LogOn) {
  if (LogOn.AuthorizationRequired) {
    Client.SetEnableAuth(true);
    Client.SetUserID(LogOn.Login);
    Client.SetPassword(LogOn.Password);
    Client.SetLogonKind(LogOn.LogonKind);
  } else {
    Client.SetUserID("1");
    Client.SetPassword("");
    Client.SetEnableAuth(false);
    Client.SetLogonKind(lkPassword);
  }
  Client.SetDomain(LogOn.Domain);
  Client.SetSecurity(LogOn.Security);
  Client.SetCAFile(LogOn.CAFile);
  Client.TrustedFingerprints = LogOn.TrustedFingerprints;
}

namespace {

// A final dot is allowed in a host name but not on the right of a Message-ID.
std::string WithoutFinalDot(std::string Name) {
  if (!Name.empty() && Name.back() == '.') Name.pop_back();
  return Name;
}

}  // namespace

std::string MessageIDDomainFor(const std::string& Domain) {
  if (!Domain.empty()) return Domain;
  const std::string Host = TIpSockControl::LocalHostName();
  if (IsFullyQualified(Host) || Host.empty()) return WithoutFinalDot(Host);
  const std::string Canonical = CanonicalHostName(Host);
  return WithoutFinalDot(IsFullyQualified(Canonical) ? Canonical : Host);
}

void FillLetterMessage(const TLetter& Letter, const std::string& Domain, TIpMessage& Message) {
  // Only a letter whose From address has no usable domain needs the machine's name, which may
  // take a name lookup.
  if (!Letter.MessageID.empty() || !Letter.MessageIDDomain.empty() ||
      !AddressDomain(Letter.From).empty()) {
    FillMessage(Letter, Message);
    return;
  }
  TLetter Named = Letter;
  Named.MessageIDDomain = MessageIDDomainFor(Domain);
  FillMessage(Named, Message);
}

void SendLetter(TIpCustomSmtpClient& Client, const TLetter& Letter, const TLogOnSettings& LogOn,
                const std::string& Server, bool QuitWhenDone, const TSendReport& Report) {
  // A file that is missing or cannot be read ends the send before the client is touched, rather
  // than after the connection, the greeting and the logon when the envelope starts.
  CheckAttachments(Letter.Attachments);
  ApplyLogOnSettings(Client, LogOn);
  TIpMailMessage& Message = *Client.Message();
  Message.NewMessage();
  Report("Preparing message");
  FillLetterMessage(Letter, LogOn.Domain, Message);
  // The files are read when the envelope starts; a letter without any clears the last ones.
  Client.Attachments = Letter.Attachments;
  Report("Sending message");
  Client.SendMail(Server, QuitWhenDone);
}

int ProgressPercent(std::uint32_t CharsTransferred, std::int64_t MessageSize) {
  if (MessageSize <= 0) return 0;
  const double Percent =
      static_cast<double>(CharsTransferred) / static_cast<double>(MessageSize) * 100;
  return Percent >= 100 ? 100 : static_cast<int>(Percent);
}

}  // namespace ip
