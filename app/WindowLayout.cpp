/*
 * Keeps the window's arrangement in an INI file of its own, with the file helpers of the
 * remembered settings. Loading needs no file, and saving prepares the file before QSettings writes
 * to it.
 */
#include "app/WindowLayout.h"

#include <QSettings>
#include <QStandardPaths>

#include "app/RememberedSettings.h"

namespace ip {

namespace {

QString WindowLayoutFile() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/onlysendmail/window.conf");
}

const QString SettingsOpenKey = QStringLiteral("Window/SettingsOpen");
const QString LogSplitKey = QStringLiteral("Window/LogSplit");

}  // namespace

TWindowLayout LoadWindowLayout() {
  const QSettings file(WindowLayoutFile(), QSettings::IniFormat);
  TWindowLayout layout;
  layout.SettingsOpen = file.value(SettingsOpenKey, layout.SettingsOpen).toBool();
  // A missing key gives an empty array, which stands for the window's own first split.
  layout.LogSplit = file.value(LogSplitKey).toByteArray();
  return layout;
}

// The folder is the one the remembered settings share, so it is made owner-only here too.
bool SaveWindowLayout(const TWindowLayout& Layout) {
  if (!PrepareOwnerOnlyFile(WindowLayoutFile())) return false;
  QSettings file(WindowLayoutFile(), QSettings::IniFormat);
  // Both keys are overwritten at each save, so the file is not cleared first.
  file.setValue(SettingsOpenKey, Layout.SettingsOpen);
  file.setValue(LogSplitKey, Layout.LogSplit);
  return SyncOwnerOnly(file);
}

}  // namespace ip
