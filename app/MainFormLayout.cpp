// The main window's controls with their first contents, in Qt layouts. The letter is at the
// centre: its recipients, text and attachments take the room and grow with the window; the sender,
// server and log-on settings sit in a compact group above that can be closed; the log is a pane
// below whose edge the user drags. Every caption gets the room its text needs in the desktop's
// font at any scale, and everything, Send included, fits a 1024x600 screen without scrolling.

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
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolButton>

#include "app/About.h"
#include "app/MainForm.h"
#include "app/QtText.h"
#include "app/WindowLayout.h"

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

// A list that asks for no more room than its least: the letter's text comes first, and the list
// grows only by its share of what the window gives beyond that.
class TShortList : public QListWidget {
 public:
  using QListWidget::QListWidget;
  QSize sizeHint() const override {
    return QSize(QListWidget::sizeHint().width(), minimumHeight());
  }
};

// A list that shows its rows one line each, RowsShown of them at least; more are kept as the
// window grows, up to RowsAtMost when given.
QListWidget* MakeList(QWidget* Parent, const char* Name, int RowsShown, int RowsAtMost = 0) {
  QListWidget* list = Named<TShortList>(Parent, Name);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setUniformItemSizes(true);
  const int row = list->fontMetrics().height() + 2;
  list->setMinimumHeight(row * RowsShown + 2 * list->frameWidth() + 2);
  if (RowsAtMost > 0) list->setMaximumHeight(row * RowsAtMost + 2 * list->frameWidth() + 2);
  return list;
}

