// The main window's layout at the scale the test runs with (CTest runs these tests on a 1024x600
// screen, and again at 150 % and 200 % on a large one through QT_SCALE_FACTOR), with the desktop's
// font and with a larger one: the window fits its screen, no two visible controls overlap, each
// lies inside its parent and the window, nothing scrolls, and every caption, hint and choice has
// the room its text needs.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTemporaryDir>
#include <QToolButton>
#include <memory>

#include "app/MainForm.h"

using namespace ip;

namespace {

QString Name(const QWidget* W) { return W->objectName(); }

QRect PlaceOf(const QWidget* W) { return QRect(W->mapTo(W->window(), QPoint(0, 0)), W->size()); }

std::string Where(const QWidget* W) {
  const QRect r = PlaceOf(W);
  return Name(W).toStdString() + " at " + std::to_string(r.x()) + "," + std::to_string(r.y()) +
         " " + std::to_string(r.width()) + "x" + std::to_string(r.height());
}

// The window's own controls that are showing: named ones, without Qt's inner parts and the
// dialogs.
std::vector<QWidget*> ShownControls(TFormMain& Form) {
  std::vector<QWidget*> controls;
  for (QWidget* w : Form.findChildren<QWidget*>()) {
    if (Name(w).isEmpty() || Name(w).startsWith(QLatin1String("qt_")) || w->isWindow() ||
        !w->isVisibleTo(&Form))
      continue;
    controls.push_back(w);
  }
  return controls;
}

int TextWidth(const QWidget* W, const QString& Text) {
  QString shown = Text;
  shown.remove(QLatin1Char('&'));
  return W->fontMetrics().horizontalAdvance(shown);
}

// The room a control gives its caption, hint or widest choice, and that text's width.
struct TRoom {
  QString What;
  int Needed;
  int Given;
};

std::vector<TRoom> RoomsOf(QWidget* W) {
  std::vector<TRoom> rooms;
  QStyle* style = W->style();
  if (auto* l = qobject_cast<QLabel*>(W)) {
    rooms.push_back({l->text(), TextWidth(l, l->text()), l->contentsRect().width()});
  } else if (auto* c = qobject_cast<QCheckBox*>(W)) {
    QStyleOptionButton option;
    option.initFrom(c);
    option.text = c->text();
    rooms.push_back({c->text(), TextWidth(c, c->text()),
                     style->subElementRect(QStyle::SE_CheckBoxContents, &option, c).width()});
  } else if (auto* b = qobject_cast<QPushButton*>(W)) {
    QStyleOptionButton option;
    option.initFrom(b);
    option.text = b->text();
    const int icon = b->icon().isNull() ? 0 : b->iconSize().width() + 4;
    rooms.push_back({b->text(), TextWidth(b, b->text()) + icon,
                     style->subElementRect(QStyle::SE_PushButtonContents, &option, b).width()});
  } else if (auto* t = qobject_cast<QToolButton*>(W)) {
    rooms.push_back({t->text(), TextWidth(t, t->text()), t->width()});
  } else if (auto* g = qobject_cast<QGroupBox*>(W)) {
    rooms.push_back({g->title(), TextWidth(g, g->title()), g->width()});
  } else if (auto* e = qobject_cast<QLineEdit*>(W)) {
    QStyleOptionFrame option;
    option.initFrom(e);
    option.lineWidth = style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, e);
    const QRect contents = style->subElementRect(QStyle::SE_LineEditContents, &option, e)
                               .marginsRemoved(e->textMargins());
    // The line edit keeps two pixels of its own on each side.
    if (!e->placeholderText().isEmpty())
      rooms.push_back(
          {e->placeholderText(), TextWidth(e, e->placeholderText()), contents.width() - 4});
  } else if (auto* box = qobject_cast<QComboBox*>(W); box && !box->isEditable()) {
    QStyleOptionComboBox option;
    option.initFrom(box);
    const int field =
        style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box)
            .width();
    for (int i = 0; i < box->count(); ++i)
      rooms.push_back({box->itemText(i), TextWidth(box, box->itemText(i)), field});
  }
  return rooms;
}

void ExpectLaidOut(TFormMain& Form, std::size_t AtLeast = 60) {
  QCoreApplication::processEvents();
  const std::vector<QWidget*> controls = ShownControls(Form);
  ASSERT_GT(controls.size(), AtLeast);
  for (std::size_t i = 0; i < controls.size(); ++i) {
    QWidget* a = controls[i];
    EXPECT_TRUE(a->parentWidget()->rect().contains(a->geometry()))
        << Where(a) << " outside " << Where(a->parentWidget());
    // Nothing is scrolled away or cut by the window's edge.
    EXPECT_TRUE(Form.rect().contains(PlaceOf(a))) << Where(a) << " outside the window";
    for (const TRoom& room : RoomsOf(a))
      EXPECT_LE(room.Needed, room.Given) << Where(a) << ": \"" << room.What.toStdString() << '"';
    for (std::size_t j = i + 1; j < controls.size(); ++j) {
      QWidget* b = controls[j];
      if (a->isAncestorOf(b) || b->isAncestorOf(a)) continue;
      EXPECT_FALSE(PlaceOf(a).intersects(PlaceOf(b))) << Where(a) << " overlaps " << Where(b);
    }
  }
  // Room for a provider's host name with its port.
  EXPECT_GE(Form.EditSMTPAddress->width(),
            TextWidth(Form.EditSMTPAddress, QStringLiteral("smtp.example.com:587")));
  // The letter's text keeps a few lines, the log two.
  EXPECT_GE(Form.MemoMessage->height(), 3 * Form.MemoMessage->fontMetrics().lineSpacing());
  EXPECT_GE(Form.ListBox1->height(), 2 * Form.ListBox1->fontMetrics().lineSpacing());
}

