#pragma once
// TFormAbout: the about window, with a few words on every header field of a letter. An
// "About.rtf" in the current folder replaces those words when the window is created.

#include <QWidget>

class QPushButton;
class QTextEdit;

namespace ip {

class TFormAbout : public QWidget {
  Q_OBJECT

 public:
  static constexpr int DesignLeft = 211;
  static constexpr int DesignTop = 138;
  static constexpr int DesignWidth = 440;
  static constexpr int DesignHeight = 314;
  // The client area inside the design's window frame.
  static constexpr int DesignClientWidth = 432;
  static constexpr int DesignClientHeight = 287;

  // Creates the window hidden (a window of its own even with a Parent) and runs FormCreate.
  explicit TFormAbout(QWidget* Parent = nullptr);

  // The built-in text, as HTML.
  static QString BuiltInText();

  // Shows "About.rtf" of the current folder when it can be read; otherwise the built-in text
  // stays, without a word.
  void FormCreate();
  // Hides the window.
  void ButtonOkClick();

  QTextEdit* RichEdit1;
  QPushButton* ButtonOk;
};

}  // namespace ip
