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

#include "app/MainForm.h"

namespace ip {

namespace {

template <class T>
T* Named(QWidget* Parent, const char* Name) {
  T* Control = new T(Parent);
  Control->setObjectName(QLatin1String(Name));
  return Control;
}

void MakeBold(QWidget* Control) {
  QFont Font = Control->font();
  Font.setBold(true);
  Control->setFont(Font);
}

QLabel* MakeLabel(QWidget* Parent, const char* Name, const QString& Caption, bool Bold = false) {
  QLabel* Label = Named<QLabel>(Parent, Name);
  Label->setText(Caption);
  if (Bold) MakeBold(Label);
  return Label;
}

// At least as wide as Sample (or the hint, when longer) would need in the box.
void FitText(QLineEdit* Edit, const QString& Sample) {
  const QFontMetrics Metrics = Edit->fontMetrics();
  const int TextWidth = std::max(Metrics.horizontalAdvance(Sample),
                                 Metrics.horizontalAdvance(Edit->placeholderText()));
  QStyleOptionFrame Option;
  Option.initFrom(Edit);
  Option.lineWidth = Edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &Option, Edit);
  const QMargins Margins = Edit->textMargins();
  // The box's own inner margins and the cursor: an average character covers them.
  const QSize Needed(TextWidth + Margins.left() + Margins.right() + Metrics.averageCharWidth(),
                     Metrics.height() + Margins.top() + Margins.bottom());
  Edit->setMinimumWidth(
      Edit->style()->sizeFromContents(QStyle::CT_LineEdit, &Option, Needed, Edit).width());
}

// An edit box that starts empty; Hint is shown in grey while it is, and is never sent.
QLineEdit* MakeEdit(QWidget* Parent, const char* Name, const QString& Hint,
                    const QString& Sample = QString()) {
  QLineEdit* Edit = Named<QLineEdit>(Parent, Name);
  Edit->setPlaceholderText(Hint);
  FitText(Edit, Sample);
  return Edit;
}

QComboBox* MakeCombo(QWidget* Parent, const char* Name) {
  QComboBox* Box = Named<QComboBox>(Parent, Name);
  Box->setEditable(true);
  // Entries are added only by the window's own rules, never by Enter.
  Box->setInsertPolicy(QComboBox::NoInsert);
  Box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  Box->setMinimumContentsLength(12);
  return Box;
}

// A fixed list to choose from, its first entry chosen.
QComboBox* MakeChoice(QWidget* Parent, const char* Name, const QStringList& Entries) {
  QComboBox* Box = Named<QComboBox>(Parent, Name);
  Box->addItems(Entries);
  return Box;
}

QPushButton* MakeButton(QWidget* Parent, const char* Name, const QString& Caption,
                        bool Bold = false) {
  QPushButton* Button = Named<QPushButton>(Parent, Name);
  Button->setText(Caption);
  Button->setAutoDefault(false);
  if (Bold) MakeBold(Button);
  return Button;
}

// "+", "-" and "...": as narrow as their caption allows, however wide the style makes buttons.
QPushButton* MakeSmallButton(QWidget* Parent, const char* Name, const QString& Caption,
                             bool Bold = false) {
  QPushButton* Button = MakeButton(Parent, Name, Caption, Bold);
  const QFontMetrics Metrics = Button->fontMetrics();
  Button->setFixedWidth(std::max(Metrics.horizontalAdvance(Caption) + Metrics.height(),
                                 Metrics.height() * 2));
  return Button;
}

QCheckBox* MakeCheck(QWidget* Parent, const char* Name, const QString& Caption,
                     bool Checked = true) {
  QCheckBox* Check = Named<QCheckBox>(Parent, Name);
  Check->setText(Caption);
  Check->setChecked(Checked);
  return Check;
}

QIcon StandardIcon(QStyle::StandardPixmap Pixmap) {
  return QApplication::style()->standardIcon(Pixmap);
}

}  // namespace

