// Logging on: the mechanism chosen from what the server's EHLO reply offers (PLAIN, RFC 4616;
// LOGIN; XOAUTH2 for an OAuth 2.0 token), and its steps. A refused logon ends the task: a letter
// never leaves without the logon the user asked for.

#include <algorithm>
#include <charconv>
#include <sstream>
#include <string>

#include "smtp/IpSmtp.h"
#include "support/IpUtils.h"

namespace ip {

namespace {

std::string FirstWord(const std::string& Line) {
  return UpperCase(Line.substr(0, Line.find_first_of(" =")));
}

bool Contains(const TStringList& List, const std::string& Word) {
  return std::find(List.begin(), List.end(), Word) != List.end();
}

}  // namespace

// The lines after the first of a 250 reply to EHLO, one extension each (RFC 5321 4.1.1.1).
void TIpCustomSmtpClient::ReadExtensions() {
  FExtensions.clear();
  const TStringList& lines = FReply.Lines;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    FExtensions.push_back(lines[i].size() > 4 ? lines[i].substr(4) : std::string());
  }
}

bool TIpCustomSmtpClient::HasExtension(const std::string& Keyword) const {
  return std::any_of(FExtensions.begin(), FExtensions.end(),
                     [&](const std::string& Line) { return FirstWord(Line) == Keyword; });
}

// "SIZE 102400"; a bare "SIZE", "SIZE 0" or a number too large to hold state no limit.
std::optional<std::uint64_t> TIpCustomSmtpClient::AnnouncedSizeLimit() const {
  for (const std::string& line : FExtensions) {
    if (FirstWord(line) != "SIZE") continue;
    std::istringstream words(line.substr(4));
    std::string word;
    std::uint64_t limit = 0;
    if (words >> word) {
      const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), limit);
      if (error != std::errc() || end != word.data() + word.size()) limit = 0;
    }
    return limit;
  }
  return std::nullopt;
}

// "AUTH PLAIN LOGIN" and the older "AUTH=LOGIN" both name mechanisms.
TStringList TIpCustomSmtpClient::AuthMechanisms() const {
  TStringList mechanisms;
  for (const std::string& line : FExtensions) {
    if (FirstWord(line) != "AUTH") continue;
    std::istringstream words(line.size() > 5 ? line.substr(5) : std::string());
    std::string word;
    while (words >> word) {
      if (!Contains(mechanisms, UpperCase(word))) mechanisms.push_back(UpperCase(word));
    }
  }
  return mechanisms;
}

void TIpCustomSmtpClient::StartLogon() {
  const TStringList offered = AuthMechanisms();
  if (offered.empty()) {
    // Many servers offer AUTH only once the connection is protected (RFC 3207 4.2 lets them).
    const bool afterStartTls = !Encrypted() && HasExtension("STARTTLS");
    FailWithError(SmtpLogonError, afterStartTls ? SLogonOnlyAfterStartTls : SNoAuth);
    return;
  }
  std::string wanted;
  if (FLogonKind == lkOAuth2Token) {
    if (Contains(offered, "XOAUTH2")) wanted = "XOAUTH2";
  } else if (Contains(offered, "PLAIN")) {
    wanted = "PLAIN";
  } else if (Contains(offered, "LOGIN")) {
    wanted = "LOGIN";
  }
  if (wanted.empty()) {
    std::string list;
    for (const std::string& m : offered) list += (list.empty() ? "" : " ") + m;
    FailWithError(SmtpLogonError,
                  (FLogonKind == lkOAuth2Token ? SNoXOAuth2 : SNoLogonMethod) + list);
    return;
  }
  // Only a user who chose no security gets here without TLS.
  if (!Encrypted() && !FConnection.WarnedUnencrypted) {
    FConnection.WarnedUnencrypted = true;
    DoNotice(SLogonWithoutEncryption);
  }
  if (wanted == "XOAUTH2") {
    SendAuthXOAuth2();
  } else if (wanted == "PLAIN") {
    SendAuthPlain();
  } else {
    SendAuthLogin();
  }
}

void TIpCustomSmtpClient::SendAuthPlain() {
  SetState(ssAuthPlain);
  const std::string message = std::string(1, '\0') + FUserID + '\0' + FPassword;
  SendSecretCommand("AUTH PLAIN " + EncodeBase64String(message) + "\r\n");
}

void TIpCustomSmtpClient::SendAuthLogin() {
  SetState(ssAuthLogin);
  SendCommand(awAuth, "AUTH LOGIN\r\n");
}

void TIpCustomSmtpClient::SendAuthUser() {
  SetState(ssAuthUser);
  SendSecretCommand(EncodeBase64String(FUserID) + "\r\n");
}

void TIpCustomSmtpClient::SendAuthPass() {
  SetState(ssAuthPass);
  SendSecretCommand(EncodeBase64String(FPassword) + "\r\n");
}

void TIpCustomSmtpClient::SendAuthXOAuth2() {
  SetState(ssAuthXOAuth2);
  FConnection.TokenSent = true;
  const std::string message = "user=" + FUserID +
                              "\x01"
                              "auth=Bearer " +
                              FPassword + "\x01\x01";
  SendSecretCommand("AUTH XOAUTH2 " + EncodeBase64String(message) + "\r\n");
}

void TIpCustomSmtpClient::LogonRefused() {
  FailWithError(SmtpLogonError, SLogonRefused + FReply.Lines.back());
}

void TIpCustomSmtpClient::LogonAccepted() {
  FAuthenticated = true;
  ContinueTask();
}

}  // namespace ip
