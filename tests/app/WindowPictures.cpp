// Pictures of the windows as a person sees them, for the README: the whole screen with the main
// window idle, in the middle of a send, after the server took the letter and after a server
// refused a recipient (its box open), and the about window. The letter goes to a scripted server
// on loopback that stops reading it for a moment, so the send can be seen under way. Run by
// tools/screenshots.sh under a virtual display, once for each screen size and scale.
// Usage: window_pictures OUTPUT_FOLDER [NAME_PREFIX]

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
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

// The whole screen, as the person in front of it sees it.
bool SaveScreen(const QString& FileName) {
  QApplication::processEvents();
  if (QGuiApplication::primaryScreen()->grabWindow(0).save(FileName, "PNG")) return true;
  std::fprintf(stderr, "window_pictures: cannot write %s\n", qPrintable(FileName));
  return false;
}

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
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: window_pictures OUTPUT_FOLDER [NAME_PREFIX]\n");
    return 2;
  }
  // Nothing remembered by whoever runs this shows up in the pictures.
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  QApplication app(argc, argv);
  const QDir out(QString::fromLocal8Bit(argv[1]));
  const QString prefix = argc == 3 ? QString::fromLocal8Bit(argv[2]) : QString();
  auto named = [&](const char* Name) { return out.filePath(prefix + QLatin1String(Name)); };

  // The server stops reading at the letter's first line until Release is set.
  std::atomic<bool> holding{false};
  std::atomic<bool> release{false};
  smtptest::ScriptedServer server(
      [&](const smtptest::Command& C) -> std::optional<smtptest::Action> {
        if (C.InData && !release) {
          holding = true;
          while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::nullopt;
      });
  // A second server refuses one of the recipients.
  smtptest::ScriptedServer refusing(
      [](const smtptest::Command& C) -> std::optional<smtptest::Action> {
        if (C.Line == "RCPT TO:<carl@example.com>")
          return smtptest::Action{"550 5.1.1 <carl@example.com>: Recipient address rejected\r\n"};
        return std::nullopt;
      });

  QDir(config.path()).mkpath(QStringLiteral("Pictures"));
  const std::string photos =
      config.filePath(QStringLiteral("Pictures/holiday-photos.zip")).toStdString();
  std::ofstream(photos, std::ios::binary) << std::string(24 << 20, 'p');

  ip::TIpWinSockSession session;
  ip::TFormMain form;
  auto* about = new ip::TFormAbout(&form);
  form.SetFormAbout(about);
  ip::TQueuePump pump;

  form.EditName->setText(QStringLiteral("Ann Example"));
  form.EditFromAddress->setText(QStringLiteral("ann@example.com"));
  form.UpdateMailFrom();
  form.EditSMTPAddress->setText(QString::fromStdString(server.Address()));
  form.CBSecurity->setCurrentText(QStringLiteral("None"));
  form.cbAutoriz->setChecked(false);
  form.cbAutorizClick();
  form.EditTo->setText(QStringLiteral("bob@example.com, carl@example.com"));
  form.ButtonPlusToClick();
  form.EditCC->setText(QStringLiteral("dora@example.com"));
  form.ButtonPlusCCClick();
  form.EditSubject->setText(QStringLiteral("Photos from the holiday"));
  form.MemoMessage->setPlainText(
      QStringLiteral("Hello Bob, hello Carl,\n\nhere are the photos from our trip.\n\nAnn"));
  form.AddAttachment(QString::fromStdString(photos));
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) Fail("the window was never shown");

  bool saved = SaveScreen(named("window-idle.png"));

  form.ButtonSend->click();
  if (!apptest::RunUntil([&] { return holding.load(); })) Fail("the letter never started");
  // The client fills what the socket takes, then waits: the bar stops where it is.
  int last = -1;
  if (!apptest::RunUntil([&] {
        const bool still = form.PBSend->value() == last && last > 0;
        last = form.PBSend->value();
        QTest::qWait(200);
        return still;
      }))
    Fail("the progress never settled");
  saved = SaveScreen(named("window-sending.png")) && saved;

  release = true;
  const QString sent = QStringLiteral("Letter sent to 3 recipients");
  if (!apptest::RunUntil(
          [&] {
            return !form.ListBox1->findItems(sent, Qt::MatchExactly).isEmpty() &&
                   form.ButtonSend->text() == QStringLiteral("&Send");
          },
          60))
    Fail("the letter was never sent");
  saved = SaveScreen(named("window-sent.png")) && saved;

  // The failure's box as the window opens it, pictured over the window before it is closed.
  bool boxShown = false;
  form.SetMessageBox([&](QMessageBox::Icon Icon, const QString& Text) {
    QMessageBox box(Icon, QStringLiteral("Only send mail"), Text, QMessageBox::Ok, &form);
    box.setTextFormat(Qt::PlainText);
    box.show();
    boxShown = QTest::qWaitForWindowExposed(&box);
    QTest::qWait(100);
    saved = SaveScreen(named("window-failed.png")) && saved;
  });
  form.EditSMTPAddress->setText(QString::fromStdString(refusing.Address()));
  form.ButtonSend->click();
  if (!apptest::RunUntil([&] { return boxShown; }, 60)) Fail("the refusal was never shown");

  form.ButtonAboutClick();
  if (!QTest::qWaitForWindowExposed(about)) Fail("the about window was never shown");
  saved = Save(*about, named("about-window.png")) && saved;
  return saved ? 0 : 1;
}