// The room a 1024x600 screen leaves a window: a panel of 30 pixels and the window's frame.
const QSize SmallScreenRoom(1024 - 8, 600 - 30 - 27);

// The desktop's font as it is, and half as large again.
class LayoutTest : public ::testing::TestWithParam<double> {
 protected:
  LayoutTest() : Desktop(QApplication::font()) {
    // The arrangement the user left is not this test's.
    Previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", Config.path().toLocal8Bit());
    QFont font = Desktop;
    font.setPointSizeF(Desktop.pointSizeF() * GetParam());
    QApplication::setFont(font);
    Form = std::make_unique<TFormMain>();
  }
  ~LayoutTest() override {
    Form.reset();
    QApplication::setFont(Desktop);
    qputenv("XDG_CONFIG_HOME", Previous);
  }
  bool DesktopFont() const { return GetParam() == 1.0; }

  QFont Desktop;
  QTemporaryDir Config;
  QByteArray Previous;
  std::unique_ptr<TFormMain> Form;
};

TEST_P(LayoutTest, WindowFitsItsScreen) {
  Form->show();
  const QRect available = Form->screen()->availableGeometry();
  // A larger font needs a larger screen; the desktop's font fits the smallest screen.
  const QSize needed = Form->minimumSizeHint() + QSize(8, 27);
  if (!DesktopFont() &&
      (needed.width() > available.width() || needed.height() > available.height()))
    GTEST_SKIP() << "a larger font is made for a larger screen";
  // The frame the window manager adds is not known before the window is shown on a desktop.
  EXPECT_TRUE(available.contains(QRect(Form->pos(), Form->size() + QSize(8, 27))))
      << Form->x() << "," << Form->y() << " " << Form->width() << "x" << Form->height() << " on "
      << available.width() << "x" << available.height();
  EXPECT_EQ(Form->font().pointSizeF(), QApplication::font().pointSizeF());
}

TEST_P(LayoutTest, NothingOverlapsAndEveryTextFitsAtTheFirstSize) {
  Form->show();
  ExpectLaidOut(*Form);
}

TEST_P(LayoutTest, NothingOverlapsAndEveryTextFitsWhenLarger) {
  Form->show();
  Form->resize(Form->size() + QSize(300, 200));
  ExpectLaidOut(*Form);
}

TEST_P(LayoutTest, AtItsMinimumSizeEverythingIsSeenWithNothingScrolled) {
  // A window cannot be made smaller than what shows every control whole.
  Form->show();
  Form->resize(100, 100);
  EXPECT_EQ(Form->size(), Form->minimumSize());
  EXPECT_GE(Form->width(), 600);
  EXPECT_GE(Form->height(), 400);
  ExpectLaidOut(*Form);
  // With the settings closed the letter keeps the room it had.
  Form->SetSettingsOpen(false);
  ExpectLaidOut(*Form, 40);
  EXPECT_TRUE(Form->ButtonSettings->isVisible());
  EXPECT_TRUE(Form->LabelSettingsSummary->isVisible());
}

TEST_P(LayoutTest, EverythingFitsA1024x600ScreenWithTheSettingsOpen) {
  if (!DesktopFont()) GTEST_SKIP() << "a larger font is made for a larger screen";
  ASSERT_LE(Form->minimumSizeHint().width(), SmallScreenRoom.width());
  ASSERT_LE(Form->minimumSizeHint().height(), SmallScreenRoom.height());
  Form->show();
  Form->resize(SmallScreenRoom);
  EXPECT_EQ(Form->size(), SmallScreenRoom);
  ASSERT_TRUE(Form->SettingsOpen());
  ExpectLaidOut(*Form);
  for (QWidget* w : {static_cast<QWidget*>(Form->ButtonSend), static_cast<QWidget*>(Form->ListBox1),
                     static_cast<QWidget*>(Form->MemoMessage), static_cast<QWidget*>(Form->PBSend),
                     static_cast<QWidget*>(Form->EditPassword)})
    EXPECT_TRUE(w->isVisible()) << Name(w).toStdString();
}

TEST_P(LayoutTest, TheLetterTakesWhatTheWindowGrowsByAndTheLogWhatTheUserGivesIt) {
  Form->show();
  Form->resize(Form->minimumSizeHint() + QSize(0, 100));
  QCoreApplication::processEvents();
  const QSize text = Form->MemoMessage->size();
  const QSize log = Form->ListBox1->size();
  Form->resize(Form->size() + QSize(300, 200));
  QCoreApplication::processEvents();
  EXPECT_GT(Form->MemoMessage->width(), text.width());
  EXPECT_GE(Form->MemoMessage->height(), text.height() + 150) << "the letter's text";
  EXPECT_EQ(Form->ListBox1->height(), log.height());
  // Dragging the edge gives the log more lines, and the letter gives them up.
  const QList<int> sizes = Form->SplitterLog->sizes();
  Form->SplitterLog->setSizes({sizes[0] - 80, sizes[1] + 80});
  QCoreApplication::processEvents();
  EXPECT_EQ(Form->ListBox1->height(), log.height() + 80);
  ExpectLaidOut(*Form);
}

INSTANTIATE_TEST_SUITE_P(Fonts, LayoutTest, ::testing::Values(1.0, 1.5),
                         [](const ::testing::TestParamInfo<double>& Info) {
                           return Info.param == 1.0 ? std::string("DesktopFont")
                                                    : std::string("LargerFont");
                         });

}  // namespace
