#include "smtp/SendLetter.h"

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

void SendLetter(TIpCustomSmtpClient& Client, const TLetter& Letter, const TLogOnSettings& LogOn,
                const std::string& Server, bool QuitWhenDone, const TSendReport& Report) {
  // A file that is missing or cannot be read ends the send before the client is touched, rather
  // than after the connection, the greeting and the logon when the envelope starts.
  CheckAttachments(Letter.Attachments);
  ApplyLogOnSettings(Client, LogOn);
  TIpMailMessage& Message = *Client.Message();
  Message.NewMessage();
  Report("Preparing message");
  FillMessage(Letter, Message);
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
