// The main window's controls with their first contents, in Qt layouts: every caption gets the
// room its text needs in the desktop's font at any scale, the fields, the letter's text and the
// log grow with the window, and the window opens no larger than the screen.

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolButton>

#include "app/About.h"
#include "app/MainForm.h"

namespace ip {

namespace {

template <class T>
T* Named(QWidget* Parent, const char* Name) {
  T* control = new T(Parent);
  control->setObjectName(QLatin1String(Name));
  return control;
}

void MakeBold(QWidget* Control) {
  QFont font = Control->font();
  font.setBold(true);
  Control->setFont(font);
}

QLabel* MakeLabel(QWidget* Parent, const char* Name, const QString& Caption, bool Bold = false) {
  QLabel* label = Named<QLabel>(Parent, Name);
  label->setText(Caption);
  if (Bold) MakeBold(label);
  return label;
}

// At least as wide as Sample (or the hint, when longer) would need in the box.
void FitText(QLineEdit* Edit, const QString& Sample) {
  const QFontMetrics metrics = Edit->fontMetrics();
  const int textWidth = std::max(metrics.horizontalAdvance(Sample),
                                 metrics.horizontalAdvance(Edit->placeholderText()));
  QStyleOptionFrame option;
  option.initFrom(Edit);
  option.lineWidth = Edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, Edit);
  const QMargins margins = Edit->textMargins();
  // The box's own inner margins and the cursor: an average character covers them.
  const QSize needed(textWidth + margins.left() + margins.right() + metrics.averageCharWidth(),
                     metrics.height() + margins.top() + margins.bottom());
  Edit->setMinimumWidth(
      Edit->style()->sizeFromContents(QStyle::CT_LineEdit, &option, needed, Edit).width());
}

// An edit box that starts empty; Hint is shown in grey while it is, and is never sent.
QLineEdit* MakeEdit(QWidget* Parent, const char* Name, const QString& Hint,
                    const QString& Sample = QString()) {
  QLineEdit* edit = Named<QLineEdit>(Parent, Name);
  edit->setPlaceholderText(Hint);
  FitText(edit, Sample);
  return edit;
}

QComboBox* MakeCombo(QWidget* Parent, const char* Name) {
  QComboBox* box = Named<QComboBox>(Parent, Name);
  box->setEditable(true);
  // Entries are added only by the window's own rules, never by Enter.
  box->setInsertPolicy(QComboBox::NoInsert);
  box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  box->setMinimumContentsLength(12);
  return box;
}

// A fixed list to choose from, its first entry chosen.
QComboBox* MakeChoice(QWidget* Parent, const char* Name, const QStringList& Entries) {
  QComboBox* box = Named<QComboBox>(Parent, Name);
  box->addItems(Entries);
  return box;
}

QPushButton* MakeButton(QWidget* Parent, const char* Name, const QString& Caption,
                        bool Bold = false) {
  QPushButton* button = Named<QPushButton>(Parent, Name);
  button->setText(Caption);
  button->setAutoDefault(false);
  if (Bold) MakeBold(button);
  return button;
}

// "+", "-" and "...": as narrow as their caption allows, however wide the style makes buttons.
QPushButton* MakeSmallButton(QWidget* Parent, const char* Name, const QString& Caption,
                             bool Bold = false) {
  QPushButton* button = MakeButton(Parent, Name, Caption, Bold);
  const QFontMetrics metrics = button->fontMetrics();
  button->setFixedWidth(
      std::max(metrics.horizontalAdvance(Caption) + metrics.height(), metrics.height() * 2));
  return button;
}

QCheckBox* MakeCheck(QWidget* Parent, const char* Name, const QString& Caption,
                     bool Checked = true) {
  QCheckBox* check = Named<QCheckBox>(Parent, Name);
  check->setText(Caption);
  check->setChecked(Checked);
  return check;
}

QIcon StandardIcon(QStyle::StandardPixmap Pixmap) {
  return QApplication::style()->standardIcon(Pixmap);
}

}  // namespace

