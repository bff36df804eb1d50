// Only send mail: the socket library around everything, the main window with its SMTP client, the
// about window behind it, and the platform message queue driven from Qt's loop.
// "--screenshot MAIN.png [ABOUT.png]" saves pictures of the main window (and of the about window)
// and ends.

#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "app/About.h"
#include "app/MainForm.h"
#include "app/QueuePump.h"
#include "net/IpSock.h"

int main(int argc, char** argv) {
  QApplication App(argc, argv);
  QApplication::setApplicationName(QStringLiteral("onlysendmail"));

  // Started before the window's client exists and stopped after it is gone, also when the window
  // was closed in the middle of a transfer.
  ip::TIpWinSockSession Session;
  ip::TFormMain FormMain;
  FormMain.show();
  auto* FormAbout = new ip::TFormAbout(&FormMain);
  FormMain.SetFormAbout(FormAbout);
  ip::TQueuePump Pump;

  if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--screenshot") == 0) {
    const QString MainFile = QString::fromLocal8Bit(argv[2]);
    const QString AboutFile = argc == 4 ? QString::fromLocal8Bit(argv[3]) : QString();
    QTimer::singleShot(0, &FormMain, [&FormMain, FormAbout, MainFile, AboutFile] {
      const auto Save = [](QWidget& Window, const QString& FileName) {
        const bool Saved = Window.grab().save(FileName, "PNG");
        if (!Saved) std::fprintf(stderr, "onlysendmail: cannot write %s\n", qPrintable(FileName));
        return Saved;
      };
      bool Saved = Save(FormMain, MainFile);
      if (!AboutFile.isEmpty()) {
        FormAbout->show();
        Saved = Save(*FormAbout, AboutFile) && Saved;
      }
      QCoreApplication::exit(Saved ? 0 : 1);
    });
  }
  return App.exec();
}