void TFormMain::CreateSenderGroup() {
  GroupBox1 = Named<QGroupBox>(FormArea->widget(), "GroupBox1");
  GroupBox1->setTitle(QStringLiteral("Information about sender"));
  QWidget* G = GroupBox1;

  Label2 = MakeLabel(G, "Label2", QStringLiteral("Name"));
  EditName = MakeEdit(G, "EditName", QStringLiteral("Me"), QStringLiteral("Ann Example"));
  Label22 = MakeLabel(G, "Label22", QStringLiteral("Address"));
  EditFromAddress = MakeEdit(G, "EditFromAddress", QStringLiteral("me@example.com"));
  // Shown while neither a name nor an address is typed.
  EditMailFrom = MakeEdit(G, "EditMailFrom", QStringLiteral("\"Me\" <me@example.com>"));
  EditMailFrom->setReadOnly(true);
  Label3 = MakeLabel(G, "Label3", QStringLiteral("Reply to"));
  EditReply = MakeEdit(G, "EditReply", QStringLiteral("me@example.com"));

  Label14 = MakeLabel(G, "Label14", QStringLiteral("SMTP service"));
  // Room for a provider's host name with its port.
  EditSMTPAddress = MakeEdit(G, "EditSMTPAddress", QStringLiteral("smtp.example.com"),
                             QStringLiteral("smtp.example.com:587"));
  CBSecurity = MakeChoice(G, "CBSecurity", {QStringLiteral("STARTTLS"), QStringLiteral("SSL/TLS"),
                                            QStringLiteral("None")});
  CBSecurity->setToolTip(QStringLiteral("Security"));
  Label7 = MakeLabel(G, "Label7", QStringLiteral("Mail box login"));
  EditLogin = MakeEdit(G, "EditLogin", QStringLiteral("MyAddress"));
  Label12 = MakeLabel(G, "Label12", QStringLiteral("Mail box password"));
  EditPassword = MakeEdit(G, "EditPassword", QString());
  EditPassword->setEchoMode(QLineEdit::Password);
  // Masked as "*" (code 42) whatever the style's own mask character is.
  EditPassword->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
  // What the password field holds: a password, or an OAuth 2.0 access token.
  CBPasswordKind = MakeChoice(G, "CBPasswordKind", {QStringLiteral("Password"),
                                                    QStringLiteral("OAuth 2.0 token")});
  CBHidePWD = MakeCheck(G, "CBHidePWD", QStringLiteral("Hide password"));
  cbKeepPassword = MakeCheck(G, "cbKeepPassword", QStringLiteral("Keep in keyring"), false);
  cbKeepPassword->setToolTip(
      QStringLiteral("Keep the password in the desktop's keyring (with Remember these settings); "
                     "otherwise it is asked for at each start"));
  cbKeepPassword->setEnabled(false);
  cbAutoriz = MakeCheck(G, "cbAutoriz", QStringLiteral("Authorization required"));
  LabelProxy = MakeLabel(G, "LabelProxy", QStringLiteral("Proxy"));
  EditProxy = MakeEdit(G, "EditProxy", QStringLiteral("socks5://host:1080"));

  Label21 = MakeLabel(G, "Label21", QStringLiteral("Keywords (optional)"));
  MemoKeyWords = Named<QPlainTextEdit>(G, "MemoKeyWords");
  MemoKeyWords->setMinimumWidth(Label21->sizeHint().width());
  MemoKeyWords->setFixedHeight(MemoKeyWords->fontMetrics().lineSpacing() * 3 +
                               2 * MemoKeyWords->frameWidth() + 8);
  Label13 = MakeLabel(G, "Label13", QStringLiteral("Domain (optional)"));
  // Empty: the client announces this machine's own name.
  EditDomain = MakeEdit(G, "EditDomain", QStringLiteral("domain"));
  EditDomain->setToolTip(QStringLiteral("The name announced to the server; empty: this "
                                        "computer's name"));

  // Three blocks side by side: the sender, the server and its log-on, keywords and domain.
  auto* Grid = new QGridLayout(G);
  Grid->addWidget(Label2, 0, 0);
  Grid->addWidget(EditName, 0, 1);
  Grid->addWidget(Label22, 1, 0);
  Grid->addWidget(EditFromAddress, 1, 1);
  Grid->addWidget(EditMailFrom, 2, 0, 1, 2);
  Grid->addWidget(Label3, 3, 0, 1, 2);
  Grid->addWidget(EditReply, 4, 0, 1, 2);

  Grid->addWidget(Label14, 0, 3);
  Grid->addWidget(EditSMTPAddress, 0, 4);
  Grid->addWidget(CBSecurity, 0, 5);
  Grid->addWidget(Label7, 1, 3);
  Grid->addWidget(EditLogin, 1, 4);
  Grid->addWidget(cbAutoriz, 1, 5);
  Grid->addWidget(Label12, 2, 3);
  Grid->addWidget(EditPassword, 2, 4);
  Grid->addWidget(CBPasswordKind, 2, 5);
  Grid->addWidget(CBHidePWD, 3, 4);
  Grid->addWidget(cbKeepPassword, 3, 5);
  Grid->addWidget(LabelProxy, 4, 3);
  Grid->addWidget(EditProxy, 4, 4, 1, 2);

  Grid->addWidget(Label21, 0, 7);
  Grid->addWidget(MemoKeyWords, 1, 7, 2, 1);
  Grid->addWidget(Label13, 3, 7);
  Grid->addWidget(EditDomain, 4, 7);

  // A gap between the blocks; the fields take what the window gives beyond their room.
  const int Gap = Grid->horizontalSpacing() > 0 ? Grid->horizontalSpacing() * 2 : 12;
  Grid->setColumnMinimumWidth(2, Gap);
  Grid->setColumnMinimumWidth(6, Gap);
  Grid->setColumnStretch(1, 2);
  Grid->setColumnStretch(4, 3);
  Grid->setColumnStretch(7, 2);
}

