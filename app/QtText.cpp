/*
 * Conversions between Qt's UTF-16 strings and UTF-8 byte strings, and on top of them the readers
 * of memo and list widgets.
 */
#include "app/QtText.h"

#include <QListWidget>
#include <QPlainTextEdit>

#include "support/IpUtils.h"

namespace ip {

std::string ToBytes(const QString& Text) { return Text.toStdString(); }

QString FromBytes(const std::string& Text) { return QString::fromStdString(Text); }

QString Shown(const std::string& Text) { return FromBytes(EscapeControls(Text)); }

TStringList MemoLines(const QPlainTextEdit& Memo) {
  TStringList lines;
  const QString text = Memo.toPlainText();
  if (text.isEmpty()) return lines;
  for (const QString& line : text.split(QLatin1Char('\n'))) lines.push_back(ToBytes(line));
  // Only one empty entry is dropped: "a\n\n" splits into "a", "" and "", and gives the two lines
  // "a" and "". The split yields at least one entry, so back() is valid.
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

TStringList ListEntries(const QListWidget& List) {
  TStringList entries;
  for (int i = 0; i < List.count(); ++i) entries.push_back(ToBytes(List.item(i)->text()));
  return entries;
}

void SetListEntries(QListWidget& List, const TStringList& Entries) {
  List.clear();
  for (const std::string& entry : Entries) List.addItem(FromBytes(entry));
}

}  // namespace ip
