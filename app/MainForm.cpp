#include "app/MainForm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QToolButton>

#include "app/About.h"
#include "app/QtText.h"
#include "app/WindowLayout.h"

namespace ip {

namespace {

// The boxes show the server's and the user's text: plain, so that "<address>" in a server's
// reply is not taken for markup and dropped.
void ShowMessageBox(QWidget* Parent, QMessageBox::Icon Icon, const QString& Text) {
  QMessageBox box(Icon, Parent->windowTitle(), Text, QMessageBox::Ok, Parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

bool AskTrustBox(QWidget* Parent, const QString& Text) {
  QMessageBox box(QMessageBox::Warning, Parent->windowTitle(), Text, QMessageBox::NoButton, Parent);
  box.setTextFormat(Qt::PlainText);
  QPushButton* trust =
      box.addButton(QStringLiteral("Trust this certificate"), QMessageBox::AcceptRole);
  box.addButton(QMessageBox::Cancel);
  box.setDefaultButton(QMessageBox::Cancel);
  box.exec();
  return box.clickedButton() == trust;
}

QString ExecFileDialog(QFileDialog& Dialog) {
  if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty()) return {};
  return Dialog.selectedFiles().constFirst();
}

}  // namespace

TFormMain::TFormMain(QWidget* Parent, std::unique_ptr<TPasswordStore> Passwords)
    : QWidget(Parent), FPasswords(Passwords ? std::move(Passwords) : NewKeyringPasswordStore()) {
  setObjectName(QStringLiteral("FormMain"));
  setWindowTitle(QStringLiteral("Only send mail"));
  setAcceptDrops(true);

  FMessageBox = [this](QMessageBox::Icon Icon, const QString& Text) {
    ShowMessageBox(this, Icon, Text);
  };
  FRunDialog = ExecFileDialog;
  FAskTrust = [this](const QString& Text) { return AskTrustBox(this, Text); };
  FAskQuit = [this](const QString& Text) {
    return QMessageBox::question(this, windowTitle(), Text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
  };

  CreateSenderGroup();
  CreateRecipientGroup();
  CreateLetterGroup();
  CreateBottomControls();
  CreateDialogs();
  LayOut();
  FitFirstSizeToScreen();
  SetTabOrder();
  SetUpClient();
  SetUpServerCheck();
  ConnectHandlers();
  FormCreate();
  LoadSettings();
  SetExceptionDisplay([this](const std::exception& E) { ShowException(E); });
}

TFormMain::~TFormMain() {
  KeepWindowLayout();
  SetExceptionDisplay(nullptr);
  // A transfer may still be running: the client goes now, and nothing it reports on its way out
  // reaches a window that is being taken apart.
  SmtpClient.OnConnectError = nullptr;
  SmtpClient.OnError = nullptr;
  SmtpClient.OnProgress = nullptr;
  SmtpClient.OnResponse = nullptr;
  SmtpClient.OnStateChange = nullptr;
  SmtpClient.OnTaskComplete = nullptr;
  SmtpClient.OnNotice = nullptr;
  SmtpClient.OnMultiLineResponse = nullptr;
  ServerCheck.OnStep = nullptr;
  ServerCheck.OnDone = nullptr;
}

void TFormMain::ConnectHandlers() {
  // Leaving a sender box, Delete in a list and a double-click on the keywords.
  QObject* const watched[] = {EditName,        EditFromAddress,         ListTo, ListCC, ListBCC,
                              ListAttachments, MemoKeyWords->viewport()};
  for (QObject* w : watched) w->installEventFilter(this);
  // Boxes that take dropped text would paste a dropped file's name; files attach instead.
  for (QWidget* w : findChildren<QWidget*>())
    if (w->acceptDrops()) w->installEventFilter(this);

  QScrollBar* logBar = ListBox1->verticalScrollBar();
  connect(logBar, &QScrollBar::rangeChanged, this, [this] { FollowLog(); });
  connect(logBar, &QScrollBar::valueChanged, this,
          [this, logBar](int Value) { FFollowLog = Value >= logBar->maximum(); });
  SendShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
  connect(SendShortcut, &QShortcut::activated, this, &TFormMain::SendShortcutActivated);
  auto* keypadShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this);
  connect(keypadShortcut, &QShortcut::activated, this, &TFormMain::SendShortcutActivated);
  AboutShortcut = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(AboutShortcut, &QShortcut::activated, this, &TFormMain::ButtonAboutClick);
  CheckShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), this);
  connect(CheckShortcut, &QShortcut::activated, this, &TFormMain::ButtonCheckServerClick);

