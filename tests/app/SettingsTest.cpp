// Remembering the window's settings: the configuration file under a temporary XDG_CONFIG_HOME,
// the password in a keyring (in memory, and the real one without a secret service).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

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

// With the password kept in the keyring, what the field holds when the window closes is what
// the next window reads: a changed password, and an emptied field takes the kept one out.
TEST_F(SettingsTest, KeyringFollowsThePasswordFieldWhenTheWindowCloses) {
  auto form = NewForm();
  Fill(*form);
  form->cbRemember->click();
  form->cbKeepPassword->click();
  ASSERT_TRUE(apptest::RunUntil([&] { return Keyring.Password == "pass word"; }));
  form->EditPassword->setText("new word");
  form->close();
  form.reset();
  EXPECT_EQ(Keyring.Password, "new word");

  auto next = NewForm();
  ASSERT_TRUE(apptest::RunUntil([&] { return !next->EditPassword->text().isEmpty(); }));
  EXPECT_EQ(next->EditPassword->text(), "new word");
  next->EditPassword->clear();
  next->close();
  next.reset();
  EXPECT_FALSE(Keyring.Kept);

  // A window closed before the keyring answered its read takes nothing out.
  Keyring.Kept = true;
  Keyring.Password = "kept";
  NewForm()->close();
  EXPECT_TRUE(Keyring.Kept);
  EXPECT_EQ(Keyring.Password, "kept");
}

