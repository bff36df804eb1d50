// The main window's layout at the scale the test runs with (CTest runs these tests again at
// 150 % and 200 % through QT_SCALE_FACTOR), with the desktop's font and with a larger one: the
// window fits its screen, no two visible controls overlap, each lies inside its parent, and every
// caption, hint and choice has the room its text needs.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QToolButton>
#include <memory>

#include "app/MainForm.h"

using namespace ip;

namespace {

QString Name(const QWidget* W) { return W->objectName(); }

QRect PlaceOf(const QWidget* W) { return QRect(W->mapTo(W->window(), QPoint(0, 0)), W->size()); }

// What of a control can be seen: its place cut by every parent's (the scrolled form's viewport
// hides what is scrolled away).
QRect SeenPlaceOf(const QWidget* W) {
  QRect Seen = PlaceOf(W);
  for (const QWidget* P = W->parentWidget(); P && !P->isWindow(); P = P->parentWidget())
    Seen &= PlaceOf(P);
  return Seen;
}

std::string Where(const QWidget* W) {
  const QRect R = PlaceOf(W);
  return Name(W).toStdString() + " at " + std::to_string(R.x()) + "," + std::to_string(R.y()) +
         " " + std::to_string(R.width()) + "x" + std::to_string(R.height());
}

// The window's own controls that are showing: named ones, without Qt's inner parts, the
// dialogs and the frame that scrolls the form.
std::vector<QWidget*> ShownControls(TFormMain& Form) {
  std::vector<QWidget*> Controls;
  for (QWidget* W : Form.findChildren<QWidget*>()) {
    if (Name(W).isEmpty() || Name(W).startsWith(QLatin1String("qt_")) || W->isWindow() ||
        W == Form.FormArea || W == Form.FormArea->widget() || !W->isVisibleTo(&Form))
      continue;
    Controls.push_back(W);
  }
  return Controls;
}

int TextWidth(const QWidget* W, const QString& Text) {
  QString Shown = Text;
  Shown.remove(QLatin1Char('&'));
  return W->fontMetrics().horizontalAdvance(Shown);
}

// The room a control gives its caption, hint or widest choice, and that text's width.
struct TRoom {
  QString What;
  int Needed;
  int Given;
};

std::vector<TRoom> RoomsOf(QWidget* W) {
  std::vector<TRoom> Rooms;
  QStyle* Style = W->style();
  if (auto* L = qobject_cast<QLabel*>(W)) {
    Rooms.push_back({L->text(), TextWidth(L, L->text()), L->contentsRect().width()});
  } else if (auto* C = qobject_cast<QCheckBox*>(W)) {
    QStyleOptionButton Option;
    Option.initFrom(C);
    Option.text = C->text();
    Rooms.push_back({C->text(), TextWidth(C, C->text()),
                     Style->subElementRect(QStyle::SE_CheckBoxContents, &Option, C).width()});
  } else if (auto* B = qobject_cast<QPushButton*>(W)) {
    QStyleOptionButton Option;
    Option.initFrom(B);
    Option.text = B->text();
    const int Icon = B->icon().isNull() ? 0 : B->iconSize().width() + 4;
    Rooms.push_back({B->text(), TextWidth(B, B->text()) + Icon,
                     Style->subElementRect(QStyle::SE_PushButtonContents, &Option, B).width()});
  } else if (auto* T = qobject_cast<QToolButton*>(W)) {
    Rooms.push_back({T->text(), TextWidth(T, T->text()), T->width()});
  } else if (auto* G = qobject_cast<QGroupBox*>(W)) {
    Rooms.push_back({G->title(), TextWidth(G, G->title()), G->width()});
  } else if (auto* E = qobject_cast<QLineEdit*>(W)) {
    QStyleOptionFrame Option;
    Option.initFrom(E);
    Option.lineWidth = Style->pixelMetric(QStyle::PM_DefaultFrameWidth, &Option, E);
    const QRect Contents = Style->subElementRect(QStyle::SE_LineEditContents, &Option, E)
                               .marginsRemoved(E->textMargins());
    // The line edit keeps two pixels of its own on each side.
    if (!E->placeholderText().isEmpty())
      Rooms.push_back({E->placeholderText(), TextWidth(E, E->placeholderText()),
                       Contents.width() - 4});
  } else if (auto* Box = qobject_cast<QComboBox*>(W); Box && !Box->isEditable()) {
    QStyleOptionComboBox Option;
    Option.initFrom(Box);
    const int Field =
        Style->subControlRect(QStyle::CC_ComboBox, &Option, QStyle::SC_ComboBoxEditField, Box)
            .width();
    for (int I = 0; I < Box->count(); ++I)
      Rooms.push_back({Box->itemText(I), TextWidth(Box, Box->itemText(I)), Field});
  }
  return Rooms;
}

void ExpectLaidOut(TFormMain& Form) {
  const std::vector<QWidget*> Controls = ShownControls(Form);
  ASSERT_GT(Controls.size(), 60u);
  for (std::size_t I = 0; I < Controls.size(); ++I) {
    QWidget* A = Controls[I];
    EXPECT_TRUE(A->parentWidget()->rect().contains(A->geometry()))
        << Where(A) << " outside " << Where(A->parentWidget());
    for (const TRoom& Room : RoomsOf(A))
      EXPECT_LE(Room.Needed, Room.Given) << Where(A) << ": \"" << Room.What.toStdString() << '"';
    for (std::size_t J = I + 1; J < Controls.size(); ++J) {
      QWidget* B = Controls[J];
      if (A->isAncestorOf(B) || B->isAncestorOf(A)) continue;
      EXPECT_FALSE(SeenPlaceOf(A).intersects(SeenPlaceOf(B)))
          << Where(A) << " overlaps " << Where(B);
    }
  }
  // Room for a provider's host name with its port.
  EXPECT_GE(Form.EditSMTPAddress->width(),
            TextWidth(Form.EditSMTPAddress, QStringLiteral("smtp.example.com:587")));
}

// The desktop's font as it is, and half as large again.
class LayoutTest : public ::testing::TestWithParam<double> {
 protected:
  LayoutTest() : Desktop(QApplication::font()) {
    QFont Font = Desktop;
    Font.setPointSizeF(Desktop.pointSizeF() * GetParam());
    QApplication::setFont(Font);
    Form = std::make_unique<TFormMain>();
  }
  ~LayoutTest() override {
    Form.reset();
    QApplication::setFont(Desktop);
  }

  QFont Desktop;
  std::unique_ptr<TFormMain> Form;
};

TEST_P(LayoutTest, WindowFitsItsScreen) {
  Form->show();
  const QRect Available = Form->screen()->availableGeometry();
  // The frame the window manager adds is not known before the window is shown on a desktop.
  EXPECT_TRUE(Available.contains(QRect(Form->pos(), Form->size() + QSize(8, 27))))
      << Form->x() << "," << Form->y() << " " << Form->width() << "x" << Form->height()
      << " on " << Available.width() << "x" << Available.height();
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

TEST_P(LayoutTest, NothingOverlapsWhenSqueezedBelowTheFormsSize) {
  // A window smaller than the form scrolls it instead of crushing it.
  Form->show();
  Form->resize(320, 240);
  ExpectLaidOut(*Form);
}

INSTANTIATE_TEST_SUITE_P(Fonts, LayoutTest, ::testing::Values(1.0, 1.5),
                         [](const ::testing::TestParamInfo<double>& Info) {
                           return Info.param == 1.0 ? std::string("DesktopFont")
                                                    : std::string("LargerFont");
                         });

}  // namespace
