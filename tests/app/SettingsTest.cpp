// Remembering the window's settings: the configuration file under a temporary XDG_CONFIG_HOME,
// the password in a keyring (in memory, and the real one without a secret service).

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QStatusBar>
#include <QTemporaryDir>
#include <memory>

#include "app/RememberedSettings.h"
#include "tests/app/FormFixture.h"

using namespace ip;

namespace {

class SettingsTest : public ::testing::Test {
 protected:
  SettingsTest() {
    Previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", Config.path().toLocal8Bit());
  }
  ~SettingsTest() override { qputenv("XDG_CONFIG_HOME", Previous); }

  std::unique_ptr<TFormMain> NewForm() {
    return std::make_unique<TFormMain>(nullptr,
                                       std::make_unique<apptest::TMemoryPasswordStore>(Keyring));
  }

  static void Fill(TFormMain& Form) {
    Form.EditName->setText(QString::fromUtf8("Ann \xC3\x89xample"));
    Form.EditFromAddress->setText("ann@x.test");
    Form.EditReply->setText("replies@x.test");
    Form.EditSMTPAddress->setText("smtp.x.test:587");
    Form.CBSecurity->setCurrentText("SSL/TLS");
    Form.cbAutoriz->setChecked(true);
    Form.EditLogin->setText("ann");
    Form.EditPassword->setText("pass word");
    Form.CBPasswordKind->setCurrentText("OAuth 2.0 token");
    Form.EditDomain->setText("client.x.test");
    Form.EditProxy->setText("socks5://me@proxy.x.test:1080");
    Form.cbCloseOnComplete->setChecked(false);
  }

  QString ConfigText() const {
    QFile file(RememberedSettingsFile());
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
  }

