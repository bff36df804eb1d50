// The recipient and keyword lists of the main window. Each list shows every address it holds, and
// only what a list shows is sent: what is typed but not added goes in on Send through the same
// check as "+", or stops Send with its reason.

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>

#include "app/MainForm.h"
#include "app/QtText.h"

namespace ip {

QLineEdit* TFormMain::RecipientEdit(TRecipientList List) const {
  switch (List) {
    case rlTo:
      return EditTo;
    case rlCC:
      return EditCC;
    case rlBCC:
      return EditBCC;
  }
  return EditTo;
}

QListWidget* TFormMain::RecipientList(TRecipientList List) const {
  switch (List) {
    case rlTo:
      return ListTo;
    case rlCC:
      return ListCC;
    case rlBCC:
      return ListBCC;
  }
  return ListTo;
}

QStringList TFormMain::AddAddress(TRecipientList List) {
  QLineEdit* edit = RecipientEdit(List);
  QListWidget* list = RecipientList(List);
  TStringList valid;
  TStringList invalid;
  TStringList reports;
  CheckAddressList(ToBytes(edit->text()), List, valid, invalid, reports);
  if (valid.empty() && invalid.empty()) {
    ShowMessage(QStringLiteral("Type address in box"));
    return {QStringLiteral("no address typed")};
  }
  // The good addresses go in and each refused one is named, last, so that the status line ends
  // on what is still to mend; what was not added stays typed.
  QStringList notAdded;
  std::size_t leftOut = 0;
  for (const std::string& address : valid) {
    const QString entry = FromBytes(address);
    // MatchFixedString without MatchCaseSensitive compares without regard to case.
    if (!list->findItems(entry, Qt::MatchFixedString).isEmpty()) {
      ShowStatus(FromBytes(AlreadyListedText(List, address)));
      continue;
    }
    if (static_cast<std::size_t>(list->count()) >= ListLimit(List)) {
      ++leftOut;
      notAdded << entry;
      continue;
    }
    list->addItem(entry);
    list->scrollToBottom();
    ShowStatus(FromBytes(AddedText(List, address)));
  }
  QStringList why;
  if (leftOut > 0) why << FromBytes(NotAddedText(List, leftOut));
  for (const std::string& report : reports) why << FromBytes(report);
  for (const QString& line : why) ShowStatus(line);
  for (const std::string& address : invalid) notAdded << FromBytes(address);
  edit->setText(notAdded.join(QStringLiteral(", ")));
  UpdateAddressCounts();
  return why;
}

void TFormMain::DeleteAddress(TRecipientList List) {
  QListWidget* list = RecipientList(List);
  const QList<QListWidgetItem*> selected = list->selectedItems();
  if (selected.isEmpty()) {
    ShowStatus(QStringLiteral("Pick the addresses to remove in the ") + FromBytes(ListName(List)) +
               QStringLiteral(" list"));
    return;
  }
  int next = list->count();
  for (QListWidgetItem* item : selected) {
    const int row = list->row(item);
    next = std::min(next, row);
    const QString address = item->text();
    delete list->takeItem(row);
    ShowStatus(FromBytes(DeletedText(List, ToBytes(address))));
  }
  // The next address is ready for the next Delete.
  if (list->count() > 0)
    list->setCurrentRow(std::min(next, list->count() - 1), QItemSelectionModel::ClearAndSelect);
  UpdateAddressCounts();
}

QStringList TFormMain::AddTypedAddresses() {
  QStringList why;
  for (const TRecipientList list : {rlTo, rlCC, rlBCC}) {
    if (!RecipientEdit(list)->text().trimmed().isEmpty()) why << AddAddress(list);
  }
  return why;
}

void TFormMain::UpdateAddressCounts() {
  LabelTo->setText(FromBytes(AddressCountText(ListTo->count())));
  LabelCC->setText(FromBytes(AddressCountText(ListCC->count())));
  LabelBCC->setText(FromBytes(AddressCountText(ListBCC->count())));
}

void TFormMain::ButtonImportToClick() {
  const QString fileName = RunFileDialog(*ImportDialog);
  if (!fileName.isEmpty()) {
    TStringList entries = ListEntries(*ListTo);
    TStringList reports;
    try {
      LoadAddressFile(ToBytes(fileName), entries, reports);
    } catch (const EInOutError& error) {
      // The load ends where it failed: what was read stays, the typed text is left as it was,
      // and the error is shown as the program shows any failure.
      SetListEntries(*ListTo, entries);
      UpdateAddressCounts();
      for (const std::string& report : reports) ShowStatus(FromBytes(report));
      FMessageBox(QMessageBox::Critical, FromBytes(error.what()));
      return;
    }
    SetListEntries(*ListTo, entries);
    for (const std::string& report : reports) ShowStatus(FromBytes(report));
  }
  UpdateAddressCounts();
}

void TFormMain::MemoKeywordsDblClick() {
  for (const std::string& line : MemoLines(*MemoKeyWords)) ShowMessage(FromBytes(line));
}

}  // namespace ip
