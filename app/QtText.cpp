#include "app/QtText.h"

#include <QComboBox>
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
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

TStringList ComboEntries(const QComboBox& Box) {
  TStringList entries;
  for (int i = 0; i < Box.count(); ++i) entries.push_back(ToBytes(Box.itemText(i)));
  return entries;
}

void AppendComboEntry(QComboBox& Box, const QString& Entry) {
  const QString editText = Box.currentText();
  Box.addItem(Entry);
  Box.setEditText(editText);
}

void SetComboEntries(QComboBox& Box, const TStringList& Entries) {
  const QString editText = Box.currentText();
  Box.clear();
  for (const std::string& entry : Entries) Box.addItem(FromBytes(entry));
  Box.setEditText(editText);
}

}  // namespace ip