  QTemporaryDir Config;
  QByteArray Previous;
  apptest::TMemoryPasswordStore::TState Keyring;
};

TEST_F(SettingsTest, RememberedSettingsComeBackInTheNextWindow) {
  auto form = NewForm();
  Fill(*form);
  form->cbRemember->click();
  EXPECT_EQ(form->StatusBar->currentMessage(),
            "Settings remembered in " + Config.path() + "/onlysendmail/onlysendmail.conf");
  // What is typed after the tick is saved when the window closes.
  form->EditLogin->setText("ann.example");
  form->close();
  form.reset();
  EXPECT_FALSE(ConfigText().contains("pass word")) << ConfigText().toStdString();
  EXPECT_FALSE(Keyring.Kept) << "only when asked";

  auto next = NewForm();
  EXPECT_EQ(next->EditName->text(), QString::fromUtf8("Ann \xC3\x89xample"));
  EXPECT_EQ(next->EditFromAddress->text(), "ann@x.test");
  EXPECT_EQ(next->EditMailFrom->text(), QString::fromUtf8("\"Ann \xC3\x89xample\" <ann@x.test>"));
  EXPECT_EQ(next->EditReply->text(), "replies@x.test");
  EXPECT_EQ(next->EditSMTPAddress->text(), "smtp.x.test:587");
  EXPECT_EQ(next->CBSecurity->currentText(), "SSL/TLS");
  EXPECT_EQ(next->EditLogin->text(), "ann.example");
  EXPECT_EQ(next->CBPasswordKind->currentText(), "OAuth 2.0 token");
  EXPECT_EQ(next->EditDomain->text(), "client.x.test");
  EXPECT_EQ(next->EditProxy->text(), "socks5://me@proxy.x.test:1080");
  EXPECT_FALSE(next->cbCloseOnComplete->isChecked());
  EXPECT_TRUE(next->cbRemember->isChecked());
  EXPECT_TRUE(next->cbKeepPassword->isEnabled());
  EXPECT_FALSE(next->cbKeepPassword->isChecked());
  EXPECT_EQ(next->EditPassword->text(), "") << "asked for at each run";

  // Without authorization the login boxes start greyed out.
  next->cbAutoriz->click();
  next->close();
  next.reset();
  EXPECT_FALSE(NewForm()->EditLogin->isEnabled());
}

TEST_F(SettingsTest, NothingIsSavedUnlessTickedAndUntickingForgets) {
  auto form = NewForm();
  Fill(*form);
  form->close();
  form.reset();
  EXPECT_FALSE(QFile::exists(RememberedSettingsFile()));
  EXPECT_EQ(NewForm()->EditSMTPAddress->text(), "");

  form = NewForm();
  Fill(*form);
  form->cbRemember->click();
  form->cbKeepPassword->click();
  ASSERT_TRUE(apptest::RunUntil([&] { return Keyring.Kept; }));
  // Unticking takes back what was remembered, the kept password too, and saves nothing more.
  form->cbRemember->click();
  EXPECT_EQ(form->StatusBar->currentMessage(), "Remembered settings forgotten");
  EXPECT_FALSE(form->cbKeepPassword->isChecked());
  EXPECT_FALSE(form->cbKeepPassword->isEnabled());
  ASSERT_TRUE(apptest::RunUntil([&] { return !Keyring.Kept; }));
  form->close();
  form.reset();
  EXPECT_FALSE(ConfigText().contains("smtp.x.test")) << ConfigText().toStdString();
  auto next = NewForm();
  EXPECT_EQ(next->EditSMTPAddress->text(), "");
  EXPECT_FALSE(next->cbRemember->isChecked());
}

TEST_F(SettingsTest, PasswordIsKeptInTheKeyringOnlyWhenAsked) {
  auto form = NewForm();
  Fill(*form);
  form->cbRemember->click();
  form->cbKeepPassword->click();
  ASSERT_TRUE(apptest::RunUntil([&] { return Keyring.Kept; }));
  EXPECT_EQ(Keyring.Password, "pass word");
  form->close();
  form.reset();
  EXPECT_FALSE(ConfigText().contains("pass word"));

  // The next window asks the keyring; what the user types first wins.
  auto next = NewForm();
  EXPECT_TRUE(next->cbKeepPassword->isChecked());
  ASSERT_TRUE(apptest::RunUntil([&] { return !next->EditPassword->text().isEmpty(); }));
  EXPECT_EQ(next->EditPassword->text(), "pass word");
  next.reset();
  const int reads = Keyring.Reads;
  auto typed = NewForm();
  typed->EditPassword->setText("typed");
  ASSERT_TRUE(apptest::RunUntil([&] { return Keyring.Reads > reads; }));
  EXPECT_EQ(typed->EditPassword->text(), "typed");

  // Unticking takes it out of the keyring.
  typed->cbKeepPassword->click();
  ASSERT_TRUE(apptest::RunUntil([&] { return !Keyring.Kept; }));
  typed->close();
  typed.reset();
  EXPECT_EQ(NewForm()->EditPassword->text(), "");
}

TEST_F(SettingsTest, KeyringFailuresAreReportedAndLoseNothing) {
  Keyring.Fail = true;
  auto form = NewForm();
  Fill(*form);
  form->cbRemember->click();
  form->cbKeepPassword->click();
  ASSERT_TRUE(apptest::RunUntil([&] { return !form->cbKeepPassword->isChecked(); }));
  EXPECT_EQ(form->StatusBar->currentMessage(),
            "The keyring could not keep the password (no secret service); it will be asked for "
            "at the next start");
  EXPECT_EQ(form->EditPassword->text(), "pass word");
  EXPECT_TRUE(form->cbRemember->isChecked());
  form->close();
  form.reset();
  auto next = NewForm();
  EXPECT_EQ(next->EditSMTPAddress->text(), "smtp.x.test:587") << "the settings are kept";
  EXPECT_FALSE(next->cbKeepPassword->isChecked());
  next.reset();

  // A password kept in a keyring that is gone at the next start.
  TRememberedSettings kept;
  kept.Server = "smtp.x.test:587";
  kept.KeepPasswordInKeyring = true;
  ASSERT_TRUE(SaveRememberedSettings(kept));
  auto later = NewForm();
  ASSERT_TRUE(apptest::RunUntil(
      [&] { return later->StatusBar->currentMessage().startsWith("The password could not"); }));
  EXPECT_EQ(later->StatusBar->currentMessage(),
            "The password could not be taken from the keyring (no secret service); type it in");
  EXPECT_EQ(later->EditSMTPAddress->text(), "smtp.x.test:587");
  EXPECT_EQ(later->EditPassword->text(), "");
}

// The desktop's keyring through D-Bus, where no session bus answers: the window says so and
// keeps the password for this run.
TEST_F(SettingsTest, RealKeyringWithoutSecretServiceFailsGracefully) {
  const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + Config.path().toLocal8Bit() + "/no-bus");
  auto form = std::make_unique<TFormMain>();
  Fill(*form);
  form->cbRemember->click();
  form->cbKeepPassword->click();
  const bool ended = apptest::RunUntil([&] { return !form->cbKeepPassword->isChecked(); }, 30);
  qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
  ASSERT_TRUE(ended) << form->StatusBar->currentMessage().toStdString();
  EXPECT_TRUE(
      form->StatusBar->currentMessage().startsWith("The keyring could not keep the password ("))
      << form->StatusBar->currentMessage().toStdString();
  EXPECT_EQ(form->EditPassword->text(), "pass word");
  EXPECT_FALSE(ConfigText().contains("pass word"));
  EXPECT_TRUE(ConfigText().contains("smtp.x.test"));
}

}  // namespace