void TFormMain::CreateSenderGroup() {
  GroupBoxSender = Named<QGroupBox>(FormArea->widget(), "GroupBoxSender");
  GroupBoxSender->setTitle(QStringLiteral("Information about sender"));
  QWidget* g = GroupBoxSender;

  LabelName = MakeLabel(g, "LabelName", QStringLiteral("Name"));
  EditName = MakeEdit(g, "EditName", QStringLiteral("Me"), QStringLiteral("Ann Example"));
  LabelFromAddress = MakeLabel(g, "LabelFromAddress", QStringLiteral("Address"));
  EditFromAddress = MakeEdit(g, "EditFromAddress", QStringLiteral("me@example.com"));
  // Shown while neither a name nor an address is typed.
  EditMailFrom = MakeEdit(g, "EditMailFrom", QStringLiteral("\"Me\" <me@example.com>"));
  EditMailFrom->setReadOnly(true);
  LabelReply = MakeLabel(g, "LabelReply", QStringLiteral("Reply to"));
  EditReply = MakeEdit(g, "EditReply", QStringLiteral("me@example.com"));

  LabelServer = MakeLabel(g, "LabelServer", QStringLiteral("SMTP service"));
  // Room for a provider's host name with its port.
  EditSMTPAddress = MakeEdit(g, "EditSMTPAddress", QStringLiteral("smtp.example.com"),
                             QStringLiteral("smtp.example.com:587"));
  CBSecurity =
      MakeChoice(g, "CBSecurity",
                 {QStringLiteral("STARTTLS"), QStringLiteral("SSL/TLS"), QStringLiteral("None")});
  CBSecurity->setToolTip(QStringLiteral("Security"));
  LabelLogin = MakeLabel(g, "LabelLogin", QStringLiteral("Mail box login"));
  EditLogin = MakeEdit(g, "EditLogin", QStringLiteral("MyAddress"));
  LabelPassword = MakeLabel(g, "LabelPassword", QStringLiteral("Mail box password"));
  EditPassword = MakeEdit(g, "EditPassword", QString());
  EditPassword->setEchoMode(QLineEdit::Password);
  // Masked as "*" (code 42) whatever the style's own mask character is.
  EditPassword->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
  // What the password field holds: a password, or an OAuth 2.0 access token.
  CBPasswordKind = MakeChoice(g, "CBPasswordKind",
                              {QStringLiteral("Password"), QStringLiteral("OAuth 2.0 token")});
  CBHidePWD = MakeCheck(g, "CBHidePWD", QStringLiteral("Hide password"));
  cbKeepPassword = MakeCheck(g, "cbKeepPassword", QStringLiteral("Keep in keyring"), false);
  cbKeepPassword->setToolTip(
      QStringLiteral("Keep the password in the desktop's keyring (with Remember these settings); "
                     "otherwise it is asked for at each start"));
  cbKeepPassword->setEnabled(false);
  cbAutoriz = MakeCheck(g, "cbAutoriz", QStringLiteral("Authorization required"));
  LabelProxy = MakeLabel(g, "LabelProxy", QStringLiteral("Proxy"));
  EditProxy = MakeEdit(g, "EditProxy", QStringLiteral("socks5://host:1080"));

  LabelKeywords = MakeLabel(g, "LabelKeywords", QStringLiteral("Keywords (optional)"));
  MemoKeyWords = Named<QPlainTextEdit>(g, "MemoKeyWords");
  MemoKeyWords->setMinimumWidth(LabelKeywords->sizeHint().width());
  MemoKeyWords->setFixedHeight(MemoKeyWords->fontMetrics().lineSpacing() * 3 +
                               2 * MemoKeyWords->frameWidth() + 8);
  LabelDomain = MakeLabel(g, "LabelDomain", QStringLiteral("Domain (optional)"));
  // Empty: the client announces this machine's own name.
  EditDomain = MakeEdit(g, "EditDomain", QStringLiteral("domain"));
  EditDomain->setToolTip(
      QStringLiteral("The name announced to the server; empty: this "
                     "computer's name"));

  // Three blocks side by side: the sender, the server and its log-on, keywords and domain.
  auto* grid = new QGridLayout(g);
  grid->addWidget(LabelName, 0, 0);
  grid->addWidget(EditName, 0, 1);
  grid->addWidget(LabelFromAddress, 1, 0);
  grid->addWidget(EditFromAddress, 1, 1);
  grid->addWidget(EditMailFrom, 2, 0, 1, 2);
  grid->addWidget(LabelReply, 3, 0, 1, 2);
  grid->addWidget(EditReply, 4, 0, 1, 2);

  grid->addWidget(LabelServer, 0, 3);
  grid->addWidget(EditSMTPAddress, 0, 4);
  grid->addWidget(CBSecurity, 0, 5);
  grid->addWidget(LabelLogin, 1, 3);
  grid->addWidget(EditLogin, 1, 4);
  grid->addWidget(cbAutoriz, 1, 5);
  grid->addWidget(LabelPassword, 2, 3);
  grid->addWidget(EditPassword, 2, 4);
  grid->addWidget(CBPasswordKind, 2, 5);
  grid->addWidget(CBHidePWD, 3, 4);
  grid->addWidget(cbKeepPassword, 3, 5);
  grid->addWidget(LabelProxy, 4, 3);
  grid->addWidget(EditProxy, 4, 4, 1, 2);

  grid->addWidget(LabelKeywords, 0, 7);
  grid->addWidget(MemoKeyWords, 1, 7, 2, 1);
  grid->addWidget(LabelDomain, 3, 7);
  grid->addWidget(EditDomain, 4, 7);

  // A gap between the blocks; the fields take what the window gives beyond their room.
  const int gap = grid->horizontalSpacing() > 0 ? grid->horizontalSpacing() * 2 : 12;
  grid->setColumnMinimumWidth(2, gap);
  grid->setColumnMinimumWidth(6, gap);
  grid->setColumnStretch(1, 2);
  grid->setColumnStretch(4, 3);
  grid->setColumnStretch(7, 2);
}

