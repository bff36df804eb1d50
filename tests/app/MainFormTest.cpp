#include "app/MainForm.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <fstream>

#include "app/About.h"

using namespace ip;
using ::testing::ElementsAre;

namespace {

QStringList EntriesOf(const QComboBox* Box) {
  QStringList Entries;
  for (int I = 0; I < Box->count(); ++I) Entries << Box->itemText(I);
  return Entries;
}

QString CaptionOf(const QWidget* W) {
  if (auto* L = qobject_cast<const QLabel*>(W)) return L->text();
  if (auto* B = qobject_cast<const QAbstractButton*>(W)) return B->text();
  if (auto* G = qobject_cast<const QGroupBox*>(W)) return G->title();
  if (auto* E = qobject_cast<const QLineEdit*>(W)) return E->text();
  if (auto* M = qobject_cast<const QPlainTextEdit*>(W)) return M->toPlainText();
  return {};
}

// The main window with its message boxes and file dialogs recorded instead of shown.
class MainFormTest : public ::testing::Test {
 protected:
  MainFormTest() {
    Form.SetMessageBox([this](QMessageBox::Icon Icon, const QString& Text) {
      Boxes << Text;
      BoxIcons.push_back(Icon);
    });
    Form.SetRunDialog([this](QFileDialog& Dialog) {
      Dialogs.push_back(&Dialog);
      return ChosenFile;
    });
  }

  template <class T = QWidget>
  T* Control(const char* Name) {
    T* W = Form.findChild<T*>(QLatin1String(Name));
    EXPECT_NE(W, nullptr) << Name;
    return W;
  }

  QStringList Log() const {
    QStringList Lines;
    for (int I = 0; I < Form.ListBox1->count(); ++I) Lines << Form.ListBox1->item(I)->text();
    return Lines;
  }

