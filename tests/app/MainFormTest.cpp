/*
 * Drives a real main window through its own widgets and handlers and checks what the window then
 * shows, logs and puts into the letter. In the fixture's tests a recorder is attached to the
 * window: a test sets ChosenFile before it triggers a file dialog, then reads back Boxes, Dialogs
 * and the lines of ListBox1. Tests that send keys first show and activate the window, because
 * focus and shortcuts depend on that. The message box test at the end builds a window without the
 * recorder and closes the real, blocking boxes from a timer. Window, recorder and temporary folder
 * are new for each fixture test, so nothing carries over between them.
 */
#include "app/MainForm.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "app/About.h"
#include "mail/Letter.h"
#include "tests/app/FormFixture.h"

using namespace ip;
using ::testing::ElementsAre;

namespace {

// Reads the text a control holds by trying one widget class after another; check boxes, push
// buttons and tool buttons all come in through QAbstractButton. For an edit box this is the typed
// text and not the grey hint. A list, combo box or progress bar matches nothing and gives an empty
// string, which compares equal to the "" in the caption table.
QString CaptionOf(const QWidget* W) {
  if (auto* l = qobject_cast<const QLabel*>(W)) return l->text();
  if (auto* b = qobject_cast<const QAbstractButton*>(W)) return b->text();
  if (auto* g = qobject_cast<const QGroupBox*>(W)) return g->title();
  if (auto* e = qobject_cast<const QLineEdit*>(W)) return e->text();
  if (auto* m = qobject_cast<const QPlainTextEdit*>(W)) return m->toPlainText();
  return {};
}

// The group box a control sits in, or "" for the window's own row of controls.
QString GroupOf(const QWidget* W) {
  // The walk starts at the parent, so a group box does not report itself: GroupBoxSender gives ""
  // while EditName inside it gives "GroupBoxSender". With nested group boxes the innermost one
  // would win.
  for (const QWidget* p = W->parentWidget(); p; p = p->parentWidget())
    if (qobject_cast<const QGroupBox*>(p)) return p->objectName();
  return {};
}

// A control's place in the window's coordinates.
QRect PlaceOf(const QWidget* W) { return QRect(W->mapTo(W->window(), QPoint(0, 0)), W->size()); }

// The main window with its message boxes and file dialogs recorded instead of shown.
class MainFormTest : public ::testing::Test {
 protected:
  // Attached before the test's body runs, so a box or dialog the test triggers is recorded from
  // its first step on.
  MainFormTest() { Recorder.Attach(Form); }

  // Finds a control at any depth by its object name and its class, so asking for the wrong class
  // fails just as a wrong name does. The expectation does not end the test and null is returned; a
  // caller that goes on has to allow for that, as the caption table does by skipping the row.
  template <class T = QWidget>
  T* Control(const char* Name) {
    T* w = Form.findChild<T*>(QLatin1String(Name));
    EXPECT_NE(w, nullptr) << Name;
    return w;
  }

  // The log is read from the window itself and holds every line since the window was built or
  // ListBox1 was cleared. Tests that loop over the three recipient lists therefore compare the
  // last lines or a difference in size, not the whole log.
  QStringList Log() const { return apptest::LogOf(Form); }