void TFormMain::CreateRecipientGroup() {
  GroupBox2 = Named<QGroupBox>(FormArea->widget(), "GroupBox2");
  GroupBox2->setTitle(QStringLiteral("Information about recievers"));
  QWidget* G = GroupBox2;

  Label1 = MakeLabel(G, "Label1", QStringLiteral("\"MAILTO\" list"), true);
  Label6 = MakeLabel(G, "Label6", QStringLiteral("\"CC\" field list"), true);
  Label4 = MakeLabel(G, "Label4", QStringLiteral("\"BCC\" field list"), true);
  Label23 = MakeLabel(G, "Label23", QStringLiteral("(their e-mails are visible)"), true);
  Label16 = MakeLabel(G, "Label16", QStringLiteral("(their e-mails are invisible)"), true);
  Label20 = MakeLabel(G, "Label20", QStringLiteral("Limitation 20 addresses"));
  Label10 = MakeLabel(G, "Label10", QStringLiteral("Limitation 5 addresses"));
  Label18 = MakeLabel(G, "Label18", QStringLiteral("Limitation 5 addresses"));

  CBMailTo = MakeCombo(G, "CBMailTo");
  CBMailCC = MakeCombo(G, "CBMailCC");
  CBMailBCC = MakeCombo(G, "CBMailBCC");

  ButtonPlusTo = MakeSmallButton(G, "ButtonPlusTo", QStringLiteral("+"), true);
  ButtonPlusCC = MakeSmallButton(G, "ButtonPlusCC", QStringLiteral("+"), true);
  ButtonPlusBCC = MakeSmallButton(G, "ButtonPlusBCC", QStringLiteral("+"), true);
  ButtonMinusTo = MakeSmallButton(G, "ButtonMinusTo", QStringLiteral("-"), true);
  ButtonMinusCC = MakeSmallButton(G, "ButtonMinusCC", QStringLiteral("-"), true);
  ButtonMinusBCC = MakeSmallButton(G, "ButtonMinusBCC", QStringLiteral("-"), true);

  BitBtnCB = Named<QToolButton>(G, "BitBtnCB");
  BitBtnCB->setText(QStringLiteral("TXT file"));
  BitBtnCB->setIcon(StandardIcon(QStyle::SP_FileIcon));
  BitBtnCB->setIconSize(QSize(16, 16));
  BitBtnCB->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);

  LabelTo = MakeLabel(G, "LabelTo", QStringLiteral("To addresses"));
  LabelCC = MakeLabel(G, "LabelCC", QStringLiteral("CC addresses"));
  LabelBCC = MakeLabel(G, "LabelBCC", QStringLiteral("BCC addresses"));

  // One column per list, each with its buttons on the right: the title (the To list's beside
  // its file button), the limit, the box with "+" over "-", and the count.
  auto* Grid = new QGridLayout(G);
  Grid->addWidget(Label1, 0, 0, 2, 1, Qt::AlignVCenter);
  Grid->addWidget(BitBtnCB, 0, 1, 3, 1, Qt::AlignCenter);
  Grid->addWidget(Label6, 0, 3, 1, 2);
  Grid->addWidget(Label23, 1, 3, 1, 2);
  Grid->addWidget(Label4, 0, 6, 1, 2);
  Grid->addWidget(Label16, 1, 6, 1, 2);
  const struct {
    QLabel* Limit;
    QComboBox* Box;
    QPushButton* Plus;
    QPushButton* Minus;
    QLabel* Count;
  } Columns[] = {{Label20, CBMailTo, ButtonPlusTo, ButtonMinusTo, LabelTo},
                 {Label10, CBMailCC, ButtonPlusCC, ButtonMinusCC, LabelCC},
                 {Label18, CBMailBCC, ButtonPlusBCC, ButtonMinusBCC, LabelBCC}};
  int Column = 0;
  for (const auto& C : Columns) {
    Grid->addWidget(C.Limit, 2, Column);
    Grid->addWidget(C.Box, 3, Column, 2, 1, Qt::AlignVCenter);
    Grid->addWidget(C.Plus, 3, Column + 1);
    Grid->addWidget(C.Minus, 4, Column + 1);
    Grid->addWidget(C.Count, 5, Column, 1, 2);
    Grid->setColumnStretch(Column, 1);
    if (Column > 0) Grid->setColumnMinimumWidth(Column - 1, Grid->horizontalSpacing() * 2);
    Column += 3;
  }
}

