// The window's "Check server": the server, security, logon and proxy settings tried as a send
// would try them, each step's result in the log, the first failure told as a send's failure is,
// and nothing ever sent.

#include <QLineEdit>
#include <QPushButton>

#include "app/MainForm.h"
#include "app/QtText.h"

namespace ip {

void TFormMain::SetUpServerCheck() {
  ServerCheck.OnStep = [this](TIpServerCheck*, const TIpCheckStep& Step) { ServerCheckStep(Step); };
  ServerCheck.OnDone = [this](TIpServerCheck*, bool Passed) { ServerCheckDone(Passed); };
}

void TFormMain::ButtonCheckServerClick() {
  if (ServerCheck.Running()) {
    StopServerCheck();
    return;
  }
  if (SendUnderWay()) return;
  FCheckStopped = false;
  const std::string server = ToBytes(EditSMTPAddress->text().trimmed());
  ShowStatus(QStringLiteral("Checking ") + FromBytes(server) +
             QStringLiteral(" without sending anything"));
  try {
    ServerCheck.Start(server, CurrentLogOn());
  } catch (const std::exception& e) {
    // Settings the check cannot start with (a proxy or CA file it cannot read): nothing
    // connected, and it is told as a failed check.
    const QString sentence = QStringLiteral("The server check failed. ") + FromBytes(e.what());
    ShowStatus(sentence);
    FMessageBox(QMessageBox::Warning, Shown(ToBytes(sentence)));
  }
  UpdateCheckButton();
}

void TFormMain::ServerCheckStep(const TIpCheckStep& Step) {
  ShowStatus(FromBytes(Step.Title) +
             (Step.Passed ? QStringLiteral(": passed") : QStringLiteral(": failed")));
  for (const std::string& line : Step.Lines) ShowStatus(QStringLiteral("  ") + FromBytes(line));
}

void TFormMain::ServerCheckDone(bool Passed) {
  UpdateCheckButton();
  if (Passed) {
    ShowStatus(QStringLiteral("The server check passed; nothing was sent"));
    return;
  }
  // A stop the user asked for needs no box.
  if (FCheckStopped) {
    ShowStatus(QStringLiteral("The server check was stopped; nothing was sent"));
    return;
  }
  const std::string sentence = "The server check failed. " + ServerCheck.Failure();
  ShowStatus(FromBytes(sentence));
  FMessageBox(QMessageBox::Warning, Shown(sentence));
}

void TFormMain::StopServerCheck() {
  if (!ServerCheck.Running()) return;
  FCheckStopped = true;
  ServerCheck.Cancel();
}

void TFormMain::UpdateCheckButton() {
  const bool checking = ServerCheck.Running();
  ButtonCheckServer->setText(checking ? QStringLiteral("Stop check")
                                      : QStringLiteral("Check server"));
  ButtonCheckServer->setEnabled(checking || !SendUnderWay());
  ButtonSend->setEnabled(!checking);
}

}  // namespace ip