  // Delivers the focus-out event straight to the widget, as if the user had pressed Tab. The
  // window need not be shown or active for this, so the tests of the sender preview can do without
  // both.
  static void LoseFocus(QWidget* W) {
    QFocusEvent event(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(W, &event);
  }

  // Writes in binary mode, so the file has exactly the bytes given and sizes can be compared to
  // the byte. The stream is a temporary that is closed at the end of its statement; the content is
  // on disk before the path is returned. A name with a folder in it needs that folder to exist
  // already.
  std::string WriteFile(const std::string& Content,
                        const QString& Name = QStringLiteral("to.txt")) {
    const std::string path = Dir.filePath(Name).toStdString();
    std::ofstream(path, std::ios::binary) << Content;
    return path;
  }

  // Declared ahead of Recorder, so it is built first and destroyed after it. The recorder thus
  // never outlives the window it is attached to.
  TFormMain Form;
  apptest::TRecorder Recorder;
  // This and the next three members are references into Recorder, so clearing or setting one
  // changes the recorder's own value. They have to stay below Recorder, since members are
  // initialised in the order of their declaration.
  QStringList& Boxes = Recorder.Boxes;
  std::vector<QMessageBox::Icon>& BoxIcons = Recorder.BoxIcons;
  std::vector<QFileDialog*>& Dialogs = Recorder.Dialogs;
  // The file a recorded dialog answers with. An empty string stands for a cancelled dialog, which
  // is why tests clear it to play the user who picks nothing.
  QString& ChosenFile = Recorder.ChosenFile;
  QTemporaryDir Dir;
};

TEST_F(MainFormTest, WindowOpensNearItsDesignSizeWithinTheScreen) {
  EXPECT_EQ(Form.windowTitle(), "Only send mail");
  // The smaller of the design size and the room on the screen is asked for. With 1024x600
  // available the width must reach min(631, 1016) = 631, but the height only min(587, 573) = 573,
  // as the design's 587 would not fit there together with the frame.
  const QRect available = Form.screen()->availableGeometry();
  // At least the design's client area and what the window needs, never beyond the screen.
  EXPECT_GE(Form.width(), std::min(631, available.width() - 8));
  EXPECT_GE(Form.height(), std::min(587, available.height() - 27));
  EXPECT_GE(Form.width(), Form.minimumSizeHint().width());
  EXPECT_GE(Form.height(), Form.minimumSizeHint().height());
  // The 8 and 27 pixels are the allowance for the window's frame, the same as in the minimum
  // above. The position is part of the check, so a window of the right size that hangs over an
  // edge fails too.
  EXPECT_TRUE(available.contains(QRect(Form.pos(), Form.size() + QSize(8, 27))))
      << Form.x() << "," << Form.y() << " " << Form.width() << "x" << Form.height();
  // The desktop's font, not a fixed pixel size.
  EXPECT_EQ(Form.font(), QApplication::font());
  EXPECT_EQ(Form.EditSubject->font(), QApplication::font());
}

TEST_F(MainFormTest, ControlsHaveTheirNamesCaptionsAndGroups) {
  // One line of the table: the object name, the enclosing group box ("" for none), the caption
  // with its & sign as set, and whether the font is bold. For an edit box an empty caption means
  // that it starts without text.
  struct Row {
    const char* Name;
    const char* Group;
    QString Caption;
    bool Bold = false;
  };
  const QString q = QStringLiteral("\"");
  const Row rows[] = {
      {"ButtonSettings", "", "Sender, server and l&ogon", true},
      {"GroupBoxSender", "", ""},
      {"LabelName", "GroupBoxSender", "&Name"},
      {"EditName", "GroupBoxSender", ""},
      {"LabelFromAddress", "GroupBoxSender", "A&ddress"},
      {"EditFromAddress", "GroupBoxSender", ""},
      {"EditMailFrom", "GroupBoxSender", ""},
      {"LabelReply", "GroupBoxSender", "Re&ply to"},
      {"EditReply", "GroupBoxSender", ""},
      {"LabelServer", "GroupBoxSender", "SMTP ser&ver"},
      {"EditSMTPAddress", "GroupBoxSender", ""},
      {"LabelLogin", "GroupBoxSender", "Lo&gin"},
      {"EditLogin", "GroupBoxSender", ""},
      {"LabelPassword", "GroupBoxSender", "Pass&word"},
      {"EditPassword", "GroupBoxSender", ""},
      {"CBHidePWD", "GroupBoxSender", "&Hide password"},
      {"cbKeepPassword", "GroupBoxSender", "Keep in ke&yring"},
      {"LabelProxy", "GroupBoxSender", "Pro&xy"},
      {"EditProxy", "GroupBoxSender", ""},
      {"LabelKeywords", "GroupBoxSender", "&Keywords"},
      {"MemoKeyWords", "GroupBoxSender", ""},
      {"LabelDomain", "GroupBoxSender", "Do&main"},
      {"EditDomain", "GroupBoxSender", ""},
      {"cbAutoriz", "GroupBoxSender", "Authori&zation required"},
      {"GroupBoxRecipients", "", "Recipients"},
      {"LabelToList", "GroupBoxRecipients", "&To", true},
      {"LabelCCList", "GroupBoxRecipients", "&CC", true},
      {"LabelBCCList", "GroupBoxRecipients", "&BCC", true},
      {"LabelVisible", "GroupBoxRecipients", "(seen by all)"},
      {"LabelInvisible", "GroupBoxRecipients", "(hidden from all)"},
      {"LabelToLimit", "GroupBoxRecipients", "(at most 20)"},
      {"LabelCCLimit", "GroupBoxRecipients", "(at most 5)"},
      {"LabelBCCLimit", "GroupBoxRecipients", "(at most 5)"},
      {"EditTo", "GroupBoxRecipients", ""},
      {"EditCC", "GroupBoxRecipients", ""},
      {"EditBCC", "GroupBoxRecipients", ""},
      {"ListTo", "GroupBoxRecipients", ""},
      {"ListCC", "GroupBoxRecipients", ""},
      {"ListBCC", "GroupBoxRecipients", ""},
      {"ButtonPlusTo", "GroupBoxRecipients", "+", true},
      {"ButtonPlusCC", "GroupBoxRecipients", "+", true},
      {"ButtonPlusBCC", "GroupBoxRecipients", "+", true},
      {"ButtonMinusTo", "GroupBoxRecipients", "-", true},
      {"ButtonMinusCC", "GroupBoxRecipients", "-", true},
      {"ButtonMinusBCC", "GroupBoxRecipients", "-", true},
      {"ButtonImportTo", "GroupBoxRecipients", "TXT &file"},
      {"LabelTo", "GroupBoxRecipients", "0 addresses"},
      {"LabelCC", "GroupBoxRecipients", "0 addresses"},
      {"LabelBCC", "GroupBoxRecipients", "0 addresses"},
      {"GroupBoxLetter", "", "Letter"},
      {"LabelSubject", "GroupBoxLetter", "S&ubject"},
      {"EditSubject", "GroupBoxLetter", ""},
      {"LabelText", "GroupBoxLetter", "T&ext"},
      {"MemoMessage", "GroupBoxLetter", ""},
      {"LabelAttachments", "GroupBoxLetter", "Attachments"},
      {"EditAttachment", "GroupBoxLetter", ""},
      {"ListAttachments", "GroupBoxLetter", ""},
      {"ButtonAddAttachment", "GroupBoxLetter", "&Attach..."},
      {"ButtonRemoveAttachment", "GroupBoxLetter", "-", true},
      {"PBSend", "", ""},
      {"ListBox1", "", ""},
      {"ButtonSend", "", "&Send"},
      {"cbCloseOnComplete", "", "D&isconnect after sending"},
      {"cbRemember", "", "&Remember these settings"},
      {"ButtonAbout", "", "About"},
      {"ButtonClose", "", "C&lose"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    QWidget* w = Control(r.Name);
    // A missing control has already been reported by Control; skipping it lets the other rows
    // still be checked in the same run.
    if (!w) continue;
    EXPECT_EQ(GroupOf(w), r.Group);
    EXPECT_EQ(CaptionOf(w), r.Caption);
    EXPECT_EQ(w->font().bold(), r.Bold);
  }
  for (const char* name : {"ButtonImportTo", "ButtonSend", "ButtonAbout", "ButtonClose"})
    EXPECT_FALSE(Control<QAbstractButton>(name)->icon().isNull()) << name;
  EXPECT_EQ(Control<QToolButton>("ButtonImportTo")->toolButtonStyle(),
            Qt::ToolButtonTextBesideIcon);
  EXPECT_TRUE(Form.EditMailFrom->isReadOnly());
  EXPECT_EQ(Form.MemoMessage->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(Form.PBSend->minimum(), 0);
  EXPECT_EQ(Form.PBSend->maximum(), 100);
  EXPECT_EQ(Form.StatusBar->parentWidget(), &Form);
}

// The example values are grey hints: nothing of them reaches a letter or the server; a fresh
// window sends an empty subject and text unless the user types them.
TEST_F(MainFormTest, ExampleTextsAreHintsThatAreNeverSent) {
  const struct {
    QLineEdit* Edit;
    const char* Hint;
  } rows[] = {{Form.EditName, "Me"},
              {Form.EditFromAddress, "me@example.com"},
              {Form.EditMailFrom, "\"Me\" <me@example.com>"},
              {Form.EditReply, "me@example.com"},
              {Form.EditSMTPAddress, "smtp.example.com"},
              {Form.EditLogin, "MyAddress"},
              {Form.EditDomain, "optional"},
              {Form.EditProxy, "socks5://host:1080"},
              {Form.EditSubject, "testing"}};
  // Both properties are checked for each box: text() never includes the placeholder, so an example
  // that had been set as real text would show up in the first expectation and be missing in the
  // second.
  for (const auto& row : rows) {
    EXPECT_EQ(row.Edit->text(), "") << row.Hint;
    EXPECT_EQ(row.Edit->placeholderText(), row.Hint);
  }
  EXPECT_EQ(Form.MemoMessage->toPlainText(), "");
  EXPECT_EQ(Form.MemoMessage->placeholderText(), "just test");
  const TLetter letter = Form.CurrentLetter();
  EXPECT_EQ(letter.ReplyTo, "");
  EXPECT_EQ(letter.From, "");
  EXPECT_EQ(letter.Subject, "");
  // With nothing typed the text is entirely empty, without even a line end. Typed text does get
  // one after its last line, as the test of the current letter shows.
  EXPECT_EQ(letter.Text.View(), "");
  const TLogOnSettings logOn = Form.CurrentLogOn();
  EXPECT_EQ(logOn.Login, "");
  EXPECT_EQ(logOn.Domain, "") << "the client announces this machine's name";
  EXPECT_EQ(logOn.Proxy, "");
}

TEST_F(MainFormTest, LogOnFollowsTheFields) {
  Form.EditLogin->setText("ann");
  Form.EditPassword->setText("pw");
  Form.EditDomain->setText("client.example");
  // The spaces around the proxy are there on purpose: the settings must hold it without them,
  // while the user name inside the address stays.
  Form.EditProxy->setText(" socks5://user@proxy.example:1080 ");
  Form.CBSecurity->setCurrentText("SSL/TLS");
  Form.CBPasswordKind->setCurrentText("OAuth 2.0 token");
  TLogOnSettings logOn = Form.CurrentLogOn();
  EXPECT_TRUE(logOn.AuthorizationRequired);
  EXPECT_EQ(logOn.Login, "ann");
  EXPECT_EQ(logOn.Password, "pw");
  EXPECT_EQ(logOn.Domain, "client.example");
  EXPECT_EQ(logOn.Proxy, "socks5://user@proxy.example:1080");
  EXPECT_EQ(logOn.Security, secImplicitTls);
  EXPECT_EQ(logOn.LogonKind, lkOAuth2Token);
  // The box is ticked in a new window, so a single click takes the tick away. Only the flag is
  // read again here; that login and password keep their texts has a test of its own.
  Form.cbAutoriz->click();
  EXPECT_FALSE(Form.CurrentLogOn().AuthorizationRequired);
}

// Captions keep their reading order: each label before its field on the same line, the choices
// beside the fields they belong to, the three blocks of the settings and the three lists side by
// side, and the settings, the recipients, the letter, the bar, the log and the buttons from top to
// bottom.
TEST_F(MainFormTest, CaptionsKeepTheirOrderAndNeighbours) {
  // Positions mean something only after the layout has run, which showing the window brings about.
  // Without it the widgets would still be at their initial places and sizes.
  Form.show();
  // True when Left ends before Right begins and the two share at least one row of pixels; their
  // tops need not be level. QRect::right() is the last pixel inside, so a control at x 10 with
  // width 50 ends at 59, and a neighbour starting at 60 passes while one starting at 59 does not.
  const auto beside = [](QWidget* Left, QWidget* Right) {
    const QRect l = PlaceOf(Left), r = PlaceOf(Right);
    return l.right() < r.left() && l.top() <= r.bottom() && r.top() <= l.bottom();
  };
  // Compares only the vertical extents, so the two controls need not stand in the same column.
  // ListBox1 can in this way be tested against both PBSend and ButtonSend, which sit at different
  // places along the row below it.
  const auto above = [](QWidget* Top, QWidget* Bottom) {
    return PlaceOf(Top).bottom() < PlaceOf(Bottom).top();
  };
  const std::pair<QWidget*, QWidget*> sideBySide[] = {
      {Form.LabelName, Form.EditName},
      {Form.LabelFromAddress, Form.EditFromAddress},
      {Form.LabelServer, Form.EditSMTPAddress},
      {Form.EditSMTPAddress, Form.CBSecurity},
      {Form.LabelLogin, Form.EditLogin},
      {Form.LabelPassword, Form.EditPassword},
      {Form.EditPassword, Form.CBPasswordKind},
      {Form.LabelProxy, Form.EditProxy},
      {Form.EditName, Form.LabelServer},
      {Form.CBSecurity, Form.LabelProxy},
      {Form.LabelKeywords, Form.MemoKeyWords},
      {Form.LabelSubject, Form.EditSubject},
      {Form.LabelText, Form.MemoMessage},
      {Form.MemoMessage, Form.ListAttachments},
      {Form.EditSubject, Form.LabelAttachments},
      {Form.LabelAttachments, Form.ButtonAddAttachment},
      {Form.ListAttachments, Form.ButtonRemoveAttachment},
      {Form.LabelToList, Form.LabelTo},
      {Form.LabelTo, Form.LabelToLimit},
      {Form.EditTo, Form.ButtonPlusTo},
      {Form.ListTo, Form.ButtonMinusTo},
      {Form.ButtonPlusTo, Form.EditCC},
      {Form.LabelCCList, Form.LabelVisible},
      {Form.EditCC, Form.ButtonPlusCC},
      {Form.ButtonPlusCC, Form.EditBCC},
      {Form.LabelBCCList, Form.LabelInvisible},
      {Form.ListBCC, Form.ButtonMinusBCC},
      {Form.ButtonSend, Form.cbCloseOnComplete},
      {Form.cbCloseOnComplete, Form.cbRemember},
      {Form.cbRemember, Form.PBSend},
      {Form.PBSend, Form.ButtonAbout},
      {Form.ButtonAbout, Form.ButtonClose}};
  for (const auto& [Left, Right] : sideBySide)
    EXPECT_TRUE(beside(Left, Right))
        << Left->objectName().toStdString() << " | " << Right->objectName().toStdString();
  const std::pair<QWidget*, QWidget*> topToBottom[] = {
      {Form.ButtonSettings, Form.GroupBoxSender},
      {Form.EditName, Form.EditFromAddress},
      {Form.EditFromAddress, Form.EditMailFrom},
      {Form.EditMailFrom, Form.EditReply},
      {Form.EditPassword, Form.CBHidePWD},
      {Form.EditProxy, Form.EditDomain},
      {Form.EditDomain, Form.MemoKeyWords},
      {Form.LabelToList, Form.EditTo},
      {Form.EditTo, Form.ListTo},
      {Form.ButtonPlusTo, Form.ButtonMinusTo},
      {Form.ButtonMinusTo, Form.ButtonImportTo},
      {Form.EditAttachment, Form.ListAttachments},
      {Form.GroupBoxSender, Form.GroupBoxRecipients},
      {Form.GroupBoxRecipients, Form.GroupBoxLetter},
      {Form.EditSubject, Form.MemoMessage},
      {Form.GroupBoxLetter, Form.ListBox1},
      {Form.ListBox1, Form.PBSend},
      {Form.ListBox1, Form.ButtonSend},
      {Form.ButtonSend, Form.StatusBar}};
  for (const auto& [Top, Bottom] : topToBottom)
    EXPECT_TRUE(above(Top, Bottom))
        << Top->objectName().toStdString() << " / " << Bottom->objectName().toStdString();
}

TEST_F(MainFormTest, FieldsAndTheLetterGrowWithTheWindow) {
  Form.show();
  // Growth is measured from the smallest size, so that the first size the window chose for this
  // screen has no influence on the result.
  Form.resize(Form.minimumSizeHint());
  QCoreApplication::processEvents();
  QWidget* const growing[] = {Form.EditSMTPAddress, Form.EditFromAddress, Form.EditSubject,
                              Form.MemoMessage,     Form.ListAttachments, Form.EditTo,
                              Form.ListTo,          Form.PBSend,          Form.ListBox1};
  // The height check further down reads before[3] as the letter's text. This stops the test if
  // someone reorders the array, instead of letting it measure another control.
  ASSERT_EQ(growing[3], Form.MemoMessage);
  std::vector<QRect> before;
  for (QWidget* w : growing) before.push_back(PlaceOf(w));
  const QRect closeBefore = PlaceOf(Form.ButtonClose);
  const QRect sendBefore = PlaceOf(Form.ButtonSend);
  // The window grows by 200 in width and 150 in height. The letter's text must take at least 75 of
  // the 150, half of it, and each control in the array must become wider by some amount.
  Form.resize(Form.size() + QSize(200, 150));
  // The layout reacts to the new size through events, so they are processed before any position is
  // read again.
  QCoreApplication::processEvents();
  for (std::size_t i = 0; i < std::size(growing); ++i)
    EXPECT_GT(PlaceOf(growing[i]).width(), before[i].width())
        << growing[i]->objectName().toStdString();
  // The letter's text takes most of the height the window grows by.
  EXPECT_GE(PlaceOf(Form.MemoMessage).height(), before[3].height() + 75);
  // The bar stands between the buttons, level with Send.
  EXPECT_TRUE(PlaceOf(Form.PBSend)
                  .intersects(QRect(0, PlaceOf(Form.ButtonSend).top(), Form.width(),
                                    Form.ButtonSend->height())));
  // Close keeps its distance to the lower right corner and so moves by the full (200, 150). Send
  // keeps to the lower left and moves down only.
  EXPECT_EQ(PlaceOf(Form.ButtonClose).topLeft(), closeBefore.topLeft() + QPoint(200, 150));
  EXPECT_EQ(PlaceOf(Form.ButtonSend).topLeft(), sendBefore.topLeft() + QPoint(0, 150));
  // QRect::bottom() is the last row inside the rectangle, so a status bar that touches the lower
  // edge of the window ends at height - 1.
  EXPECT_EQ(PlaceOf(Form.StatusBar).bottom(), Form.height() - 1);
  EXPECT_EQ(PlaceOf(Form.StatusBar).width(), Form.width());
}

// The settings close to one line that sums them up, and open as the user left them in the next
// window.
TEST_F(MainFormTest, SettingsCloseToASummaryAndTheChoiceIsRemembered) {
  QTemporaryDir config;
  const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
  // The variable is set before the windows below are built, so that they find an empty
  // configuration folder and the user's own settings are neither read nor changed. The fixture's
  // window already exists by then and takes no part in this test.
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  {
    // Each window has a block of its own, so the first is destroyed before the second is built,
    // like two runs of the program one after the other.
    TFormMain form;
    form.show();
    ASSERT_TRUE(form.SettingsOpen()) << "open at the first start";
    EXPECT_FALSE(form.LabelSettingsSummary->isVisible());
    const int letterHeight = form.GroupBoxLetter->height();
    form.EditName->setText("Ann");
    form.EditFromAddress->setText("ann@x.test");
    // setText() does not count as leaving the box, so the sender preview has to be rebuilt by hand
    // before the summary can show the new name and address.
    form.UpdateMailFrom();
    form.EditSMTPAddress->setText("smtp.x.test:465");
    form.CBSecurity->setCurrentText("SSL/TLS");
    form.ButtonSettings->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(form.GroupBoxSender->isVisible());
    EXPECT_FALSE(form.EditPassword->isVisible());
    EXPECT_TRUE(form.LabelSettingsSummary->isVisible());
    EXPECT_EQ(form.LabelSettingsSummary->text(),
              "\"Ann\" <ann@x.test> via smtp.x.test:465, SSL/TLS");
    // Changed while the settings are closed, to show that the summary follows the fields at once
    // and is not only put together at the moment of closing. "None" is worded as "not encrypted"
    // there.
    form.CBSecurity->setCurrentText("None");
    EXPECT_EQ(form.LabelSettingsSummary->text(),
              "\"Ann\" <ann@x.test> via smtp.x.test:465, not encrypted");
    EXPECT_GT(form.GroupBoxLetter->height(), letterHeight) << "the letter takes the room";
  }
  {
    TFormMain form;
    // Only the open or closed state has come over from the first window. The name and server typed
    // there have not, as the summary in the next check shows by naming neither.
    EXPECT_FALSE(form.SettingsOpen());
    EXPECT_EQ(form.LabelSettingsSummary->text(), "no sender yet via no server yet");
    form.ButtonSettings->click();
    EXPECT_TRUE(form.SettingsOpen());
  }
  // The second window opened the settings again before it went away, so a third one must start
  // open: the choice is kept in both directions.
  EXPECT_TRUE(TFormMain().SettingsOpen());
  qputenv("XDG_CONFIG_HOME", previous);
}

TEST_F(MainFormTest, TabOrderFollowsTheWindow) {
  QStringList order;
  // The focus chain is a ring that also holds Qt's inner widgets, hence the filter on tab focus
  // and object name. Disabled controls stay in it, so cbKeepPassword is listed although it starts
  // disabled. The limit of 41 equals the length of the expected list and ends the walk; with fewer
  // matching controls it would go round and list ButtonSettings again, which fails the comparison.
  for (QWidget* w = Form.ButtonSettings; order.size() < 41; w = w->nextInFocusChain())
    if ((w->focusPolicy() & Qt::TabFocus) && !w->objectName().isEmpty()) order << w->objectName();
  EXPECT_EQ(order, QStringList({"ButtonSettings",
                                "EditName",
                                "EditFromAddress",
                                "EditReply",
                                "EditSMTPAddress",
                                "CBSecurity",
                                "ButtonCheckServer",
                                "EditLogin",
                                "cbAutoriz",
                                "EditPassword",
                                "CBPasswordKind",
                                "CBHidePWD",
                                "cbKeepPassword",
                                "EditProxy",
                                "EditDomain",
                                "MemoKeyWords",
                                "EditTo",
                                "ButtonPlusTo",
                                "ListTo",
                                "ButtonMinusTo",
                                "ButtonImportTo",
                                "EditCC",
                                "ButtonPlusCC",
                                "ListCC",
                                "ButtonMinusCC",
                                "EditBCC",
                                "ButtonPlusBCC",
                                "ListBCC",
                                "ButtonMinusBCC",
                                "EditSubject",
                                "MemoMessage",
                                "ButtonAddAttachment",
                                "EditAttachment",
                                "ListAttachments",
                                "ButtonRemoveAttachment",
                                "ListBox1",
                                "ButtonSend",
                                "cbCloseOnComplete",
                                "cbRemember",
                                "ButtonAbout",
                                "ButtonClose"}));
  EXPECT_FALSE(Form.EditMailFrom->focusPolicy() & Qt::TabFocus) << "a preview, not a field";
}

// Every caption a person reads carries its own & letter (a label moves the focus to its field),
// no two share one, and the rest have a key: Ctrl+Return sends, F1 shows About, Ctrl+K checks
// the server, Enter in an address box adds, Delete in a list removes.
TEST_F(MainFormTest, EveryCaptionHasItsOwnMnemonic) {
  // Maps each letter, in lower case, to the control that uses it, so that a clash can be reported
  // with the names of both controls.
  QMap<QChar, QString> letters;
  int captions = 0;
  for (QWidget* w : Form.findChildren<QWidget*>()) {
    if (w->window() != &Form) continue;  // the file dialogs have their own
    QString caption;
    // A label's mnemonic works only through its buddy, the field that gets the focus, so labels
    // without one are passed over. Buttons with a single character such as "+" and "-" are left
    // out, as are the two buttons that the F1 and Ctrl+K shortcuts serve.
    if (auto* l = qobject_cast<QLabel*>(w); l && l->buddy()) caption = l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w);
        b && b->text().size() > 1 && b != Form.ButtonAbout && b != Form.ButtonCheckServer)
      caption = b->text();
    if (caption.isEmpty()) continue;
    ++captions;
    const int at = caption.indexOf(QLatin1Char('&'));
    // The test has to stop here when there is no & sign. With indexOf() at -1 the next line would
    // take the caption's first letter for its mnemonic. With a sign it takes the letter after it:
    // "&Name" has it at 0 and gives n, "Re&ply to" at 2 and gives p.
    ASSERT_GE(at, 0) << w->objectName().toStdString() << ": " << caption.toStdString();
    const QChar letter = caption.at(at + 1).toLower();
    EXPECT_FALSE(letters.contains(letter))
        << w->objectName().toStdString() << " and " << letters.value(letter).toStdString()
        << " share " << QString(letter).toStdString();
    letters.insert(letter, w->objectName());
  }
  // A lower bound on what the loop looked at; if its filters ever let nothing through, the loop
  // alone would pass without having checked a caption.
  EXPECT_GE(captions, 24);
  EXPECT_EQ(Form.AboutShortcut->key(), QKeySequence(Qt::Key_F1));
  EXPECT_EQ(Form.CheckShortcut->key(), QKeySequence(Qt::CTRL | Qt::Key_K));
  EXPECT_EQ(Form.SendShortcut->key(), QKeySequence(Qt::CTRL | Qt::Key_Return));

  // A label's letter takes the focus to its field.
  Form.show();
  QApplication::setActiveWindow(&Form);
  // Qt lets a window's shortcuts fire only while that window is active, and activation arrives
  // through the event loop. The test waits for it, or the Alt keys below would have no effect.
  ASSERT_TRUE(apptest::RunUntil([&] { return Form.isActiveWindow(); }, 5));
  // C is the letter of LabelCCList ("&CC") and U that of LabelSubject ("S&ubject"); the focus must
  // land in the field and not on the label.
  QTest::keyClick(&Form, Qt::Key_C, Qt::AltModifier);
  EXPECT_EQ(QApplication::focusWidget(), Form.EditCC);
  QTest::keyClick(&Form, Qt::Key_U, Qt::AltModifier);
  EXPECT_EQ(QApplication::focusWidget(), Form.EditSubject);
}

// Keywords go into one header line: Tab moves on instead of typing a tab, and a tab that comes in
// another way (pasted) reaches the header as a space.
TEST_F(MainFormTest, TabLeavesKeywordsAndNoTabReachesTheHeader) {
  Form.show();
  QApplication::setActiveWindow(&Form);
  Form.MemoKeyWords->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), Form.MemoKeyWords);
  QTest::keyClicks(Form.MemoKeyWords, "alpha");
  QTest::keyClick(Form.MemoKeyWords, Qt::Key_Tab);
  EXPECT_EQ(Form.MemoKeyWords->toPlainText(), "alpha");
  EXPECT_EQ(QApplication::focusWidget(), Form.EditTo);
  // The tab between the words becomes a space, the line break becomes ", ", and the tabs at both
  // ends of the second line disappear. "alpha, tab, beta" and "tab, gamma, tab" thus end up as
  // "alpha beta, gamma".
  Form.MemoKeyWords->setPlainText("alpha\tbeta\n\tgamma\t");
  TIpMailMessage message;
  message.NewMessage();
  FillMessage(Form.CurrentLetter(), message);
  EXPECT_EQ(message.Keywords, "alpha beta, gamma");
}