void TFormMain::CreateLetterGroup() {
  GroupBox3 = Named<QGroupBox>(FormArea->widget(), "GroupBox3");
  GroupBox3->setTitle(QStringLiteral("Mail text and attachments"));
  QWidget* G = GroupBox3;

  Label15 = MakeLabel(G, "Label15", QStringLiteral("Subject"));
  EditSubject = Named<QLineEdit>(G, "EditSubject");
  EditSubject->setText(QStringLiteral("testing"));
  Label5 = MakeLabel(G, "Label5", QStringLiteral("Text"));
  MemoMessage = Named<QPlainTextEdit>(G, "MemoMessage");
  MemoMessage->setPlainText(QStringLiteral("just test"));
  MemoMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  MemoMessage->setMinimumHeight(MemoMessage->fontMetrics().lineSpacing() * 4 +
                                2 * MemoMessage->frameWidth() + 8);
  Label11 = MakeLabel(G, "Label11", QStringLiteral("Attachments"));
  CBAttachments = MakeCombo(G, "CBAttachments");
  ButtonAt1 = MakeSmallButton(G, "ButtonAt1", QStringLiteral("..."));
  ButtonAt1->setToolTip(QStringLiteral("Attach a file"));
  ButtonAtMinus = MakeSmallButton(G, "ButtonAtMinus", QStringLiteral("-"), true);
  ButtonAtMinus->setToolTip(QStringLiteral("Remove the attachment shown"));

  auto* Grid = new QGridLayout(G);
  Grid->addWidget(Label15, 0, 0);
  Grid->addWidget(EditSubject, 0, 1, 1, 3);
  Grid->addWidget(Label5, 1, 0, Qt::AlignTop);
  Grid->addWidget(MemoMessage, 1, 1, 1, 3);
  Grid->addWidget(Label11, 2, 0);
  Grid->addWidget(CBAttachments, 2, 1);
  Grid->addWidget(ButtonAt1, 2, 2);
  Grid->addWidget(ButtonAtMinus, 2, 3);
  Grid->setColumnStretch(1, 1);
  Grid->setRowStretch(1, 1);
}

void TFormMain::CreateBottomControls() {
  QWidget* Body = FormArea->widget();
  PBSend = Named<QProgressBar>(Body, "PBSend");
  PBSend->setRange(0, 100);
  PBSend->setValue(0);
  PBSend->setTextVisible(false);

  ListBox1 = Named<QListWidget>(Body, "ListBox1");
  // One line of text each: laid out without measuring every line again.
  ListBox1->setUniformItemSizes(true);
  ListBox1->setMinimumHeight(ListBox1->fontMetrics().lineSpacing() * 4 +
                             2 * ListBox1->frameWidth());

  BitBtnSend = MakeButton(Body, "BitBtnSend", QStringLiteral("Send"));
  BitBtnSend->setIcon(StandardIcon(QStyle::SP_ArrowForward));
  BitBtnSend->setToolTip(QStringLiteral("Send the letter (Ctrl+Return)"));
  cbCloseOnComplete = MakeCheck(Body, "cbCloseOnComplete",
                                QStringLiteral("Disconnect after sending"));
  cbRemember = MakeCheck(Body, "cbRemember", QStringLiteral("Remember these settings"), false);
  cbRemember->setToolTip(QStringLiteral("Keep the sender, the server and the log-on for the "
                                        "next start (the password only in the keyring)"));
  BitBtnAbout = MakeButton(Body, "BitBtnAbout", QStringLiteral("About, orders"));
  BitBtnAbout->setIcon(StandardIcon(QStyle::SP_DialogHelpButton));
  BitBtn2 = MakeButton(Body, "BitBtn2", QStringLiteral("&Close"));
  BitBtn2->setIcon(StandardIcon(QStyle::SP_DialogCloseButton));

  StatusBar1 = Named<QStatusBar>(this, "StatusBar1");
  StatusBar1->showMessage(
      QStringLiteral("Enter info and click the Send Mail button to send the email"));
}

