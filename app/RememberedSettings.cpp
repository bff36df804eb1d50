#include "app/RememberedSettings.h"

#include <QSettings>
#include <QStandardPaths>

#include <utility>

namespace ip {

namespace {

const QString RememberKey = QStringLiteral("Remember");

// Each remembered field under its key: loading and saving walk the same lists.
const std::pair<const char*, QString TRememberedSettings::*> TextFields[] = {
    {"Sender/Name", &TRememberedSettings::Name},
    {"Sender/Address", &TRememberedSettings::Address},
    {"Sender/ReplyTo", &TRememberedSettings::ReplyTo},
    {"Sender/Domain", &TRememberedSettings::Domain},
    {"Server/Address", &TRememberedSettings::Server},
    {"Server/Security", &TRememberedSettings::Security},
    {"Server/Proxy", &TRememberedSettings::Proxy},
    {"LogOn/Login", &TRememberedSettings::Login},
    {"LogOn/PasswordKind", &TRememberedSettings::PasswordKind},
};
const std::pair<const char*, bool TRememberedSettings::*> FlagFields[] = {
    {"Server/DisconnectAfterSending", &TRememberedSettings::DisconnectAfterSending},
    {"LogOn/AuthorizationRequired", &TRememberedSettings::AuthorizationRequired},
    {"LogOn/KeepPasswordInKeyring", &TRememberedSettings::KeepPasswordInKeyring},
};

}  // namespace

QString RememberedSettingsFile() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/onlysendmail/onlysendmail.conf");
}

std::optional<TRememberedSettings> LoadRememberedSettings() {
  QSettings file(RememberedSettingsFile(), QSettings::IniFormat);
  if (!file.value(RememberKey, false).toBool()) return std::nullopt;
  TRememberedSettings s;
  for (const auto& [key, field] : TextFields)
    s.*field = file.value(QLatin1String(key), s.*field).toString();
  for (const auto& [key, field] : FlagFields)
    s.*field = file.value(QLatin1String(key), s.*field).toBool();
  return s;
}

bool SaveRememberedSettings(const TRememberedSettings& S) {
  QSettings file(RememberedSettingsFile(), QSettings::IniFormat);
  file.clear();
  file.setValue(RememberKey, true);
  for (const auto& [key, field] : TextFields) file.setValue(QLatin1String(key), S.*field);
  for (const auto& [key, field] : FlagFields) file.setValue(QLatin1String(key), S.*field);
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
