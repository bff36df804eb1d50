#include "app/WindowLayout.h"

#include <QSettings>
#include <QStandardPaths>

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
  layout.LogSplit = file.value(LogSplitKey).toByteArray();
  return layout;
}

bool SaveWindowLayout(const TWindowLayout& Layout) {
  QSettings file(WindowLayoutFile(), QSettings::IniFormat);
  file.setValue(SettingsOpenKey, Layout.SettingsOpen);
  file.setValue(LogSplitKey, Layout.LogSplit);
  file.sync();
  return file.status() == QSettings::NoError;
}

}  // namespace ip