// A label that names the control Buddy; its & letter moves the focus there.
QLabel* MakeBuddyLabel(QWidget* Parent, const char* Name, const QString& Caption, QWidget* Buddy,
                       bool Bold = false) {
  QLabel* label = MakeLabel(Parent, Name, Caption, Bold);
  label->setBuddy(Buddy);
  return label;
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
  ButtonSettings = Named<QToolButton>(this, "ButtonSettings");
  ButtonSettings->setText(QStringLiteral("Sender, server and l&ogon"));
  ButtonSettings->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  ButtonSettings->setArrowType(Qt::DownArrow);
  ButtonSettings->setCheckable(true);
  ButtonSettings->setChecked(true);
  ButtonSettings->setAutoRaise(true);
  ButtonSettings->setToolTip(QStringLiteral("Show or hide the sender, server and log-on settings"));
  MakeBold(ButtonSettings);
  LabelSettingsSummary = Named<QLabel>(this, "LabelSettingsSummary");
  LabelSettingsSummary->setTextFormat(Qt::PlainText);
  // A long summary is cut rather than widening the window.
  LabelSettingsSummary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

  GroupBoxSender = Named<QGroupBox>(this, "GroupBoxSender");
  QWidget* g = GroupBoxSender;

  EditName = MakeEdit(g, "EditName", QStringLiteral("Me"), QStringLiteral("Ann Example"));
  LabelName = MakeBuddyLabel(g, "LabelName", QStringLiteral("&Name"), EditName);
  EditFromAddress = MakeEdit(g, "EditFromAddress", QStringLiteral("me@example.com"));
  LabelFromAddress =
      MakeBuddyLabel(g, "LabelFromAddress", QStringLiteral("A&ddress"), EditFromAddress);
  // Shown while neither a name nor an address is typed. Only a preview: the mouse may select its
  // text, Tab passes it by.
  EditMailFrom = MakeEdit(g, "EditMailFrom", QStringLiteral("\"Me\" <me@example.com>"));
  EditMailFrom->setReadOnly(true);
  EditMailFrom->setFocusPolicy(Qt::ClickFocus);
  EditReply = MakeEdit(g, "EditReply", QStringLiteral("me@example.com"));
  LabelReply = MakeBuddyLabel(g, "LabelReply", QStringLiteral("Re&ply to"), EditReply);

  // Room for a provider's host name with its port.
  EditSMTPAddress = MakeEdit(g, "EditSMTPAddress", QStringLiteral("smtp.example.com"),
                             QStringLiteral("smtp.example.com:587"));
  LabelServer = MakeBuddyLabel(g, "LabelServer", QStringLiteral("SMTP ser&ver"), EditSMTPAddress);
  CBSecurity =
      MakeChoice(g, "CBSecurity",
                 {QStringLiteral("STARTTLS"), QStringLiteral("SSL/TLS"), QStringLiteral("None")});
  CBSecurity->setToolTip(QStringLiteral("Security"));
  EditLogin = MakeEdit(g, "EditLogin", QStringLiteral("MyAddress"));
  LabelLogin = MakeBuddyLabel(g, "LabelLogin", QStringLiteral("Lo&gin"), EditLogin);
  EditPassword = MakeEdit(g, "EditPassword", QString());
  EditPassword->setEchoMode(QLineEdit::Password);
  // Masked as "*" (code 42) whatever the style's own mask character is.
  EditPassword->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
  LabelPassword = MakeBuddyLabel(g, "LabelPassword", QStringLiteral("Pass&word"), EditPassword);
  // What the password field holds: a password, or an OAuth 2.0 access token.
  CBPasswordKind = MakeChoice(g, "CBPasswordKind",
                              {QStringLiteral("Password"), QStringLiteral("OAuth 2.0 token")});
  CBHidePWD = MakeCheck(g, "CBHidePWD", QStringLiteral("&Hide password"));
  cbKeepPassword = MakeCheck(g, "cbKeepPassword", QStringLiteral("Keep in ke&yring"), false);
  cbKeepPassword->setToolTip(
      QStringLiteral("Keep the password in the desktop's keyring (with Remember these settings); "
                     "otherwise it is asked for at each start"));
  cbKeepPassword->setEnabled(false);
  cbAutoriz = MakeCheck(g, "cbAutoriz", QStringLiteral("Authori&zation required"));
  ButtonCheckServer = MakeButton(g, "ButtonCheckServer", QStringLiteral("Check server"));
  ButtonCheckServer->setToolTip(
      QStringLiteral("Connect, log on and leave without sending anything (Ctrl+K)"));

  EditProxy = MakeEdit(g, "EditProxy", QStringLiteral("socks5://host:1080"));
  LabelProxy = MakeBuddyLabel(g, "LabelProxy", QStringLiteral("Pro&xy"), EditProxy);
  // Empty: the client announces this machine's own name.
  EditDomain = MakeEdit(g, "EditDomain", QStringLiteral("optional"));
  EditDomain->setToolTip(
      QStringLiteral("The name announced to the server; empty: this "
                     "computer's name"));
  LabelDomain = MakeBuddyLabel(g, "LabelDomain", QStringLiteral("Do&main"), EditDomain);
  MemoKeyWords = Named<QPlainTextEdit>(g, "MemoKeyWords");
  // One header line: Tab moves on, as in every other field.
  MemoKeyWords->setTabChangesFocus(true);
  MemoKeyWords->setPlaceholderText(QStringLiteral("optional"));
  MemoKeyWords->setFixedHeight(MemoKeyWords->fontMetrics().lineSpacing() * 2 +
                               2 * MemoKeyWords->frameWidth() + 8);
  LabelKeywords = MakeBuddyLabel(g, "LabelKeywords", QStringLiteral("&Keywords"), MemoKeyWords);

  // Three blocks side by side, four rows each: the sender, the server and its log-on, and what
  // only some servers need.
  auto* grid = new QGridLayout(g);
  grid->setVerticalSpacing(grid->verticalSpacing() > 0 ? grid->verticalSpacing() / 2 : 3);
  grid->addWidget(LabelName, 0, 0);
  grid->addWidget(EditName, 0, 1);
  grid->addWidget(LabelFromAddress, 1, 0);
  grid->addWidget(EditFromAddress, 1, 1);
  grid->addWidget(EditMailFrom, 2, 1);
  grid->addWidget(LabelReply, 3, 0);
  grid->addWidget(EditReply, 3, 1);

  // Column 6 of the server's row holds what acts on the server as a whole.
  grid->addWidget(LabelServer, 0, 3);
  grid->addWidget(EditSMTPAddress, 0, 4);
  grid->addWidget(CBSecurity, 0, 5);
  grid->addWidget(ButtonCheckServer, 0, 6);
  grid->addWidget(LabelLogin, 1, 3);
  grid->addWidget(EditLogin, 1, 4);
  grid->addWidget(cbAutoriz, 1, 5, 1, 2);
  grid->addWidget(LabelPassword, 2, 3);
  grid->addWidget(EditPassword, 2, 4);
  grid->addWidget(CBPasswordKind, 2, 5);
  grid->addWidget(CBHidePWD, 3, 4);
  grid->addWidget(cbKeepPassword, 3, 5, 1, 2);

  grid->addWidget(LabelProxy, 0, 8);
  grid->addWidget(EditProxy, 0, 9);
  grid->addWidget(LabelDomain, 1, 8);
  grid->addWidget(EditDomain, 1, 9);
  grid->addWidget(LabelKeywords, 2, 8, Qt::AlignTop);
  grid->addWidget(MemoKeyWords, 2, 9, 2, 1);

  // A gap between the blocks; the fields take what the window gives beyond their room.
  const int gap = grid->horizontalSpacing() > 0 ? grid->horizontalSpacing() * 2 : 12;
  grid->setColumnMinimumWidth(2, gap);
  grid->setColumnMinimumWidth(7, gap);
  grid->setColumnStretch(1, 2);
  grid->setColumnStretch(4, 3);
  grid->setColumnStretch(9, 2);
}

