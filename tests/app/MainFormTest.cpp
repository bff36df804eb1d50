#include "app/MainForm.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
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
#include <QScrollArea>
#include <QScrollBar>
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
#include "tests/app/FormFixture.h"

using namespace ip;
using ::testing::ElementsAre;

namespace {

using apptest::EntriesOf;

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
  for (const QWidget* p = W->parentWidget(); p; p = p->parentWidget())
    if (qobject_cast<const QGroupBox*>(p)) return p->objectName();
  return {};
}

// A control's place in the window's coordinates.
QRect PlaceOf(const QWidget* W) { return QRect(W->mapTo(W->window(), QPoint(0, 0)), W->size()); }

// The main window with its message boxes and file dialogs recorded instead of shown.
class MainFormTest : public ::testing::Test {
 protected:
  MainFormTest() { Recorder.Attach(Form); }

  template <class T = QWidget>
  T* Control(const char* Name) {
    T* w = Form.findChild<T*>(QLatin1String(Name));
    EXPECT_NE(w, nullptr) << Name;
    return w;
  }

  QStringList Log() const { return apptest::LogOf(Form); }

  static void LoseFocus(QWidget* W) {
    QFocusEvent event(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(W, &event);
  }

  std::string WriteFile(const std::string& Content,
                        const QString& Name = QStringLiteral("to.txt")) {
    const std::string path = Dir.filePath(Name).toStdString();
    std::ofstream(path, std::ios::binary) << Content;
    return path;
  }

  TFormMain Form;
  apptest::TRecorder Recorder;
  QStringList& Boxes = Recorder.Boxes;
  std::vector<QMessageBox::Icon>& BoxIcons = Recorder.BoxIcons;
  std::vector<QFileDialog*>& Dialogs = Recorder.Dialogs;
  QString& ChosenFile = Recorder.ChosenFile;
  QTemporaryDir Dir;
};

TEST_F(MainFormTest, WindowOpensNearItsDesignSizeWithinTheScreen) {
  EXPECT_EQ(Form.windowTitle(), "Only send mail");
  const QRect available = Form.screen()->availableGeometry();
  // At least the design's client area where the screen has room, larger only as far as the
  // desktop's font needs it, and never beyond the screen.
  EXPECT_GE(Form.width(), std::min(631, available.width() - 8));
  EXPECT_GE(Form.height(), std::min(587, available.height() - 27));
  EXPECT_LE(Form.width(), 631 * 3 / 2);
  EXPECT_LE(Form.height(), 587 * 3 / 2);
  EXPECT_TRUE(available.contains(QRect(Form.pos(), Form.size() + QSize(8, 27))))
      << Form.x() << "," << Form.y() << " " << Form.width() << "x" << Form.height();
  // The desktop's font, not a fixed pixel size.
  EXPECT_EQ(Form.font(), QApplication::font());
  EXPECT_EQ(Form.EditSubject->font(), QApplication::font());
}

TEST_F(MainFormTest, ControlsHaveTheirNamesCaptionsAndGroups) {
  struct Row {
    const char* Name;
    const char* Group;
    QString Caption;
    bool Bold = false;
  };
  const QString q = QStringLiteral("\"");
  const Row rows[] = {
      {"GroupBoxSender", "", "Information about sender"},
      {"LabelName", "GroupBoxSender", "Name"},
      {"EditName", "GroupBoxSender", ""},
      {"LabelFromAddress", "GroupBoxSender", "Address"},
      {"EditFromAddress", "GroupBoxSender", ""},
      {"EditMailFrom", "GroupBoxSender", ""},
      {"LabelReply", "GroupBoxSender", "Reply to"},
      {"EditReply", "GroupBoxSender", ""},
      {"LabelServer", "GroupBoxSender", "SMTP service"},
      {"EditSMTPAddress", "GroupBoxSender", ""},
      {"LabelLogin", "GroupBoxSender", "Mail box login"},
      {"EditLogin", "GroupBoxSender", ""},
      {"LabelPassword", "GroupBoxSender", "Mail box password"},
      {"EditPassword", "GroupBoxSender", ""},
      {"CBHidePWD", "GroupBoxSender", "Hide password"},
      {"cbKeepPassword", "GroupBoxSender", "Keep in keyring"},
      {"LabelProxy", "GroupBoxSender", "Proxy"},
      {"EditProxy", "GroupBoxSender", ""},
      {"LabelKeywords", "GroupBoxSender", "Keywords (optional)"},
      {"MemoKeyWords", "GroupBoxSender", ""},
      {"LabelDomain", "GroupBoxSender", "Domain (optional)"},
      {"EditDomain", "GroupBoxSender", ""},
      {"cbAutoriz", "GroupBoxSender", "Authorization required"},
      {"GroupBoxRecipients", "", "Information about recievers"},
      {"LabelToList", "GroupBoxRecipients", q + "MAILTO" + q + " list", true},
      {"LabelCCList", "GroupBoxRecipients", q + "CC" + q + " field list", true},
      {"LabelBCCList", "GroupBoxRecipients", q + "BCC" + q + " field list", true},
      {"LabelVisible", "GroupBoxRecipients", "(their e-mails are visible)", true},
      {"LabelInvisible", "GroupBoxRecipients", "(their e-mails are invisible)", true},
      {"LabelToLimit", "GroupBoxRecipients", "Limitation 20 addresses"},
      {"LabelCCLimit", "GroupBoxRecipients", "Limitation 5 addresses"},
      {"LabelBCCLimit", "GroupBoxRecipients", "Limitation 5 addresses"},
      {"CBMailTo", "GroupBoxRecipients", ""},
      {"CBMailCC", "GroupBoxRecipients", ""},
      {"CBMailBCC", "GroupBoxRecipients", ""},
      {"ButtonPlusTo", "GroupBoxRecipients", "+", true},
      {"ButtonPlusCC", "GroupBoxRecipients", "+", true},
      {"ButtonPlusBCC", "GroupBoxRecipients", "+", true},
      {"ButtonMinusTo", "GroupBoxRecipients", "-", true},
      {"ButtonMinusCC", "GroupBoxRecipients", "-", true},
      {"ButtonMinusBCC", "GroupBoxRecipients", "-", true},
      {"ButtonImportTo", "GroupBoxRecipients", "TXT file"},
      {"LabelTo", "GroupBoxRecipients", "There are 0 addresses in list"},
      {"LabelCC", "GroupBoxRecipients", "There are 0 addresses in list"},
      {"LabelBCC", "GroupBoxRecipients", "There are 0 addresses in list"},
      {"GroupBoxLetter", "", "Mail text and attachments"},
      {"LabelSubject", "GroupBoxLetter", "Subject"},
      {"EditSubject", "GroupBoxLetter", "testing"},
      {"LabelText", "GroupBoxLetter", "Text"},
      {"MemoMessage", "GroupBoxLetter", "just test"},
      {"LabelAttachments", "GroupBoxLetter", "Attachments"},
      {"CBAttachments", "GroupBoxLetter", ""},
      {"ButtonAddAttachment", "GroupBoxLetter", "..."},
      {"ButtonRemoveAttachment", "GroupBoxLetter", "-", true},
      {"PBSend", "", ""},
      {"ListBox1", "", ""},
      {"ButtonSend", "", "Send"},
      {"cbCloseOnComplete", "", "Disconnect after sending"},
      {"cbRemember", "", "Remember these settings"},
      {"ButtonAbout", "", "About, orders"},
      {"ButtonClose", "", "&Close"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    QWidget* w = Control(r.Name);
    if (!w) continue;
    EXPECT_EQ(GroupOf(w), r.Group);
    EXPECT_EQ(CaptionOf(w), r.Caption);
    EXPECT_EQ(w->font().bold(), r.Bold);
  }
  for (const char* name : {"ButtonImportTo", "ButtonSend", "ButtonAbout", "ButtonClose"})
    EXPECT_FALSE(Control<QAbstractButton>(name)->icon().isNull()) << name;
  EXPECT_EQ(Control<QToolButton>("ButtonImportTo")->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
  EXPECT_TRUE(Form.EditMailFrom->isReadOnly());
  EXPECT_EQ(Form.MemoMessage->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(Form.PBSend->minimum(), 0);
  EXPECT_EQ(Form.PBSend->maximum(), 100);
  EXPECT_EQ(Form.StatusBar->parentWidget(), &Form);
}

// The example values are grey hints: nothing of them reaches a letter or the server.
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
              {Form.EditDomain, "domain"},
              {Form.EditProxy, "socks5://host:1080"}};
  for (const auto& row : rows) {
    EXPECT_EQ(row.Edit->text(), "") << row.Hint;
    EXPECT_EQ(row.Edit->placeholderText(), row.Hint);
  }
  const TLetter letter = Form.CurrentLetter();
  EXPECT_EQ(letter.ReplyTo, "");
  EXPECT_EQ(letter.From, "\"\" <>");
  const TLogOnSettings logOn = Form.CurrentLogOn();
  EXPECT_EQ(logOn.Login, "");
  EXPECT_EQ(logOn.Domain, "") << "the client announces this machine's name";
  EXPECT_EQ(logOn.Proxy, "");
}

TEST_F(MainFormTest, LogOnFollowsTheFields) {
  Form.EditLogin->setText("ann");
  Form.EditPassword->setText("pw");
  Form.EditDomain->setText("client.example");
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
  Form.cbAutoriz->click();
  EXPECT_FALSE(Form.CurrentLogOn().AuthorizationRequired);
}

// Captions keep their reading order: each label before its field on the same line, the choices
// beside the fields they belong to, the three blocks of the sender group side by side, and the
// groups, the bar, the log and the buttons from top to bottom.
TEST_F(MainFormTest, CaptionsKeepTheirOrderAndNeighbours) {
  Form.show();
  const auto beside = [](QWidget* Left, QWidget* Right) {
    const QRect l = PlaceOf(Left), r = PlaceOf(Right);
    return l.right() < r.left() && l.top() <= r.bottom() && r.top() <= l.bottom();
  };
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
      {Form.CBSecurity, Form.LabelKeywords},
      {Form.LabelSubject, Form.EditSubject},
      {Form.LabelAttachments, Form.CBAttachments},
      {Form.CBAttachments, Form.ButtonAddAttachment},
      {Form.ButtonAddAttachment, Form.ButtonRemoveAttachment},
      {Form.CBMailTo, Form.ButtonPlusTo},
      {Form.ButtonPlusTo, Form.CBMailCC},
      {Form.CBMailCC, Form.ButtonPlusCC},
      {Form.ButtonPlusCC, Form.CBMailBCC},
      {Form.ButtonSend, Form.cbCloseOnComplete},
      {Form.cbCloseOnComplete, Form.cbRemember},
      {Form.ButtonAbout, Form.ButtonClose}};
  for (const auto& [Left, Right] : sideBySide)
    EXPECT_TRUE(beside(Left, Right))
        << Left->objectName().toStdString() << " | " << Right->objectName().toStdString();
  const std::pair<QWidget*, QWidget*> topToBottom[] = {
      {Form.EditName, Form.EditFromAddress},
      {Form.EditFromAddress, Form.EditMailFrom},
      {Form.LabelReply, Form.EditReply},
      {Form.EditPassword, Form.CBHidePWD},
      {Form.LabelKeywords, Form.MemoKeyWords},
      {Form.LabelDomain, Form.EditDomain},
      {Form.LabelCCList, Form.LabelVisible},
      {Form.ButtonPlusTo, Form.ButtonMinusTo},
      {Form.CBMailTo, Form.LabelTo},
      {Form.GroupBoxSender, Form.GroupBoxRecipients},
      {Form.GroupBoxRecipients, Form.GroupBoxLetter},
      {Form.GroupBoxLetter, Form.PBSend},
      {Form.PBSend, Form.ListBox1},
      {Form.ListBox1, Form.ButtonSend},
      {Form.ButtonSend, Form.StatusBar}};
  for (const auto& [Top, Bottom] : topToBottom)
    EXPECT_TRUE(above(Top, Bottom))
        << Top->objectName().toStdString() << " / " << Bottom->objectName().toStdString();
}

TEST_F(MainFormTest, FieldsTheBarAndTheLogGrowWithTheWindow) {
  Form.show();
  // Room for everything, then more.
  const QSize start = Form.FormArea->widget()->minimumSizeHint() + QSize(0, 40);
  Form.resize(start);
  QCoreApplication::processEvents();
  QWidget* const growing[] = {Form.EditSMTPAddress, Form.EditFromAddress, Form.EditSubject,
                              Form.MemoMessage,     Form.CBAttachments,   Form.CBMailTo,
                              Form.PBSend,          Form.ListBox1};
  std::vector<QRect> before;
  for (QWidget* w : growing) before.push_back(PlaceOf(w));
  const QRect closeBefore = PlaceOf(Form.ButtonClose);
  const QRect sendBefore = PlaceOf(Form.ButtonSend);
  Form.resize(start + QSize(200, 150));
  QCoreApplication::processEvents();
  for (std::size_t i = 0; i < std::size(growing); ++i)
    EXPECT_GT(PlaceOf(growing[i]).width(), before[i].width())
        << growing[i]->objectName().toStdString();
  EXPECT_GT(PlaceOf(Form.MemoMessage).height(), before[3].height());
  EXPECT_GT(PlaceOf(Form.ListBox1).height(), before[7].height());
  // The bar spans the window like the log.
  EXPECT_EQ(PlaceOf(Form.PBSend).left(), PlaceOf(Form.ListBox1).left());
  EXPECT_EQ(PlaceOf(Form.PBSend).right(), PlaceOf(Form.ListBox1).right());
  EXPECT_EQ(PlaceOf(Form.ButtonClose).topLeft(), closeBefore.topLeft() + QPoint(200, 150));
  EXPECT_EQ(PlaceOf(Form.ButtonSend).topLeft(), sendBefore.topLeft() + QPoint(0, 150));
  EXPECT_EQ(PlaceOf(Form.StatusBar).bottom(), Form.height() - 1);
  EXPECT_EQ(PlaceOf(Form.StatusBar).width(), Form.width());
}

TEST_F(MainFormTest, TabOrderFollowsTheWindow) {
  QStringList order;
  for (QWidget* w = Form.EditName; order.size() < 36; w = w->nextInFocusChain())
    if ((w->focusPolicy() & Qt::TabFocus) && !w->objectName().isEmpty()) order << w->objectName();
  EXPECT_EQ(order, QStringList({"EditName",
                                "EditFromAddress",
                                "EditMailFrom",
                                "EditReply",
                                "EditSMTPAddress",
                                "CBSecurity",
                                "EditLogin",
                                "cbAutoriz",
                                "EditPassword",
                                "CBPasswordKind",
                                "CBHidePWD",
                                "cbKeepPassword",
                                "EditProxy",
                                "MemoKeyWords",
                                "EditDomain",
                                "CBMailTo",
                                "CBMailCC",
                                "CBMailBCC",
                                "ButtonPlusTo",
                                "ButtonPlusCC",
                                "ButtonPlusBCC",
                                "ButtonMinusTo",
                                "ButtonMinusCC",
                                "ButtonMinusBCC",
                                "ButtonImportTo",
                                "EditSubject",
                                "MemoMessage",
                                "CBAttachments",
                                "ButtonAddAttachment",
                                "ButtonRemoveAttachment",
                                "ListBox1",
                                "ButtonSend",
                                "cbCloseOnComplete",
                                "cbRemember",
                                "ButtonAbout",
                                "ButtonClose"}));
}

TEST_F(MainFormTest, StartUpState) {
  for (QComboBox* box : {Form.CBMailTo, Form.CBMailCC, Form.CBMailBCC, Form.CBAttachments}) {
    EXPECT_EQ(box->count(), 0);
    EXPECT_EQ(box->currentText(), "");
  }
  EXPECT_EQ(Form.StatusBar->currentMessage(),
            "Enter info and click the Send Mail button to send the email");
  EXPECT_EQ(Form.PBSend->value(), 0);
  EXPECT_EQ(Form.ListBox1->count(), 0);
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
  EXPECT_EQ(Form.EditMailFrom->text(), "") << "only on leaving the box";
  LoseFocus(Form.EditName);
  EXPECT_EQ(Form.EditMailFrom->text(), "\"Ann Other\" <>");
  Form.EditName->clear();
  Form.EditFromAddress->setText(" ann@example.org ");
  LoseFocus(Form.EditFromAddress);
  EXPECT_EQ(Form.EditMailFrom->text(), "\"\" < ann@example.org >");
  // Neither typed: the grey example shows again.
  Form.EditFromAddress->clear();
  LoseFocus(Form.EditFromAddress);
  EXPECT_EQ(Form.EditMailFrom->text(), "");
}

TEST_F(MainFormTest, AuthorizationTickEnablesLoginAndKeepsTexts) {
  Form.EditLogin->setText("ann");
  Form.EditPassword->setText("secret");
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
  auto* about = new TFormAbout(&Form);
  Form.SetFormAbout(about);
  EXPECT_FALSE(about->isVisible());
  Form.show();
  Form.ButtonAbout->click();
  EXPECT_TRUE(about->isVisible());
  EXPECT_FALSE(about->isModal());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  Form.ButtonAbout->click();
  EXPECT_TRUE(about->isVisible());
  EXPECT_EQ(Form.findChildren<TFormAbout*>().size(), 1);
  about->ButtonOk->click();
  EXPECT_FALSE(about->isVisible());
}

// The three recipient lists behave alike; only names and texts differ.
struct RecipientRow {
  const char* Box;
  const char* Plus;
  const char* Minus;
  const char* Count;
  const char* Field;
  const char* List;  // as the list's address errors name it
};
const RecipientRow RecipientRows[] = {
    {"CBMailTo", "ButtonPlusTo", "ButtonMinusTo", "LabelTo", "TO:", "To"},
    {"CBMailCC", "ButtonPlusCC", "ButtonMinusCC", "LabelCC", "CC:", "CC"},
    {"CBMailBCC", "ButtonPlusBCC", "ButtonMinusBCC", "LabelBCC", "BCC:", "BCC"},
};

TEST_F(MainFormTest, PlusRefusesAnEmptyBoxAndNamesEachInvalidAddress) {
  for (const RecipientRow& r : RecipientRows) {
    SCOPED_TRACE(r.Box);
    auto* box = Control<QComboBox>(r.Box);
    auto* plus = Control<QPushButton>(r.Plus);
    const QString list = QString::fromLatin1(r.List);
    Boxes.clear();
    box->setEditText(" \t , ");
    plus->click();
    EXPECT_THAT(Boxes, ElementsAre("Type address in box"));
    EXPECT_THAT(BoxIcons, ::testing::Each(QMessageBox::Information));
    BoxIcons.clear();

    // A refusal is the address's own text in the status line; the address stays typed.
    const int logSize = Log().size();
    box->setEditText("me@example.com.");
    plus->click();
    EXPECT_EQ(Boxes.size(), 1);
    EXPECT_EQ(box->count(), 0);
    EXPECT_EQ(box->currentText(), "me@example.com.");
    ASSERT_EQ(Log().size(), logSize + 1);
    EXPECT_TRUE(Log().back().startsWith("The " + list + " address 'me@example.com.' "))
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
    Form.CBMailTo->clear();
    Form.ListBox1->clear();
    Form.CBMailTo->setEditText(c.Typed);
    Form.ButtonPlusToClick();
    EXPECT_EQ(EntriesOf(Form.CBMailTo), c.Added);
    EXPECT_EQ(Form.CBMailTo->currentText(), c.LeftTyped);
    // The refusals come last: the status line ends on what is still to mend.
    QStringList expected;
    for (const QString& added : c.Added)
      expected << "Email address \"" + added + "\" added to field TO:";
    for (const QString& refused : c.Refused) expected << "The To address '" + refused + "' ";
    ASSERT_EQ(Log().size(), expected.size()) << Log().join('|').toStdString();
    for (int i = 0; i < expected.size(); ++i)
      EXPECT_TRUE(Log()[i].startsWith(expected[i])) << Log()[i].toStdString();
    EXPECT_EQ(Form.StatusBar->currentMessage(), Log().back());
    EXPECT_EQ(Form.LabelTo->text(),
              QStringLiteral("There are %1 addresses in list").arg(c.Added.size()));
  }
  EXPECT_TRUE(Boxes.isEmpty());
}

TEST_F(MainFormTest, PlusAppendsOnceReportsAndCounts) {
  for (const RecipientRow& r : RecipientRows) {
    SCOPED_TRACE(r.Box);
    auto* box = Control<QComboBox>(r.Box);
    auto* plus = Control<QPushButton>(r.Plus);
    const QString field = QString::fromLatin1(r.Field);
    box->setEditText("Ann@Example.com");
    plus->click();
    box->setEditText("ann@example.com");
    plus->click();
    EXPECT_EQ(EntriesOf(box), QStringList({"Ann@Example.com"}));
    EXPECT_EQ(box->currentText(), "");
    EXPECT_EQ(Log().mid(Log().size() - 2),
              QStringList({"Email address \"Ann@Example.com\" added to field " + field,
                           "Email address \"ann@example.com\" added to field " + field}));
    EXPECT_EQ(Form.StatusBar->currentMessage(), Log().back());
    EXPECT_EQ(Control<QLabel>(r.Count)->text(), "There are 1 addresses in list");
  }
  EXPECT_TRUE(Boxes.isEmpty());
}

TEST_F(MainFormTest, PlusStopsAtTheListLimitAndSaysWhatWasLeftOut) {
  for (int i = 1; i <= 4; ++i) Form.CBMailCC->addItem(QStringLiteral("cc%1@example.com").arg(i));
  Form.CBMailCC->setEditText("cc5@example.com, cc6@example.com, cc7@example.com");
  Form.ButtonPlusCCClick();
  EXPECT_EQ(Form.CBMailCC->count(), 5);
  EXPECT_EQ(Form.CBMailCC->itemText(4), "cc5@example.com");
  EXPECT_EQ(Form.CBMailCC->currentText(), "");
  EXPECT_EQ(Log(), QStringList({"Email address \"cc5@example.com\" added to field CC:",
                                "2 addresses were not added: the CC list holds at most 5"}));
  EXPECT_EQ(Form.StatusBar->currentMessage(), Log().back());

  // A full list takes no more; one already listed is no new address.
  Form.CBMailCC->setEditText("CC1@example.com, cc8@example.com");
  Form.ButtonPlusCCClick();
  EXPECT_EQ(Form.CBMailCC->count(), 5);
  EXPECT_EQ(Log().back(), "1 address was not added: the CC list holds at most 5");
  EXPECT_EQ(Form.LabelCC->text(), "There are 5 addresses in list");
  EXPECT_TRUE(Boxes.isEmpty());
}

TEST_F(MainFormTest, MinusRemovesEveryExactMatchAndAlwaysReports) {
  for (const RecipientRow& r : RecipientRows) {
    SCOPED_TRACE(r.Box);
    auto* box = Control<QComboBox>(r.Box);
    auto* minus = Control<QPushButton>(r.Minus);
    const QString field = QString::fromLatin1(r.Field);
    box->addItems({"a@b.c", "a@b.c", "A@b.c", "x@y.z"});
    box->setEditText("");
    const int logSize = Log().size();
    minus->click();  // empty box: nothing at all
    EXPECT_EQ(box->count(), 4);
    EXPECT_EQ(Log().size(), logSize);

    box->setEditText("a@b.c");
    minus->click();
    EXPECT_EQ(EntriesOf(box), QStringList({"A@b.c", "x@y.z"}));
    EXPECT_EQ(box->currentText(), "");
    EXPECT_EQ(Log().back(), "Email address \"a@b.c\" deleted from  field " + field);
    EXPECT_EQ(Control<QLabel>(r.Count)->text(), "There are 2 addresses in list");

    box->setEditText("nobody@b.c");
    minus->click();
    EXPECT_EQ(box->count(), 2);
    EXPECT_EQ(Log().back(), "Email address \"nobody@b.c\" deleted from  field " + field);
  }
  EXPECT_TRUE(Boxes.isEmpty());
}

TEST_F(MainFormTest, LeavingARecipientBoxRecounts) {
  for (const RecipientRow& r : RecipientRows) {
    auto* box = Control<QComboBox>(r.Box);
    box->addItems({"a@b.c", "d@e.f", "g@h.i"});
    EXPECT_EQ(Control<QLabel>(r.Count)->text(), "There are 0 addresses in list");
    LoseFocus(box);
    EXPECT_EQ(Control<QLabel>(r.Count)->text(), "There are 3 addresses in list") << r.Box;
  }
}

TEST_F(MainFormTest, ShowStatusSelectionFollowsOnlyBeyondTheFirstLine) {
  Form.ShowStatus("one");
  Form.ShowStatus("two");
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
  for (int i = 1; i <= 20; ++i) text += "to" + std::to_string(i) + "@example.com\n";
  ChosenFile = QString::fromStdString(WriteFile(text));
  Form.CBMailTo->setEditText("typed@example.com");
  Form.ButtonImportTo->click();
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_EQ(Dialogs[0], Form.ImportDialog);
  EXPECT_EQ(Form.CBMailTo->count(), 20);
  EXPECT_EQ(Form.CBMailTo->itemText(0), "Bob <b2@example.net>");
  EXPECT_EQ(Form.CBMailTo->itemText(1), "c3@example.net");
  EXPECT_EQ(Form.CBMailTo->itemText(19), "to18@example.com");
  EXPECT_EQ(Form.CBMailTo->currentText(), "");
  ASSERT_EQ(Log().size(), 2);
  EXPECT_TRUE(Log()[0].startsWith("The To address 'broken@' ")) << Log()[0].toStdString();
  EXPECT_EQ(Log()[1], "2 addresses were not added: the To list holds at most 20");
  EXPECT_EQ(Form.StatusBar->currentMessage(), Log().back());
  EXPECT_EQ(Form.LabelTo->text(), "There are 20 addresses in list");
  EXPECT_TRUE(Boxes.isEmpty());
}

TEST_F(MainFormTest, TextFileLoadTopsUpAndSkipsBlankLines) {
  Form.CBMailTo->addItems(QStringList(17, "old@example.com"));
  ChosenFile =
      QString::fromStdString(WriteFile("a@b.c\n\n\"Lee, Ann\" <ann@example.com>\ng@h.i\nj@k.l\n"));
  Form.ButtonImportToClick();
  EXPECT_EQ(EntriesOf(Form.CBMailTo).mid(17),
            QStringList({"a@b.c", "\"Lee, Ann\" <ann@example.com>", "g@h.i"}));
  EXPECT_EQ(Log(), QStringList({"1 address was not added: the To list holds at most 20"}));
  EXPECT_EQ(Form.LabelTo->text(), "There are 20 addresses in list");
}

TEST_F(MainFormTest, CancelledTextFileLoadStillRecounts) {
  Form.CBMailTo->addItems({"a@b.c", "d@e.f"});
  Form.CBMailTo->setEditText("typed");
  ChosenFile.clear();
  Form.ButtonImportToClick();
  EXPECT_EQ(Form.CBMailTo->count(), 2);
  EXPECT_EQ(Form.CBMailTo->currentText(), "typed");
  EXPECT_EQ(Form.LabelTo->text(), "There are 2 addresses in list");
}

TEST_F(MainFormTest, UnreadableTextFileShowsAnErrorBox) {
  Form.CBMailTo->addItem("a@b.c");
  ChosenFile = Dir.path();  // a folder cannot be read as a file
  Form.ButtonImportToClick();
  ASSERT_EQ(Boxes.size(), 1);
  EXPECT_EQ(BoxIcons[0], QMessageBox::Critical);
  EXPECT_TRUE(Boxes[0].contains(Dir.path())) << Boxes[0].toStdString();
  EXPECT_EQ(EntriesOf(Form.CBMailTo), QStringList({"a@b.c"}));
}

TEST_F(MainFormTest, KeywordDoubleClickShowsEachLine) {
  QTest::mouseDClick(Form.MemoKeyWords->viewport(), Qt::LeftButton);
  EXPECT_TRUE(Boxes.isEmpty()) << "an empty memo has no lines";
  Form.MemoKeyWords->setPlainText("x;\n\n  y  \n");
  QTest::mouseDClick(Form.MemoKeyWords->viewport(), Qt::LeftButton);
  EXPECT_EQ(Boxes, QStringList({"x;", "", "  y  "}));
}

TEST_F(MainFormTest, EnterInTheAttachmentBoxAppendsOnce) {
  // Keys go where a typing user's keys go: to the focus widget of the active window.
  Form.show();
  QApplication::setActiveWindow(&Form);
  Form.CBAttachments->setFocus();
  QWidget* typing = QApplication::focusWidget();
  ASSERT_NE(typing, nullptr);
  QTest::keyClicks(typing, "/tmp/Report.pdf");
  QTest::keyClick(typing, Qt::Key_Return);
  EXPECT_EQ(Form.CBAttachments->currentText(), "");
  QTest::keyClicks(typing, "/tmp/report.PDF");
  QTest::keyClick(typing, Qt::Key_Enter);
  EXPECT_EQ(EntriesOf(Form.CBAttachments), QStringList({"/tmp/Report.pdf"}));
  EXPECT_EQ(Form.CBAttachments->currentText(), "");
  QTest::keyClicks(typing, "/tmp/other");
  EXPECT_EQ(Form.CBAttachments->count(), 1) << "only Enter adds";
}

TEST_F(MainFormTest, PickedAttachmentShowsInTheBoxAndTheStatusLine) {
  ASSERT_TRUE(QDir(Dir.path()).mkpath("files"));
  ChosenFile = QString::fromStdString(WriteFile("a", "files/a.txt"));
  Form.ButtonAddAttachment->click();
  Form.ButtonAddAttachment->click();
  ChosenFile.clear();
  Form.ButtonAddAttachment->click();
  ASSERT_EQ(Dialogs.size(), 3u);
  EXPECT_EQ(Dialogs[0], Form.AttachDialog);
  const QString file = Dir.filePath("files/a.txt");
  // No duplicate test; the file just picked is the one shown.
  EXPECT_EQ(EntriesOf(Form.CBAttachments), QStringList({file, file}));
  EXPECT_EQ(Form.CBAttachments->currentText(), file);
  EXPECT_EQ(Log(), QStringList({"Attachment added: " + file, "Attachment added: " + file}));
  EXPECT_EQ(Form.StatusBar->currentMessage(), "Attachment added: " + file);
  // The next dialog starts where the last file was found; the address file's dialog keeps its
  // own folder.
  EXPECT_EQ(Form.AttachDialog->directory().absolutePath(), Dir.filePath("files"));
  EXPECT_EQ(Form.ImportDialog->directory().absolutePath(), QDir::home().absolutePath());
  ChosenFile = QString::fromStdString(WriteFile("a@b.c\n"));
  Form.ButtonImportToClick();
  EXPECT_EQ(Form.ImportDialog->directory().absolutePath(), QDir(Dir.path()).absolutePath());
}

TEST_F(MainFormTest, MinusRemovesTheAttachmentShown) {
  for (const char* name : {"/a/one", "/a/two", "/a/three"}) Form.AddAttachment(name);
  Form.CBAttachments->setCurrentIndex(1);
  Form.ButtonRemoveAttachment->click();
  EXPECT_EQ(EntriesOf(Form.CBAttachments), QStringList({"/a/one", "/a/three"}));
  EXPECT_EQ(Form.CBAttachments->currentText(), "/a/three") << "the next one is shown";
  EXPECT_EQ(Log().back(), "Attachment removed: /a/two");
  // A name typed over the box is looked up; one that is not listed removes nothing.
  Form.CBAttachments->setEditText("/a/one");
  Form.ButtonRemoveAttachment->click();
  Form.CBAttachments->setEditText("/a/none");
  Form.ButtonRemoveAttachment->click();
  EXPECT_EQ(EntriesOf(Form.CBAttachments), QStringList({"/a/three"}));
  EXPECT_EQ(Log().back(), "Pick the attachment to remove in the attachment box");
  Form.CBAttachments->setCurrentIndex(0);
  Form.ButtonRemoveAttachment->click();
  EXPECT_EQ(Form.CBAttachments->count(), 0);
  EXPECT_EQ(Form.CBAttachments->currentText(), "");
  EXPECT_TRUE(Boxes.isEmpty());
}

TEST_F(MainFormTest, FilesDroppedOntoTheWindowBecomeAttachments) {
  Form.show();
  const QString one = QString::fromStdString(WriteFile("1", "one.txt"));
  const QString two = QString::fromStdString(WriteFile("2", "two words.pdf"));
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(one), QUrl::fromLocalFile(two),
                 QUrl(QStringLiteral("https://example.com/not-a-file"))});
  QMimeData words;
  words.setText(QStringLiteral("just words"));
  Form.MemoMessage->setPlainText("text");
  // Onto the window itself, and onto the letter's text, which would otherwise paste the names.
  for (QWidget* target : {static_cast<QWidget*>(&Form), Form.MemoMessage->viewport()}) {
    SCOPED_TRACE(target->objectName().toStdString());
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(Form.CBAttachments->currentText(), two);
  }
  EXPECT_EQ(EntriesOf(Form.CBAttachments), QStringList({one, two, one, two}));
  EXPECT_EQ(Log().back(), "Attachment added: " + two);
  EXPECT_EQ(Form.MemoMessage->toPlainText(), "text");
  // Text alone is not an attachment: the window turns it away.
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &words, Qt::LeftButton, Qt::NoModifier);
  enter.ignore();
  QCoreApplication::sendEvent(&Form, &enter);
  EXPECT_FALSE(enter.isAccepted());
  EXPECT_EQ(Form.CBAttachments->count(), 4);
}

