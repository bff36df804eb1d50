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
  QRect seen = PlaceOf(W);
  for (const QWidget* p = W->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
    seen &= PlaceOf(p);
  return seen;
}

std::string Where(const QWidget* W) {
  const QRect r = PlaceOf(W);
  return Name(W).toStdString() + " at " + std::to_string(r.x()) + "," + std::to_string(r.y()) +
         " " + std::to_string(r.width()) + "x" + std::to_string(r.height());
}

// The window's own controls that are showing: named ones, without Qt's inner parts, the
// dialogs and the frame that scrolls the form.
std::vector<QWidget*> ShownControls(TFormMain& Form) {
  std::vector<QWidget*> controls;
  for (QWidget* w : Form.findChildren<QWidget*>()) {
    if (Name(w).isEmpty() || Name(w).startsWith(QLatin1String("qt_")) || w->isWindow() ||
        w == Form.FormArea || w == Form.FormArea->widget() || !w->isVisibleTo(&Form))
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

void ExpectLaidOut(TFormMain& Form) {
  const std::vector<QWidget*> controls = ShownControls(Form);
  ASSERT_GT(controls.size(), 60u);
  for (std::size_t i = 0; i < controls.size(); ++i) {
    QWidget* a = controls[i];
    EXPECT_TRUE(a->parentWidget()->rect().contains(a->geometry()))
        << Where(a) << " outside " << Where(a->parentWidget());
    for (const TRoom& room : RoomsOf(a))
      EXPECT_LE(room.Needed, room.Given) << Where(a) << ": \"" << room.What.toStdString() << '"';
    for (std::size_t j = i + 1; j < controls.size(); ++j) {
      QWidget* b = controls[j];
      if (a->isAncestorOf(b) || b->isAncestorOf(a)) continue;
      EXPECT_FALSE(SeenPlaceOf(a).intersects(SeenPlaceOf(b)))
          << Where(a) << " overlaps " << Where(b);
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
    QFont font = Desktop;
    font.setPointSizeF(Desktop.pointSizeF() * GetParam());
    QApplication::setFont(font);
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
  const QRect available = Form->screen()->availableGeometry();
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
