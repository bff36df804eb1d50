#pragma once
// How the user left the window's arrangement: whether the sender, server and log-on settings are
// open, and where the edge between the letter and the log lies. Kept in
// ~/.config/onlysendmail/window.conf (under XDG_CONFIG_HOME when set), apart from the remembered
// settings: it holds nothing about the user and is kept whether or not they are.

#include <QByteArray>

namespace ip {

struct TWindowLayout {
  bool SettingsOpen = true;
  QByteArray LogSplit;  // QSplitter::saveState(); empty: the window's own first split
};

// What was kept, or the defaults when nothing was.
TWindowLayout LoadWindowLayout();
// Keeps Layout; false when the file could not be written.
bool SaveWindowLayout(const TWindowLayout& Layout);

}  // namespace ip
