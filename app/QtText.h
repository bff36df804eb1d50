#pragma once
// The window's edge between Qt text and the byte strings of the letter: UTF-8 both ways, and the
// lines of memos and the entries of combo boxes as string lists.

#include <QString>
#include <string>

#include "mail/Headers.h"

class QComboBox;
class QPlainTextEdit;

namespace ip {

std::string ToBytes(const QString& Text);
QString FromBytes(const std::string& Text);
// Text from outside (a server's reply, an error) as the window shows it: control characters
// other than TAB escaped, so nothing in it can hide or fake a line.
QString Shown(const std::string& Text);

// A memo's lines as the letter sees them: an empty memo has none, and an empty last line (the
// text ends in a line break) is not a line.
TStringList MemoLines(const QPlainTextEdit& Memo);
// The entries of a combo box's list, in order (not its edit text).
TStringList ComboEntries(const QComboBox& Box);
// Appends one entry; the edit text stays as it was (a Qt combo box would show its first entry).
void AppendComboEntry(QComboBox& Box, const QString& Entry);
// Replaces the entries of a combo box's list; its edit text stays.
void SetComboEntries(QComboBox& Box, const TStringList& Entries);

}  // namespace ip