TEST_F(MainFormTest, StartUpState) {
  for (QListWidget* list : {Form.ListTo, Form.ListCC, Form.ListBCC, Form.ListAttachments})
    EXPECT_EQ(list->count(), 0);
  for (QLineEdit* edit : {Form.EditTo, Form.EditCC, Form.EditBCC, Form.EditAttachment})
    EXPECT_EQ(edit->text(), "");
  EXPECT_EQ(Form.StatusBar->currentMessage(),
            "Write the letter and press Send (Ctrl+Return) to send it");
  EXPECT_EQ(Form.PBSend->value(), 0);
  EXPECT_EQ(Form.ListBox1->count(), 0);
  // No log line is current at the start. ShowStatus leaves that as it is when it adds lines, which
  // the test of the log's selection builds on.
  EXPECT_EQ(Form.ListBox1->currentRow(), -1);
  EXPECT_EQ(Form.EditPassword->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(Form.CBHidePWD->isChecked());
  EXPECT_TRUE(Form.cbAutoriz->isChecked());
  EXPECT_TRUE(Form.cbCloseOnComplete->isChecked());
  EXPECT_FALSE(Form.cbRemember->isChecked());
  EXPECT_FALSE(Form.cbKeepPassword->isChecked());
  EXPECT_FALSE(Form.cbKeepPassword->isEnabled()) << "only with Remember these settings";
  EXPECT_TRUE(Form.EditLogin->isEnabled());
  EXPECT_TRUE(Form.EditPassword->isEnabled());
  EXPECT_EQ(Form.ImportDialog->directory().absolutePath(), QDir::home().absolutePath());
  EXPECT_EQ(Form.AttachDialog->directory().absolutePath(), QDir::home().absolutePath());
}

TEST_F(MainFormTest, FileDialogsHaveTheirTitlesAndFilters) {
  EXPECT_EQ(Form.ImportDialog->windowTitle(), "Read addresses from text file");
  EXPECT_EQ(Form.ImportDialog->defaultSuffix(), "txt");
  EXPECT_EQ(Form.ImportDialog->nameFilters(),
            QStringList({"Text file (*.txt)", "Log file (*.log)", "Any file (*)"}));
  EXPECT_EQ(Form.AttachDialog->defaultSuffix(), "");
  EXPECT_EQ(Form.AttachDialog->nameFilters(),
            QStringList({"Any file (*)", "Html file (*.htm *.html)", "Text file (*.txt)"}));
  EXPECT_EQ(Form.AttachDialog->fileMode(), QFileDialog::ExistingFile);
}

TEST_F(MainFormTest, LeavingNameOrAddressRebuildsThePreview) {
  Form.EditName->setText("Ann Other");
  // Setting the text alone must not touch the preview; the focus-out event that follows does. With
  // a name and no address the brackets stay in the preview, empty.
  EXPECT_EQ(Form.EditMailFrom->text(), "") << "only on leaving the box";
  LoseFocus(Form.EditName);
  EXPECT_EQ(Form.EditMailFrom->text(), "\"Ann Other\" <>");
  Form.EditName->clear();
  Form.EditFromAddress->setText(" ann@example.org ");
  LoseFocus(Form.EditFromAddress);
  EXPECT_EQ(Form.EditMailFrom->text(), " ann@example.org ") << "no name: the bare address";
  // Neither typed: the grey example shows again.
  Form.EditFromAddress->clear();
  LoseFocus(Form.EditFromAddress);
  EXPECT_EQ(Form.EditMailFrom->text(), "");
}

TEST_F(MainFormTest, AuthorizationTickEnablesLoginAndKeepsTexts) {
  Form.EditLogin->setText("ann");
  Form.EditPassword->setText("secret");
  // Login and password are filled in before the tick goes, so a handler that emptied the boxes
  // while disabling them would be noticed.
  Form.cbAutoriz->click();
  EXPECT_FALSE(Form.EditLogin->isEnabled());
  EXPECT_FALSE(Form.EditPassword->isEnabled());
  EXPECT_EQ(Form.EditLogin->text(), "ann");
  EXPECT_EQ(Form.EditPassword->text(), "secret");
  Form.cbAutoriz->click();
  EXPECT_TRUE(Form.EditLogin->isEnabled());
  EXPECT_TRUE(Form.EditPassword->isEnabled());
}

TEST_F(MainFormTest, HidePasswordMasksAndUnmasks) {
  Form.EditPassword->setText("secret");
  Form.CBHidePWD->click();
  EXPECT_EQ(Form.EditPassword->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(Form.EditPassword->displayText(), "secret");
  Form.CBHidePWD->click();
  EXPECT_EQ(Form.EditPassword->echoMode(), QLineEdit::Password);
  // displayText() is what the box paints, so it depends on the echo mode: one mask character for
  // each of the six letters of "secret". The real text is unchanged underneath.
  EXPECT_EQ(Form.EditPassword->displayText(), "******");
  // The mask character alone changes; the box keeps the window's font.
  EXPECT_EQ(Form.EditPassword->font(), Form.EditLogin->font());
}

TEST_F(MainFormTest, CloseButtonClosesTheWindow) {
  Form.show();
  ASSERT_TRUE(Form.isVisible());
  Form.ButtonClose->click();
  EXPECT_FALSE(Form.isVisible());
}

TEST_F(MainFormTest, AboutButtonShowsTheAboutWindowWithoutBlocking) {
  Form.ButtonAbout->click();  // no about window yet: nothing happens
  // The main window is its parent and so deletes it; the test must not delete it as well.
  auto* about = new TFormAbout(&Form);
  Form.SetFormAbout(about);
  EXPECT_FALSE(about->isVisible());
  Form.show();
  Form.ButtonAbout->click();
  EXPECT_TRUE(about->isVisible());
  EXPECT_FALSE(about->isModal());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // A click while the window is already open has to reuse it. The count of one below would show a
  // second copy, even a hidden one.
  Form.ButtonAbout->click();
  EXPECT_TRUE(about->isVisible());
  EXPECT_EQ(Form.findChildren<TFormAbout*>().size(), 1);
  about->ButtonOk->click();
  EXPECT_FALSE(about->isVisible());
}

// The three recipient lists behave alike; only names and texts differ.
struct RecipientRow {
  const char* Edit;
  const char* List;
  const char* Plus;
  const char* Minus;
  const char* Count;
  // The list's name in the log lines about adding and deleting. The lines about duplicates,
  // refusals and the limit use Name instead, so the table needs both.
  const char* Field;
  const char* Name;  // as the list's address errors name it
};
const RecipientRow RecipientRows[] = {
    {"EditTo", "ListTo", "ButtonPlusTo", "ButtonMinusTo", "LabelTo", "TO:", "To"},
    {"EditCC", "ListCC", "ButtonPlusCC", "ButtonMinusCC", "LabelCC", "CC:", "CC"},
    {"EditBCC", "ListBCC", "ButtonPlusBCC", "ButtonMinusBCC", "LabelBCC", "BCC:", "BCC"},
};

TEST_F(MainFormTest, PlusRefusesAnEmptyBoxAndNamesEachInvalidAddress) {
  for (const RecipientRow& r : RecipientRows) {
    SCOPED_TRACE(r.Edit);
    auto* edit = Control<QLineEdit>(r.Edit);
    auto* list = Control<QListWidget>(r.List);
    auto* plus = Control<QPushButton>(r.Plus);
    const QString name = QString::fromLatin1(r.Name);
    // The recorder serves all three passes of the loop. Boxes is emptied here and BoxIcons after
    // its check, so each pass sees only what it caused itself.
    Boxes.clear();
    // Blanks, a tab and a comma hold no address, so this counts as an empty box. It is the only
    // case in this test that opens a message box; the refusal below must leave the number of boxes
    // at one.
    edit->setText(" \t , ");
    plus->click();
    EXPECT_THAT(Boxes, ElementsAre("Type address in box"));
    EXPECT_THAT(BoxIcons, ::testing::Each(QMessageBox::Information));
    BoxIcons.clear();

    // A refusal is the address's own text in the status line; the address stays typed.
    const int logSize = Log().size();
    edit->setText("me@example.com.");
    plus->click();
    EXPECT_EQ(Boxes.size(), 1);
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(edit->text(), "me@example.com.");
    ASSERT_EQ(Log().size(), logSize + 1);
    // Only the start of the line is compared, up to the space after the closing quote; the reason
    // that follows is free to change its wording.
    EXPECT_TRUE(Log().back().startsWith("The " + name + " address 'me@example.com.' "))
        << Log().back().toStdString();
    EXPECT_EQ(Form.StatusBar->currentMessage(), Log().back());
  }
}

// Typed text is an address list: the good addresses go in, each bad one is named and stays typed
// for mending, in "+" as in a file load.
TEST_F(MainFormTest, PlusSplitsTheTypedListAndChecksEachAddress) {
  struct Case {
    QString Typed;
    QStringList Added;
    QString LeftTyped;
    QStringList Refused;  // the addresses the status line names
  };
  const Case cases[] = {
      {"p@example.net, q@example.net", {"p@example.net", "q@example.net"}, "", {}},
      {"Bob <b2@example.net>, c3@example.net", {"Bob <b2@example.net>", "c3@example.net"}, "", {}},
      {"\"Lee, Ann\" <ann@example.com>", {"\"Lee, Ann\" <ann@example.com>"}, "", {}},
      {"a@example.org, x y@example.org, b@example.org, @example.org",
       {"a@example.org", "b@example.org"},
       "x y@example.org, @example.org",
       {"x y@example.org", "@example.org"}},
      {" @example.com ", {}, "@example.com", {"@example.com"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed.toStdString());
    Form.ListTo->clear();
    Form.ListBox1->clear();
    Form.EditTo->setText(c.Typed);
    Form.ButtonPlusToClick();
    EXPECT_EQ(apptest::RowsOf(Form.ListTo), c.Added);
    EXPECT_EQ(Form.EditTo->text(), c.LeftTyped);
    // The refusals come last: the status line ends on what is still to mend.
    QStringList expected;
    for (const QString& added : c.Added)
      expected << "Email address \"" + added + "\" added to field TO:";
    for (const QString& refused : c.Refused) expected << "The To address '" + refused + "' ";
    ASSERT_EQ(Log().size(), expected.size()) << Log().join('|').toStdString();
    for (int i = 0; i < expected.size(); ++i)
      EXPECT_TRUE(Log()[i].startsWith(expected[i])) << Log()[i].toStdString();
    EXPECT_EQ(Form.StatusBar->currentMessage(), Log().back());
    // The case before the last ends with two addresses and the last one adds none to an emptied
    // list, so the label must have gone back to "0 addresses". The count has to be right even when
    // a click adds nothing.
    EXPECT_EQ(Form.LabelTo->text(), c.Added.size() == 1
                                        ? QStringLiteral("1 address")
                                        : QStringLiteral("%1 addresses").arg(c.Added.size()));
  }
  EXPECT_TRUE(Boxes.isEmpty());
}

TEST_F(MainFormTest, PlusAppendsOnceReportsAndCounts) {
  for (const RecipientRow& r : RecipientRows) {
    SCOPED_TRACE(r.Edit);
    auto* edit = Control<QLineEdit>(r.Edit);
    auto* list = Control<QListWidget>(r.List);
    auto* plus = Control<QPushButton>(r.Plus);
    const QString field = QString::fromLatin1(r.Field);
    edit->setText("Ann@Example.com");
    plus->click();
    // The same address in other letter case is a duplicate: the list keeps the spelling that came
    // first. The box is emptied all the same, since nothing is left to mend.
    edit->setText("ann@example.com");
    plus->click();
    EXPECT_EQ(apptest::RowsOf(list), QStringList({"Ann@Example.com"}));
    EXPECT_EQ(edit->text(), "");
    EXPECT_EQ(Log().mid(Log().size() - 2),
              QStringList({"Email address \"Ann@Example.com\" added to field " + field,
                           "Email address \"ann@example.com\" is already in the " +
                               QString::fromLatin1(r.Name) + " list"}));
    EXPECT_EQ(Form.StatusBar->currentMessage(), Log().back());
    EXPECT_EQ(Control<QLabel>(r.Count)->text(), "1 address");
  }
  EXPECT_TRUE(Boxes.isEmpty());
}

// Enter in an address box is "+"; in an empty box it does nothing.
TEST_F(MainFormTest, EnterInAnAddressBoxAddsWhatIsTyped) {
  Form.show();
  QApplication::setActiveWindow(&Form);
  for (const RecipientRow& r : RecipientRows) {
    SCOPED_TRACE(r.Edit);
    auto* edit = Control<QLineEdit>(r.Edit);
    edit->setFocus();
    // The "+" button answers an empty box with a message box; the Return key must not, so that a
    // stray key press does not interrupt the user.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(Boxes.isEmpty());
    QTest::keyClicks(edit, "a@x.test, b@x.test");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(apptest::RowsOf(Control<QListWidget>(r.List)), QStringList({"a@x.test", "b@x.test"}));
    EXPECT_EQ(edit->text(), "");
    EXPECT_EQ(Control<QLabel>(r.Count)->text(), "2 addresses");
    EXPECT_EQ(QApplication::focusWidget(), edit) << "ready for the next address";
  }
}

TEST_F(MainFormTest, PlusStopsAtTheListLimitAndKeepsWhatWasLeftOutTyped) {
  // Four rows are put in directly, leaving room for one more of the five. Of the three typed
  // addresses cc5 goes in, cc6 and cc7 stay in the box, and the log speaks of 2. The label then
  // reads 5, so it counts the rows and not the additions.
  for (int i = 1; i <= 4; ++i) Form.ListCC->addItem(QStringLiteral("cc%1@example.com").arg(i));
  Form.EditCC->setText("cc5@example.com, cc6@example.com, cc7@example.com");
  Form.ButtonPlusCCClick();
  EXPECT_EQ(Form.ListCC->count(), 5);
  EXPECT_EQ(Form.ListCC->item(4)->text(), "cc5@example.com");
  EXPECT_EQ(Form.EditCC->text(), "cc6@example.com, cc7@example.com");
  EXPECT_EQ(Log(), QStringList({"Email address \"cc5@example.com\" added to field CC:",
                                "2 addresses were not added: the CC list holds at most 5"}));
  EXPECT_EQ(Form.StatusBar->currentMessage(), Log().back());
  EXPECT_EQ(Form.LabelCC->text(), "5 addresses");

  // A full list takes no more; one already listed is no new address.
  Form.EditCC->setText("CC1@example.com, cc8@example.com");
  Form.ButtonPlusCCClick();
  EXPECT_EQ(Form.ListCC->count(), 5);
  EXPECT_EQ(Form.EditCC->text(), "cc8@example.com");
  EXPECT_EQ(Log().back(), "1 address was not added: the CC list holds at most 5");
  EXPECT_TRUE(Boxes.isEmpty());
}

// "-" and Delete remove the selected addresses, each reported; with none selected the status
// line says what to do.
TEST_F(MainFormTest, MinusAndDeleteRemoveTheSelectedAddresses) {
  Form.show();
  QApplication::setActiveWindow(&Form);
  for (const RecipientRow& r : RecipientRows) {
    SCOPED_TRACE(r.Edit);
    auto* list = Control<QListWidget>(r.List);
    auto* minus = Control<QPushButton>(r.Minus);
    const QString field = QString::fromLatin1(r.Field);
    Control<QLineEdit>(r.Edit)->setText("a@b.c, d@e.f, g@h.i, x@y.z");
    Control<QPushButton>(r.Plus)->click();
    // With nothing selected the button must change nothing and only log the instruction. The
    // selection is cleared explicitly, so the test does not depend on what adding the addresses
    // left selected.
    list->clearSelection();
    minus->click();
    EXPECT_EQ(list->count(), 4);
    EXPECT_EQ(Log().back(),
              "Pick the addresses to remove in the " + QString::fromLatin1(r.Name) + " list");

    list->item(0)->setSelected(true);
    list->item(2)->setSelected(true);
    minus->click();
    EXPECT_EQ(apptest::RowsOf(list), QStringList({"d@e.f", "x@y.z"}));
    EXPECT_EQ(Log().mid(Log().size() - 2),
              QStringList({"Email address \"a@b.c\" deleted from  field " + field,
                           "Email address \"g@h.i\" deleted from  field " + field}));
    EXPECT_EQ(Control<QLabel>(r.Count)->text(), "2 addresses");

    list->setFocus();
    list->setCurrentRow(1);
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(apptest::RowsOf(list), QStringList({"d@e.f"}));
    EXPECT_EQ(Log().back(), "Email address \"x@y.z\" deleted from  field " + field);
    EXPECT_EQ(Control<QLabel>(r.Count)->text(), "1 address");
  }
  EXPECT_TRUE(Boxes.isEmpty());
}

TEST_F(MainFormTest, ShowStatusSelectionFollowsOnlyBeyondTheFirstLine) {
  Form.ShowStatus("one");
  Form.ShowStatus("two");
  // Without a selection, new lines leave the current row alone. It also stays put while row 0 is
  // the selected one, as "three" shows. From row 2 on it moves along: "four" becomes row 3 and
  // "five" row 4, which is then selected.
  EXPECT_EQ(Form.ListBox1->currentRow(), -1);
  EXPECT_EQ(Form.StatusBar->currentMessage(), "two");
  Form.ListBox1->setCurrentRow(0);
  Form.ShowStatus("three");
  EXPECT_EQ(Form.ListBox1->currentRow(), 0);
  Form.ListBox1->setCurrentRow(2);
  Form.ShowStatus("four");
  Form.ShowStatus("five");
  EXPECT_EQ(Form.ListBox1->currentRow(), 4);
  EXPECT_TRUE(Form.ListBox1->item(4)->isSelected());
  EXPECT_EQ(Log(), QStringList({"one", "two", "three", "four", "five"}));

  // Only a selected line counts: a line that is merely current (Ctrl+click took the selection
  // away) leaves everything alone, and a selected line beyond the first is followed even while
  // the first line is current (Ctrl+Home).
  Form.ListBox1->clearSelection();
  Form.ShowStatus("six");
  EXPECT_EQ(Form.ListBox1->currentRow(), 4);
  EXPECT_TRUE(Form.ListBox1->selectedItems().isEmpty());
  Form.ListBox1->setCurrentRow(2);
  QItemSelectionModel* selection = Form.ListBox1->selectionModel();
  // Moves only the current index to the first line; NoUpdate keeps row 2 selected. Current row and
  // selection now differ, and ShowStatus must go by the selection: "seven" is row 6 and becomes
  // the only selected line.
  selection->setCurrentIndex(Form.ListBox1->model()->index(0, 0), QItemSelectionModel::NoUpdate);
  Form.ShowStatus("seven");
  EXPECT_EQ(Form.ListBox1->currentRow(), 6);
  EXPECT_EQ(Form.ListBox1->selectedItems(), QList<QListWidgetItem*>{Form.ListBox1->item(6)});
}

TEST_F(MainFormTest, LogFollowsTheNewestLineUntilTheUserScrollsUp) {
  Form.show();
  QScrollBar* bar = Form.ListBox1->verticalScrollBar();
  // The list lays new lines out from Qt's loop; the range grows when it has.
  const auto add = [&](int Count) {
    // The old maximum is noted before the lines go in, and the helper returns true only once the
    // scroll range has grown. Without this wait the value and maximum compared below could both
    // still be the old ones, and the check would pass without showing anything.
    const int maximum = bar->maximum();
    for (int i = 0; i < Count; ++i)
      Form.ShowStatus(QStringLiteral("line %1").arg(Form.ListBox1->count()));
    return apptest::RunUntil([&] { return bar->maximum() > maximum; }, 5);
  };
  ASSERT_TRUE(add(50));
  EXPECT_EQ(bar->value(), bar->maximum());
  ASSERT_TRUE(add(5));
  EXPECT_EQ(bar->value(), bar->maximum());

  // Scrolled up to read: the view stays there, also while the selection follows the new lines.
  Form.ListBox1->setCurrentRow(5);
  // Set after the row, because making a row current may scroll the list to it. Row 5 is selected,
  // so the selection follows the 20 new lines to the last one while the view has to stay at 3.
  bar->setValue(3);
  ASSERT_TRUE(add(20));
  EXPECT_EQ(bar->value(), 3);
  EXPECT_EQ(Form.ListBox1->currentRow(), Form.ListBox1->count() - 1);

  // Back at the end, it follows again.
  bar->setValue(bar->maximum());
  ASSERT_TRUE(add(20));
  EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(MainFormTest, TextFileLoadKeepsTwentyAndSaysWhatWasLeftOut) {
  // 22 addresses on 21 lines (one line holds two), and one invalid line.
  std::string text = "Bob <b2@example.net>, c3@example.net\nbroken@\n";
  // Together with the two from the first line this makes 22 valid addresses for 20 places. The
  // first two take rows 0 and 1, to1 to to18 take rows 2 to 19, and to19 and to20 are the "2
  // addresses" of the log.
  for (int i = 1; i <= 20; ++i) text += "to" + std::to_string(i) + "@example.com\n";
  ChosenFile = QString::fromStdString(WriteFile(text));
  Form.EditTo->setText("typed@example.com");
  Form.ButtonImportTo->click();
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_EQ(Dialogs[0], Form.ImportDialog);
  EXPECT_EQ(Form.ListTo->count(), 20);
  EXPECT_EQ(Form.ListTo->item(0)->text(), "Bob <b2@example.net>");
  EXPECT_EQ(Form.ListTo->item(1)->text(), "c3@example.net");
  EXPECT_EQ(Form.ListTo->item(19)->text(), "to18@example.com");
  EXPECT_EQ(Form.EditTo->text(), "typed@example.com") << "what is typed is the user's";
  // A file load does not log each address it adds, so the log holds just the refusal and the line
  // about the limit, in this order.
  ASSERT_EQ(Log().size(), 2);
  EXPECT_TRUE(Log()[0].startsWith("The To address 'broken@' ")) << Log()[0].toStdString();
  EXPECT_EQ(Log()[1], "2 addresses were not added: the To list holds at most 20");
  EXPECT_EQ(Form.StatusBar->currentMessage(), Log().back());
  EXPECT_EQ(Form.LabelTo->text(), "20 addresses");
  EXPECT_TRUE(Boxes.isEmpty());
}

TEST_F(MainFormTest, TextFileLoadTopsUpAndSkipsBlankLines) {
  for (int i = 1; i <= 17; ++i) Form.ListTo->addItem(QStringLiteral("old%1@example.com").arg(i));
  ChosenFile =
      QString::fromStdString(WriteFile("a@b.c\n\n\"Lee, Ann\" <ann@example.com>\ng@h.i\nj@k.l\n"));
  Form.ButtonImportToClick();
  EXPECT_EQ(apptest::RowsOf(Form.ListTo).mid(17),
            QStringList({"a@b.c", "\"Lee, Ann\" <ann@example.com>", "g@h.i"}));
  EXPECT_EQ(Log(), QStringList({"1 address was not added: the To list holds at most 20"}));
  EXPECT_EQ(Form.LabelTo->text(), "20 addresses");
}

TEST_F(MainFormTest, CancelledTextFileLoadChangesNothing) {
  Form.EditTo->setText("a@b.c, d@e.f");
  Form.ButtonPlusToClick();
  Form.EditTo->setText("typed");
  // The recorded dialog now answers as if cancelled. List, typed text and count must all be as
  // they were before.
  ChosenFile.clear();
  Form.ButtonImportToClick();
  EXPECT_EQ(Form.ListTo->count(), 2);
  EXPECT_EQ(Form.EditTo->text(), "typed");
  EXPECT_EQ(Form.LabelTo->text(), "2 addresses");
}

TEST_F(MainFormTest, UnreadableTextFileShowsAnErrorBox) {
  Form.ListTo->addItem("a@b.c");
  ChosenFile = Dir.path();  // a folder cannot be read as a file
  Form.ButtonImportToClick();
  ASSERT_EQ(Boxes.size(), 1);
  EXPECT_EQ(BoxIcons[0], QMessageBox::Critical);
  EXPECT_TRUE(Boxes[0].contains(Dir.path())) << Boxes[0].toStdString();
  // The failed read must leave the existing list alone, so the rows are compared and not only the
  // error box.
  EXPECT_EQ(apptest::RowsOf(Form.ListTo), QStringList({"a@b.c"}));
}

TEST_F(MainFormTest, KeywordDoubleClickShowsEachLine) {
  // Mouse events of a scrolling text box arrive at its viewport, so the click is sent there and
  // not to the memo itself.
  QTest::mouseDClick(Form.MemoKeyWords->viewport(), Qt::LeftButton);
  EXPECT_TRUE(Boxes.isEmpty()) << "an empty memo has no lines";
  Form.MemoKeyWords->setPlainText("x;\n\n  y  \n");
  QTest::mouseDClick(Form.MemoKeyWords->viewport(), Qt::LeftButton);
  // One box for each line, in order: the blank line gives an empty box, the spaces around y are
  // kept, and the line break at the end does not add a fourth.
  EXPECT_EQ(Boxes, QStringList({"x;", "", "  y  "}));
}

// The full names of the attached files, in the list's order.
QStringList AttachedFiles(const TFormMain& Form) {
  // Read through the letter and not from the rows of the list, which show only the short name and
  // the size. This way the tests compare what would really be sent.
  QStringList files;
  // The loop runs over a data member of the letter returned by the call. Binding it to the range's
  // reference keeps that letter alive until the loop ends; a getter function in place of the
  // member would not be sure to.
  for (const std::string& file : Form.CurrentLetter().Attachments)
    files << QString::fromStdString(file);
  return files;
}

TEST_F(MainFormTest, EnterInTheAttachmentBoxAttachesOnce) {
  // Keys go where a typing user's keys go: to the focus widget of the active window.
  Form.show();
  QApplication::setActiveWindow(&Form);
  // The two names differ only in case and have to be two files, so this test needs a file system
  // that tells upper from lower case.
  const QString report = QString::fromStdString(WriteFile("12345", "Report.pdf"));
  const QString other = QString::fromStdString(WriteFile("1", "report.PDF"));
  Form.EditAttachment->setFocus();
  QWidget* typing = QApplication::focusWidget();
  ASSERT_EQ(typing, Form.EditAttachment);
  QTest::keyClicks(typing, report);
  QTest::keyClick(typing, Qt::Key_Return);
  EXPECT_EQ(Form.EditAttachment->text(), "");
  // The same file by another way of naming it is flagged and stays typed; another file whose
  // name differs in case is another file.
  const QString again = Dir.path() + "/./Report.pdf";
  // The extra "/./" leads to the same file, so names must be compared by the file they lead to and
  // not letter by letter. The other Enter key, the one on the number pad, is used here and has to
  // work as well.
  QTest::keyClicks(typing, again);
  QTest::keyClick(typing, Qt::Key_Enter);
  EXPECT_EQ(Form.EditAttachment->text(), again);
  EXPECT_EQ(Log().back(), "Already attached: " + again);
  Form.EditAttachment->clear();
  QTest::keyClicks(typing, other);
  QTest::keyClick(typing, Qt::Key_Return);
  EXPECT_EQ(AttachedFiles(Form), QStringList({report, other}));
  QTest::keyClicks(typing, "/tmp/typed");
  EXPECT_EQ(Form.ListAttachments->count(), 2) << "only Enter adds";
}

// Each file is a row with its name and size, its full name in the tooltip; the letter carries
// exactly the files listed.
TEST_F(MainFormTest, PickedAttachmentsShowTheirNameAndSize) {
  // Opening a file for writing does not create its folder, so the folder is made first.
  ASSERT_TRUE(QDir(Dir.path()).mkpath("files"));
  ChosenFile = QString::fromStdString(WriteFile("sixteen bytes!!\n", "files/a.txt"));
  // The same file is picked twice. The second pick must give no second row, only the "Already
  // attached" line, so two clicks leave one row and two log lines.
  Form.ButtonAddAttachment->click();
  Form.ButtonAddAttachment->click();
  // 3 << 20 is 3,145,728 bytes, exactly three times 1024 * 1024, and is shown as "3.0 MiB".
  const QString big = QString::fromStdString(WriteFile(std::string(3 << 20, 'x'), "big.bin"));
  Form.AddAttachment(big);
  Form.AddAttachment(Dir.filePath("gone.pdf"));
  // The third dialog is cancelled: it is recorded, which makes three, but it logs nothing. Neither
  // the cancelled dialog nor the files given to AddAttachment directly may move the folder where
  // the next dialog starts, so that is still "files".
  ChosenFile.clear();
  Form.ButtonAddAttachment->click();
  ASSERT_EQ(Dialogs.size(), 3u);
  EXPECT_EQ(Dialogs[0], Form.AttachDialog);
  const QString file = Dir.filePath("files/a.txt");
  EXPECT_EQ(apptest::RowsOf(Form.ListAttachments),
            QStringList({"a.txt (16 bytes)", "big.bin (3.0 MiB)", "gone.pdf (not found)"}));
  EXPECT_EQ(Form.ListAttachments->item(0)->toolTip(), file);
  EXPECT_EQ(AttachedFiles(Form), QStringList({file, big, Dir.filePath("gone.pdf")}));
  EXPECT_EQ(Log(), QStringList({"Attachment added: " + file, "Already attached: " + file,
                                "Attachment added: " + big,
                                "Attachment added: " + Dir.filePath("gone.pdf")}));
  EXPECT_EQ(Form.StatusBar->currentMessage(), Log().back());
  // The next dialog starts where the last file was found; the address file's dialog keeps its
  // own folder.
  EXPECT_EQ(Form.AttachDialog->directory().absolutePath(), Dir.filePath("files"));
  EXPECT_EQ(Form.ImportDialog->directory().absolutePath(), QDir::home().absolutePath());
  ChosenFile = QString::fromStdString(WriteFile("a@b.c\n"));
  Form.ButtonImportToClick();
  EXPECT_EQ(Form.ImportDialog->directory().absolutePath(), QDir(Dir.path()).absolutePath());
}

TEST_F(MainFormTest, MinusAndDeleteRemoveTheSelectedAttachments) {
  Form.show();
  QApplication::setActiveWindow(&Form);
  // None of these files needs to exist: AddAttachment also takes a name it cannot find, so
  // invented paths are enough to test removing.
  for (const char* name : {"/a/one", "/a/two", "/a/three", "/a/four"}) Form.AddAttachment(name);
  Form.ListAttachments->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
  Form.ButtonRemoveAttachment->click();
  EXPECT_EQ(AttachedFiles(Form), QStringList({"/a/one", "/a/three", "/a/four"}));
  EXPECT_EQ(Form.ListAttachments->currentRow(), 1) << "the next one is ready";
  EXPECT_EQ(Log().back(), "Attachment removed: /a/two");
  Form.ListAttachments->setFocus();
  // No row is selected again before the key. Row 1 became /a/three when /a/two went, and Delete
  // can remove it only if the earlier removal left it selected as well as current.
  QTest::keyClick(Form.ListAttachments, Qt::Key_Delete);
  EXPECT_EQ(AttachedFiles(Form), QStringList({"/a/one", "/a/four"}));
  EXPECT_EQ(Log().back(), "Attachment removed: /a/three");
  Form.ListAttachments->clearSelection();
  Form.ButtonRemoveAttachment->click();
  EXPECT_EQ(Form.ListAttachments->count(), 2);
  EXPECT_EQ(Log().back(), "Pick the attachments to remove in the attachment list");
  Form.ListAttachments->selectAll();
  Form.ButtonRemoveAttachment->click();
  EXPECT_EQ(Form.ListAttachments->count(), 0);
  EXPECT_TRUE(Form.CurrentLetter().Attachments.empty());
  EXPECT_TRUE(Boxes.isEmpty());
}

TEST_F(MainFormTest, FilesDroppedOntoTheWindowBecomeAttachments) {
  Form.show();
  const QString one = QString::fromStdString(WriteFile("1", "one.txt"));
  const QString two = QString::fromStdString(WriteFile("2", "two words.pdf"));
  QMimeData files;
  // The last entry is a web address and no local file. It must be passed over while the other two
  // of the same drop are attached.
  files.setUrls({QUrl::fromLocalFile(one), QUrl::fromLocalFile(two),
                 QUrl(QStringLiteral("https://example.com/not-a-file"))});
  QMimeData words;
  words.setText(QStringLiteral("just words"));
  Form.MemoMessage->setPlainText("text");
  // Onto the window itself, and onto the letter's text, which would otherwise paste the names;
  // the second drop brings nothing new.
  for (QWidget* target : {static_cast<QWidget*>(&Form), Form.MemoMessage->viewport()}) {
    SCOPED_TRACE(target->objectName().toStdString());
    const QPoint at = target->rect().center();
    // A drop is preceded by an enter event, which the target has to accept before a desktop would
    // offer it the drop; both are sent in this order.
    QDragEnterEvent enter(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The same expectation holds for both targets, because the second drop finds the two files
    // already listed. Its last log line is the "Already attached" checked after the loop.
    EXPECT_EQ(AttachedFiles(Form), QStringList({one, two}));
  }
  EXPECT_EQ(Log().back(), "Already attached: " + two);
  EXPECT_EQ(Form.MemoMessage->toPlainText(), "text");
  // Text alone is not an attachment: the window turns it away.
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &words, Qt::LeftButton, Qt::NoModifier);
  // The event starts out as refused, so an accepted result could come only from the window's own
  // handling.
  enter.ignore();
  QCoreApplication::sendEvent(&Form, &enter);
  EXPECT_FALSE(enter.isAccepted());
  EXPECT_EQ(Form.ListAttachments->count(), 2);
}

TEST_F(MainFormTest, CurrentLetterReadsTheWindowInUtf8) {
  Form.EditName->setText(QString::fromUtf8("J\xC3\xBCrgen"));
  Form.EditFromAddress->setText("me@example.com");
  Form.EditReply->setText("reply@example.com");
  // Text set from code does not count as leaving the box, so the sender line has to be rebuilt
  // before the letter is read.
  Form.UpdateMailFrom();
  Form.ListTo->addItems({"a@b.c", "d@e.f"});
  Form.EditTo->setText("typed@b.c");
  Form.ListBCC->addItem("hidden@b.c");
  Form.MemoKeyWords->setPlainText("x;\n\ny\n");
  Form.EditSubject->setText("testing");
  Form.MemoMessage->setPlainText("line 1\n\nline 3");
  Form.AddAttachment("/tmp/f.bin");
  const TLetter letter = Form.CurrentLetter();
  // The \xC3\xBC pair is one letter in the window and two bytes in the letter; the sender has to
  // come out as UTF-8 and not in the local character set.
  EXPECT_EQ(letter.From, "\"J\xC3\xBCrgen\" <me@example.com>");
  EXPECT_EQ(letter.Sender, letter.From);
  EXPECT_EQ(letter.ReplyTo, "reply@example.com");
  // Only what the lists show: typed text goes in through "+", Enter or Send.
  EXPECT_THAT(letter.MailTo, ElementsAre("a@b.c", "d@e.f"));
  EXPECT_TRUE(letter.CC.empty());
  EXPECT_THAT(letter.BCC, ElementsAre("hidden@b.c"));
  // The blank line between the keywords is kept as an empty entry, while the line break at the end
  // adds none. In the text below, each of the three lines ends in CR LF, the last one included.
  EXPECT_THAT(letter.KeywordLines, ElementsAre("x;", "", "y"));
  EXPECT_EQ(letter.Subject, "testing");
  EXPECT_EQ(letter.Text.View(), "line 1\r\n\r\nline 3\r\n");
  EXPECT_THAT(letter.Attachments, ElementsAre("/tmp/f.bin"));
}

// Closes the next message box the window opens from Open and records how it shows its text.
struct TBoxSeen {
  // Stays false when no message box came up. Tests assert it first, since the other two fields
  // then hold only their starting values.
  bool Seen = false;
  // Starts with a value the tests do not accept, so a box that was never read cannot pass for one
  // that shows plain text.
  Qt::TextFormat Format = Qt::AutoText;
  QString Text;
};
// Open blocks inside the box's own event loop until the box is closed. The timer keeps firing in
// that loop, finds the visible box, notes its format and text and closes it, upon which Open
// returns. The lambda refers to local variables; it cannot run after they are gone, because the
// timer is destroyed with this function.
TBoxSeen SeeNextBox(const std::function<void()>& Open) {
  TBoxSeen seen;
  QTimer poll;
  QElapsedTimer watchdog;
  // After ten seconds without a message box the timer closes any visible dialog. Seen then stays
  // false and the caller's assertion fails, instead of the whole test run hanging.
  watchdog.start();
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box || !box->isVisible()) continue;
      seen = {true, box->textFormat(), box->text()};
      box->done(0);
    }
    // A box this helper cannot see would block for ever: close whatever dialog is open.
    if (!seen.Seen && watchdog.elapsed() > 10000)
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible())
          dialog->done(0);
  });
  // Has to start before Open is called, because nothing after that call runs until the box has
  // been closed.
  poll.start(5);
  Open();
  return seen;
}

