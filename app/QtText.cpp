#include "app/QtText.h"

#include <QComboBox>
#include <QPlainTextEdit>

#include "support/IpUtils.h"

namespace ip {

std::string ToBytes(const QString& Text) { return Text.toStdString(); }

QString FromBytes(const std::string& Text) { return QString::fromStdString(Text); }

QString Shown(const std::string& Text) { return FromBytes(EscapeControls(Text)); }

TStringList MemoLines(const QPlainTextEdit& Memo) {
  TStringList Lines;
  const QString Text = Memo.toPlainText();
  if (Text.isEmpty()) return Lines;
  for (const QString& Line : Text.split(QLatin1Char('\n'))) Lines.push_back(ToBytes(Line));
  if (Lines.back().empty()) Lines.pop_back();
  return Lines;
}

TStringList ComboEntries(const QComboBox& Box) {
  TStringList Entries;
  for (int I = 0; I < Box.count(); ++I) Entries.push_back(ToBytes(Box.itemText(I)));
  return Entries;
}

void AppendComboEntry(QComboBox& Box, const QString& Entry) {
  const QString EditText = Box.currentText();
  Box.addItem(Entry);
  Box.setEditText(EditText);
}

void SetComboEntries(QComboBox& Box, const TStringList& Entries) {
  const QString EditText = Box.currentText();
  Box.clear();
  for (const std::string& Entry : Entries) Box.addItem(FromBytes(Entry));
  Box.setEditText(EditText);
}

}  // namespace ip