void TFormMain::CreateRecipientGroup() {
  GroupBoxRecipients = Named<QGroupBox>(this, "GroupBoxRecipients");
  GroupBoxRecipients->setTitle(QStringLiteral("Recipients"));
  QWidget* g = GroupBoxRecipients;

  EditTo = MakeEdit(g, "EditTo", QStringLiteral("name@example.com, Enter adds"));
  EditCC = MakeEdit(g, "EditCC", QStringLiteral("name@example.com, Enter adds"));
  EditBCC = MakeEdit(g, "EditBCC", QStringLiteral("name@example.com, Enter adds"));
  ListTo = MakeList(g, "ListTo", 2, 5);
  ListCC = MakeList(g, "ListCC", 2, 5);
  ListBCC = MakeList(g, "ListBCC", 2, 5);

  LabelToList = MakeBuddyLabel(g, "LabelToList", QStringLiteral("&To"), EditTo, true);
  LabelCCList = MakeBuddyLabel(g, "LabelCCList", QStringLiteral("&CC"), EditCC, true);
  LabelBCCList = MakeBuddyLabel(g, "LabelBCCList", QStringLiteral("&BCC"), EditBCC, true);
  LabelVisible = MakeLabel(g, "LabelVisible", QStringLiteral("(seen by all)"));
  LabelInvisible = MakeLabel(g, "LabelInvisible", QStringLiteral("(hidden from all)"));
  LabelToLimit = MakeLabel(g, "LabelToLimit", FromBytes(ListLimitText(rlTo)));
  LabelCCLimit = MakeLabel(g, "LabelCCLimit", FromBytes(ListLimitText(rlCC)));
  LabelBCCLimit = MakeLabel(g, "LabelBCCLimit", FromBytes(ListLimitText(rlBCC)));
  LabelTo = MakeLabel(g, "LabelTo", QString());
  LabelCC = MakeLabel(g, "LabelCC", QString());
  LabelBCC = MakeLabel(g, "LabelBCC", QString());

  ButtonPlusTo = MakeSmallButton(g, "ButtonPlusTo", QStringLiteral("+"), true);
  ButtonPlusCC = MakeSmallButton(g, "ButtonPlusCC", QStringLiteral("+"), true);
  ButtonPlusBCC = MakeSmallButton(g, "ButtonPlusBCC", QStringLiteral("+"), true);
  ButtonMinusTo = MakeSmallButton(g, "ButtonMinusTo", QStringLiteral("-"), true);
  ButtonMinusCC = MakeSmallButton(g, "ButtonMinusCC", QStringLiteral("-"), true);
  ButtonMinusBCC = MakeSmallButton(g, "ButtonMinusBCC", QStringLiteral("-"), true);
  for (QPushButton* plus : {ButtonPlusTo, ButtonPlusCC, ButtonPlusBCC})
    plus->setToolTip(QStringLiteral("Add the addresses typed (Enter)"));
  for (QPushButton* minus : {ButtonMinusTo, ButtonMinusCC, ButtonMinusBCC})
    minus->setToolTip(QStringLiteral("Remove the selected addresses (Delete)"));

  ButtonImportTo = Named<QToolButton>(g, "ButtonImportTo");
  ButtonImportTo->setText(QStringLiteral("TXT &file"));
  ButtonImportTo->setIcon(StandardIcon(QStyle::SP_FileIcon));
  ButtonImportTo->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  ButtonImportTo->setToolTip(QStringLiteral("Add the To addresses of a text file, one line each"));

  // One column per list: its name with its count and limit, the address box with "+", and the
  // list with "-" (and, for To, the file button) beside it.
  auto* grid = new QGridLayout(g);
  grid->setVerticalSpacing(grid->verticalSpacing() > 0 ? grid->verticalSpacing() / 2 : 3);
  const struct {
    QLabel* Title;
    QLabel* Note;
    QLabel* Count;
    QLabel* Limit;
    QLineEdit* Edit;
    QPushButton* Plus;
    QListWidget* List;
    QPushButton* Minus;
  } columns[] = {
      {LabelToList, nullptr, LabelTo, LabelToLimit, EditTo, ButtonPlusTo, ListTo, ButtonMinusTo},
      {LabelCCList, LabelVisible, LabelCC, LabelCCLimit, EditCC, ButtonPlusCC, ListCC,
       ButtonMinusCC},
      {LabelBCCList, LabelInvisible, LabelBCC, LabelBCCLimit, EditBCC, ButtonPlusBCC, ListBCC,
       ButtonMinusBCC}};
  int column = 0;
  for (const auto& c : columns) {
    auto* title = new QHBoxLayout;
    title->setSpacing(g->fontMetrics().horizontalAdvance(QLatin1Char(' ')));
    title->addWidget(c.Title);
    if (c.Note) title->addWidget(c.Note);
    title->addStretch(1);
    title->addWidget(c.Count);
    title->addWidget(c.Limit);
    grid->addLayout(title, 0, column, 1, 2);
    grid->addWidget(c.Edit, 1, column);
    grid->addWidget(c.Plus, 1, column + 1);
    grid->addWidget(c.List, 2, column, 3, 1);
    grid->addWidget(c.Minus, 2, column + 1);
    grid->setColumnStretch(column, 1);
    if (column > 0) grid->setColumnMinimumWidth(column - 1, grid->horizontalSpacing() * 2);
    column += 3;
  }
  // The file button sits under the To list's "-" and spans the To list's button column.
  grid->addWidget(ButtonImportTo, 3, 1, 1, 1, Qt::AlignTop);
  grid->setRowStretch(4, 1);
}

