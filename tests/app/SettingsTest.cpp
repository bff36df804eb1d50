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
    return std::make_unique<TFormMain>(
        nullptr, std::make_unique<apptest::TMemoryPasswordStore>(Keyring));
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
    QFile File(RememberedSettingsFile());
    if (!File.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(File.readAll());
  }

  QTemporaryDir Config;
  QByteArray Previous;
  apptest::TMemoryPasswordStore::TState Keyring;
};

TEST_F(SettingsTest, RememberedSettingsComeBackInTheNextWindow) {
  auto Form = NewForm();
  Fill(*Form);
  Form->cbRemember->click();
  EXPECT_EQ(Form->StatusBar1->currentMessage(),
            "Settings remembered in " + Config.path() + "/onlysendmail/onlysendmail.conf");
  // What is typed after the tick is saved when the window closes.
  Form->EditLogin->setText("ann.example");
  Form->close();
  Form.reset();
  EXPECT_FALSE(ConfigText().contains("pass word")) << ConfigText().toStdString();
  EXPECT_FALSE(Keyring.Kept) << "only when asked";

  auto Next = NewForm();
  EXPECT_EQ(Next->EditName->text(), QString::fromUtf8("Ann \xC3\x89xample"));
  EXPECT_EQ(Next->EditFromAddress->text(), "ann@x.test");
  EXPECT_EQ(Next->EditMailFrom->text(), QString::fromUtf8("\"Ann \xC3\x89xample\" <ann@x.test>"));
  EXPECT_EQ(Next->EditReply->text(), "replies@x.test");
  EXPECT_EQ(Next->EditSMTPAddress->text(), "smtp.x.test:587");
  EXPECT_EQ(Next->CBSecurity->currentText(), "SSL/TLS");
  EXPECT_EQ(Next->EditLogin->text(), "ann.example");
  EXPECT_EQ(Next->CBPasswordKind->currentText(), "OAuth 2.0 token");
  EXPECT_EQ(Next->EditDomain->text(), "client.x.test");
  EXPECT_EQ(Next->EditProxy->text(), "socks5://me@proxy.x.test:1080");
  EXPECT_FALSE(Next->cbCloseOnComplete->isChecked());
  EXPECT_TRUE(Next->cbRemember->isChecked());
  EXPECT_TRUE(Next->cbKeepPassword->isEnabled());
  EXPECT_FALSE(Next->cbKeepPassword->isChecked());
  EXPECT_EQ(Next->EditPassword->text(), "") << "asked for at each run";

  // Without authorization the login boxes start greyed out.
  Next->cbAutoriz->click();
  Next->close();
  Next.reset();
  EXPECT_FALSE(NewForm()->EditLogin->isEnabled());
}

TEST_F(SettingsTest, NothingIsSavedUnlessTickedAndUntickingForgets) {
  auto Form = NewForm();
  Fill(*Form);
  Form->close();
  Form.reset();
  EXPECT_FALSE(QFile::exists(RememberedSettingsFile()));
  EXPECT_EQ(NewForm()->EditSMTPAddress->text(), "");

  Form = NewForm();
  Fill(*Form);
  Form->cbRemember->click();
  Form->cbKeepPassword->click();
  ASSERT_TRUE(apptest::RunUntil([&] { return Keyring.Kept; }));
  // Unticking takes back what was remembered, the kept password too, and saves nothing more.
  Form->cbRemember->click();
  EXPECT_EQ(Form->StatusBar1->currentMessage(), "Remembered settings forgotten");
  EXPECT_FALSE(Form->cbKeepPassword->isChecked());
  EXPECT_FALSE(Form->cbKeepPassword->isEnabled());
  ASSERT_TRUE(apptest::RunUntil([&] { return !Keyring.Kept; }));
  Form->close();
  Form.reset();
  EXPECT_FALSE(ConfigText().contains("smtp.x.test")) << ConfigText().toStdString();
  auto Next = NewForm();
  EXPECT_EQ(Next->EditSMTPAddress->text(), "");
  EXPECT_FALSE(Next->cbRemember->isChecked());
}