  // Enter in an address box adds what is typed there; in an empty box it has nothing to add.
  for (const TRecipientList list : {rlTo, rlCC, rlBCC}) {
    connect(RecipientEdit(list), &QLineEdit::returnPressed, this, [this, list] {
      if (!RecipientEdit(list)->text().trimmed().isEmpty()) AddAddress(list);
    });
  }
  connect(EditAttachment, &QLineEdit::returnPressed, this, &TFormMain::EditAttachmentReturnPressed);
  connect(ButtonSettings, &QToolButton::clicked, this, &TFormMain::SetSettingsOpen);
  connect(EditSMTPAddress, &QLineEdit::textChanged, this, [this] { UpdateSettingsSummary(); });
  connect(CBSecurity, &QComboBox::currentIndexChanged, this, [this] { UpdateSettingsSummary(); });

  connect(cbAutoriz, &QCheckBox::clicked, this, &TFormMain::cbAutorizClick);
  connect(CBHidePWD, &QCheckBox::clicked, this, &TFormMain::CBHidePWDClick);
  connect(ButtonClose, &QPushButton::clicked, this, &TFormMain::ButtonCloseClick);
  connect(ButtonAbout, &QPushButton::clicked, this, &TFormMain::ButtonAboutClick);
  connect(ButtonPlusTo, &QPushButton::clicked, this, &TFormMain::ButtonPlusToClick);
  connect(ButtonPlusCC, &QPushButton::clicked, this, &TFormMain::ButtonPlusCCClick);
  connect(ButtonPlusBCC, &QPushButton::clicked, this, &TFormMain::ButtonPlusBCCClick);
  connect(ButtonMinusTo, &QPushButton::clicked, this, &TFormMain::ButtonMinusToClick);
  connect(ButtonMinusCC, &QPushButton::clicked, this, &TFormMain::ButtonMinusCCClick);
  connect(ButtonMinusBCC, &QPushButton::clicked, this, &TFormMain::ButtonMinusBCCClick);
  connect(ButtonImportTo, &QToolButton::clicked, this, &TFormMain::ButtonImportToClick);
  connect(ButtonAddAttachment, &QPushButton::clicked, this, &TFormMain::ButtonAddAttachmentClick);
  connect(ButtonRemoveAttachment, &QPushButton::clicked, this,
          &TFormMain::ButtonRemoveAttachmentClick);
  connect(cbRemember, &QCheckBox::clicked, this, &TFormMain::cbRememberClick);
  connect(cbKeepPassword, &QCheckBox::clicked, this, &TFormMain::cbKeepPasswordClick);
  connect(EditSMTPAddress, &QLineEdit::textEdited, this, &TFormMain::EditSMTPAddressEdited);
  connect(CBSecurity, &QComboBox::activated, this, &TFormMain::CBSecurityActivated);
  for (QLineEdit* field : {EditSMTPAddress, EditLogin, EditPassword, EditProxy, EditDomain})
    connect(field, &QLineEdit::textChanged, this, &TFormMain::LeaveKeptConnection);
  for (QComboBox* choice : {CBSecurity, CBPasswordKind})
    connect(choice, &QComboBox::currentIndexChanged, this, &TFormMain::LeaveKeptConnection);
  connect(cbAutoriz, &QCheckBox::toggled, this, &TFormMain::LeaveKeptConnection);
  connect(ButtonSend, &QPushButton::clicked, this, &TFormMain::ButtonSendClick);
  connect(ButtonCheckServer, &QPushButton::clicked, this, &TFormMain::ButtonCheckServerClick);
}

void TFormMain::FormCreate() {
  // The user's own files, not the program's folder; from then on the last folder used.
  ImportDialog->setDirectory(QDir::homePath());
  AttachDialog->setDirectory(QDir::homePath());
  UpdateMailFrom();
  UpdateAddressCounts();
  SmtpClient.DebugLog()->SetEnabled(false);
  SmtpClient.EventLog()->SetEnabled(false);
}

void TFormMain::ShowStatus(const QString& Text) {
  const QString line = Shown(ToBytes(Text));
  StatusBar->showMessage(line);
  ListBox1->addItem(line);
  // The selected line decides, not the current one: Ctrl+click and Ctrl+arrow keys part the two.
  const QList<QListWidgetItem*> selected = ListBox1->selectedItems();
  if (!selected.isEmpty() && ListBox1->row(selected.constFirst()) > 0) {
    // The selection follows; the view only when the user has not scrolled away from the end.
    ListBox1->setAutoScroll(false);
    ListBox1->setCurrentRow(ListBox1->count() - 1);
    ListBox1->setAutoScroll(true);
  }
}

// New lines grow the list's range when it lays itself out; while the user stays at the end, the
// view goes with them.
void TFormMain::FollowLog() {
  if (FFollowLog) ListBox1->scrollToBottom();
}

void TFormMain::UpdateMailFrom() {
  // With neither typed the preview stays empty and shows its grey example instead.
  if (EditName->text().isEmpty() && EditFromAddress->text().isEmpty()) {
    EditMailFrom->clear();
  } else {
    EditMailFrom->setText(
        FromBytes(MailFromText(ToBytes(EditName->text()), ToBytes(EditFromAddress->text()))));
    // A preview wider than its box shows the name first.
    EditMailFrom->setCursorPosition(0);
  }
  UpdateSettingsSummary();
}