void TFormMain::CreateLetterGroup() {
  GroupBoxLetter = Named<QGroupBox>(this, "GroupBoxLetter");
  GroupBoxLetter->setTitle(QStringLiteral("Letter"));
  QWidget* g = GroupBoxLetter;

  // Grey hints only: a letter never goes out with words the user did not write.
  EditSubject = MakeEdit(g, "EditSubject", QStringLiteral("testing"));
  LabelSubject = MakeBuddyLabel(g, "LabelSubject", QStringLiteral("S&ubject"), EditSubject);
  MemoMessage = Named<QPlainTextEdit>(g, "MemoMessage");
  MemoMessage->setPlaceholderText(QStringLiteral("just test"));
  MemoMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  MemoMessage->setMinimumHeight(MemoMessage->fontMetrics().lineSpacing() * 3 +
                                2 * MemoMessage->frameWidth() + 8);
  LabelText = MakeBuddyLabel(g, "LabelText", QStringLiteral("T&ext"), MemoMessage);

  LabelAttachments = MakeLabel(g, "LabelAttachments", QStringLiteral("Attachments"));
  EditAttachment = MakeEdit(g, "EditAttachment", QStringLiteral("file name, Enter attaches"));
  ListAttachments = MakeList(g, "ListAttachments", 2);
  ButtonAddAttachment = MakeButton(g, "ButtonAddAttachment", QStringLiteral("&Attach..."));
  ButtonAddAttachment->setToolTip(
      QStringLiteral("Attach a file; files dropped on the window are "
                     "attached too"));
  ButtonRemoveAttachment = MakeSmallButton(g, "ButtonRemoveAttachment", QStringLiteral("-"), true);
  ButtonRemoveAttachment->setToolTip(QStringLiteral("Remove the selected attachments (Delete)"));

  // The text on the left takes the room; the attachments stand beside it, their heading level
  // with the subject.
  auto* grid = new QGridLayout(g);
  grid->setVerticalSpacing(grid->verticalSpacing() > 0 ? grid->verticalSpacing() / 2 : 3);
  grid->addWidget(LabelSubject, 0, 0);
  grid->addWidget(EditSubject, 0, 1);
  grid->addWidget(LabelText, 1, 0, Qt::AlignTop);
  grid->addWidget(MemoMessage, 1, 1, 2, 1);
  grid->setColumnMinimumWidth(2, grid->horizontalSpacing() > 0 ? grid->horizontalSpacing() : 6);
  auto* heading = new QHBoxLayout;
  heading->addWidget(LabelAttachments);
  heading->addStretch(1);
  heading->addWidget(ButtonAddAttachment);
  grid->addLayout(heading, 0, 3, 1, 2);
  grid->addWidget(EditAttachment, 1, 3);
  grid->addWidget(ListAttachments, 2, 3);
  grid->addWidget(ButtonRemoveAttachment, 2, 4, Qt::AlignTop);
  grid->setColumnStretch(1, 3);
  grid->setColumnStretch(3, 1);
  grid->setRowStretch(2, 1);
}

