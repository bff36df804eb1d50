// The window's side of sending: the client's design settings, the Send command and the handlers
// that turn the client's events into status lines, the progress bar and refusal boxes. The client
// raises its events from the message loop, never from inside the socket layer, so a handler may
// open its box at once.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

#include "app/MainForm.h"
#include "app/QtText.h"
#include "smtp/SendLetter.h"
#include "support/IpUtils.h"

namespace ip {

namespace {

// Cuts the list List to its limit. Returns the status line that tells what was cut, empty when
// nothing was.
QString CutEntries(QListWidget& Box, TRecipientList List) {
  const std::size_t max = ListLimit(List);
  TStringList entries = ListEntries(Box);
  if (entries.size() <= max) return {};
  const std::size_t given = entries.size();
  entries.resize(max);
  SetListEntries(Box, entries);
  return QStringLiteral("Only the first %1 of %2 %3 addresses are sent")
      .arg(max)
      .arg(given)
      .arg(FromBytes(ListName(List)));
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

  SmtpClient.OnConnectError = [this](TIpCustomSmtpClient* Client, std::int32_t ErrCode,
                                     const std::string& ErrStr) {
    SmtpClientConnectError(Client, ErrCode, ErrStr);
  };
  SmtpClient.OnError = [this](TIpSockControl* Sender, platform::SOCKET Socket, std::int32_t ErrCode,
                              const std::string& ErrStr) {
    SmtpClientError(Sender, Socket, ErrCode, ErrStr);
  };
  SmtpClient.OnProgress = [this](TIpCustomSmtpClient* Client, std::uint32_t Chars,
                                 std::int64_t LetterSize) {
    SmtpClientProgress(Client, Chars, LetterSize);
  };
  SmtpClient.OnResponse = [this](TIpCustomSmtpClient* Client, TIpSmtpStates ResponseTo,
                                 std::int32_t Code, const std::string& Response) {
    SmtpClientResponse(Client, ResponseTo, Code, Response);
  };
  SmtpClient.OnMultiLineResponse = [this](TIpCustomSmtpClient* Client, TIpSmtpStates ResponseTo,
                                          const TStringList&) {
    SmtpClientMultiLineResponse(Client, ResponseTo);
  };
  SmtpClient.OnNotice = [this](TIpCustomSmtpClient* Client, const std::string& Text) {
    SmtpClientNotice(Client, Text);
  };
  SmtpClient.OnStateChange = [this](TIpCustomSmtpClient* Client, TIpSmtpStates State) {
    SmtpClientStateChange(Client, State);
  };
  SmtpClient.OnTaskComplete = [this](TIpCustomSmtpClient* Client, TIpSmtpTasks Task) {
    SmtpClientTaskComplete(Client, Task);
  };
}

void TFormMain::ShowException(const std::exception& E) {
  FMessageBox(QMessageBox::Critical, Shown(E.what()));
}

void TFormMain::ButtonSendClick() {
  try {
    // While a letter is under way the button cancels it; the letter in flight is never
    // refilled from the window.
    if (SmtpClient.State() != ssNoOp || SmtpClient.Task() != stNoTask) {
      SmtpClient.Cancel();
      UpdateSendButton();
      return;
    }
    // What is typed but not added goes in now, shown in its list, or nothing is sent.
    if (const QStringList why = AddTypedAddresses(); !why.isEmpty()) {
      ShowStatus(QStringLiteral("The letter was not sent: ") + why.join(QStringLiteral("; ")));
      return;
    }
    for (const QString& cut :
         {CutEntries(*ListTo, rlTo), CutEntries(*ListCC, rlCC), CutEntries(*ListBCC, rlBCC)}) {
      if (!cut.isEmpty()) ShowStatus(cut);
    }
    UpdateAddressCounts();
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
  } catch (const EIpAttachmentError& e) {
    // Nothing was sent; the status line says which file to fix.
    ShowStatus(FromBytes(e.what()));
  } catch (const std::exception& e) {
    ShowException(e);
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

void TFormMain::SmtpClientConnectError(TIpCustomSmtpClient*, std::int32_t ErrCode,
                                       const std::string& ErrStr) {
  ShowStatus(QStringLiteral("OnConnectError: ") + QString::number(ErrCode));
  ShowStatus(QString(16, u' ') + FromBytes(ErrStr));
}

void TFormMain::SmtpClientError(TIpSockControl*, platform::SOCKET, std::int32_t ErrCode,
                                const std::string& ErrStr) {
  ShowStatus(QStringLiteral("OnError: ") + QString::number(ErrCode));
  ShowStatus(QString(9, u' ') + FromBytes(ErrStr));
  // The certificate this error tells of: the client set it just before raising the event.
  if (ErrCode == TlsCertificateError && !SmtpClient.RefusedCertificate().Fingerprint.empty())
    AskToTrust(SmtpClient.RefusedCertificate());
}

void TFormMain::AskToTrust(const TIpRefusedCertificate& Certificate) {
  // A copy: the box runs the message loop, and the next connection forgets the refused one.
  const TIpRefusedCertificate refused = Certificate;
  const QString text =
      QStringLiteral("The certificate of ") + Shown(refused.Host) +
      QStringLiteral(" was refused: ") + Shown(refused.Reason) +
      QStringLiteral(".\r\n\r\nSHA-256 fingerprint:\r\n") + Shown(refused.Fingerprint) +
      QStringLiteral("\r\n\r\nTrust it only when you know it is the server's own certificate.");
  if (!FAskTrust(text)) return;
  FTrustedCertificates[refused.Host].push_back(refused.Fingerprint);
  ShowStatus(QStringLiteral("Certificate trusted for ") + FromBytes(refused.Host) +
             QStringLiteral(" until the window closes; press Send again"));
}

void TFormMain::SmtpClientNotice(TIpCustomSmtpClient*, const std::string& Text) {
  ShowStatus(FromBytes(Text));
}

void TFormMain::SmtpClientProgress(TIpCustomSmtpClient*, std::uint32_t CharsTransferred,
                                   std::int64_t LetterSize) {
  PBSend->setValue(ProgressPercent(CharsTransferred, LetterSize));
}

void TFormMain::SmtpClientResponse(TIpCustomSmtpClient*, TIpSmtpStates ResponseTo,
                                   std::int32_t Code, const std::string& Response) {
  ShowStatus(QStringLiteral("Response: Code=") + QString::number(Code) + QStringLiteral("; Text=") +
             FromBytes(WithoutLineEnd(Response)));
  if (ResponseTo == ssNoOp) ShowStatus(QStringLiteral("Message sent"));
  if (TIpCustomSmtpClient::IsRefusal(ResponseTo, Code)) {
    ShowRefusal(Shown(WithoutLineEnd(Response)), ResponseTo);
  }
}

// LastReply is this event's reply: the client set it just before raising the event.
void TFormMain::SmtpClientMultiLineResponse(TIpCustomSmtpClient* Client, TIpSmtpStates ResponseTo) {
  if (!TIpCustomSmtpClient::IsRefusal(ResponseTo, Client->LastReplyCode())) return;
  QStringList lines;
  for (const std::string& line : Client->LastReply()) {
    ShowStatus(QStringLiteral("Response: Code=") + FromBytes(line.substr(0, 3)) +
               QStringLiteral("; Text=") + FromBytes(line.size() > 4 ? line.substr(4) : ""));
    lines.push_back(Shown(line.size() > 4 ? line.substr(4) : ""));
  }
  ShowRefusal(lines.join(QStringLiteral("\r\n")), ResponseTo);
}

void TFormMain::ShowRefusal(const QString& ServerText, TIpSmtpStates ResponseTo) {
  ShowMessage(ServerText + QStringLiteral("\r\n\r\nwhile ") +
              FromBytes(TIpCustomSmtpClient::StateText(ResponseTo)));
}

void TFormMain::SmtpClientStateChange(TIpCustomSmtpClient*, TIpSmtpStates State) {
  ShowStatus(QStringLiteral("State change: ") + FromBytes(TIpCustomSmtpClient::StateText(State)));
  UpdateSendButton();
}

// The client's state now, not the posted one: the button must not offer to cancel a task that
// has already ended.
void TFormMain::UpdateSendButton() {
  const bool underWay = SmtpClient.State() != ssNoOp || SmtpClient.Task() != stNoTask;
  ButtonSend->setText(underWay ? QStringLiteral("Cancel") : QStringLiteral("Send"));
}

void TFormMain::SmtpClientTaskComplete(TIpCustomSmtpClient* Client, TIpSmtpTasks Task) {
  if (Task == stSendMail) {
    ShowStatus(QStringLiteral("Sending mail"));
    ShowStatus(FromBytes(Client->LetterSentText()));
  }
  PBSend->setValue(PBSend->maximum());
}

}  // namespace ip
