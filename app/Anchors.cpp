/*
 * Keeps controls at their designed distance from the edges of a resizable parent. Place records
 * each control's design rectangle, and Apply works out every position from that record, not from
 * the current geometry, so repeated resizing adds up no error.
 */
#include "app/Anchors.h"

#include <QWidget>
#include <algorithm>

namespace ip {

QFont DesignFont(const QFont& Base) {
  QFont Font = Base;
  Font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                    QStringLiteral("Helvetica"), QStringLiteral("DejaVu Sans Condensed"),
                    Base.family()});
  Font.setPixelSize(11);
  return Font;
}

void TAnchorLayout::Place(QWidget* Control, const QRect& Design, int Anchors) {
  Control->setGeometry(Design);
  FEntries.push_back({Control, Design, Anchors});
}

QSize TAnchorLayout::DesignSizeOf(const QWidget* Parent) const {
  if (Parent == FRoot) return FDesignSize;
  for (const TEntry& E : FEntries)
    if (E.Control == Parent) return E.Design.size();
  return Parent->size();
}

void TAnchorLayout::Apply() {
  // Runs in the order of Place: a parent must get its new size before its children measure it.
  for (const TEntry& E : FEntries) {
    const QWidget* Parent = E.Control->parentWidget();
    // A parent designed 400 wide and now 500 gives 100: a right-anchored control moves by 100, one
    // anchored left and right widens by 100.
    const QSize Grown = Parent->size() - DesignSizeOf(Parent);
    QRect R = E.Design;
    // Anchored to both opposite edges: the control stretches; to the far edge only: it moves.
    if (E.Anchors & akRight) {
      if (E.Anchors & akLeft)
        R.setWidth(std::max(0, R.width() + Grown.width()));
      else
        R.moveLeft(R.left() + Grown.width());
    }
    if (E.Anchors & akBottom) {
      if (E.Anchors & akTop)
        R.setHeight(std::max(0, R.height() + Grown.height()));
      else
        R.moveTop(R.top() + Grown.height());
    }
    E.Control->setGeometry(R);
  }
}

}  // namespace ip
