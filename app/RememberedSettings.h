#pragma once
// The settings the window remembers between runs when the user ticks "Remember these settings":
// the sender, the server and the log-on, in ~/.config/onlysendmail/onlysendmail.conf (under
// XDG_CONFIG_HOME when set). Never the password: that goes to the keyring or nowhere. The file
// names the user's server and login, so only its owner may read it.

#include <QString>
#include <optional>

class QSettings;

namespace ip {

struct TRememberedSettings {
  QString Name;
  QString Address;
  QString ReplyTo;
  QString Server;
  QString Security;  // the text of the Security choice: "STARTTLS", "SSL/TLS" or "None"
  // Security was chosen by hand, not by the port typed. A file written before this was kept
  // holds a hand choice where Security is not what the server's port calls for.
  bool SecurityChosenByHand = false;
  bool AuthorizationRequired = true;
  QString Login;
  QString PasswordKind;  // "Password" or "OAuth 2.0 token"
  bool KeepPasswordInKeyring = false;
  QString Domain;
  QString Proxy;
  bool DisconnectAfterSending = true;
};

// Makes Path's folder (owner-only, when it is made here) and the file itself owner-only before
// anything is written to it; false when either could not be made so.
bool PrepareOwnerOnlyFile(const QString& Path);
// Writes File, and keeps it owner-only also where the writer replaced it with a new one; false
// when it could not be written.
bool SyncOwnerOnly(QSettings& File);

// The configuration file, found anew at each call so that XDG_CONFIG_HOME is honoured.
QString RememberedSettingsFile();
// The Security choice's text that the port of Server calls for (DefaultSecurityFor): "SSL/TLS"
// or "STARTTLS".
QString SecurityTextForPort(const QString& Server);

// What was remembered; nothing when the user never asked to remember, or asked to forget.
std::optional<TRememberedSettings> LoadRememberedSettings();
// Writes Settings into a file readable and writable by its owner only (an existing one is made
// so), in a folder of the owner's only when this makes it; false when the file could not be
// written.
bool SaveRememberedSettings(const TRememberedSettings& Settings);
// Removes everything remembered, in the same owner-only file; false when it could not be
// written.
bool ForgetRememberedSettings();

}  // namespace ip
