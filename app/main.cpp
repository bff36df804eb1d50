// Only send mail: the socket library around everything, the main window with its SMTP client, the
// about window behind it, and the platform message queue driven from Qt's loop.

#include <QApplication>

#include "app/About.h"
#include "app/MainForm.h"
#include "app/QueuePump.h"
#include "net/IpSock.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("onlysendmail"));
  QApplication::setWindowIcon(ip::ProgramIcon());

  // Started before the window's client exists and stopped after it is gone, also when the window
  // was closed in the middle of a transfer.
  ip::TIpWinSockSession session;
  ip::TFormMain formMain;
  formMain.show();
  auto* formAbout = new ip::TFormAbout(&formMain);
  formMain.SetFormAbout(formAbout);
  ip::TQueuePump pump;
  return app.exec();
}
