// The recipient and keyword lists of the main window.

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>

#include "app/MainForm.h"
#include "app/QtText.h"

namespace ip {

QComboBox* TFormMain::RecipientBox(TRecipientList List) const {
  switch (List) {
    case rlTo: return CBMailTo;
    case rlCC: return CBMailCC;
    case rlBCC: return CBMailBCC;
  }
  return CBMailTo;
}

void TFormMain::AddAddress(TRecipientList List) {
  QComboBox* Box = RecipientBox(List);
  const QString Address = Box->currentText();
  if (Trim(ToBytes(Address)).empty()) {
    ShowMessage(QStringLiteral("Type address in box"));
    return;
  }
  if (!IsValidAddress(ToBytes(Address))) {
    ShowMessage(QStringLiteral("E-mail address is invalid"));
    return;
  }
  // MatchFixedString without MatchCaseSensitive compares without regard to case.
  if (Box->findText(Address, Qt::MatchFixedString) < 0) AppendComboEntry(*Box, Address);
  ShowStatus(FromBytes(AddedText(List, ToBytes(Address))));
  Box->clearEditText();
  UpdateAddressCounts();
}

void TFormMain::DeleteAddress(TRecipientList List) {
  QComboBox* Box = RecipientBox(List);
  const QString Address = Box->currentText();
  if (Address.isEmpty()) return;
  for (int I = Box->count() - 1; I >= 0; --I)
    if (Box->itemText(I) == Address) Box->removeItem(I);
  ShowStatus(FromBytes(DeletedText(List, ToBytes(Address))));
  Box->clearEditText();
  UpdateAddressCounts();
}

void TFormMain::UpdateAddressCounts() {
  LabelTo->setText(FromBytes(AddressCountText(CBMailTo->count())));
  LabelCC->setText(FromBytes(AddressCountText(CBMailCC->count())));
  LabelBCC->setText(FromBytes(AddressCountText(CBMailBCC->count())));
  for (QLabel* Label : {LabelTo, LabelCC, LabelBCC}) Label->adjustSize();
}

void TFormMain::BitBtnCBClick() {
  const QString FileName = RunFileDialog(*OD);
  if (!FileName.isEmpty()) {
    TStringList Entries = ComboEntries(*CBMailTo);
    TStringList Reports;
    try {
      LoadAddressFile(ToBytes(FileName), Entries, Reports);
    } catch (const EInOutError& Error) {
      // The load ends where it failed: what was read stays, the edit text and the counts are
      // left as they were, and the error is shown as the program shows any failure.
      SetComboEntries(*CBMailTo, Entries);
      for (const std::string& Report : Reports) ShowStatus(FromBytes(Report));
      FMessageBox(QMessageBox::Critical, FromBytes(Error.what()));
      return;
    }
    SetComboEntries(*CBMailTo, Entries);
    for (const std::string& Report : Reports) ShowStatus(FromBytes(Report));
    CBMailTo->clearEditText();
  }
  UpdateAddressCounts();
}

void TFormMain::MemoKeywordsDblClick() {
  for (const std::string& Line : MemoLines(*MemoKeyWords)) ShowMessage(FromBytes(Line));
}

}  // namespace ip
