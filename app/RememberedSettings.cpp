/*
 * Keeps TRememberedSettings in an INI file through QSettings. Two tables pair each key with a
 * member, so that loading and saving are loops over them, and the key Remember tells whether the
 * file counts at all. Every write goes the same way: PrepareOwnerOnlyFile first, then the changes
 * in QSettings, then SyncOwnerOnly, which writes them out and sets the permissions again.
 */
#include "app/RememberedSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <utility>

#include "app/QtText.h"
#include "smtp/SendLetter.h"

namespace ip {

namespace {

// A missing key reads as false, so an absent file and a cleared one both mean that nothing is
// remembered.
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
// Named apart from the table because loading also asks whether the file has this key. A new field
// needs only a row in one of the tables, with a key that then stays the same, or older files lose
// the value.
const char* const SecurityChosenByHandKey = "Server/SecurityChosenByHand";
const std::pair<const char*, bool TRememberedSettings::*> FlagFields[] = {
    {"Server/DisconnectAfterSending", &TRememberedSettings::DisconnectAfterSending},
    {SecurityChosenByHandKey, &TRememberedSettings::SecurityChosenByHand},
    {"LogOn/AuthorizationRequired", &TRememberedSettings::AuthorizationRequired},
    {"LogOn/KeepPasswordInKeyring", &TRememberedSettings::KeepPasswordInKeyring},
};

constexpr QFile::Permissions OwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

}  // namespace

// Makes Path's folder (owner-only, when it is made here) and the file itself owner-only before
// anything is written to it, so that the user's server and login are never readable by others,
// not even for a moment.
bool PrepareOwnerOnlyFile(const QString& Path) {
  const QFileInfo file(Path);
  const QDir folder = file.dir();
  if (!folder.exists()) {
    // The parent folders are made with the usual permissions; only the last folder, the program's
    // own, is made owner-only. An existing folder keeps the permissions it has.
    const QString parent = QFileInfo(folder.absolutePath()).path();
    if (!QDir().mkpath(parent)) return false;
    // The owner's execute permission is what lets the folder be entered. mkdir also fails when the
    // folder has appeared since the check above, and that is no error.
    if (!QDir(parent).mkdir(folder.dirName(), OwnerOnly | QFile::ExeOwner) && !folder.exists())
      return false;
  }
  if (!file.exists()) {
    QFile created(Path);
    // Creates an empty file that has the narrow permissions from the start; it is closed again at
    // the end of this block, before QSettings opens it.
    if (!created.open(QIODevice::WriteOnly, OwnerOnly)) return false;
  }
  // Needed for a file that was there before, which may have wider permissions.
  return QFile::setPermissions(Path, OwnerOnly);
}

// Writes the file, and keeps it owner-only also where the writer replaced it with a new one.
bool SyncOwnerOnly(QSettings& File) {
  // The sync is explicit because status() can report a failed write only after the write was
  // tried.
  File.sync();
  return File.status() == QSettings::NoError && QFile::setPermissions(File.fileName(), OwnerOnly);
}

// Has two outcomes only, so a Security of "None" never equals the result and counts as a hand
// choice when an older file is loaded.
QString SecurityTextForPort(const QString& Server) {
  return DefaultSecurityFor(ToBytes(Server)) == secImplicitTls ? QStringLiteral("SSL/TLS")
                                                               : QStringLiteral("STARTTLS");
}

QString RememberedSettingsFile() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/onlysendmail/onlysendmail.conf");
}

std::optional<TRememberedSettings> LoadRememberedSettings() {
  QSettings file(RememberedSettingsFile(), QSettings::IniFormat);
  if (!file.value(RememberKey, false).toBool()) return std::nullopt;
  TRememberedSettings s;
  // The member's present value is the fallback, so a key the file lacks leaves the default from
  // TRememberedSettings.
  for (const auto& [key, field] : TextFields)
    s.*field = file.value(QLatin1String(key), s.*field).toString();
  for (const auto& [key, field] : FlagFields)
    s.*field = file.value(QLatin1String(key), s.*field).toBool();
  // Must follow both loops, as it compares the Security and Server just read. Once the settings
  // are saved again the key is present and its value is taken as it is.
  if (!file.contains(QLatin1String(SecurityChosenByHandKey)))
    s.SecurityChosenByHand = s.Security != SecurityTextForPort(s.Server);
  return s;
}

bool SaveRememberedSettings(const TRememberedSettings& S) {
  if (!PrepareOwnerOnlyFile(RememberedSettingsFile())) return false;
  QSettings file(RememberedSettingsFile(), QSettings::IniFormat);
  // Drops keys that are no longer in the tables, which would otherwise stay in the file.
  file.clear();
  file.setValue(RememberKey, true);
  for (const auto& [key, field] : TextFields) file.setValue(QLatin1String(key), S.*field);
  for (const auto& [key, field] : FlagFields) file.setValue(QLatin1String(key), S.*field);
  return SyncOwnerOnly(file);
}

bool ForgetRememberedSettings() {
  // Without this, forgetting would create a file where none was.
  if (!QFileInfo::exists(RememberedSettingsFile())) return true;
  if (!PrepareOwnerOnlyFile(RememberedSettingsFile())) return false;
  QSettings file(RememberedSettingsFile(), QSettings::IniFormat);
  // The file remains, but without the Remember key, so the next load returns nothing.
  file.clear();
  return SyncOwnerOnly(file);
}

}  // namespace ip
