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
  const QString fileName = FRunDialog(Dialog);
  if (!fileName.isEmpty()) Dialog.setDirectory(QFileInfo(fileName).absolutePath());
  return fileName;
}

void TFormMain::CBAttachmentsKeyPress(int Key) {
  if (Key != 13) return;
  const QString name = CBAttachments->currentText();
  if (CBAttachments->findText(name, Qt::MatchFixedString) < 0)
    AppendComboEntry(*CBAttachments, name);
  CBAttachments->clearEditText();
}

void TFormMain::ButtonAddAttachmentClick() {
  const QString fileName = RunFileDialog(*AttachDialog);
  if (!fileName.isEmpty()) AddAttachment(fileName);
}

void TFormMain::AddAttachment(const QString& FileName) {
  CBAttachments->addItem(FileName);
  CBAttachments->setCurrentIndex(CBAttachments->count() - 1);
  ShowStatus(QStringLiteral("Attachment added: ") + FileName);
}

void TFormMain::ButtonRemoveAttachmentClick() {
  const QString name = CBAttachments->currentText();
  // The entry picked from the list; a name typed over it is looked up among the entries.
  int at = CBAttachments->currentIndex();
  if (at < 0 || CBAttachments->itemText(at) != name)
    at = CBAttachments->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (name.isEmpty() || at < 0) {
    ShowStatus(QStringLiteral("Pick the attachment to remove in the attachment box"));
    return;
  }
  CBAttachments->removeItem(at);
  if (CBAttachments->count() == 0) {
    CBAttachments->clearEditText();
  } else {
    CBAttachments->setCurrentIndex(std::min(at, CBAttachments->count() - 1));
  }
  ShowStatus(QStringLiteral("Attachment removed: ") + name);
}

bool TFormMain::TakeDroppedFiles(QDropEvent* Event, bool Drop) {
  const QMimeData* mime = Event->mimeData();
  if (!mime || !mime->hasUrls()) return false;
  QStringList files;
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile()) files << url.toLocalFile();
  if (files.isEmpty()) return false;
  Event->setDropAction(Qt::CopyAction);
  Event->accept();
  if (Drop)
    for (const QString& file : files) AddAttachment(file);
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
