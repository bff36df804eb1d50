// The main window's controls at their design places, with their first contents.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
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

QLabel* MakeLabel(QWidget* Parent, const char* Name, const QString& Caption, int X, int Y,
                  bool Bold = false) {
  QLabel* Label = Named<QLabel>(Parent, Name);
  Label->setText(Caption);
  if (Bold) MakeBold(Label);
  Label->move(X, Y);
  Label->adjustSize();
  return Label;
}

QLineEdit* MakeEdit(QWidget* Parent, const char* Name, const QString& Text) {
  QLineEdit* Edit = Named<QLineEdit>(Parent, Name);
  Edit->setText(Text);
  return Edit;
}

QComboBox* MakeCombo(QWidget* Parent, const char* Name) {
  QComboBox* Box = Named<QComboBox>(Parent, Name);
  Box->setEditable(true);
  // Entries are added only by the window's own rules, never by Enter.
  Box->setInsertPolicy(QComboBox::NoInsert);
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

QCheckBox* MakeCheck(QWidget* Parent, const char* Name, const QString& Caption) {
  QCheckBox* Check = Named<QCheckBox>(Parent, Name);
  Check->setText(Caption);
  Check->setChecked(true);
  return Check;
}

QIcon StandardIcon(QStyle::StandardPixmap Pixmap) {
  return QApplication::style()->standardIcon(Pixmap);
}

}  // namespace

void TFormMain::CreateSenderGroup() {
  GroupBox1 = Named<QGroupBox>(this, "GroupBox1");
  GroupBox1->setTitle(QStringLiteral("Information about sender"));
  FLayout.Place(GroupBox1, {8, 0, 614, 145}, akLeft | akTop | akRight);
  QWidget* G = GroupBox1;

  Label2 = MakeLabel(G, "Label2", QStringLiteral("Name"), 16, 20);
  EditName = MakeEdit(G, "EditName", QStringLiteral("Me"));
  FLayout.Place(EditName, {56, 20, 137, 21});
  Label22 = MakeLabel(G, "Label22", QStringLiteral("Address"), 8, 48);
  EditFromAddress = MakeEdit(G, "EditFromAddress", QStringLiteral("me@example.com"));
  FLayout.Place(EditFromAddress, {56, 44, 137, 21});
  EditMailFrom = MakeEdit(G, "EditMailFrom", QString());
  EditMailFrom->setReadOnly(true);
  FLayout.Place(EditMailFrom, {8, 68, 185, 21});
  Label3 = MakeLabel(G, "Label3", QStringLiteral("Reply to"), 8, 92);
  EditReply = MakeEdit(G, "EditReply", QStringLiteral("me@example.com"));
  FLayout.Place(EditReply, {8, 108, 185, 21});

  Label14 = MakeLabel(G, "Label14", QStringLiteral("SMTP service"), 216, 20);
  EditSMTPAddress = MakeEdit(G, "EditSMTPAddress", QStringLiteral("smtp.example.com"));
  FLayout.Place(EditSMTPAddress, {288, 20, 113, 21});
  Label7 = MakeLabel(G, "Label7", QStringLiteral("Mail box login"), 219, 44);
  EditLogin = MakeEdit(G, "EditLogin", QStringLiteral("MyAddress"));
  FLayout.Place(EditLogin, {288, 44, 113, 21});
  Label12 = MakeLabel(G, "Label12", QStringLiteral("Mail box password"), 196, 68);
  // No password is built in; the user types it.
  EditPassword = MakeEdit(G, "EditPassword", QString());
  EditPassword->setEchoMode(QLineEdit::Password);
  // Masked as "*" (code 42) whatever the style's own mask character is.
  EditPassword->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
  FLayout.Place(EditPassword, {288, 68, 113, 21});
  CBHidePWD = MakeCheck(G, "CBHidePWD", QStringLiteral("Hide password"));
  FLayout.Place(CBHidePWD, {288, 96, 97, 17});
  // What the password field holds: a password, or an OAuth 2.0 access token.
  CBPasswordKind = MakeChoice(G, "CBPasswordKind", {QStringLiteral("Password"),
                                                    QStringLiteral("OAuth 2.0 token")});
  FLayout.Place(CBPasswordKind, {196, 92, 88, 21});
  LabelSecurity = MakeLabel(G, "LabelSecurity", QStringLiteral("Security"), 240, 120);
  CBSecurity = MakeChoice(G, "CBSecurity", {QStringLiteral("STARTTLS"), QStringLiteral("SSL/TLS"),
                                            QStringLiteral("None")});
  FLayout.Place(CBSecurity, {288, 116, 113, 21});

  Label21 = MakeLabel(G, "Label21", QStringLiteral("Keywords (optional)"), 416, 16);
  MemoKeyWords = Named<QPlainTextEdit>(G, "MemoKeyWords");
  FLayout.Place(MemoKeyWords, {416, 32, 185, 49});
  Label13 = MakeLabel(G, "Label13", QStringLiteral("Domain (optional)"), 423, 92);
  EditDomain = MakeEdit(G, "EditDomain", QStringLiteral("domain"));
  FLayout.Place(EditDomain, {424, 116, 113, 21});
}