TEST_F(SettingsTest, PasswordIsKeptInTheKeyringOnlyWhenAsked) {
  auto Form = NewForm();
  Fill(*Form);
  Form->cbRemember->click();
  Form->cbKeepPassword->click();
  ASSERT_TRUE(apptest::RunUntil([&] { return Keyring.Kept; }));
  EXPECT_EQ(Keyring.Password, "pass word");
  Form->close();
  Form.reset();
  EXPECT_FALSE(ConfigText().contains("pass word"));

  // The next window asks the keyring; what the user types first wins.
  auto Next = NewForm();
  EXPECT_TRUE(Next->cbKeepPassword->isChecked());
  ASSERT_TRUE(apptest::RunUntil([&] { return !Next->EditPassword->text().isEmpty(); }));
  EXPECT_EQ(Next->EditPassword->text(), "pass word");
  Next.reset();
  const int Reads = Keyring.Reads;
  auto Typed = NewForm();
  Typed->EditPassword->setText("typed");
  ASSERT_TRUE(apptest::RunUntil([&] { return Keyring.Reads > Reads; }));
  EXPECT_EQ(Typed->EditPassword->text(), "typed");

  // Unticking takes it out of the keyring.
  Typed->cbKeepPassword->click();
  ASSERT_TRUE(apptest::RunUntil([&] { return !Keyring.Kept; }));
  Typed->close();
  Typed.reset();
  EXPECT_EQ(NewForm()->EditPassword->text(), "");
}

TEST_F(SettingsTest, KeyringFailuresAreReportedAndLoseNothing) {
  Keyring.Fail = true;
  auto Form = NewForm();
  Fill(*Form);
  Form->cbRemember->click();
  Form->cbKeepPassword->click();
  ASSERT_TRUE(apptest::RunUntil([&] { return !Form->cbKeepPassword->isChecked(); }));
  EXPECT_EQ(Form->StatusBar1->currentMessage(),
            "The keyring could not keep the password (no secret service); it will be asked for "
            "at the next start");
  EXPECT_EQ(Form->EditPassword->text(), "pass word");
  EXPECT_TRUE(Form->cbRemember->isChecked());
  Form->close();
  Form.reset();
  auto Next = NewForm();
  EXPECT_EQ(Next->EditSMTPAddress->text(), "smtp.x.test:587") << "the settings are kept";
  EXPECT_FALSE(Next->cbKeepPassword->isChecked());
  Next.reset();

  // A password kept in a keyring that is gone at the next start.
  TRememberedSettings Kept;
  Kept.Server = "smtp.x.test:587";
  Kept.KeepPasswordInKeyring = true;
  ASSERT_TRUE(SaveRememberedSettings(Kept));
  auto Later = NewForm();
  ASSERT_TRUE(apptest::RunUntil(
      [&] { return Later->StatusBar1->currentMessage().startsWith("The password could not"); }));
  EXPECT_EQ(Later->StatusBar1->currentMessage(),
            "The password could not be taken from the keyring (no secret service); type it in");
  EXPECT_EQ(Later->EditSMTPAddress->text(), "smtp.x.test:587");
  EXPECT_EQ(Later->EditPassword->text(), "");
}

// The desktop's keyring through D-Bus, where no session bus answers: the window says so and
// keeps the password for this run.
TEST_F(SettingsTest, RealKeyringWithoutSecretServiceFailsGracefully) {
  const QByteArray Bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + Config.path().toLocal8Bit() + "/no-bus");
  auto Form = std::make_unique<TFormMain>();
  Fill(*Form);
  Form->cbRemember->click();
  Form->cbKeepPassword->click();
  const bool Ended = apptest::RunUntil([&] { return !Form->cbKeepPassword->isChecked(); }, 30);
  qputenv("DBUS_SESSION_BUS_ADDRESS", Bus);
  ASSERT_TRUE(Ended) << Form->StatusBar1->currentMessage().toStdString();
  EXPECT_TRUE(Form->StatusBar1->currentMessage().startsWith(
      "The keyring could not keep the password ("))
      << Form->StatusBar1->currentMessage().toStdString();
  EXPECT_EQ(Form->EditPassword->text(), "pass word");
  EXPECT_FALSE(ConfigText().contains("pass word"));
  EXPECT_TRUE(ConfigText().contains("smtp.x.test"));
}

}  // namespace