  static void LoseFocus(QWidget* W) {
    QFocusEvent Event(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(W, &Event);
  }

  std::string WriteFile(const std::string& Content) {
    const std::string Name = Dir.filePath(QStringLiteral("to.txt")).toStdString();
    std::ofstream(Name, std::ios::binary) << Content;
    return Name;
  }

  TFormMain Form;
  QStringList Boxes;
  std::vector<QMessageBox::Icon> BoxIcons;
  std::vector<QFileDialog*> Dialogs;
  QString ChosenFile;
  QTemporaryDir Dir;
};

TEST_F(MainFormTest, WindowCaptionPlaceAndClientArea) {
  EXPECT_EQ(Form.windowTitle(), "Only send mail");
  EXPECT_EQ(Form.pos(), QPoint(206, 94));
  // 639 x 614 with the design's frame: 4-pixel borders and a 19-pixel caption.
  EXPECT_EQ(Form.size(), QSize(631, 587));
}

TEST_F(MainFormTest, ControlsHaveTheirNamesCaptionsAndPlaces) {
  struct Row {
    const char* Name;
    const char* Parent;
    QString Caption;
    QRect Place;  // empty size: a label, checked by its position only
    bool Bold = false;
  };
  const QString Q = QStringLiteral("\"");
  const Row Rows[] = {
      {"GroupBox1", "FormMain", "Information about sender", {8, 0, 614, 145}},
      {"Label2", "GroupBox1", "Name", {16, 20, 0, 0}},
      {"EditName", "GroupBox1", "Me", {56, 20, 137, 21}},
      {"Label22", "GroupBox1", "Address", {8, 48, 0, 0}},
      {"EditFromAddress", "GroupBox1", "me@example.com", {56, 44, 137, 21}},
      {"EditMailFrom", "GroupBox1", "\"Me\" <me@example.com>", {8, 68, 185, 21}},
      {"Label3", "GroupBox1", "Reply to", {8, 92, 0, 0}},
      {"EditReply", "GroupBox1", "me@example.com", {8, 108, 185, 21}},
      {"Label14", "GroupBox1", "SMTP service", {216, 20, 0, 0}},
      {"EditSMTPAddress", "GroupBox1", "smtp.example.com", {288, 20, 113, 21}},
      {"Label7", "GroupBox1", "Mail box login", {219, 44, 0, 0}},
      {"EditLogin", "GroupBox1", "MyAddress", {288, 44, 113, 21}},
      {"Label12", "GroupBox1", "Mail box password", {196, 68, 0, 0}},
      {"EditPassword", "GroupBox1", "", {288, 68, 113, 21}},
      {"CBHidePWD", "GroupBox1", "Hide password", {288, 96, 97, 17}},
      {"Label21", "GroupBox1", "Keywords (optional)", {416, 16, 0, 0}},
      {"MemoKeyWords", "GroupBox1", "", {416, 32, 185, 49}},
      {"Label13", "GroupBox1", "Domain (optional)", {423, 92, 0, 0}},
      {"EditDomain", "GroupBox1", "domain", {424, 116, 113, 21}},
      {"GroupBox2", "FormMain", "Information about recievers", {8, 152, 614, 105}},
      {"Label1", "GroupBox2", Q + "MAILTO" + Q + " list", {8, 16, 0, 0}, true},
      {"Label6", "GroupBox2", Q + "CC" + Q + " field list", {216, 8, 0, 0}, true},
      {"Label4", "GroupBox2", Q + "BCC" + Q + " field list", {400, 8, 0, 0}, true},
      {"Label23", "GroupBox2", "(their e-mails are visible)", {216, 24, 0, 0}, true},
      {"Label16", "GroupBox2", "(their e-mails are invisible)", {404, 24, 0, 0}, true},
      {"Label20", "GroupBox2", "Limitation 20 addresses", {8, 48, 0, 0}},
      {"Label10", "GroupBox2", "Limitation 5 addresses", {216, 48, 0, 0}},
      {"Label18", "GroupBox2", "Limitation 5 addresses", {400, 48, 0, 0}},
      {"CBMailTo", "GroupBox2", "", {8, 64, 145, 21}},
      {"CBMailCC", "GroupBox2", "", {216, 64, 145, 21}},
      {"CBMailBCC", "GroupBox2", "", {400, 64, 145, 21}},
      {"ButtonPlusTo", "GroupBox2", "+", {160, 58, 25, 17}, true},
      {"ButtonPlusCC", "GroupBox2", "+", {368, 58, 25, 17}, true},
      {"ButtonPlusBCC", "GroupBox2", "+", {552, 58, 25, 17}, true},
      {"ButtonMinusTo", "GroupBox2", "-", {160, 74, 25, 17}, true},
      {"ButtonMinusCC", "GroupBox2", "-", {368, 74, 25, 17}, true},
      {"ButtonMinusBCC", "GroupBox2", "-", {552, 74, 25, 17}, true},
      {"BitBtnCB", "GroupBox2", "TXT file", {160, 16, 41, 41}},
      {"LabelTo", "GroupBox2", "There are 0 addresses in list", {8, 88, 0, 0}},
      {"LabelCC", "GroupBox2", "There are 0 addresses in list", {216, 88, 0, 0}},
      {"LabelBCC", "GroupBox2", "There are 0 addresses in list", {400, 88, 0, 0}},
      {"GroupBox3", "FormMain", "Mail text and attachments", {8, 264, 614, 153}},
      {"Label15", "GroupBox3", "Subject", {8, 16, 0, 0}},
      {"EditSubject", "GroupBox3", "testing", {72, 16, 526, 24}},
      {"Label5", "GroupBox3", "Text", {8, 72, 0, 0}},
      {"MemoMessage", "GroupBox3", "just test", {72, 40, 534, 81}},
      {"Label11", "GroupBox3", "Attachments", {8, 128, 0, 0}},
      {"CBAttachments", "GroupBox3", "", {72, 126, 497, 21}},
      {"ButtonAt1", "GroupBox3", "...", {581, 128, 25, 17}},
      {"cbAutoriz", "FormMain", "Authorization required", {296, 120, 137, 17}},
      {"PBSend", "FormMain", "", {8, 424, 609, 16}},
      {"ListBox1", "FormMain", "", {8, 448, 614, 89}},
      {"BitBtnSend", "FormMain", "Send", {16, 542, 75, 25}},
      {"cbCloseOnComplete", "FormMain", "Disconnect after sending", {96, 543, 145, 17}},
      {"BitBtnAbout", "FormMain", "About, orders", {384, 542, 139, 25}},
      {"BitBtn2", "FormMain", "&Close", {549, 542, 75, 25}},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Name);
    QWidget* W = Control(R.Name);
    if (!W) continue;
    EXPECT_EQ(W->parentWidget()->objectName(), R.Parent);
    EXPECT_EQ(CaptionOf(W), R.Caption);
    EXPECT_EQ(W->pos(), R.Place.topLeft());
    if (!R.Place.size().isEmpty()) {
      EXPECT_EQ(W->size(), R.Place.size());
    }
    EXPECT_EQ(W->font().bold(), R.Bold);
  }
  for (const char* Name : {"BitBtnCB", "BitBtnSend", "BitBtnAbout", "BitBtn2"})
    EXPECT_FALSE(Control<QAbstractButton>(Name)->icon().isNull()) << Name;
  EXPECT_EQ(Control<QToolButton>("BitBtnCB")->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
  EXPECT_TRUE(Form.EditMailFrom->isReadOnly());
  EXPECT_EQ(Form.MemoMessage->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(Form.PBSend->minimum(), 0);
  EXPECT_EQ(Form.PBSend->maximum(), 100);
  EXPECT_EQ(Form.StatusBar1->geometry(), QRect(0, 587 - 19, 631, 19));
}

TEST_F(MainFormTest, AnchoredControlsFollowTheEdgesOnResize) {
  Form.show();
  Form.resize(631 + 100, 587 + 50);
  EXPECT_EQ(Form.GroupBox1->geometry(), QRect(8, 0, 714, 145));
  EXPECT_EQ(Form.GroupBox3->geometry(), QRect(8, 264, 714, 153));
  EXPECT_EQ(Form.EditSubject->geometry(), QRect(72, 16, 626, 24));
  EXPECT_EQ(Form.MemoMessage->geometry(), QRect(72, 40, 634, 81));
  EXPECT_EQ(Form.CBAttachments->geometry(), QRect(72, 126, 597, 21));
  EXPECT_EQ(Form.ButtonAt1->geometry(), QRect(681, 128, 25, 17));
  EXPECT_EQ(Form.ListBox1->geometry(), QRect(8, 448, 714, 139));
  EXPECT_EQ(Form.BitBtnSend->geometry(), QRect(16, 592, 75, 25));
  EXPECT_EQ(Form.cbCloseOnComplete->geometry(), QRect(96, 593, 145, 17));
  EXPECT_EQ(Form.BitBtnAbout->geometry(), QRect(484, 592, 139, 25));
  EXPECT_EQ(Form.BitBtn2->geometry(), QRect(649, 592, 75, 25));
  EXPECT_EQ(Form.StatusBar1->geometry(), QRect(0, 637 - 19, 731, 19));
  // Unanchored controls stay where they were designed.
  EXPECT_EQ(Form.PBSend->geometry(), QRect(8, 424, 609, 16));
  EXPECT_EQ(Form.EditDomain->geometry(), QRect(424, 116, 113, 21));
  EXPECT_EQ(Form.cbAutoriz->geometry(), QRect(296, 120, 137, 17));

  Form.resize(631, 587);
  EXPECT_EQ(Form.ListBox1->geometry(), QRect(8, 448, 614, 89));
  EXPECT_EQ(Form.ButtonAt1->geometry(), QRect(581, 128, 25, 17));
}

TEST_F(MainFormTest, TabOrderFollowsTheDesign) {
  QStringList Order;
  for (QWidget* W = Form.EditName; Order.size() < 32; W = W->nextInFocusChain())
    if ((W->focusPolicy() & Qt::TabFocus) && !W->objectName().isEmpty()) Order << W->objectName();
  EXPECT_EQ(Order, QStringList({"EditName", "EditFromAddress", "EditMailFrom", "EditReply",
                                "EditSMTPAddress", "EditLogin", "EditPassword", "CBPasswordKind",
                                "CBHidePWD", "CBSecurity", "MemoKeyWords", "EditDomain", "CBMailTo", "CBMailCC",
                                "CBMailBCC", "ButtonPlusTo", "ButtonPlusCC", "ButtonPlusBCC",
                                "ButtonMinusTo", "ButtonMinusCC", "ButtonMinusBCC", "BitBtnCB",
                                "EditSubject", "MemoMessage", "CBAttachments", "ButtonAt1",
                                "cbAutoriz", "ListBox1", "BitBtnSend", "cbCloseOnComplete",
                                "BitBtnAbout", "BitBtn2"}));
}

TEST_F(MainFormTest, StartUpState) {
  for (QComboBox* Box : {Form.CBMailTo, Form.CBMailCC, Form.CBMailBCC, Form.CBAttachments}) {
    EXPECT_EQ(Box->count(), 0);
    EXPECT_EQ(Box->currentText(), "");
  }
  EXPECT_EQ(Form.StatusBar1->currentMessage(),
            "Enter info and click the Send Mail button to send the email");
  EXPECT_EQ(Form.PBSend->value(), 0);
  EXPECT_EQ(Form.ListBox1->count(), 0);
  EXPECT_EQ(Form.ListBox1->currentRow(), -1);
  EXPECT_EQ(Form.EditPassword->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(Form.CBHidePWD->isChecked());
  EXPECT_TRUE(Form.cbAutoriz->isChecked());
  EXPECT_TRUE(Form.cbCloseOnComplete->isChecked());
  EXPECT_TRUE(Form.EditLogin->isEnabled());
  EXPECT_TRUE(Form.EditPassword->isEnabled());
  const QString ProgramFolder = QCoreApplication::applicationDirPath();
  EXPECT_EQ(Form.OD->directory().absolutePath(), QDir(ProgramFolder).absolutePath());
  EXPECT_EQ(Form.FA->directory().absolutePath(), QDir(ProgramFolder).absolutePath());
}

TEST_F(MainFormTest, FileDialogsHaveTheirTitlesAndFilters) {
  EXPECT_EQ(Form.OD->windowTitle(), "Read addresses from text file");
  EXPECT_EQ(Form.OD->defaultSuffix(), "txt");
  EXPECT_EQ(Form.OD->nameFilters(),
            QStringList({"Text file (*.txt)", "Log file (*.log)", "Any file (*)"}));
  EXPECT_EQ(Form.FA->defaultSuffix(), "");
  EXPECT_EQ(Form.FA->nameFilters(),
            QStringList({"Any file (*)", "Html file (*.htm *.html)", "Text file (*.txt)"}));
  EXPECT_EQ(Form.FA->fileMode(), QFileDialog::ExistingFile);
}

TEST_F(MainFormTest, LeavingNameOrAddressRebuildsThePreview) {
  Form.EditName->setText("Ann Other");
  EXPECT_EQ(Form.EditMailFrom->text(), "\"Me\" <me@example.com>") << "only on leaving the box";
  LoseFocus(Form.EditName);
  EXPECT_EQ(Form.EditMailFrom->text(), "\"Ann Other\" <me@example.com>");
  Form.EditName->clear();
  Form.EditFromAddress->setText(" ann@example.org ");
  LoseFocus(Form.EditFromAddress);
  EXPECT_EQ(Form.EditMailFrom->text(), "\"\" < ann@example.org >");
}

TEST_F(MainFormTest, AuthorizationTickEnablesLoginAndKeepsTexts) {
  Form.EditPassword->setText("secret");
  Form.cbAutoriz->click();
  EXPECT_FALSE(Form.EditLogin->isEnabled());
  EXPECT_FALSE(Form.EditPassword->isEnabled());
  EXPECT_EQ(Form.EditLogin->text(), "MyAddress");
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
  Form.BitBtn2->click();
  EXPECT_FALSE(Form.isVisible());
}

TEST_F(MainFormTest, AboutButtonShowsTheAboutWindowWithoutBlocking) {
  Form.BitBtnAbout->click();  // no about window yet: nothing happens
  auto* About = new TFormAbout(&Form);
  Form.SetFormAbout(About);
  EXPECT_FALSE(About->isVisible());
  Form.show();
  Form.BitBtnAbout->click();
  EXPECT_TRUE(About->isVisible());
  EXPECT_FALSE(About->isModal());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  Form.BitBtnAbout->click();
  EXPECT_TRUE(About->isVisible());
  EXPECT_EQ(Form.findChildren<TFormAbout*>().size(), 1);
  About->BitBtn1->click();
  EXPECT_FALSE(About->isVisible());
}

// The three recipient lists behave alike; only names and texts differ.
struct RecipientRow {
  const char* Box;
  const char* Plus;
  const char* Minus;
  const char* Count;
  const char* Field;
};
const RecipientRow RecipientRows[] = {
    {"CBMailTo", "ButtonPlusTo", "ButtonMinusTo", "LabelTo", "TO:"},
    {"CBMailCC", "ButtonPlusCC", "ButtonMinusCC", "LabelCC", "CC:"},
    {"CBMailBCC", "ButtonPlusBCC", "ButtonMinusBCC", "LabelBCC", "BCC:"},
};

TEST_F(MainFormTest, PlusRefusesEmptyAndImplausibleAddresses) {
  for (const RecipientRow& R : RecipientRows) {
    SCOPED_TRACE(R.Box);
    auto* Box = Control<QComboBox>(R.Box);
    auto* Plus = Control<QPushButton>(R.Plus);
    Boxes.clear();
    Box->setEditText(" \t ");
    Plus->click();
    Box->setEditText("me@example.com.");
    Plus->click();
    EXPECT_THAT(Boxes, ElementsAre("Type address in box", "E-mail address is invalid"));
    EXPECT_THAT(BoxIcons, ::testing::Each(QMessageBox::Information));
    EXPECT_EQ(Box->count(), 0);
    EXPECT_EQ(Box->currentText(), "me@example.com.");
    BoxIcons.clear();
  }
  EXPECT_TRUE(Log().isEmpty());
}

TEST_F(MainFormTest, PlusChecksTheAddressAsTyped) {
  // Trimmed, " @example.com " would start with "@"; as typed it starts with a blank.
  Form.CBMailTo->setEditText(" @example.com ");
  Form.ButtonPlusToClick();
  EXPECT_TRUE(Boxes.isEmpty());
  EXPECT_EQ(EntriesOf(Form.CBMailTo), QStringList({" @example.com "}));
}

TEST_F(MainFormTest, PlusAppendsOnceReportsAndCounts) {
  for (const RecipientRow& R : RecipientRows) {
    SCOPED_TRACE(R.Box);
    auto* Box = Control<QComboBox>(R.Box);
    auto* Plus = Control<QPushButton>(R.Plus);
    const QString Field = QString::fromLatin1(R.Field);
    Box->setEditText("Ann@Example.com");
    Plus->click();
    Box->setEditText("ann@example.com");
    Plus->click();
    EXPECT_EQ(EntriesOf(Box), QStringList({"Ann@Example.com"}));
    EXPECT_EQ(Box->currentText(), "");
    EXPECT_EQ(Log().mid(Log().size() - 2),
              QStringList({"Email address \"Ann@Example.com\" added to field " + Field,
                           "Email address \"ann@example.com\" added to field " + Field}));
    EXPECT_EQ(Form.StatusBar1->currentMessage(), Log().back());
    EXPECT_EQ(Control<QLabel>(R.Count)->text(), "There are 1 addresses in list");
  }
  EXPECT_TRUE(Boxes.isEmpty());
}

TEST_F(MainFormTest, PlusDoesNotEnforceTheLimit) {
  for (int I = 1; I <= 6; ++I) {
    Form.CBMailCC->setEditText(QStringLiteral("cc%1@example.com").arg(I));
    Form.ButtonPlusCCClick();
  }
  EXPECT_EQ(Form.CBMailCC->count(), 6);
  EXPECT_EQ(Form.LabelCC->text(), "There are 6 addresses in list");
}

TEST_F(MainFormTest, MinusRemovesEveryExactMatchAndAlwaysReports) {
  for (const RecipientRow& R : RecipientRows) {
    SCOPED_TRACE(R.Box);
    auto* Box = Control<QComboBox>(R.Box);
    auto* Minus = Control<QPushButton>(R.Minus);
    const QString Field = QString::fromLatin1(R.Field);
    Box->addItems({"a@b.c", "a@b.c", "A@b.c", "x@y.z"});
    Box->setEditText("");
    const int LogSize = Log().size();
    Minus->click();  // empty box: nothing at all
    EXPECT_EQ(Box->count(), 4);
    EXPECT_EQ(Log().size(), LogSize);

    Box->setEditText("a@b.c");
    Minus->click();
    EXPECT_EQ(EntriesOf(Box), QStringList({"A@b.c", "x@y.z"}));
    EXPECT_EQ(Box->currentText(), "");
    EXPECT_EQ(Log().back(), "Email address \"a@b.c\" deleted from  field " + Field);
    EXPECT_EQ(Control<QLabel>(R.Count)->text(), "There are 2 addresses in list");

    Box->setEditText("nobody@b.c");
    Minus->click();
    EXPECT_EQ(Box->count(), 2);
    EXPECT_EQ(Log().back(), "Email address \"nobody@b.c\" deleted from  field " + Field);
  }
  EXPECT_TRUE(Boxes.isEmpty());
}

TEST_F(MainFormTest, LeavingARecipientBoxRecounts) {
  for (const RecipientRow& R : RecipientRows) {
    auto* Box = Control<QComboBox>(R.Box);
    Box->addItems({"a@b.c", "d@e.f", "g@h.i"});
    EXPECT_EQ(Control<QLabel>(R.Count)->text(), "There are 0 addresses in list");
    LoseFocus(Box);
    EXPECT_EQ(Control<QLabel>(R.Count)->text(), "There are 3 addresses in list") << R.Box;
  }
}

TEST_F(MainFormTest, ShowStatusSelectionFollowsOnlyBeyondTheFirstLine) {
  Form.ShowStatus("one");
  Form.ShowStatus("two");
  EXPECT_EQ(Form.ListBox1->currentRow(), -1);
  EXPECT_EQ(Form.StatusBar1->currentMessage(), "two");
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
  QItemSelectionModel* Selection = Form.ListBox1->selectionModel();
  Selection->setCurrentIndex(Form.ListBox1->model()->index(0, 0), QItemSelectionModel::NoUpdate);
  Form.ShowStatus("seven");
  EXPECT_EQ(Form.ListBox1->currentRow(), 6);
  EXPECT_EQ(Form.ListBox1->selectedItems(), QList<QListWidgetItem*>{Form.ListBox1->item(6)});
}

TEST_F(MainFormTest, TextFileLoadStopsAtTwentyAndReportsInvalidLines) {
  std::string Text;
  for (int I = 1; I <= 25; ++I)
    Text += (I == 3 ? std::string("broken@") : "to" + std::to_string(I) + "@example.com") + "\n";
  ChosenFile = QString::fromStdString(WriteFile(Text));
  Form.CBMailTo->setEditText("typed@example.com");
  Form.BitBtnCB->click();
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_EQ(Dialogs[0], Form.OD);
  EXPECT_EQ(Form.CBMailTo->count(), 20);
  EXPECT_EQ(Form.CBMailTo->itemText(0), "to1@example.com");
  EXPECT_EQ(Form.CBMailTo->itemText(19), "to21@example.com");
  EXPECT_EQ(Form.CBMailTo->currentText(), "");
  EXPECT_EQ(Log(), QStringList({"Address broken@ is invalid"}));
  EXPECT_EQ(Form.LabelTo->text(), "There are 20 addresses in list");
  EXPECT_TRUE(Boxes.isEmpty());
}

TEST_F(MainFormTest, TextFileLoadTopsUpAndReportsEmptyLines) {
  Form.CBMailTo->addItems(QStringList(17, "old@example.com"));
  ChosenFile = QString::fromStdString(WriteFile("a@b.c\n\nd@e.f\ng@h.i\nj@k.l\n"));
  Form.BitBtnCBClick();
  EXPECT_EQ(EntriesOf(Form.CBMailTo).mid(17), QStringList({"a@b.c", "d@e.f", "g@h.i"}));
  EXPECT_EQ(Log(), QStringList({"Address  is invalid"}));
  EXPECT_EQ(Form.LabelTo->text(), "There are 20 addresses in list");
}

TEST_F(MainFormTest, CancelledTextFileLoadStillRecounts) {
  Form.CBMailTo->addItems({"a@b.c", "d@e.f"});
  Form.CBMailTo->setEditText("typed");
  ChosenFile.clear();
  Form.BitBtnCBClick();
  EXPECT_EQ(Form.CBMailTo->count(), 2);
  EXPECT_EQ(Form.CBMailTo->currentText(), "typed");
  EXPECT_EQ(Form.LabelTo->text(), "There are 2 addresses in list");
}

TEST_F(MainFormTest, UnreadableTextFileShowsAnErrorBox) {
  Form.CBMailTo->addItem("a@b.c");
  ChosenFile = Dir.path();  // a folder cannot be read as a file
  Form.BitBtnCBClick();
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
  QWidget* Typing = QApplication::focusWidget();
  ASSERT_NE(Typing, nullptr);
  QTest::keyClicks(Typing, "/tmp/Report.pdf");
  QTest::keyClick(Typing, Qt::Key_Return);
  EXPECT_EQ(Form.CBAttachments->currentText(), "");
  QTest::keyClicks(Typing, "/tmp/report.PDF");
  QTest::keyClick(Typing, Qt::Key_Enter);
  EXPECT_EQ(EntriesOf(Form.CBAttachments), QStringList({"/tmp/Report.pdf"}));
  EXPECT_EQ(Form.CBAttachments->currentText(), "");
  QTest::keyClicks(Typing, "/tmp/other");
  EXPECT_EQ(Form.CBAttachments->count(), 1) << "only Enter adds";
}

TEST_F(MainFormTest, AttachmentDialogAppendsWithoutDuplicateTest) {
  ChosenFile = "/srv/files/a.txt";
  Form.ButtonAt1->click();
  Form.ButtonAt1->click();
  ChosenFile.clear();
  Form.ButtonAt1->click();
  ASSERT_EQ(Dialogs.size(), 3u);
  EXPECT_EQ(Dialogs[0], Form.FA);
  EXPECT_EQ(EntriesOf(Form.CBAttachments), QStringList({"/srv/files/a.txt", "/srv/files/a.txt"}));
}

TEST_F(MainFormTest, CurrentLetterReadsTheWindowInUtf8) {
  Form.EditName->setText(QString::fromUtf8("J\xC3\xBCrgen"));
  Form.UpdateMailFrom();
  Form.CBMailTo->addItems({"a@b.c", "d@e.f"});
  Form.CBMailTo->setEditText("typed@b.c");
  Form.CBMailBCC->addItem("hidden@b.c");
  Form.MemoKeyWords->setPlainText("x;\n\ny\n");
  Form.MemoMessage->setPlainText("line 1\n\nline 3");
  Form.CBAttachments->addItem("/tmp/f.bin");
  const TLetter Letter = Form.CurrentLetter();
  EXPECT_EQ(Letter.From, "\"J\xC3\xBCrgen\" <me@example.com>");
  EXPECT_EQ(Letter.Sender, Letter.From);
  EXPECT_EQ(Letter.ReplyTo, "me@example.com");
  EXPECT_THAT(Letter.MailTo, ElementsAre("a@b.c", "d@e.f"));
  EXPECT_EQ(Letter.ToEditText, "typed@b.c");
  EXPECT_TRUE(Letter.CC.empty());
  EXPECT_THAT(Letter.BCC, ElementsAre("hidden@b.c"));
  EXPECT_THAT(Letter.KeywordLines, ElementsAre("x;", "", "y"));
  EXPECT_EQ(Letter.Subject, "testing");
  EXPECT_EQ(Letter.Text.View(), "line 1\r\n\r\nline 3\r\n");
  EXPECT_THAT(Letter.Attachments, ElementsAre("/tmp/f.bin"));
}

}  // namespace