void TFormMain::CreateRecipientGroup() {
  GroupBoxRecipients = Named<QGroupBox>(FormArea->widget(), "GroupBoxRecipients");
  GroupBoxRecipients->setTitle(QStringLiteral("Information about recievers"));
  QWidget* g = GroupBoxRecipients;

  LabelToList = MakeLabel(g, "LabelToList", QStringLiteral("\"MAILTO\" list"), true);
  LabelCCList = MakeLabel(g, "LabelCCList", QStringLiteral("\"CC\" field list"), true);
  LabelBCCList = MakeLabel(g, "LabelBCCList", QStringLiteral("\"BCC\" field list"), true);
  LabelVisible = MakeLabel(g, "LabelVisible", QStringLiteral("(their e-mails are visible)"), true);
  LabelInvisible =
      MakeLabel(g, "LabelInvisible", QStringLiteral("(their e-mails are invisible)"), true);
  LabelToLimit = MakeLabel(g, "LabelToLimit", QStringLiteral("Limitation 20 addresses"));
  LabelCCLimit = MakeLabel(g, "LabelCCLimit", QStringLiteral("Limitation 5 addresses"));
  LabelBCCLimit = MakeLabel(g, "LabelBCCLimit", QStringLiteral("Limitation 5 addresses"));

  CBMailTo = MakeCombo(g, "CBMailTo");
  CBMailCC = MakeCombo(g, "CBMailCC");
  CBMailBCC = MakeCombo(g, "CBMailBCC");

  ButtonPlusTo = MakeSmallButton(g, "ButtonPlusTo", QStringLiteral("+"), true);
  ButtonPlusCC = MakeSmallButton(g, "ButtonPlusCC", QStringLiteral("+"), true);
  ButtonPlusBCC = MakeSmallButton(g, "ButtonPlusBCC", QStringLiteral("+"), true);
  ButtonMinusTo = MakeSmallButton(g, "ButtonMinusTo", QStringLiteral("-"), true);
  ButtonMinusCC = MakeSmallButton(g, "ButtonMinusCC", QStringLiteral("-"), true);
  ButtonMinusBCC = MakeSmallButton(g, "ButtonMinusBCC", QStringLiteral("-"), true);

  ButtonImportTo = Named<QToolButton>(g, "ButtonImportTo");
  ButtonImportTo->setText(QStringLiteral("TXT file"));
  ButtonImportTo->setIcon(StandardIcon(QStyle::SP_FileIcon));
  ButtonImportTo->setIconSize(QSize(16, 16));
  ButtonImportTo->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);

  LabelTo = MakeLabel(g, "LabelTo", QStringLiteral("To addresses"));
  LabelCC = MakeLabel(g, "LabelCC", QStringLiteral("CC addresses"));
  LabelBCC = MakeLabel(g, "LabelBCC", QStringLiteral("BCC addresses"));

  // One column per list, each with its buttons on the right: the title (the To list's beside
  // its file button), the limit, the box with "+" over "-", and the count.
  auto* grid = new QGridLayout(g);
  grid->addWidget(LabelToList, 0, 0, 2, 1, Qt::AlignVCenter);
  grid->addWidget(ButtonImportTo, 0, 1, 3, 1, Qt::AlignCenter);
  grid->addWidget(LabelCCList, 0, 3, 1, 2);
  grid->addWidget(LabelVisible, 1, 3, 1, 2);
  grid->addWidget(LabelBCCList, 0, 6, 1, 2);
  grid->addWidget(LabelInvisible, 1, 6, 1, 2);
  const struct {
    QLabel* Limit;
    QComboBox* Box;
    QPushButton* Plus;
    QPushButton* Minus;
    QLabel* Count;
  } columns[] = {{LabelToLimit, CBMailTo, ButtonPlusTo, ButtonMinusTo, LabelTo},
                 {LabelCCLimit, CBMailCC, ButtonPlusCC, ButtonMinusCC, LabelCC},
                 {LabelBCCLimit, CBMailBCC, ButtonPlusBCC, ButtonMinusBCC, LabelBCC}};
  int column = 0;
  for (const auto& c : columns) {
    grid->addWidget(c.Limit, 2, column);
    grid->addWidget(c.Box, 3, column, 2, 1, Qt::AlignVCenter);
    grid->addWidget(c.Plus, 3, column + 1);
    grid->addWidget(c.Minus, 4, column + 1);
    grid->addWidget(c.Count, 5, column, 1, 2);
    grid->setColumnStretch(column, 1);
    if (column > 0) grid->setColumnMinimumWidth(column - 1, grid->horizontalSpacing() * 2);
    column += 3;
  }
}