void TFormMain::CreateRecipientGroup() {
  GroupBox2 = Named<QGroupBox>(this, "GroupBox2");
  GroupBox2->setTitle(QStringLiteral("Information about recievers"));
  FLayout.Place(GroupBox2, {8, 152, 614, 105}, akLeft | akTop | akRight);
  QWidget* G = GroupBox2;

  Label1 = MakeLabel(G, "Label1", QStringLiteral("\"MAILTO\" list"), 8, 16, true);
  Label6 = MakeLabel(G, "Label6", QStringLiteral("\"CC\" field list"), 216, 8, true);
  Label4 = MakeLabel(G, "Label4", QStringLiteral("\"BCC\" field list"), 400, 8, true);
  Label23 = MakeLabel(G, "Label23", QStringLiteral("(their e-mails are visible)"), 216, 24, true);
  Label16 = MakeLabel(G, "Label16", QStringLiteral("(their e-mails are invisible)"), 404, 24, true);
  Label20 = MakeLabel(G, "Label20", QStringLiteral("Limitation 20 addresses"), 8, 48);
  Label10 = MakeLabel(G, "Label10", QStringLiteral("Limitation 5 addresses"), 216, 48);
  Label18 = MakeLabel(G, "Label18", QStringLiteral("Limitation 5 addresses"), 400, 48);

  CBMailTo = MakeCombo(G, "CBMailTo");
  FLayout.Place(CBMailTo, {8, 64, 145, 21});
  CBMailCC = MakeCombo(G, "CBMailCC");
  FLayout.Place(CBMailCC, {216, 64, 145, 21});
  CBMailBCC = MakeCombo(G, "CBMailBCC");
  FLayout.Place(CBMailBCC, {400, 64, 145, 21});

  ButtonPlusTo = MakeButton(G, "ButtonPlusTo", QStringLiteral("+"), true);
  FLayout.Place(ButtonPlusTo, {160, 58, 25, 17});
  ButtonPlusCC = MakeButton(G, "ButtonPlusCC", QStringLiteral("+"), true);
  FLayout.Place(ButtonPlusCC, {368, 58, 25, 17});
  ButtonPlusBCC = MakeButton(G, "ButtonPlusBCC", QStringLiteral("+"), true);
  FLayout.Place(ButtonPlusBCC, {552, 58, 25, 17});
  ButtonMinusTo = MakeButton(G, "ButtonMinusTo", QStringLiteral("-"), true);
  FLayout.Place(ButtonMinusTo, {160, 74, 25, 17});
  ButtonMinusCC = MakeButton(G, "ButtonMinusCC", QStringLiteral("-"), true);
  FLayout.Place(ButtonMinusCC, {368, 74, 25, 17});
  ButtonMinusBCC = MakeButton(G, "ButtonMinusBCC", QStringLiteral("-"), true);
  FLayout.Place(ButtonMinusBCC, {552, 74, 25, 17});

  BitBtnCB = Named<QToolButton>(G, "BitBtnCB");
  BitBtnCB->setText(QStringLiteral("TXT file"));
  BitBtnCB->setIcon(StandardIcon(QStyle::SP_FileIcon));
  BitBtnCB->setIconSize(QSize(16, 16));
  BitBtnCB->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  FLayout.Place(BitBtnCB, {160, 16, 41, 41});

  LabelTo = MakeLabel(G, "LabelTo", QStringLiteral("To addresses"), 8, 88);
  LabelCC = MakeLabel(G, "LabelCC", QStringLiteral("CC addresses"), 216, 88);
  LabelBCC = MakeLabel(G, "LabelBCC", QStringLiteral("BCC addresses"), 400, 88);
}

