#include "app/MainForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>

#include "app/About.h"
#include "app/QtText.h"

namespace ip {

namespace {

void ShowMessageBox(QWidget* Parent, QMessageBox::Icon Icon, const QString& Text) {
  QMessageBox Box(Icon, Parent->windowTitle(), Text, QMessageBox::Ok, Parent);
  Box.exec();
}

bool AskTrustBox(QWidget* Parent, const QString& Text) {
  QMessageBox Box(QMessageBox::Warning, Parent->windowTitle(), Text, QMessageBox::NoButton, Parent);
  QPushButton* Trust = Box.addButton(QStringLiteral("Trust this certificate"),
                                     QMessageBox::AcceptRole);
  Box.addButton(QMessageBox::Cancel);
  Box.setDefaultButton(QMessageBox::Cancel);
  Box.exec();
  return Box.clickedButton() == Trust;
}

QString RunFileDialog(QFileDialog& Dialog) {
  if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty()) return {};
  return Dialog.selectedFiles().constFirst();
}

}  // namespace

TFormMain::TFormMain(QWidget* Parent) : QWidget(Parent) {
  setObjectName(QStringLiteral("FormMain"));
  setWindowTitle(QStringLiteral("Only send mail"));
  setFont(DesignFont(font()));
  move(DesignLeft, DesignTop);
  resize(DesignClientWidth, DesignClientHeight);

  FMessageBox = [this](QMessageBox::Icon Icon, const QString& Text) {
    ShowMessageBox(this, Icon, Text);
  };
  FRunDialog = RunFileDialog;
  FAskTrust = [this](const QString& Text) { return AskTrustBox(this, Text); };

  CreateSenderGroup();
  CreateRecipientGroup();
  CreateLetterGroup();
  CreateBottomControls();
  CreateDialogs();
  SetTabOrder();
  SetUpClient();
  ConnectHandlers();
  FormCreate();
  SetExceptionDisplay([this](const std::exception& E) { ShowException(E); });
}

TFormMain::~TFormMain() {
  SetExceptionDisplay(nullptr);
  // A transfer may still be running: the client goes now, and nothing it reports on its way out
  // reaches a window that is being taken apart.
  IpSmtpClient1.OnConnectError = nullptr;
  IpSmtpClient1.OnError = nullptr;
  IpSmtpClient1.OnProgress = nullptr;
  IpSmtpClient1.OnResponse = nullptr;
  IpSmtpClient1.OnStateChange = nullptr;
  IpSmtpClient1.OnTaskComplete = nullptr;
}

void TFormMain::ConnectHandlers() {
  // Leaving a box, Enter in the attachment box and a double-click on the keywords.
  QObject* const Watched[] = {EditName, EditFromAddress, CBMailTo,
                              CBMailCC, CBMailBCC,       CBAttachments,
                              MemoKeyWords->viewport()};
  for (QObject* W : Watched) W->installEventFilter(this);

  connect(cbAutoriz, &QCheckBox::clicked, this, &TFormMain::cbAutorizClick);
  connect(CBHidePWD, &QCheckBox::clicked, this, &TFormMain::CBHidePWDClick);
  connect(BitBtn2, &QPushButton::clicked, this, &TFormMain::BitBtn2Click);
  connect(BitBtnAbout, &QPushButton::clicked, this, &TFormMain::BitBtnAboutClick);
  connect(ButtonPlusTo, &QPushButton::clicked, this, &TFormMain::ButtonPlusToClick);
  connect(ButtonPlusCC, &QPushButton::clicked, this, &TFormMain::ButtonPlusCCClick);
  connect(ButtonPlusBCC, &QPushButton::clicked, this, &TFormMain::ButtonPlusBCCClick);
  connect(ButtonMinusTo, &QPushButton::clicked, this, &TFormMain::ButtonMinusToClick);
  connect(ButtonMinusCC, &QPushButton::clicked, this, &TFormMain::ButtonMinusCCClick);
  connect(ButtonMinusBCC, &QPushButton::clicked, this, &TFormMain::ButtonMinusBCCClick);
  connect(BitBtnCB, &QToolButton::clicked, this, &TFormMain::BitBtnCBClick);
  connect(ButtonAt1, &QPushButton::clicked, this, &TFormMain::ButtonAt1Click);
  connect(BitBtnSend, &QPushButton::clicked, this, &TFormMain::BitBtnSendClick);
}

