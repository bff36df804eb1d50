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
  const int At = Box.findText(Text);
  if (At >= 0) Box.setCurrentIndex(At);
}

}  // namespace

void TFormMain::LoadSettings() {
  const std::optional<TRememberedSettings> S = LoadRememberedSettings();
  if (!S) return;
  EditName->setText(S->Name);
  EditFromAddress->setText(S->Address);
  EditReply->setText(S->ReplyTo);
  EditSMTPAddress->setText(S->Server);
  Choose(*CBSecurity, S->Security);
  cbAutoriz->setChecked(S->AuthorizationRequired);
  EditLogin->setText(S->Login);
  Choose(*CBPasswordKind, S->PasswordKind);
  EditDomain->setText(S->Domain);
  EditProxy->setText(S->Proxy);
  cbCloseOnComplete->setChecked(S->DisconnectAfterSending);
  cbRemember->setChecked(true);
  cbKeepPassword->setEnabled(true);
  cbKeepPassword->setChecked(S->KeepPasswordInKeyring);
  UpdateMailFrom();
  cbAutorizClick();
  if (!S->KeepPasswordInKeyring) return;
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
  TRememberedSettings S;
  S.Name = EditName->text();
  S.Address = EditFromAddress->text();
  S.ReplyTo = EditReply->text();
  S.Server = EditSMTPAddress->text();
  S.Security = CBSecurity->currentText();
  S.AuthorizationRequired = cbAutoriz->isChecked();
  S.Login = EditLogin->text();
  S.PasswordKind = CBPasswordKind->currentText();
  S.KeepPasswordInKeyring = cbKeepPassword->isChecked();
  S.Domain = EditDomain->text();
  S.Proxy = EditProxy->text();
  S.DisconnectAfterSending = cbCloseOnComplete->isChecked();
  if (SaveRememberedSettings(S)) return true;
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
  const QString Password = EditPassword->text();
  if (Password.isEmpty() || Password == FKeptPassword) return;
  FPasswords->Write(Password, [this, Password](bool Ok, const QString& Why) {
    if (Ok) {
      FKeptPassword = Password;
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
