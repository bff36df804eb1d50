// Remembering the window's settings between runs: the fields of the sender, the server and the
// log-on in the user's configuration file, the password in the desktop's keyring, each only when
// the user asked for it.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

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

void TFormMain::KeepPassword() {
  if (!cbRemember->isChecked() || !cbKeepPassword->isChecked()) return;
  const QString password = EditPassword->text();
  if (password.isEmpty() || password == FKeptPassword) return;
  FPasswords->Write(password, [this, password](bool Ok, const QString& Why) {
    if (Ok) {
      FKeptPassword = password;
      return;
    }
    // The box tells the truth again; the password stays in its field for this run.
    cbKeepPassword->setChecked(false);
    SaveSettings();
    ShowStatus(QStringLiteral("The keyring could not keep the password (") + Why +
               QStringLiteral("); it will be asked for at the next start"));
  });
}

void TFormMain::ForgetPassword() {
  FKeptPassword.clear();
  FPasswords->Remove([this](bool Ok, const QString& Why) {
    if (!Ok)
      ShowStatus(QStringLiteral("The password could not be taken out of the keyring (") + Why +
                 QStringLiteral(")"));
  });
}

}  // namespace ip
