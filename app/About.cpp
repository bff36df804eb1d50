/*
 * Builds a window that shows facts about the program beside its picture and, below them, a
 * scrolling text on the header fields of a letter. The constructor creates the widgets, fills them
 * with built-in HTML and ends in FormCreate, which may put the contents of a file in place of the
 * lower text. After that the window is only shown and hidden, so its texts stay as they were at
 * creation. What depends on the screen, its position and the picture's pixels, is worked out again
 * in showEvent whenever the program shows it.
 */
#include "app/About.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextEdit>

#include "app/PasswordStore.h"
#include "app/QtText.h"
#include "app/RememberedSettings.h"
#include "app/RtfReader.h"
#include "support/IpUtils.h"

namespace ip {

QIcon ProgramIcon() { return QIcon(QStringLiteral(":/onlysendmail/onlysendmail.svg")); }

TFormAbout::TFormAbout(QWidget* Parent) : QWidget(Parent, Qt::Window) {
  setObjectName(QStringLiteral("FormAbout"));
  setWindowTitle(QStringLiteral("About Only send mail"));
  setWindowIcon(ProgramIcon());
  // Closing it never ends the program; only the main window does.
  setAttribute(Qt::WA_QuitOnClose, false);

  LabelIcon = new QLabel(this);
  LabelIcon->setObjectName(QStringLiteral("LabelIcon"));
  LabelIcon->setFixedSize(IconSide, IconSide);

  LabelFacts = new QLabel(this);
  LabelFacts->setObjectName(QStringLiteral("LabelFacts"));
  LabelFacts->setTextFormat(Qt::RichText);
  LabelFacts->setText(ProgramFacts());
  LabelFacts->setWordWrap(true);
  // The paths can be copied from here.
  LabelFacts->setTextInteractionFlags(Qt::TextSelectableByMouse);

  RichEdit1 = new QTextEdit(this);
  RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
  RichEdit1->setReadOnly(true);
  RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  RichEdit1->setHtml(BuiltInText());

  ButtonOk = new QPushButton(this);
  ButtonOk->setObjectName(QStringLiteral("ButtonOk"));
  ButtonOk->setText(QStringLiteral("OK"));
  ButtonOk->setIcon(QApplication::style()->standardIcon(QStyle::SP_DialogOkButton));
  ButtonOk->setDefault(true);
  connect(ButtonOk, &QPushButton::clicked, this, &TFormAbout::ButtonOkClick);

  // The picture beside the facts; the words on the fields take what the window gives; the button
  // stays centred under them.
  auto* facts = new QHBoxLayout;
  facts->addWidget(LabelIcon, 0, Qt::AlignTop);
  facts->addWidget(LabelFacts, 1);
  auto* column = new QVBoxLayout(this);
  column->addLayout(facts);
  column->addWidget(RichEdit1, 1);
  column->addWidget(ButtonOk, 0, Qt::AlignHCenter);
  // The larger of design and hint is taken for width and height separately: a hint of 500 by 250
  // opens the window at 500 by 287.
  resize(QSize(DesignClientWidth, DesignClientHeight).expandedTo(sizeHint()));

  // Must come last: it writes into the document of RichEdit1, which has to exist by then, and has
  // to replace the built-in text rather than be overwritten by it.
  FormCreate();
}

QString TFormAbout::LicenceText() {
  // No licence has been granted with the program yet: what the law gives its authors holds.
  return QStringLiteral("none granted yet; all rights are reserved by its authors");
}

QString TFormAbout::ProgramFacts() {
  const auto escaped = [](const QString& Text) { return Text.toHtmlEscaped(); };
  // The label reads this as rich text, so the inserted values are escaped; a path holding "<" or
  // "&" would otherwise be taken for markup. All values go into one arg call, which fills the
  // places in a single pass, so a path that happens to contain "%1" is left as it is.
  return QStringLiteral(
             "<p><b>Only send mail %1</b><br>Writes one letter and sends it to an SMTP server."
             "</p><p>Licence: %2.</p>"
             "<p>Its files:<br>"
             "Settings, while \"Remember these settings\" is ticked: %3<br>"
             "Password, while \"Keep in keyring\" is ticked: the desktop's keyring, entry "
             "\"%4\" of the service \"%5\"<br>"
             "No cache and no log files: the log is kept in the window only, and attachments "
             "are encoded in temporary files in %6 that are removed as they are made.</p>")
      .arg(QStringLiteral(ONLYSEND_VERSION), escaped(LicenceText()),
           escaped(RememberedSettingsFile()), escaped(KeyringEntry), escaped(KeyringService),
           escaped(FromBytes(TempPath())));
}

QString TFormAbout::BuiltInText() {
  // Pairs of field name and explanation, shown in this order. They go into the HTML unescaped, so
  // a "<" or "&" in a new entry has to be written as an HTML entity.
  static const char* const fields[][2] = {
      {"From",
       "who wrote the letter: a name, in quotes when it holds a comma or the like, and the "
       "address in angle brackets."},
      {"Sender",
       "who sent the letter when that is not its author; left out here, since From sends it."},
      {"Reply-To", "where answers should go, when not to the From address."},
      {"To", "the main recipients; every recipient sees these addresses."},
      {"CC", "copies to further recipients; their addresses are visible to all as well."},
      {"BCC", "blind copies: these recipients get the letter, the others do not see them."},
      {"Keywords",
       "words that describe the letter, separated by commas (typed here with commas or "
       "semicolons)."},
      {"Date", "when the letter was written, set when it is composed."},
      {"Subject", "a short line that tells what the letter is about."},
      {"MIME-Version", "says that the letter follows MIME, version 1.0."},
      {"Content-Transfer-Encoding",
       "how the text or a file was encoded for the way through mail servers."},
      {"Content-Type",
       "what the body holds: plain text, or with attachments several parts in one letter."},
  };
  QString html = QStringLiteral(
      "<p>Only send mail writes one letter and sends it to an SMTP "
      "server. A letter begins with header fields:</p>");
  for (const auto& field : fields)
    html += QStringLiteral("<p><b>%1</b> &mdash; %2</p>")
                .arg(QLatin1String(field[0]), QLatin1String(field[1]));
  html += QStringLiteral(
      "<p>This program only sends letters. To receive them use a mail "
      "program that speaks POP3 or IMAP4.</p>");
  return html;
}

void TFormAbout::FormCreate() {
  // The relative name is looked up in the folder that is current while the constructor runs; a
  // later change of folder has no effect on this window.
  QFile file(QStringLiteral("About.rtf"));
  if (!file.exists() || !file.open(QIODevice::ReadOnly)) return;
  const QByteArray text = file.readAll();
  // readAll returns whatever it got before a failure, so the error state is checked to keep half a
  // file from replacing the built-in text.
  if (file.error() != QFileDevice::NoError) return;
  ReadRichText(text, *RichEdit1->document());
}

// Hiding keeps the window and its text, so the owner can show the same object again.
void TFormAbout::ButtonOkClick() { hide(); }

void TFormAbout::keyPressEvent(QKeyEvent* Event) {
  // Only a bare Escape counts; with Shift or another modifier the key goes on to the base class.
  if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
    ButtonOkClick();
    return;
  }
  QWidget::keyPressEvent(Event);
}

