#include "app/About.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFile>
#include <QPushButton>
#include <QStyle>
#include <QTextEdit>

#include "app/RtfReader.h"

namespace ip {

TFormAbout::TFormAbout(QWidget* Parent) : QWidget(Parent, Qt::Window) {
  setObjectName(QStringLiteral("FormAbout"));
  setWindowTitle(QStringLiteral("About program, orders for improvement"));
  // Closing it never ends the program; only the main window does.
  setAttribute(Qt::WA_QuitOnClose, false);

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

  // The text takes what the window gives; the button stays centred under it.
  auto* column = new QVBoxLayout(this);
  column->addWidget(RichEdit1, 1);
  column->addWidget(ButtonOk, 0, Qt::AlignHCenter);
  move(DesignLeft, DesignTop);
  resize(QSize(DesignClientWidth, DesignClientHeight).expandedTo(minimumSizeHint()));

  FormCreate();
}

QString TFormAbout::BuiltInText() {
  static const char* const fields[][2] = {
      {"From", "who wrote the letter: a name in quotes and the address in angle brackets."},
      {"Sender", "who sent the letter when that is not its author; here the same as From."},
      {"Reply-To", "where answers should go, when not to the From address."},
      {"To", "the main recipients; every recipient sees these addresses."},
      {"CC", "copies to further recipients; their addresses are visible to all as well."},
      {"BCC", "blind copies: these recipients get the letter, the others do not see them."},
      {"Keywords", "words that describe the letter, separated by semicolons."},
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
  QFile file(QStringLiteral("About.rtf"));
  if (!file.exists() || !file.open(QIODevice::ReadOnly)) return;
  const QByteArray text = file.readAll();
  if (file.error() != QFileDevice::NoError) return;
  ReadRichText(text, *RichEdit1->document());
}

void TFormAbout::ButtonOkClick() { hide(); }

}  // namespace ip