TEST_F(MainFormTest, CurrentLetterReadsTheWindowInUtf8) {
  Form.EditName->setText(QString::fromUtf8("J\xC3\xBCrgen"));
  Form.EditFromAddress->setText("me@example.com");
  Form.EditReply->setText("reply@example.com");
  Form.UpdateMailFrom();
  Form.CBMailTo->addItems({"a@b.c", "d@e.f"});
  Form.CBMailTo->setEditText("typed@b.c");
  Form.CBMailBCC->addItem("hidden@b.c");
  Form.MemoKeyWords->setPlainText("x;\n\ny\n");
  Form.MemoMessage->setPlainText("line 1\n\nline 3");
  Form.CBAttachments->addItem("/tmp/f.bin");
  const TLetter letter = Form.CurrentLetter();
  EXPECT_EQ(letter.From, "\"J\xC3\xBCrgen\" <me@example.com>");
  EXPECT_EQ(letter.Sender, letter.From);
  EXPECT_EQ(letter.ReplyTo, "reply@example.com");
  EXPECT_THAT(letter.MailTo, ElementsAre("a@b.c", "d@e.f"));
  EXPECT_EQ(letter.ToEditText, "typed@b.c");
  EXPECT_TRUE(letter.CC.empty());
  EXPECT_THAT(letter.BCC, ElementsAre("hidden@b.c"));
  EXPECT_THAT(letter.KeywordLines, ElementsAre("x;", "", "y"));
  EXPECT_EQ(letter.Subject, "testing");
  EXPECT_EQ(letter.Text.View(), "line 1\r\n\r\nline 3\r\n");
  EXPECT_THAT(letter.Attachments, ElementsAre("/tmp/f.bin"));
}