void TFormMain::CreateLetterGroup() {
  GroupBoxLetter = Named<QGroupBox>(FormArea->widget(), "GroupBoxLetter");
  GroupBoxLetter->setTitle(QStringLiteral("Mail text and attachments"));
  QWidget* g = GroupBoxLetter;

  LabelSubject = MakeLabel(g, "LabelSubject", QStringLiteral("Subject"));
  EditSubject = Named<QLineEdit>(g, "EditSubject");
  EditSubject->setText(QStringLiteral("testing"));
  LabelText = MakeLabel(g, "LabelText", QStringLiteral("Text"));
  MemoMessage = Named<QPlainTextEdit>(g, "MemoMessage");
  MemoMessage->setPlainText(QStringLiteral("just test"));
  MemoMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  MemoMessage->setMinimumHeight(MemoMessage->fontMetrics().lineSpacing() * 4 +
                                2 * MemoMessage->frameWidth() + 8);
  LabelAttachments = MakeLabel(g, "LabelAttachments", QStringLiteral("Attachments"));
  CBAttachments = MakeCombo(g, "CBAttachments");
  ButtonAddAttachment = MakeSmallButton(g, "ButtonAddAttachment", QStringLiteral("..."));
  ButtonAddAttachment->setToolTip(QStringLiteral("Attach a file"));
  ButtonRemoveAttachment = MakeSmallButton(g, "ButtonRemoveAttachment", QStringLiteral("-"), true);
  ButtonRemoveAttachment->setToolTip(QStringLiteral("Remove the attachment shown"));

  auto* grid = new QGridLayout(g);
  grid->addWidget(LabelSubject, 0, 0);
  grid->addWidget(EditSubject, 0, 1, 1, 3);
  grid->addWidget(LabelText, 1, 0, Qt::AlignTop);
  grid->addWidget(MemoMessage, 1, 1, 1, 3);
  grid->addWidget(LabelAttachments, 2, 0);
  grid->addWidget(CBAttachments, 2, 1);
  grid->addWidget(ButtonAddAttachment, 2, 2);
  grid->addWidget(ButtonRemoveAttachment, 2, 3);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(1, 1);
}

void TFormMain::CreateBottomControls() {
  QWidget* body = FormArea->widget();
  PBSend = Named<QProgressBar>(body, "PBSend");
  PBSend->setRange(0, 100);
  PBSend->setValue(0);
  PBSend->setTextVisible(false);

  ListBox1 = Named<QListWidget>(body, "ListBox1");
  // One line of text each: laid out without measuring every line again.
  ListBox1->setUniformItemSizes(true);
  ListBox1->setMinimumHeight(ListBox1->fontMetrics().lineSpacing() * 4 +
                             2 * ListBox1->frameWidth());

  ButtonSend = MakeButton(body, "ButtonSend", QStringLiteral("Send"));
  ButtonSend->setIcon(StandardIcon(QStyle::SP_ArrowForward));
  ButtonSend->setToolTip(QStringLiteral("Send the letter (Ctrl+Return)"));
  cbCloseOnComplete =
      MakeCheck(body, "cbCloseOnComplete", QStringLiteral("Disconnect after sending"));
  cbRemember = MakeCheck(body, "cbRemember", QStringLiteral("Remember these settings"), false);
  cbRemember->setToolTip(
      QStringLiteral("Keep the sender, the server and the log-on for the "
                     "next start (the password only in the keyring)"));
  ButtonAbout = MakeButton(body, "ButtonAbout", QStringLiteral("About, orders"));
  ButtonAbout->setIcon(ProgramIcon());
  ButtonClose = MakeButton(body, "ButtonClose", QStringLiteral("&Close"));
  ButtonClose->setIcon(StandardIcon(QStyle::SP_DialogCloseButton));

  StatusBar = Named<QStatusBar>(this, "StatusBar");
  StatusBar->showMessage(
      QStringLiteral("Enter info and click the Send Mail button to send the email"));
}

