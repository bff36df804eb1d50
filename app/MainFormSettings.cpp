// Remembering the window's settings between runs: the fields of the sender, the server and the
// log-on in the user's configuration file, the password in the desktop's keyring, each only when
// the user asked for it. And the security choice that follows the server's port.

#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>
#include <memory>

#include "app/MainForm.h"
#include "app/RememberedSettings.h"

namespace ip {

namespace {

void Choose(QComboBox& Box, const QString& Text) {
  const int at = Box.findText(Text);
  if (at >= 0) Box.setCurrentIndex(at);
}

}  // namespace

void TFormMain::LoadSettings() {
  const std::optional<TRememberedSettings> s = LoadRememberedSettings();
  if (!s) return;
  EditName->setText(s->Name);
  EditFromAddress->setText(s->Address);
  EditReply->setText(s->ReplyTo);
  EditSMTPAddress->setText(s->Server);
  Choose(*CBSecurity, s->Security);
  FSecurityChosenByHand = s->SecurityChosenByHand;
  cbAutoriz->setChecked(s->AuthorizationRequired);
  EditLogin->setText(s->Login);
  Choose(*CBPasswordKind, s->PasswordKind);
  EditDomain->setText(s->Domain);
  EditProxy->setText(s->Proxy);
  cbCloseOnComplete->setChecked(s->DisconnectAfterSending);
  cbRemember->setChecked(true);
  cbKeepPassword->setEnabled(true);
  cbKeepPassword->setChecked(s->KeepPasswordInKeyring);
  UpdateMailFrom();
  cbAutorizClick();
  if (!s->KeepPasswordInKeyring) return;
  FPasswords->Read([this](bool Ok, const QString& Text) {
    if (!Ok) {
      ShowStatus(QStringLiteral("The password could not be taken from the keyring (") + Text +
                 QStringLiteral("); type it in"));
      return;
    }
    FKeptPassword = Text;
    // What the user typed meanwhile wins.
    if (EditPassword->text().isEmpty()) EditPassword->setText(Text);
  });
}

bool TFormMain::SaveSettings() {
  if (!cbRemember->isChecked()) return true;
  TRememberedSettings s;
  s.Name = EditName->text();
  s.Address = EditFromAddress->text();
  s.ReplyTo = EditReply->text();
  s.Server = EditSMTPAddress->text();
  s.Security = CBSecurity->currentText();
  s.SecurityChosenByHand = FSecurityChosenByHand;
  s.AuthorizationRequired = cbAutoriz->isChecked();
  s.Login = EditLogin->text();
  s.PasswordKind = CBPasswordKind->currentText();
  s.KeepPasswordInKeyring = cbKeepPassword->isChecked();
  s.Domain = EditDomain->text();
  s.Proxy = EditProxy->text();
  s.DisconnectAfterSending = cbCloseOnComplete->isChecked();
  if (SaveRememberedSettings(s)) return true;
  ShowStatus(QStringLiteral("The settings could not be saved to ") + RememberedSettingsFile());
  return false;
}

void TFormMain::ForgetSettings() {
  if (cbKeepPassword->isChecked()) ForgetPassword();
  cbKeepPassword->setChecked(false);
  cbKeepPassword->setEnabled(false);
  if (ForgetRememberedSettings())
    ShowStatus(QStringLiteral("Remembered settings forgotten"));
  else
    ShowStatus(QStringLiteral("The remembered settings could not be removed from ") +
               RememberedSettingsFile());
}

void TFormMain::cbRememberClick() {
  if (!cbRemember->isChecked()) {
    ForgetSettings();
    return;
  }
  cbKeepPassword->setEnabled(true);
  if (SaveSettings())
    ShowStatus(QStringLiteral("Settings remembered in ") + RememberedSettingsFile());
}

void TFormMain::cbKeepPasswordClick() {
  SaveSettings();
  if (cbKeepPassword->isChecked())
    KeepPassword();
  else
    ForgetPassword();
}

bool TFormMain::KeepPassword(std::function<void()> Answered) {
  if (!cbRemember->isChecked() || !cbKeepPassword->isChecked()) return false;
  const QString password = EditPassword->text();
  // Until the keyring's answer at the start arrived nothing is known to be kept, and an empty
  // field takes nothing out.
  if (password == FKeptPassword) return false;
  if (password.isEmpty()) {
    ForgetPassword(std::move(Answered));
    return true;
  }
  FPasswords->Write(
      password, [this, password, answered = std::move(Answered)](bool Ok, const QString& Why) {
        if (Ok) {
          FKeptPassword = password;
        } else {
          // The box tells the truth again; the password stays in its field for this run.
          cbKeepPassword->setChecked(false);
          SaveSettings();
          ShowStatus(QStringLiteral("The keyring could not keep the password (") + Why +
                     QStringLiteral("); it will be asked for at the next start"));
        }
        if (answered) answered();
      });
  return true;
}

void TFormMain::ForgetPassword(std::function<void()> Answered) {
  FKeptPassword.clear();
  FPasswords->Remove([this, answered = std::move(Answered)](bool Ok, const QString& Why) {
    if (!Ok)
      ShowStatus(QStringLiteral("The password could not be taken out of the keyring (") + Why +
                 QStringLiteral(")"));
    if (answered) answered();
  });
}

void TFormMain::KeepPasswordBeforeClosing() {
  // The keyring answers through the event loop, which ends with the last window; without waiting
  // here a changed password would never reach it.
  struct TWait {
    bool Answered = false;
    QEventLoop* Loop = nullptr;
  };
  const auto wait = std::make_shared<TWait>();
  const bool started = KeepPassword([wait] {
    wait->Answered = true;
    if (wait->Loop) wait->Loop->quit();
  });
  if (!started || wait->Answered) return;
  QEventLoop loop;
  wait->Loop = &loop;
  QTimer::singleShot(KeyringCloseWatchdogMs, &loop, &QEventLoop::quit);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  wait->Loop = nullptr;
}

void TFormMain::EditSMTPAddressEdited() {
  if (!FSecurityChosenByHand) Choose(*CBSecurity, SecurityTextForPort(EditSMTPAddress->text()));
}

void TFormMain::CBSecurityActivated() { FSecurityChosenByHand = true; }

}  // namespace ip