void TFormMain::CreateBottomControls() {
  PBSend = Named<QProgressBar>(this, "PBSend");
  PBSend->setRange(0, 100);
  PBSend->setValue(0);
  PBSend->setTextVisible(false);
  PBSend->setMaximumHeight(PBSend->fontMetrics().height());
  PBSend->setMinimumWidth(PBSend->fontMetrics().averageCharWidth() * 8);

  ListBox1 = Named<QListWidget>(this, "ListBox1");
  // One line of text each: laid out without measuring every line again.
  ListBox1->setUniformItemSizes(true);
  ListBox1->setMinimumHeight(ListBox1->fontMetrics().lineSpacing() * 2 +
                             2 * ListBox1->frameWidth());

  ButtonSend = MakeButton(this, "ButtonSend", QStringLiteral("&Send"));
  ButtonSend->setIcon(StandardIcon(QStyle::SP_ArrowForward));
  ButtonSend->setToolTip(QStringLiteral("Send the letter (Ctrl+Return)"));
  cbCloseOnComplete =
      MakeCheck(this, "cbCloseOnComplete", QStringLiteral("D&isconnect after sending"));
  cbRemember = MakeCheck(this, "cbRemember", QStringLiteral("&Remember these settings"), false);
  cbRemember->setToolTip(
      QStringLiteral("Keep the sender, the server and the log-on for the "
                     "next start (the password only in the keyring)"));
  ButtonAbout = MakeButton(this, "ButtonAbout", QStringLiteral("About"));
  ButtonAbout->setIcon(ProgramIcon());
  ButtonAbout->setToolTip(QStringLiteral("About this program (F1)"));
  ButtonClose = MakeButton(this, "ButtonClose", QStringLiteral("C&lose"));
  ButtonClose->setIcon(StandardIcon(QStyle::SP_DialogCloseButton));

  StatusBar = Named<QStatusBar>(this, "StatusBar");
  StatusBar->showMessage(
      QStringLiteral("Write the letter and press Send (Ctrl+Return) to send it"));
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
  auto* letter = new QWidget;
  letter->setObjectName(QStringLiteral("PaneLetter"));
  auto* letterColumn = new QVBoxLayout(letter);
  letterColumn->setContentsMargins(0, 0, 0, 0);
  letterColumn->addWidget(GroupBoxRecipients, 1);
  letterColumn->addWidget(GroupBoxLetter, 4);

  SplitterLog = Named<QSplitter>(this, "SplitterLog");
  SplitterLog->setOrientation(Qt::Vertical);
  SplitterLog->setChildrenCollapsible(false);
  SplitterLog->addWidget(letter);
  SplitterLog->addWidget(ListBox1);
  // A grown window gives its room to the letter; the log keeps what the user gave it.
  SplitterLog->setStretchFactor(0, 1);
  SplitterLog->setStretchFactor(1, 0);

  auto* settingsRow = new QHBoxLayout;
  settingsRow->addWidget(ButtonSettings);
  settingsRow->addWidget(LabelSettingsSummary, 1);
  // Holds the button at the left while the summary is hidden.
  settingsRow->addStretch(0);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ButtonSend);
  buttons->addWidget(cbCloseOnComplete);
  buttons->addWidget(cbRemember);
  // The letter's progress beside the button that sent it.
  buttons->addWidget(PBSend, 1);
  buttons->addWidget(ButtonAbout);
  buttons->addWidget(ButtonClose);

  auto* column = new QVBoxLayout;
  const int margin = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
  column->setContentsMargins(margin, margin / 2, margin, margin / 2);
  column->addLayout(settingsRow);
  column->addWidget(GroupBoxSender);
  column->addWidget(SplitterLog, 1);
  column->addLayout(buttons);

  auto* window = new QVBoxLayout(this);
  window->setContentsMargins(0, 0, 0, 0);
  window->setSpacing(0);
  window->addLayout(column, 1);
  window->addWidget(StatusBar);

  const TWindowLayout kept = LoadWindowLayout();
  GroupBoxSender->setVisible(kept.SettingsOpen);
  LabelSettingsSummary->setVisible(!kept.SettingsOpen);
  ButtonSettings->setChecked(kept.SettingsOpen);
  ButtonSettings->setArrowType(kept.SettingsOpen ? Qt::DownArrow : Qt::RightArrow);
  // The log's first share: a few lines; later the user's own.
  if (kept.LogSplit.isEmpty() || !SplitterLog->restoreState(kept.LogSplit))
    SplitterLog->setSizes({QWIDGETSIZE_MAX, ListBox1->fontMetrics().lineSpacing() * 5});
}

