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
  TStringList valid;
  TStringList invalid;
  TStringList reports;
  CheckAddressList(ToBytes(box->currentText()), List, valid, invalid, reports);
  if (valid.empty() && invalid.empty()) {
    ShowMessage(QStringLiteral("Type address in box"));
    return;
  }
  // The good addresses go in and each refused one is named, last, so that the status line ends
  // on what is still to mend; only the refused ones stay in the box.
  std::size_t leftOut = 0;
  for (const std::string& address : valid) {
    const QString entry = FromBytes(address);
    // MatchFixedString without MatchCaseSensitive compares without regard to case.
    if (box->findText(entry, Qt::MatchFixedString) < 0) {
      if (static_cast<std::size_t>(box->count()) >= ListLimit(List)) {
        ++leftOut;
        continue;
      }
      AppendComboEntry(*box, entry);
    }
    ShowStatus(FromBytes(AddedText(List, address)));
  }
  if (leftOut > 0) ShowStatus(FromBytes(NotAddedText(List, leftOut)));
  for (const std::string& report : reports) ShowStatus(FromBytes(report));
  QStringList refused;
  for (const std::string& address : invalid) refused << FromBytes(address);
  box->setEditText(refused.join(QStringLiteral(", ")));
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
