// Pictures of the windows as a person sees them, for the README: the main window idle, in the
// middle of a send and after the server took the letter, and the about window. The letter goes to
// a scripted server on loopback that stops reading it for a moment, so the send can be seen
// under way. Run by tools/screenshots.sh under a virtual display.
// Usage: window_pictures OUTPUT_FOLDER

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cstdio>
#include <fstream>

#include "app/About.h"
#include "app/MainForm.h"
#include "app/QueuePump.h"
#include "net/IpSock.h"
#include "tests/app/FormFixture.h"
#include "tests/smtp/SmtpTestSupport.h"

namespace {

bool Save(QWidget& Window, const QString& FileName) {
  QApplication::processEvents();
  if (Window.grab().save(FileName, "PNG")) return true;
  std::fprintf(stderr, "window_pictures: cannot write %s\n", qPrintable(FileName));
  return false;
}

void Fail(const char* What) {
  std::fprintf(stderr, "window_pictures: %s\n", What);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_pictures OUTPUT_FOLDER\n");
    return 2;
  }
  // Nothing remembered by whoever runs this shows up in the pictures.
  QTemporaryDir Config;
  qputenv("XDG_CONFIG_HOME", Config.path().toLocal8Bit());
  QApplication App(argc, argv);
  const QDir Out(QString::fromLocal8Bit(argv[1]));

  // The server stops reading at the letter's first line until Release is set.
  std::atomic<bool> Holding{false};
  std::atomic<bool> Release{false};
  smtptest::ScriptedServer Server([&](const smtptest::Command& C) -> std::optional<smtptest::Action> {
    if (C.InData && !Release) {
      Holding = true;
      while (!Release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
  });

  QDir(Config.path()).mkpath(QStringLiteral("Pictures"));
  const std::string Photos =
      Config.filePath(QStringLiteral("Pictures/holiday-photos.zip")).toStdString();
  std::ofstream(Photos, std::ios::binary) << std::string(24 << 20, 'p');

  ip::TIpWinSockSession Session;
  ip::TFormMain Form;
  auto* About = new ip::TFormAbout(&Form);
  Form.SetFormAbout(About);
  ip::TQueuePump Pump;

  Form.EditName->setText(QStringLiteral("Ann Example"));
  Form.EditFromAddress->setText(QStringLiteral("ann@example.com"));
  Form.UpdateMailFrom();
  Form.EditSMTPAddress->setText(QString::fromStdString(Server.Address()));
  Form.CBSecurity->setCurrentText(QStringLiteral("None"));
  Form.cbAutoriz->setChecked(false);
  Form.cbAutorizClick();
  Form.CBMailTo->addItems({QStringLiteral("bob@example.com"), QStringLiteral("carl@example.com")});
  Form.CBMailCC->addItem(QStringLiteral("dora@example.com"));
  Form.CBMailTo->clearEditText();
  Form.CBMailCC->clearEditText();
  Form.UpdateAddressCounts();
  Form.EditSubject->setText(QStringLiteral("Photos from the holiday"));
  Form.MemoMessage->setPlainText(
      QStringLiteral("Hello Bob, hello Carl,\n\nhere are the photos from our trip.\n\nAnn"));
  Form.AddAttachment(QString::fromStdString(Photos));
  Form.show();
  if (!QTest::qWaitForWindowExposed(&Form)) Fail("the window was never shown");

  bool Saved = Save(Form, Out.filePath(QStringLiteral("window-idle.png")));

  Form.BitBtnSend->click();
  if (!apptest::RunUntil([&] { return Holding.load(); })) Fail("the letter never started");
  // The client fills what the socket takes, then waits: the bar stops where it is.
  int Last = -1;
  if (!apptest::RunUntil([&] {
        const bool Still = Form.PBSend->value() == Last && Last > 0;
        Last = Form.PBSend->value();
        QTest::qWait(200);
        return Still;
      }))
    Fail("the progress never settled");
  Saved = Save(Form, Out.filePath(QStringLiteral("window-sending.png"))) && Saved;

  Release = true;
  const QString Sent = QStringLiteral("Letter sent to 3 recipients");
  if (!apptest::RunUntil([&] {
        return !Form.ListBox1->findItems(Sent, Qt::MatchExactly).isEmpty() &&
               Form.BitBtnSend->text() == QStringLiteral("Send");
      }, 60))
    Fail("the letter was never sent");
  Saved = Save(Form, Out.filePath(QStringLiteral("window-sent.png"))) && Saved;

  Form.BitBtnAboutClick();
  if (!QTest::qWaitForWindowExposed(About)) Fail("the about window was never shown");
  Saved = Save(*About, Out.filePath(QStringLiteral("about-window.png"))) && Saved;
  return Saved ? 0 : 1;
}
