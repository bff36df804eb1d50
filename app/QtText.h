#pragma once
// The window's edge between Qt text and the byte strings of the letter: UTF-8 both ways, and the
// lines of memos and the entries of lists as string lists.

#include <QString>
#include <string>

#include "mail/Headers.h"

class QListWidget;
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
// The texts of a list's rows, in order.
TStringList ListEntries(const QListWidget& List);
// Replaces the rows of a list.
void SetListEntries(QListWidget& List, const TStringList& Entries);

}  // namespace ip