// The file names the user's server and login: only its owner reads it, from the first write on,
// and a file made readable by others before is mended when written.
TEST_F(SettingsTest, SettingsFileIsOwnerOnly) {
  const auto mode = [](const QString& Path) {
    struct stat s {};
    return ::stat(QFile::encodeName(Path).constData(), &s) == 0 ? s.st_mode & 07777 : 0u;
  };
  const QString folder = Config.path() + "/onlysendmail";
  // Without "Remember these settings" only the window's arrangement is kept, in the same folder,
  // which is the owner's only all the same.
  NewForm().reset();
  EXPECT_EQ(mode(folder), 0700u);
  EXPECT_EQ(mode(folder + "/window.conf"), 0600u);
  EXPECT_EQ(mode(RememberedSettingsFile()), 0u) << "nothing remembered, no settings file";
  auto form = NewForm();
  Fill(*form);
  form->cbRemember->click();
  EXPECT_EQ(mode(RememberedSettingsFile()), 0600u);
  EXPECT_EQ(mode(folder), 0700u);
  form.reset();

  // Made readable by others: written once more, the file is the owner's only again; the folder,
  // not made here this time, is left as the user set it.
  ASSERT_EQ(::chmod(QFile::encodeName(RememberedSettingsFile()).constData(), 0644), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
  TRememberedSettings settings;
  settings.Server = "smtp.x.test";
  ASSERT_TRUE(SaveRememberedSettings(settings));
  EXPECT_EQ(mode(RememberedSettingsFile()), 0600u);
  EXPECT_EQ(mode(folder), 0755u);
  ASSERT_EQ(::chmod(QFile::encodeName(RememberedSettingsFile()).constData(), 0644), 0);
  ASSERT_TRUE(ForgetRememberedSettings());
  EXPECT_EQ(mode(RememberedSettingsFile()), 0600u);
  EXPECT_FALSE(LoadRememberedSettings());
}

// Typing the server's port chooses the security that port calls for, until a mode is chosen by
// hand; a later hand choice always wins.
TEST_F(SettingsTest, SecurityFollowsTheTypedPortUntilChosenByHand) {
  const struct {
    std::vector<const char*> Typed;  // each replaces what the field held
    int HandChoiceMoves;             // Down (+) or Up (-) presses in the box before the last text
    const char* Expected;
  } rows[] = {
      {{"smtp.x.test:465"}, 0, "SSL/TLS"},
      {{"smtp.x.test:587"}, 0, "STARTTLS"},
      {{"smtp.x.test"}, 0, "STARTTLS"},
      {{"smtp.x.test:4650"}, 0, "STARTTLS"},
      {{"smtp.x.test:465", "smtp.x.test:25"}, 0, "STARTTLS"},
      // Chosen by hand, the mode stays whatever port is typed after.
      {{"smtp.x.test:587", "smtp.x.test:465"}, 2, "None"},
      {{"smtp.x.test:465", "smtp.x.test:587"}, -1, "STARTTLS"},
  };
  for (const auto& row : rows) {
    auto form = NewForm();
    for (std::size_t i = 0; i < row.Typed.size(); ++i) {
      if (i + 1 == row.Typed.size() && row.HandChoiceMoves != 0) {
        for (int n = 0; n < std::abs(row.HandChoiceMoves); ++n)
          QTest::keyClick(form->CBSecurity, row.HandChoiceMoves > 0 ? Qt::Key_Down : Qt::Key_Up);
      }
      form->EditSMTPAddress->selectAll();
      QTest::keyClicks(form->EditSMTPAddress, row.Typed[i]);
    }
    EXPECT_EQ(form->CBSecurity->currentText(), row.Expected) << row.Typed.back();
  }

  // Choosing the shown mode again is a hand choice too.
  auto form = NewForm();
  QTest::keyClicks(form->EditSMTPAddress, "smtp.x.test:465");
  ASSERT_EQ(form->CBSecurity->currentText(), "SSL/TLS");
  form->CBSecurity->activated(form->CBSecurity->currentIndex());
  form->EditSMTPAddress->selectAll();
  QTest::keyClicks(form->EditSMTPAddress, "smtp.x.test:587");
  EXPECT_EQ(form->CBSecurity->currentText(), "SSL/TLS");
}

// A hand choice is remembered as one; a mode the port chose keeps following it in the next run.
// Settings kept before the hand choice was remembered count a mode that differs from what the
// port calls for as chosen by hand.
TEST_F(SettingsTest, RememberedSecurityKeepsWhetherItWasChosenByHand) {
  const struct {
    const char* Server;
    const char* Security;
    std::optional<bool> ByHand;  // nothing: a file without the key
    const char* AfterTyping587;
  } rows[] = {
      {"smtp.x.test:465", "SSL/TLS", false, "STARTTLS"},
      {"smtp.x.test:465", "SSL/TLS", true, "SSL/TLS"},
      {"smtp.x.test:465", "SSL/TLS", std::nullopt, "STARTTLS"},
      {"smtp.x.test:25", "None", std::nullopt, "None"},
      {"smtp.x.test:25", "SSL/TLS", std::nullopt, "SSL/TLS"},
  };
  for (const auto& row : rows) {
    TRememberedSettings kept;
    kept.Server = row.Server;
    kept.Security = row.Security;
    kept.SecurityChosenByHand = row.ByHand.value_or(false);
    ASSERT_TRUE(SaveRememberedSettings(kept));
    if (!row.ByHand) {
      QSettings file(RememberedSettingsFile(), QSettings::IniFormat);
      file.remove("Server/SecurityChosenByHand");
    }
    auto form = NewForm();
    ASSERT_EQ(form->CBSecurity->currentText(), row.Security);
    form->EditSMTPAddress->selectAll();
    QTest::keyClicks(form->EditSMTPAddress, "smtp.x.test:587");
    EXPECT_EQ(form->CBSecurity->currentText(), row.AfterTyping587)
        << row.Server << " " << row.Security;
  }

  // A choice made by hand in the window is remembered as one.
  TRememberedSettings followed;
  followed.Security = "STARTTLS";
  ASSERT_TRUE(SaveRememberedSettings(followed));
  auto form = NewForm();
  QTest::keyClick(form->CBSecurity, Qt::Key_Down);
  form->SaveSettings();
  EXPECT_TRUE(LoadRememberedSettings()->SecurityChosenByHand);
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