// Closes the next message box the window opens from Open and records how it shows its text.
struct TBoxSeen {
  bool Seen = false;
  Qt::TextFormat Format = Qt::AutoText;
  QString Text;
};
TBoxSeen SeeNextBox(const std::function<void()>& Open) {
  TBoxSeen seen;
  QTimer poll;
  QElapsedTimer watchdog;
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
  poll.start(5);
  Open();
  return seen;
}

TEST(MessageBoxes, ShowServerTextAsPlainText) {
  TFormMain form;  // its own boxes, not recorded ones
  const QString reply = QStringLiteral("Syntax: RCPT TO: <address> [SP <mail-parameters>]");
  TIpOutcome refused;
  refused.End.Reason = erRefused;
  refused.Sentence = std::string(SNotSent) + "501 " + reply.toStdString();
  const TBoxSeen refusal = SeeNextBox([&] { form.SendEnded(refused); });
  ASSERT_TRUE(refusal.Seen);
  EXPECT_EQ(refusal.Format, Qt::PlainText);
  EXPECT_TRUE(refusal.Text.endsWith(reply)) << refusal.Text.toStdString();

  const TBoxSeen error = SeeNextBox([&] { form.ShowException(std::runtime_error("<b>x</b>")); });
  ASSERT_TRUE(error.Seen);
  EXPECT_EQ(error.Format, Qt::PlainText);
  EXPECT_EQ(error.Text, "<b>x</b>");

  const TBoxSeen trust = SeeNextBox([&] {
    form.AskToTrust(TIpRefusedCertificate{"mx.test", "<self-signed>", "AB:CD"},
                    "The letter was not sent: <self-signed>");
  });
  ASSERT_TRUE(trust.Seen);
  EXPECT_EQ(trust.Format, Qt::PlainText);
  EXPECT_TRUE(trust.Text.contains("<self-signed>")) << trust.Text.toStdString();
}

}  // namespace