void TFormMain::FormCreate() {
  const QString ProgramFolder = QCoreApplication::applicationDirPath();
  OD->setDirectory(ProgramFolder);
  FA->setDirectory(ProgramFolder);
  CBMailTo->clearEditText();
  CBMailCC->clearEditText();
  CBMailBCC->clearEditText();
  UpdateMailFrom();
  UpdateAddressCounts();
  IpSmtpClient1.DebugLog()->SetEnabled(false);
  IpSmtpClient1.EventLog()->SetEnabled(false);
}

void TFormMain::ShowStatus(const QString& Text) {
  const QString Line = Shown(ToBytes(Text));
  StatusBar1->showMessage(Line);
  ListBox1->addItem(Line);
  // The selected line decides, not the current one: Ctrl+click and Ctrl+arrow keys part the two.
  const QList<QListWidgetItem*> Selected = ListBox1->selectedItems();
  if (!Selected.isEmpty() && ListBox1->row(Selected.constFirst()) > 0) {
    ListBox1->setCurrentRow(ListBox1->count() - 1);
    ListBox1->scrollToItem(ListBox1->currentItem());
  }
}

void TFormMain::UpdateMailFrom() {
  EditMailFrom->setText(
      FromBytes(MailFromText(ToBytes(EditName->text()), ToBytes(EditFromAddress->text()))));
}

TLetter TFormMain::CurrentLetter() const {
  TLetter Letter;
  Letter.From = ToBytes(EditMailFrom->text());
  Letter.Sender = Letter.From;
  Letter.ReplyTo = ToBytes(EditReply->text());
  Letter.MailTo = ComboEntries(*CBMailTo);
  Letter.ToEditText = ToBytes(CBMailTo->currentText());
  Letter.CC = ComboEntries(*CBMailCC);
  Letter.BCC = ComboEntries(*CBMailBCC);
  Letter.KeywordLines = MemoLines(*MemoKeyWords);
  Letter.Subject = ToBytes(EditSubject->text());
  Letter.Text = TLetterText::FromLines(MemoLines(*MemoMessage));
  Letter.Attachments = ComboEntries(*CBAttachments);
  return Letter;
}

void TFormMain::EditNameExit() { UpdateMailFrom(); }

void TFormMain::EditFromAddressExit() { UpdateMailFrom(); }

void TFormMain::cbAutorizClick() {
  const bool Enabled = cbAutoriz->isChecked();
  EditLogin->setEnabled(Enabled);
  EditPassword->setEnabled(Enabled);
}

void TFormMain::CBHidePWDClick() {
  EditPassword->setEchoMode(CBHidePWD->isChecked() ? QLineEdit::Password : QLineEdit::Normal);
}

void TFormMain::BitBtn2Click() { close(); }

void TFormMain::BitBtnAboutClick() {
  if (!FFormAbout) return;
  FFormAbout->show();
  FFormAbout->raise();
  FFormAbout->activateWindow();
}

void TFormMain::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  FLayout.Apply();
  StatusBar1->setGeometry(0, height() - StatusBarHeight, width(), StatusBarHeight);
}

bool TFormMain::eventFilter(QObject* Watched, QEvent* Event) {
  switch (Event->type()) {
    case QEvent::FocusOut:
      if (Watched == EditName) EditNameExit();
      if (Watched == EditFromAddress) EditFromAddressExit();
      if (Watched == CBMailTo) CBMailToExit();
      if (Watched == CBMailCC) CBMailCCExit();
      if (Watched == CBMailBCC) CBMailBCCExit();
      break;
    case QEvent::KeyPress: {
      const int Key = static_cast<QKeyEvent*>(Event)->key();
      if (Watched == CBAttachments && (Key == Qt::Key_Return || Key == Qt::Key_Enter))
        CBAttachmentsKeyPress(13);
      break;
    }
    case QEvent::MouseButtonDblClick:
      if (Watched == MemoKeyWords->viewport()) MemoKeywordsDblClick();
      break;
    default:
      break;
  }
  return QWidget::eventFilter(Watched, Event);
}

}  // namespace ip