void TFormMain::UpdateSettingsSummary() {
  const QString from =
      EditMailFrom->text().isEmpty() ? QStringLiteral("no sender yet") : EditMailFrom->text();
  const QString server = EditSMTPAddress->text().trimmed();
  // "None" alone would not say what is missing.
  const QString security = CBSecurity->currentText() == QStringLiteral("None")
                               ? QStringLiteral("not encrypted")
                               : CBSecurity->currentText();
  LabelSettingsSummary->setText(from + QStringLiteral(" via ") +
                                (server.isEmpty() ? QStringLiteral("no server yet")
                                                  : server + QStringLiteral(", ") + security));
}

TLetter TFormMain::CurrentLetter() const {
  TLetter letter;
  letter.From =
      EditMailFrom->text().isEmpty() ? MailFromText("", "") : ToBytes(EditMailFrom->text());
  letter.Sender = letter.From;
  letter.ReplyTo = ToBytes(EditReply->text());
  letter.MailTo = ListEntries(*ListTo);
  letter.CC = ListEntries(*ListCC);
  letter.BCC = ListEntries(*ListBCC);
  letter.KeywordLines = MemoLines(*MemoKeyWords);
  letter.Subject = ToBytes(EditSubject->text());
  letter.Text = TLetterText::FromLines(MemoLines(*MemoMessage));
  for (int i = 0; i < ListAttachments->count(); ++i)
    letter.Attachments.push_back(ToBytes(ListAttachments->item(i)->data(Qt::UserRole).toString()));
  return letter;
}

bool TFormMain::SettingsOpen() const { return !GroupBoxSender->isHidden(); }

void TFormMain::SetSettingsOpen(bool Open) {
  GroupBoxSender->setVisible(Open);
  LabelSettingsSummary->setVisible(!Open);
  ButtonSettings->setChecked(Open);
  ButtonSettings->setArrowType(Open ? Qt::DownArrow : Qt::RightArrow);
  KeepWindowLayout();
}

void TFormMain::KeepWindowLayout() const {
  TWindowLayout layout;
  layout.SettingsOpen = SettingsOpen();
  layout.LogSplit = SplitterLog->saveState();
  SaveWindowLayout(layout);
}

void TFormMain::EditNameExit() { UpdateMailFrom(); }

void TFormMain::EditFromAddressExit() { UpdateMailFrom(); }

void TFormMain::cbAutorizClick() {
  const bool enabled = cbAutoriz->isChecked();
  EditLogin->setEnabled(enabled);
  EditPassword->setEnabled(enabled);
}

void TFormMain::CBHidePWDClick() {
  EditPassword->setEchoMode(CBHidePWD->isChecked() ? QLineEdit::Password : QLineEdit::Normal);
}

void TFormMain::ButtonCloseClick() { close(); }

void TFormMain::ButtonAboutClick() {
  if (!FFormAbout) return;
  FFormAbout->show();
  FFormAbout->raise();
  FFormAbout->activateWindow();
}

void TFormMain::SendShortcutActivated() { ButtonSendClick(); }

void TFormMain::closeEvent(QCloseEvent* Event) {
  // A letter under way would be lost without a word: stop it only when the user says so.
  if (SendUnderWay()) {
    if (!FAskQuit(QStringLiteral("A letter is being sent. Stop sending and quit?"))) {
      Event->ignore();
      return;
    }
    // The question ran the loop: the send may have ended meanwhile, and then there is nothing
    // to stop. Cancel drops the connection at once, without QUIT.
    if (SendUnderWay()) SmtpClient.Cancel();
  }
  // A check loses nothing: it stops without asking.
  StopServerCheck();
  SaveSettings();
  KeepPasswordBeforeClosing();
  QWidget::closeEvent(Event);
}

bool TFormMain::eventFilter(QObject* Watched, QEvent* Event) {
  switch (Event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
      if (TakeDroppedFiles(static_cast<QDropEvent*>(Event), false)) return true;
      break;
    case QEvent::Drop:
      if (TakeDroppedFiles(static_cast<QDropEvent*>(Event), true)) return true;
      break;
    case QEvent::FocusOut:
      if (Watched == EditName) EditNameExit();
      if (Watched == EditFromAddress) EditFromAddressExit();
      break;
    case QEvent::KeyPress: {
      if (static_cast<QKeyEvent*>(Event)->key() != Qt::Key_Delete) break;
      if (Watched == ListTo) ButtonMinusToClick();
      if (Watched == ListCC) ButtonMinusCCClick();
      if (Watched == ListBCC) ButtonMinusBCCClick();
      if (Watched == ListAttachments) ButtonRemoveAttachmentClick();
      if (Watched == ListTo || Watched == ListCC || Watched == ListBCC ||
          Watched == ListAttachments)
        return true;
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