void TFormMain::CreateDialogs() {
  OD = Named<QFileDialog>(this, "OD");
  OD->setWindowTitle(QStringLiteral("Read addresses from text file"));
  OD->setFileMode(QFileDialog::ExistingFile);
  OD->setDefaultSuffix(QStringLiteral("txt"));
  OD->setNameFilters({QStringLiteral("Text file (*.txt)"), QStringLiteral("Log file (*.log)"),
                      QStringLiteral("Any file (*)")});

  FA = Named<QFileDialog>(this, "FA");
  FA->setFileMode(QFileDialog::ExistingFile);
  FA->setNameFilters({QStringLiteral("Any file (*)"), QStringLiteral("Html file (*.htm *.html)"),
                      QStringLiteral("Text file (*.txt)")});
}

void TFormMain::LayOut() {
  QWidget* Body = FormArea->widget();
  auto* Column = new QVBoxLayout(Body);
  Column->addWidget(GroupBox1);
  Column->addWidget(GroupBox2);
  Column->addWidget(GroupBox3, 3);
  Column->addWidget(PBSend);
  Column->addWidget(ListBox1, 2);
  auto* Buttons = new QHBoxLayout;
  Buttons->addWidget(BitBtnSend);
  Buttons->addWidget(cbCloseOnComplete);
  Buttons->addWidget(cbRemember);
  Buttons->addStretch(1);
  Buttons->addWidget(BitBtnAbout);
  Buttons->addWidget(BitBtn2);
  Column->addLayout(Buttons);

  auto* Window = new QVBoxLayout(this);
  Window->setContentsMargins(0, 0, 0, 0);
  Window->setSpacing(0);
  Window->addWidget(FormArea, 1);
  Window->addWidget(StatusBar1);
}

// The first size: the design's client area, or more where the captions need it, but never
// beyond the screen the window opens on; what does not fit then scrolls.
void TFormMain::FitFirstSizeToScreen() {
  const QSize Frame(DesignWidth - DesignClientWidth, DesignHeight - DesignClientHeight);
  const QSize Needed = FormArea->widget()->minimumSizeHint() +
                       QSize(0, StatusBar1->sizeHint().height());
  QSize Size = QSize(DesignClientWidth, DesignClientHeight).expandedTo(Needed);
  QScreen* Screen = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!Screen) {
    move(DesignLeft, DesignTop);
    resize(Size);
    return;
  }
  const QRect Available = Screen->availableGeometry();
  Size = Size.boundedTo(Available.size() - Frame);
  const int Left = std::max(Available.left(), std::min(Available.left() + DesignLeft,
                                                       Available.right() + 1 - Size.width() -
                                                           Frame.width()));
  const int Top = std::max(Available.top(), std::min(Available.top() + DesignTop,
                                                     Available.bottom() + 1 - Size.height() -
                                                         Frame.height()));
  move(Left, Top);
  resize(Size);
}

void TFormMain::SetTabOrder() {
  QWidget* const Order[] = {
      EditName,      EditFromAddress,   EditMailFrom,   EditReply,      EditSMTPAddress,
      CBSecurity,    EditLogin,         cbAutoriz,      EditPassword,   CBPasswordKind, CBHidePWD,
      cbKeepPassword, EditProxy,        MemoKeyWords,   EditDomain,
      CBMailTo,      CBMailCC,          CBMailBCC,      ButtonPlusTo,   ButtonPlusCC,
      ButtonPlusBCC, ButtonMinusTo,     ButtonMinusCC,  ButtonMinusBCC, BitBtnCB,
      EditSubject,   MemoMessage,       CBAttachments,  ButtonAt1,      ButtonAtMinus,
      ListBox1,      BitBtnSend,        cbCloseOnComplete, cbRemember,  BitBtnAbout,
      BitBtn2};
  for (std::size_t I = 1; I < std::size(Order); ++I)
    setTabOrder(Order[I - 1], Order[I]);
}

}  // namespace ip
