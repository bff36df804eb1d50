// Only send mail: the main window, the about window behind it, and the platform message queue
// driven from Qt's loop. "--screenshot FILE" saves a picture of the main window and ends.

#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "app/About.h"
#include "app/MainForm.h"
#include "app/QueuePump.h"

int main(int argc, char** argv) {
  QApplication App(argc, argv);
  QApplication::setApplicationName(QStringLiteral("onlysendmail"));

  ip::TFormMain FormMain;
  FormMain.show();
  auto* FormAbout = new ip::TFormAbout(&FormMain);
  FormMain.SetFormAbout(FormAbout);
  ip::TQueuePump Pump;

  if (argc == 3 && std::strcmp(argv[1], "--screenshot") == 0) {
    const QString FileName = QString::fromLocal8Bit(argv[2]);
    QTimer::singleShot(0, &FormMain, [&FormMain, FileName] {
      const bool Saved = FormMain.grab().save(FileName, "PNG");
      if (!Saved) std::fprintf(stderr, "onlysendmail: cannot write %s\n", qPrintable(FileName));
      QCoreApplication::exit(Saved ? 0 : 1);
    });
  }
  return App.exec();
}