void TFormMain::CreateLetterGroup() {
  GroupBox3 = Named<QGroupBox>(this, "GroupBox3");
  GroupBox3->setTitle(QStringLiteral("Mail text and attachments"));
  FLayout.Place(GroupBox3, {8, 264, 614, 153}, akLeft | akTop | akRight);
  QWidget* G = GroupBox3;

  Label15 = MakeLabel(G, "Label15", QStringLiteral("Subject"), 8, 16);
  EditSubject = MakeEdit(G, "EditSubject", QStringLiteral("testing"));
  FLayout.Place(EditSubject, {72, 16, 526, 24}, akLeft | akTop | akRight);
  Label5 = MakeLabel(G, "Label5", QStringLiteral("Text"), 8, 72);
  MemoMessage = Named<QPlainTextEdit>(G, "MemoMessage");
  MemoMessage->setPlainText(QStringLiteral("just test"));
  MemoMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  FLayout.Place(MemoMessage, {72, 40, 534, 81}, akLeft | akTop | akRight);
  Label11 = MakeLabel(G, "Label11", QStringLiteral("Attachments"), 8, 128);
  CBAttachments = MakeCombo(G, "CBAttachments");
  FLayout.Place(CBAttachments, {72, 126, 497, 21}, akLeft | akTop | akRight);
  ButtonAt1 = MakeButton(G, "ButtonAt1", QStringLiteral("..."));
  FLayout.Place(ButtonAt1, {581, 128, 25, 17}, akTop | akRight);
}

void TFormMain::CreateBottomControls() {
  // Placed on the window itself, over the sender group, below "Hide password".
  cbAutoriz = MakeCheck(this, "cbAutoriz", QStringLiteral("Authorization required"));
  FLayout.Place(cbAutoriz, {296, 120, 137, 17});

  PBSend = Named<QProgressBar>(this, "PBSend");
  PBSend->setRange(0, 100);
  PBSend->setValue(0);
  PBSend->setTextVisible(false);
  FLayout.Place(PBSend, {8, 424, 609, 16});

  ListBox1 = Named<QListWidget>(this, "ListBox1");
  FLayout.Place(ListBox1, {8, 448, 614, 89}, akLeft | akTop | akRight | akBottom);

  BitBtnSend = MakeButton(this, "BitBtnSend", QStringLiteral("Send"));
  BitBtnSend->setIcon(StandardIcon(QStyle::SP_ArrowForward));
  FLayout.Place(BitBtnSend, {16, 542, 75, 25}, akLeft | akBottom);
  cbCloseOnComplete = MakeCheck(this, "cbCloseOnComplete",
                                QStringLiteral("Disconnect after sending"));
  FLayout.Place(cbCloseOnComplete, {96, 543, 145, 17}, akLeft | akBottom);
  BitBtnAbout = MakeButton(this, "BitBtnAbout", QStringLiteral("About, orders"));
  BitBtnAbout->setIcon(StandardIcon(QStyle::SP_DialogHelpButton));
  FLayout.Place(BitBtnAbout, {384, 542, 139, 25}, akRight | akBottom);
  BitBtn2 = MakeButton(this, "BitBtn2", QStringLiteral("&Close"));
  BitBtn2->setIcon(StandardIcon(QStyle::SP_DialogCloseButton));
  FLayout.Place(BitBtn2, {549, 542, 75, 25}, akRight | akBottom);

  StatusBar1 = Named<QStatusBar>(this, "StatusBar1");
  StatusBar1->showMessage(
      QStringLiteral("Enter info and click the Send Mail button to send the email"));
  StatusBar1->setGeometry(0, DesignClientHeight - StatusBarHeight, DesignClientWidth,
                          StatusBarHeight);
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

void TFormMain::SetTabOrder() {
  QWidget* const Order[] = {
      EditName,     EditFromAddress, EditMailFrom,   EditReply,     EditSMTPAddress,
      EditLogin,    EditPassword,    CBPasswordKind, CBHidePWD,     CBSecurity,
      MemoKeyWords, EditDomain,
      CBMailTo,     CBMailCC,        CBMailBCC,      ButtonPlusTo,  ButtonPlusCC,
      ButtonPlusBCC, ButtonMinusTo,  ButtonMinusCC,  ButtonMinusBCC, BitBtnCB,
      EditSubject,  MemoMessage,     CBAttachments,  ButtonAt1,     cbAutoriz,
      ListBox1,     BitBtnSend,      cbCloseOnComplete, BitBtnAbout, BitBtn2};
  for (std::size_t I = 1; I < std::size(Order); ++I)
    setTabOrder(Order[I - 1], Order[I]);
}

}  // namespace ip
