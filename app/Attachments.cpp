// The attachment list of the main window: files picked with "Attach...", typed with Enter or
// dropped onto the window, each shown with its name and size, and removed with "-" or Delete.
// Files are only named here; the Send command checks them.

#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMimeData>
#include <QUrl>

#include "app/MainForm.h"
#include "app/QtText.h"

namespace ip {

namespace {

// One file, however it was named: a link and its target, "a/../b" and "b" are the same file.
QString SameFileKey(const QString& FileName) {
  const QFileInfo info(FileName);
  const QString canonical = info.canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// "notes.txt (16 bytes)", "photos.zip (24.0 MiB)"; a file that is not there says so now, Send
// names it again.
QString AttachmentRowText(const QString& FileName) {
  const QFileInfo info(FileName);
  const QString name = info.fileName().isEmpty() ? FileName : info.fileName();
  if (!info.exists()) return name + QStringLiteral(" (not found)");
  if (info.isDir()) return name + QStringLiteral(" (a folder)");
  return name + QStringLiteral(" (") + QLocale().formattedDataSize(info.size(), 1) +
         QStringLiteral(")");
}

}  // namespace

QString TFormMain::RunFileDialog(QFileDialog& Dialog) {
  const QString fileName = FRunDialog(Dialog);
  if (!fileName.isEmpty()) Dialog.setDirectory(QFileInfo(fileName).absolutePath());
  return fileName;
}

void TFormMain::EditAttachmentReturnPressed() {
  const QString name = EditAttachment->text().trimmed();
  if (name.isEmpty()) return;
  // A refused name stays typed for mending.
  if (AddAttachment(name)) EditAttachment->clear();
}

void TFormMain::ButtonAddAttachmentClick() {
  const QString fileName = RunFileDialog(*AttachDialog);
  if (!fileName.isEmpty()) AddAttachment(fileName);
}

bool TFormMain::AddAttachment(const QString& FileName) {
  const QString key = SameFileKey(FileName);
  for (int i = 0; i < ListAttachments->count(); ++i) {
    if (SameFileKey(ListAttachments->item(i)->data(Qt::UserRole).toString()) != key) continue;
    ListAttachments->setCurrentRow(i, QItemSelectionModel::ClearAndSelect);
    ShowStatus(QStringLiteral("Already attached: ") + FileName);
    return false;
  }
  auto* item = new QListWidgetItem(AttachmentRowText(FileName));
  item->setData(Qt::UserRole, FileName);
  item->setToolTip(FileName);
  ListAttachments->addItem(item);
  ListAttachments->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
  ShowStatus(QStringLiteral("Attachment added: ") + FileName);
  return true;
}

void TFormMain::ButtonRemoveAttachmentClick() {
  const QList<QListWidgetItem*> selected = ListAttachments->selectedItems();
  if (selected.isEmpty()) {
    ShowStatus(QStringLiteral("Pick the attachments to remove in the attachment list"));
    return;
  }
  int next = ListAttachments->count();
  for (QListWidgetItem* item : selected) {
    const int row = ListAttachments->row(item);
    next = std::min(next, row);
    const QString name = item->data(Qt::UserRole).toString();
    delete ListAttachments->takeItem(row);
    ShowStatus(QStringLiteral("Attachment removed: ") + name);
  }
  if (ListAttachments->count() > 0)
    ListAttachments->setCurrentRow(std::min(next, ListAttachments->count() - 1),
                                   QItemSelectionModel::ClearAndSelect);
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
