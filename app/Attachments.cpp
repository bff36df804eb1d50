// The attachment list of the main window: files picked with "...", typed with Enter or dropped
// onto the window, and removed with "-". Files are only named here; the Send command checks them.

#include <QComboBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include "app/MainForm.h"
#include "app/QtText.h"

namespace ip {

QString TFormMain::RunFileDialog(QFileDialog& Dialog) {
  const QString FileName = FRunDialog(Dialog);
  if (!FileName.isEmpty()) Dialog.setDirectory(QFileInfo(FileName).absolutePath());
  return FileName;
}

void TFormMain::CBAttachmentsKeyPress(int Key) {
  if (Key != 13) return;
  const QString Name = CBAttachments->currentText();
  if (CBAttachments->findText(Name, Qt::MatchFixedString) < 0)
    AppendComboEntry(*CBAttachments, Name);
  CBAttachments->clearEditText();
}

void TFormMain::ButtonAt1Click() {
  const QString FileName = RunFileDialog(*FA);
  if (!FileName.isEmpty()) AddAttachment(FileName);
}

void TFormMain::AddAttachment(const QString& FileName) {
  CBAttachments->addItem(FileName);
  CBAttachments->setCurrentIndex(CBAttachments->count() - 1);
  ShowStatus(QStringLiteral("Attachment added: ") + FileName);
}

void TFormMain::ButtonAtMinusClick() {
  const QString Name = CBAttachments->currentText();
  // The entry picked from the list; a name typed over it is looked up among the entries.
  int At = CBAttachments->currentIndex();
  if (At < 0 || CBAttachments->itemText(At) != Name)
    At = CBAttachments->findText(Name, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (Name.isEmpty() || At < 0) {
    ShowStatus(QStringLiteral("Pick the attachment to remove in the attachment box"));
    return;
  }
  CBAttachments->removeItem(At);
  if (CBAttachments->count() == 0) {
    CBAttachments->clearEditText();
  } else {
    CBAttachments->setCurrentIndex(std::min(At, CBAttachments->count() - 1));
  }
  ShowStatus(QStringLiteral("Attachment removed: ") + Name);
}

bool TFormMain::TakeDroppedFiles(QDropEvent* Event, bool Drop) {
  const QMimeData* Data = Event->mimeData();
  if (!Data || !Data->hasUrls()) return false;
  QStringList Files;
  for (const QUrl& Url : Data->urls())
    if (Url.isLocalFile()) Files << Url.toLocalFile();
  if (Files.isEmpty()) return false;
  Event->setDropAction(Qt::CopyAction);
  Event->accept();
  if (Drop)
    for (const QString& File : Files) AddAttachment(File);
  return true;
}

void TFormMain::dragEnterEvent(QDragEnterEvent* Event) {
  if (!TakeDroppedFiles(Event, false)) QWidget::dragEnterEvent(Event);
}

void TFormMain::dragMoveEvent(QDragMoveEvent* Event) {
  if (!TakeDroppedFiles(Event, false)) QWidget::dragMoveEvent(Event);
}

void TFormMain::dropEvent(QDropEvent* Event) {
  if (!TakeDroppedFiles(Event, true)) QWidget::dropEvent(Event);
}

}  // namespace ip
