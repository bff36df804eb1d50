#pragma once
// The settings the window remembers between runs when the user ticks "Remember these settings":
// the sender, the server and the log-on, in ~/.config/onlysendmail/onlysendmail.conf (under
// XDG_CONFIG_HOME when set). Never the password: that goes to the keyring or nowhere.

#include <QString>
#include <optional>

namespace ip {

struct TRememberedSettings {
  QString Name;
  QString Address;
  QString ReplyTo;
  QString Server;
  QString Security;  // the text of the Security choice: "STARTTLS", "SSL/TLS" or "None"
  bool AuthorizationRequired = true;
  QString Login;
  QString PasswordKind;  // "Password" or "OAuth 2.0 token"
  bool KeepPasswordInKeyring = false;
  QString Domain;
  QString Proxy;
  bool DisconnectAfterSending = true;
};

// The configuration file, found anew at each call so that XDG_CONFIG_HOME is honoured.
QString RememberedSettingsFile();

// What was remembered; nothing when the user never asked to remember, or asked to forget.
std::optional<TRememberedSettings> LoadRememberedSettings();
// Writes Settings; false when the file could not be written.
bool SaveRememberedSettings(const TRememberedSettings& Settings);
// Removes everything remembered; false when the file could not be written.
bool ForgetRememberedSettings();

}  // namespace ip
