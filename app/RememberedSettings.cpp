#include "app/RememberedSettings.h"

#include <QSettings>
#include <QStandardPaths>

namespace ip {

namespace {

const QString RememberKey = QStringLiteral("Remember");

}  // namespace

QString RememberedSettingsFile() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/onlysendmail/onlysendmail.conf");
}

std::optional<TRememberedSettings> LoadRememberedSettings() {
  QSettings File(RememberedSettingsFile(), QSettings::IniFormat);
  if (!File.value(RememberKey, false).toBool()) return std::nullopt;
  TRememberedSettings S;
  const auto Text = [&File](const char* Key, const QString& Default) {
    return File.value(QLatin1String(Key), Default).toString();
  };
  const auto Flag = [&File](const char* Key, bool Default) {
    return File.value(QLatin1String(Key), Default).toBool();
  };
  S.Name = Text("Sender/Name", S.Name);
  S.Address = Text("Sender/Address", S.Address);
  S.ReplyTo = Text("Sender/ReplyTo", S.ReplyTo);
  S.Domain = Text("Sender/Domain", S.Domain);
  S.Server = Text("Server/Address", S.Server);
  S.Security = Text("Server/Security", S.Security);
  S.Proxy = Text("Server/Proxy", S.Proxy);
  S.DisconnectAfterSending = Flag("Server/DisconnectAfterSending", S.DisconnectAfterSending);
  S.AuthorizationRequired = Flag("LogOn/AuthorizationRequired", S.AuthorizationRequired);
  S.Login = Text("LogOn/Login", S.Login);
  S.PasswordKind = Text("LogOn/PasswordKind", S.PasswordKind);
  S.KeepPasswordInKeyring = Flag("LogOn/KeepPasswordInKeyring", S.KeepPasswordInKeyring);
  return S;
}

bool SaveRememberedSettings(const TRememberedSettings& S) {
  QSettings File(RememberedSettingsFile(), QSettings::IniFormat);
  File.clear();
  File.setValue(RememberKey, true);
  File.setValue(QStringLiteral("Sender/Name"), S.Name);
  File.setValue(QStringLiteral("Sender/Address"), S.Address);
  File.setValue(QStringLiteral("Sender/ReplyTo"), S.ReplyTo);
  File.setValue(QStringLiteral("Sender/Domain"), S.Domain);
  File.setValue(QStringLiteral("Server/Address"), S.Server);
  File.setValue(QStringLiteral("Server/Security"), S.Security);
  File.setValue(QStringLiteral("Server/Proxy"), S.Proxy);
  File.setValue(QStringLiteral("Server/DisconnectAfterSending"), S.DisconnectAfterSending);
  File.setValue(QStringLiteral("LogOn/AuthorizationRequired"), S.AuthorizationRequired);
  File.setValue(QStringLiteral("LogOn/Login"), S.Login);
  File.setValue(QStringLiteral("LogOn/PasswordKind"), S.PasswordKind);
  File.setValue(QStringLiteral("LogOn/KeepPasswordInKeyring"), S.KeepPasswordInKeyring);
  File.sync();
  return File.status() == QSettings::NoError;
}

bool ForgetRememberedSettings() {
  QSettings File(RememberedSettingsFile(), QSettings::IniFormat);
  File.clear();
  File.sync();
  return File.status() == QSettings::NoError;
}

}  // namespace ip
