#pragma once
// TFormAbout: the about window. Above, the program's picture, name and version, its licence and
// where it keeps its files; below, a few words on every header field of a letter. An "About.rtf"
// in the current folder replaces those words when the window is created.

#include <QIcon>
#include <QWidget>

class QLabel;
class QPushButton;
class QTextEdit;

namespace ip {

// The program's picture, drawn from its scalable image at whatever size and scale is asked.
QIcon ProgramIcon();

class TFormAbout : public QWidget {
  Q_OBJECT

 public:
  // The client area it opens with at least, when the text needs no more.
  static constexpr int DesignClientWidth = 432;
  static constexpr int DesignClientHeight = 287;
  // The picture's side, in the desktop's units: drawn anew for the screen's scale.
  static constexpr int IconSide = 48;

  // Creates the window hidden (a window of its own even with a Parent) and runs FormCreate.
  explicit TFormAbout(QWidget* Parent = nullptr);

  // The built-in words on the header fields, as HTML.
  static QString BuiltInText();
  // The program's name, version and licence, and where it keeps its files, as HTML.
  static QString ProgramFacts();
  // The licence under which this copy is given.
  static QString LicenceText();

  // Shows "About.rtf" of the current folder when it can be read; otherwise the built-in text
  // stays, without a word.
  void FormCreate();
  // Hides the window.
  void ButtonOkClick();

  QLabel* LabelIcon;
  QLabel* LabelFacts;
  QTextEdit* RichEdit1;
  QPushButton* ButtonOk;

 protected:
  // Escape hides the window, as OK does.
  void keyPressEvent(QKeyEvent* Event) override;
  // Each time it is shown it opens centred over the window that owns it (kept on that window's
  // screen), its picture drawn for that screen's scale.
  void showEvent(QShowEvent* Event) override;

 private:
  void CentreOverOwner();
};

}  // namespace ip