TEST(MessageBoxes, ShowServerTextAsPlainText) {
  TFormMain form;  // its own boxes, not recorded ones
  // Angle brackets are what makes this reply a useful case: taken as rich text, "<address>" could
  // be read as a tag and vanish from what the user sees.
  const QString reply = QStringLiteral("Syntax: RCPT TO: <address> [SP <mail-parameters>]");
  TIpOutcome refused;
  refused.End.Reason = erRefused;
  // Composed as the fixed opening, the reply code and the server's words. Only the end of the
  // box's text is compared, so the box may put more in front of the reply.
  refused.Sentence = std::string(SNotSent) + "501 " + reply.toStdString();
  const TBoxSeen refusal = SeeNextBox([&] { form.SendEnded(refused); });
  ASSERT_TRUE(refusal.Seen);
  EXPECT_EQ(refusal.Format, Qt::PlainText);
  EXPECT_TRUE(refusal.Text.endsWith(reply)) << refusal.Text.toStdString();

  // An exception's text goes the same way: the tags must be shown as typed and not turn the x
  // bold.
  const TBoxSeen error = SeeNextBox([&] { form.ShowException(std::runtime_error("<b>x</b>")); });
  ASSERT_TRUE(error.Seen);
  EXPECT_EQ(error.Format, Qt::PlainText);
  EXPECT_EQ(error.Text, "<b>x</b>");

  const TBoxSeen trust = SeeNextBox([&] {
    // The bracketed name is both in the certificate's data and in the sentence. The check only
    // asks that the box holds it somewhere, with its brackets, as plain text.
    form.AskToTrust(TIpRefusedCertificate{"mx.test", "<self-signed>", "AB:CD"},
                    "The letter was not sent: <self-signed>");
  });
  ASSERT_TRUE(trust.Seen);
  EXPECT_EQ(trust.Format, Qt::PlainText);
  EXPECT_TRUE(trust.Text.contains("<self-signed>")) << trust.Text.toStdString();
}

}  // namespace