// The first size: what the window needs, at least the design's client area, but never beyond the
// screen the window opens on.
void TFormMain::FitFirstSizeToScreen() {
  const QSize frame(DesignWidth - DesignClientWidth, DesignHeight - DesignClientHeight);
  QSize size = QSize(DesignClientWidth, DesignClientHeight).expandedTo(sizeHint());
  QScreen* onScreen = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!onScreen) {
    move(DesignLeft, DesignTop);
    resize(size);
    return;
  }
  const QRect available = onScreen->availableGeometry();
  size = size.boundedTo(available.size() - frame).expandedTo(minimumSizeHint());
  const int left =
      std::max(available.left(), std::min(available.left() + DesignLeft,
                                          available.right() + 1 - size.width() - frame.width()));
  const int top =
      std::max(available.top(), std::min(available.top() + DesignTop,
                                         available.bottom() + 1 - size.height() - frame.height()));
  move(left, top);
  resize(size);
}

// Reading order: the settings block by block, each list's "+" right after its box, the letter,
// the log and the buttons. The From preview takes no tab stop.
void TFormMain::SetTabOrder() {
  QWidget* const order[] = {ButtonSettings,
                            EditName,
                            EditFromAddress,
                            EditReply,
                            EditSMTPAddress,
                            CBSecurity,
                            ButtonCheckServer,
                            EditLogin,
                            cbAutoriz,
                            EditPassword,
                            CBPasswordKind,
                            CBHidePWD,
                            cbKeepPassword,
                            EditProxy,
                            EditDomain,
                            MemoKeyWords,
                            EditTo,
                            ButtonPlusTo,
                            ListTo,
                            ButtonMinusTo,
                            ButtonImportTo,
                            EditCC,
                            ButtonPlusCC,
                            ListCC,
                            ButtonMinusCC,
                            EditBCC,
                            ButtonPlusBCC,
                            ListBCC,
                            ButtonMinusBCC,
                            EditSubject,
                            MemoMessage,
                            ButtonAddAttachment,
                            EditAttachment,
                            ListAttachments,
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
