// The recipient and keyword lists of the main window.

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>

#include "app/MainForm.h"
#include "app/QtText.h"

namespace ip {

QComboBox* TFormMain::RecipientBox(TRecipientList List) const {
  switch (List) {
    case rlTo:
      return CBMailTo;
    case rlCC:
      return CBMailCC;
    case rlBCC:
      return CBMailBCC;
  }
  return CBMailTo;
}

void TFormMain::AddAddress(TRecipientList List) {
  QComboBox* box = RecipientBox(List);
  const QString address = box->currentText();
  if (Trim(ToBytes(address)).empty()) {
    ShowMessage(QStringLiteral("Type address in box"));
    return;
  }
  if (!IsValidAddress(ToBytes(address))) {
    ShowMessage(QStringLiteral("E-mail address is invalid"));
    return;
  }
  // MatchFixedString without MatchCaseSensitive compares without regard to case.
  if (box->findText(address, Qt::MatchFixedString) < 0) AppendComboEntry(*box, address);
  ShowStatus(FromBytes(AddedText(List, ToBytes(address))));
  box->clearEditText();
  UpdateAddressCounts();
}

void TFormMain::DeleteAddress(TRecipientList List) {
  QComboBox* box = RecipientBox(List);
  const QString address = box->currentText();
  if (address.isEmpty()) return;
  for (int i = box->count() - 1; i >= 0; --i)
    if (box->itemText(i) == address) box->removeItem(i);
  ShowStatus(FromBytes(DeletedText(List, ToBytes(address))));
  box->clearEditText();
  UpdateAddressCounts();
}

void TFormMain::UpdateAddressCounts() {
  LabelTo->setText(FromBytes(AddressCountText(CBMailTo->count())));
  LabelCC->setText(FromBytes(AddressCountText(CBMailCC->count())));
  LabelBCC->setText(FromBytes(AddressCountText(CBMailBCC->count())));
  for (QLabel* label : {LabelTo, LabelCC, LabelBCC}) label->adjustSize();
}

void TFormMain::ButtonImportToClick() {
  const QString fileName = RunFileDialog(*ImportDialog);
  if (!fileName.isEmpty()) {
    TStringList entries = ComboEntries(*CBMailTo);
    TStringList reports;
    try {
      LoadAddressFile(ToBytes(fileName), entries, reports);
    } catch (const EInOutError& error) {
      // The load ends where it failed: what was read stays, the edit text and the counts are
      // left as they were, and the error is shown as the program shows any failure.
      SetComboEntries(*CBMailTo, entries);
      for (const std::string& report : reports) ShowStatus(FromBytes(report));
      FMessageBox(QMessageBox::Critical, FromBytes(error.what()));
      return;
    }
    SetComboEntries(*CBMailTo, entries);
    for (const std::string& report : reports) ShowStatus(FromBytes(report));
    CBMailTo->clearEditText();
  }
  UpdateAddressCounts();
}

void TFormMain::MemoKeywordsDblClick() {
  for (const std::string& line : MemoLines(*MemoKeyWords)) ShowMessage(FromBytes(line));
}

}  // namespace ip
