#pragma once
// Controls placed at absolute design places that keep their distance to chosen edges of their
// parent when it is resized, as the window was designed.

#include <QFont>
#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

namespace ip {

// The small dialog font the design's places were made for: 11 pixels, from a narrow family where
// one is installed, so that captions fit their places.
QFont DesignFont(const QFont& Base);

enum TAnchor { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

class TAnchorLayout {
 public:
  // Root is the window whose client area was designed at DesignSize.
  TAnchorLayout(QWidget* Root, QSize DesignSize) : FRoot(Root), FDesignSize(DesignSize) {}

  // Sets Control's geometry to Design and remembers its anchors. Place parents before children.
  void Place(QWidget* Control, const QRect& Design, int Anchors = akLeft | akTop);
  // Moves and sizes every placed control after its parent's size changed.
  void Apply();

 private:
  struct TEntry {
    QWidget* Control;
    QRect Design;
    int Anchors;
  };
  QSize DesignSizeOf(const QWidget* Parent) const;

  QWidget* FRoot;
  QSize FDesignSize;
  std::vector<TEntry> FEntries;
};

}  // namespace ip