void TFormAbout::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  // A window brought back from the task bar stays where the user left it.
  if (Event->spontaneous()) return;
  CentreOverOwner();
  // Drawn here and not in the constructor because the pixel ratio belongs to the screen the window
  // is on: at a ratio of 2 the 48-unit picture needs 96 pixels a side.
  LabelIcon->setPixmap(ProgramIcon().pixmap(QSize(IconSide, IconSide), devicePixelRatioF()));
}

void TFormAbout::CentreOverOwner() {
  // The parent may be a widget inside a window, so its top-level window is used. Without a visible
  // owner the position is left alone.
  const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
  if (!owner || !owner->isVisible()) return;
  // The frame, title bar included, is measured because move also places the frame's corner, not
  // the client area's.
  QRect place = frameGeometry();
  place.moveCenter(owner->frameGeometry().center());
  // Wholly on the owner's screen, its top-left corner first where the screen is too small.
  if (const QScreen* screen = owner->screen()) {
    const QRect room = screen->availableGeometry();
    // Right and bottom come before left and top because the last step wins. With a room from 0 to
    // 799 and a frame 1000 wide starting at -100, moveRight puts its left edge at -200 and
    // moveLeft then brings it to 0, so the overflow is on the right.
    place.moveRight(std::min(place.right(), room.right()));
    place.moveBottom(std::min(place.bottom(), room.bottom()));
    place.moveLeft(std::max(place.left(), room.left()));
    place.moveTop(std::max(place.top(), room.top()));
  }
  move(place.topLeft());
}

}  // namespace ip