void TFormMain::CreateDialogs() {
  ImportDialog = Named<QFileDialog>(this, "ImportDialog");
  ImportDialog->setWindowTitle(QStringLiteral("Read addresses from text file"));
  ImportDialog->setFileMode(QFileDialog::ExistingFile);
  ImportDialog->setDefaultSuffix(QStringLiteral("txt"));
  ImportDialog->setNameFilters({QStringLiteral("Text file (*.txt)"),
                                QStringLiteral("Log file (*.log)"),
                                QStringLiteral("Any file (*)")});

  AttachDialog = Named<QFileDialog>(this, "AttachDialog");
  AttachDialog->setFileMode(QFileDialog::ExistingFile);
  AttachDialog->setNameFilters({QStringLiteral("Any file (*)"),
                                QStringLiteral("Html file (*.htm *.html)"),
                                QStringLiteral("Text file (*.txt)")});
}

void TFormMain::LayOut() {
  QWidget* body = FormArea->widget();
  auto* column = new QVBoxLayout(body);
  column->addWidget(GroupBoxSender);
  column->addWidget(GroupBoxRecipients);
  column->addWidget(GroupBoxLetter, 3);
  column->addWidget(PBSend);
  column->addWidget(ListBox1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ButtonSend);
  buttons->addWidget(cbCloseOnComplete);
  buttons->addWidget(cbRemember);
  buttons->addStretch(1);
  buttons->addWidget(ButtonAbout);
  buttons->addWidget(ButtonClose);
  column->addLayout(buttons);

  auto* window = new QVBoxLayout(this);
  window->setContentsMargins(0, 0, 0, 0);
  window->setSpacing(0);
  window->addWidget(FormArea, 1);
  window->addWidget(StatusBar);
}

// The first size: the design's client area, or more where the captions need it, but never
// beyond the screen the window opens on; what does not fit then scrolls.
void TFormMain::FitFirstSizeToScreen() {
  const QSize frame(DesignWidth - DesignClientWidth, DesignHeight - DesignClientHeight);
  const QSize needed =
      FormArea->widget()->minimumSizeHint() + QSize(0, StatusBar->sizeHint().height());
  QSize size = QSize(DesignClientWidth, DesignClientHeight).expandedTo(needed);
  QScreen* onScreen = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!onScreen) {
    move(DesignLeft, DesignTop);
    resize(size);
    return;
  }
  const QRect available = onScreen->availableGeometry();
  size = size.boundedTo(available.size() - frame);
  const int left =
      std::max(available.left(), std::min(available.left() + DesignLeft,
                                          available.right() + 1 - size.width() - frame.width()));
  const int top =
      std::max(available.top(), std::min(available.top() + DesignTop,
                                         available.bottom() + 1 - size.height() - frame.height()));
  move(left, top);
  resize(size);
}

void TFormMain::SetTabOrder() {
  QWidget* const order[] = {EditName,
                            EditFromAddress,
                            EditMailFrom,
                            EditReply,
                            EditSMTPAddress,
                            CBSecurity,
                            EditLogin,
                            cbAutoriz,
                            EditPassword,
                            CBPasswordKind,
                            CBHidePWD,
                            cbKeepPassword,
                            EditProxy,
                            MemoKeyWords,
                            EditDomain,
                            CBMailTo,
                            CBMailCC,
                            CBMailBCC,
                            ButtonPlusTo,
                            ButtonPlusCC,
                            ButtonPlusBCC,
                            ButtonMinusTo,
                            ButtonMinusCC,
                            ButtonMinusBCC,
                            ButtonImportTo,
                            EditSubject,
                            MemoMessage,
                            CBAttachments,
                            ButtonAddAttachment,
                            ButtonRemoveAttachment,
                            ListBox1,
                            ButtonSend,
                            cbCloseOnComplete,
                            cbRemember,
                            ButtonAbout,
                            ButtonClose};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

}  // namespace ip
