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
  QSettings file(RememberedSettingsFile(), QSettings::IniFormat);
  if (!file.value(RememberKey, false).toBool()) return std::nullopt;
  TRememberedSettings s;
  const auto text = [&file](const char* Key, const QString& Default) {
    return file.value(QLatin1String(Key), Default).toString();
  };
  const auto flag = [&file](const char* Key, bool Default) {
    return file.value(QLatin1String(Key), Default).toBool();
  };
  s.Name = text("Sender/Name", s.Name);
  s.Address = text("Sender/Address", s.Address);
  s.ReplyTo = text("Sender/ReplyTo", s.ReplyTo);
  s.Domain = text("Sender/Domain", s.Domain);
  s.Server = text("Server/Address", s.Server);
  s.Security = text("Server/Security", s.Security);
  s.Proxy = text("Server/Proxy", s.Proxy);
  s.DisconnectAfterSending = flag("Server/DisconnectAfterSending", s.DisconnectAfterSending);
  s.AuthorizationRequired = flag("LogOn/AuthorizationRequired", s.AuthorizationRequired);
  s.Login = text("LogOn/Login", s.Login);
  s.PasswordKind = text("LogOn/PasswordKind", s.PasswordKind);
  s.KeepPasswordInKeyring = flag("LogOn/KeepPasswordInKeyring", s.KeepPasswordInKeyring);
  return s;
}

bool SaveRememberedSettings(const TRememberedSettings& S) {
  QSettings file(RememberedSettingsFile(), QSettings::IniFormat);
  file.clear();
  file.setValue(RememberKey, true);
  file.setValue(QStringLiteral("Sender/Name"), S.Name);
  file.setValue(QStringLiteral("Sender/Address"), S.Address);
  file.setValue(QStringLiteral("Sender/ReplyTo"), S.ReplyTo);
  file.setValue(QStringLiteral("Sender/Domain"), S.Domain);
  file.setValue(QStringLiteral("Server/Address"), S.Server);
  file.setValue(QStringLiteral("Server/Security"), S.Security);
  file.setValue(QStringLiteral("Server/Proxy"), S.Proxy);
  file.setValue(QStringLiteral("Server/DisconnectAfterSending"), S.DisconnectAfterSending);
  file.setValue(QStringLiteral("LogOn/AuthorizationRequired"), S.AuthorizationRequired);
  file.setValue(QStringLiteral("LogOn/Login"), S.Login);
  file.setValue(QStringLiteral("LogOn/PasswordKind"), S.PasswordKind);
  file.setValue(QStringLiteral("LogOn/KeepPasswordInKeyring"), S.KeepPasswordInKeyring);
  file.sync();
  return file.status() == QSettings::NoError;
}

bool ForgetRememberedSettings() {
  QSettings file(RememberedSettingsFile(), QSettings::IniFormat);
  file.clear();
  file.sync();
  return file.status() == QSettings::NoError;
}

}  // namespace ip
