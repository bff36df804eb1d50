// The window's side of sending: the client's design settings, the Send command and the handlers
// of the client's events. The reporter (smtp/Outcome.h) words the status lines and the outcome,
// as it does for onlysend; the window adds the progress bar, the button and the one box of a
// failure. The client raises its events from the message loop, never from inside the socket
// layer, so a handler may open its box at once.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <algorithm>

#include "app/MainForm.h"
#include "app/QtText.h"
#include "smtp/SendLetter.h"
#include "support/IpUtils.h"

namespace ip {

namespace {

// A report that begins a sentence ("The CC address ...") as the clause after "not sent: ".
std::string AsClause(const QString& Report) {
  QString clause = Report;
  if (clause.size() > 1 && clause.at(1).isLower()) clause[0] = clause.at(0).toLower();
  return ToBytes(clause);
}

}  // namespace

void TFormMain::SetUpClient() {
  SmtpClient.Message()->ContentTransferEncoding = em7Bit;
  TIpDebugLog& debug = *SmtpClient.DebugLog();
  debug.SetBufferSize(65536);
  debug.SetWriteMode(wmAppend);
  debug.SetEnabled(false);
  debug.SetFileName("debug.log");
  TIpEventLog& events = *SmtpClient.EventLog();
  events.SetDateTimeFormat("yyyy.mm.dd hh:nn:ss");
  events.SetEnabled(false);
  events.SetFileName("event.log");
  SmtpClient.SetIdleTimeout(0);
  SmtpClient.SetTimerInterval(500);

  FSendIcon = ButtonSend->icon();
  FReporter = std::make_unique<TIpOutcomeReporter>(
      [this](const std::string& Line) { ShowStatus(FromBytes(Line)); },
      [this](const TIpOutcome& Outcome) { SendEnded(Outcome); });
  FReporter->Attach(SmtpClient);
  SmtpClient.OnStateChange = [this](TIpCustomSmtpClient* Client, TIpSmtpStates State) {
    SmtpClientStateChange(Client, State);
  };
  SmtpClient.OnProgress = [this](TIpCustomSmtpClient* Client, std::uint32_t Chars,
                                 std::int64_t LetterSize) {
    SmtpClientProgress(Client, Chars, LetterSize);
  };
}

void TFormMain::ShowException(const std::exception& E) {
  FMessageBox(QMessageBox::Critical, Shown(E.what()));
}

void TFormMain::ButtonSendClick() {
  try {
    // While a letter is under way the button cancels it; the letter in flight is never
    // refilled from the window.
    if (SendUnderWay()) {
      SmtpClient.Cancel();
      UpdateSendButton();
      return;
    }
    // Ctrl+Return reaches here while the check holds the connection's settings.
    if (ServerCheck.Running()) return;
    // What is typed but not added goes in now, shown in its list, or nothing is sent.
    if (const QStringList why = AddTypedAddresses(); !why.isEmpty()) {
      FReporter->NotStarted(AsClause(why.join(QStringLiteral("; "))));
      return;
    }
    UpdateMailFrom();
    // The bar shows this letter only.
    PBSend->setValue(0);
    SendLetter(SmtpClient, CurrentLetter(), CurrentLogOn(), ToBytes(EditSMTPAddress->text()),
               cbCloseOnComplete->isChecked(),
               [this](const std::string& Text) { ShowStatus(FromBytes(Text)); });
    UpdateSendButton();
    // What went into a letter that started is worth keeping.
    SaveSettings();
    KeepPassword();
  } catch (const std::exception& e) {
    // Nothing was sent: told as every end of a send is, the file or address to fix named.
    UpdateSendButton();
    FReporter->NotStarted(e.what());
  }
}

TLogOnSettings TFormMain::CurrentLogOn() const {
  TLogOnSettings logOn;
  logOn.AuthorizationRequired = cbAutoriz->isChecked();
  logOn.Login = ToBytes(EditLogin->text());
  logOn.Password = ToBytes(EditPassword->text());
  logOn.Domain = ToBytes(EditDomain->text());
  logOn.LogonKind = CBPasswordKind->currentIndex() == 1 ? lkOAuth2Token : lkPassword;
  const TIpSmtpSecurity securities[] = {secStartTls, secImplicitTls, secNone};
  logOn.Security = securities[CBSecurity->currentIndex()];
  logOn.Proxy = ToBytes(EditProxy->text().trimmed());
  const auto trusted =
      FTrustedCertificates.find(TIpSockControl::HostOfAddress(ToBytes(EditSMTPAddress->text())));
  if (trusted != FTrustedCertificates.end()) logOn.TrustedFingerprints = trusted->second;
  return logOn;
}

void TFormMain::AskToTrust(const TIpRefusedCertificate& Certificate, const std::string& Sentence) {
  // A copy: the box runs the message loop, and the next connection forgets the refused one.
  const TIpRefusedCertificate refused = Certificate;
  const QString text = Shown(Sentence) + QStringLiteral(".\r\n\r\nTrust the certificate of ") +
                       Shown(refused.Host) + QStringLiteral(" until the window closes?");
  if (!FAskTrust(text)) return;
  FTrustedCertificates[refused.Host].push_back(refused.Fingerprint);
  ShowStatus(QStringLiteral("Certificate trusted for ") + FromBytes(refused.Host) +
             QStringLiteral(" until the window closes; press Send again"));
}

// The bar shows the letter only: it is full once the server has taken the letter, never while
// the last bytes still wait for the server's word.
void TFormMain::SmtpClientProgress(TIpCustomSmtpClient*, std::uint32_t CharsTransferred,
                                   std::int64_t LetterSize) {
  PBSend->setValue(std::min(ProgressPercent(CharsTransferred, LetterSize), PBSend->maximum() - 1));
}

void TFormMain::SmtpClientStateChange(TIpCustomSmtpClient*, TIpSmtpStates State) {
  // The reporter may tell a held outcome here, once the QUIT after it is done.
  FReporter->StateChange(State);
  UpdateSendButton();
}

void TFormMain::LeaveKeptConnection() {
  if (SendUnderWay() || !SmtpClient.Connected()) return;
  ShowStatus(QStringLiteral("Leaving the connection kept open to ") +
             FromBytes(SmtpClient.ServerShown()) + QStringLiteral(": the settings changed"));
  SmtpClient.Quit();
  UpdateSendButton();
}

bool TFormMain::SendUnderWay() const {
  return SmtpClient.State() != ssNoOp || SmtpClient.Task() != stNoTask;
}

// The client's state now, not the posted one: the button must not offer to cancel a task that
// has already ended. Alt+S stays the button's key while it cancels, as Ctrl+Return does; every
// letter of "Cancel" belongs to another control.
void TFormMain::UpdateSendButton() {
  if (SendUnderWay()) {
    ButtonSend->setText(QStringLiteral("Cancel"));
    ButtonSend->setShortcut(QKeySequence(Qt::ALT | Qt::Key_S));
    ButtonSend->setIcon(QIcon::fromTheme(QStringLiteral("process-stop"),
                                         style()->standardIcon(QStyle::SP_DialogCancelButton)));
  } else {
    ButtonSend->setText(QStringLiteral("&Send"));
    ButtonSend->setIcon(FSendIcon);
  }
  UpdateCheckButton();
}

void TFormMain::SendEnded(const TIpOutcome& Outcome) {
  ShowStatus(FromBytes(Outcome.Sentence));
  if (Outcome.Kind == okSent) {
    PBSend->setValue(PBSend->maximum());
  } else if (Outcome.Kind != okClosed) {
    PBSend->setValue(0);
  }
  UpdateSendButton();
  if (Outcome.Kind != okFailed) return;
  const TIpTaskEnd& end = Outcome.End;
  if (end.Reason == erCertificate && !end.Certificate.Fingerprint.empty()) {
    AskToTrust(end.Certificate, Outcome.Sentence);
  } else {
    FMessageBox(QMessageBox::Warning, Shown(Outcome.Sentence));
  }
}

}  // namespace ip
