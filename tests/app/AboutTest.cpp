#include "app/About.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <memory>

#include "app/MainForm.h"
#include "app/PasswordStore.h"
#include "app/QtText.h"
#include "app/RememberedSettings.h"
#include "support/IpUtils.h"
#include "tests/app/FormFixture.h"

using namespace ip;

namespace {

// Runs each test in a fresh current folder, where the about window looks for "About.rtf".
class AboutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    Previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(Dir.path()));
  }
  void TearDown() override { QDir::setCurrent(Previous); }

  void WriteAboutRtf(const QByteArray& Content) {
    QFile file(Dir.filePath("About.rtf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Content);
  }

  QTemporaryDir Dir;
  QString Previous;
  apptest::TMemoryPasswordStore::TState Keyring;
};

TEST_F(AboutTest, WindowAndControls) {
  TFormAbout about;
  EXPECT_EQ(about.windowTitle(), "About Only send mail");
  EXPECT_GE(about.width(), TFormAbout::DesignClientWidth);
  EXPECT_GE(about.height(), TFormAbout::DesignClientHeight);
  EXPECT_FALSE(about.isVisible());
  EXPECT_EQ(about.RichEdit1->objectName(), "RichEdit1");
  EXPECT_TRUE(about.RichEdit1->isReadOnly());
  EXPECT_EQ(about.RichEdit1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(about.ButtonOk->objectName(), "ButtonOk");
  EXPECT_EQ(about.ButtonOk->text(), "OK");
  about.show();
  // The facts above the text, the button centred below it, all growing or moving with the
  // window.
  about.resize(600, 500);
  const QRect facts = about.LabelFacts->geometry();
  const QRect text = about.RichEdit1->geometry();
  const QRect button = about.ButtonOk->geometry();
  EXPECT_LT(facts.bottom(), text.top());
  EXPECT_LT(text.bottom(), button.top());
  EXPECT_GT(text.width(), 500);
  EXPECT_GT(text.height(), 150);
  EXPECT_NEAR(button.center().x(), 300, 2);
  EXPECT_TRUE(about.rect().contains(button));
  EXPECT_LE(about.ButtonOk->fontMetrics().horizontalAdvance("OK") + 16, button.width());
  about.ButtonOk->click();
  EXPECT_FALSE(about.isVisible());
}

// Escape hides it wherever the focus is inside it; with a modifier it is no Escape of ours.
TEST_F(AboutTest, EscapeClosesIt) {
  TFormAbout about;
  for (QWidget* focus : {static_cast<QWidget*>(about.RichEdit1),
                         static_cast<QWidget*>(about.ButtonOk), static_cast<QWidget*>(&about)}) {
    about.show();
    QTest::keyClick(focus, Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_TRUE(about.isVisible()) << focus->objectName().toStdString();
    QTest::keyClick(focus, Qt::Key_Escape);
    EXPECT_FALSE(about.isVisible()) << focus->objectName().toStdString();
  }
}

// Shown from the main window's button, it opens centred over the main window wherever that is,
// and never beyond the screen's edge.
TEST_F(AboutTest, OpensCentredOverTheMainWindow) {
  TFormMain form(nullptr, std::make_unique<apptest::TMemoryPasswordStore>(Keyring));
  auto* about = new TFormAbout(&form);
  form.SetFormAbout(about);
  const QRect screen = form.screen()->availableGeometry();
  form.resize(form.minimumSizeHint().expandedTo(about->size() + QSize(40, 40)));
  form.move(screen.topLeft() + QPoint(10, 20));
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  for (const QPoint shift : {QPoint(0, 0), QPoint(17, 9)}) {
    form.move(form.pos() + shift);
    form.ButtonAbout->click();
    ASSERT_TRUE(about->isVisible());
    EXPECT_LE((about->frameGeometry().center() - form.frameGeometry().center()).manhattanLength(),
              2)
        << "about at " << about->frameGeometry().center().x() << ","
        << about->frameGeometry().center().y();
    about->ButtonOk->click();
  }
  // Half off the screen's right and lower edges: the about window stays wholly on it.
  form.move(screen.right() - form.width() / 3, screen.bottom() - form.height() / 3);
  form.ButtonAbout->click();
  EXPECT_TRUE(screen.contains(about->frameGeometry()))
      << about->frameGeometry().x() << "," << about->frameGeometry().y();
}

// What a user asks an about window: which program, which version, under which licence, and
// where it keeps what it keeps. About.rtf replaces only the words on the fields.
TEST_F(AboutTest, TellsTheVersionTheLicenceAndWhereItsFilesAre) {
  EXPECT_TRUE(QString(ONLYSEND_VERSION).contains(QRegularExpression("^[0-9]+\\.[0-9]+")))
      << ONLYSEND_VERSION;
  WriteAboutRtf(R"({\rtf1\ansi Our words\par})");
  TFormAbout about;
  ASSERT_EQ(about.RichEdit1->toPlainText(), "Our words\n");
  QTextDocument facts;
  facts.setHtml(about.LabelFacts->text());
  const QString text = facts.toPlainText();
  for (const QString& expected :
       {QStringLiteral("Only send mail " ONLYSEND_VERSION), "Licence: " + TFormAbout::LicenceText(),
        RememberedSettingsFile(), "\"" + KeyringEntry + "\" of the service \"" + KeyringService,
        FromBytes(TempPath())})
    EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();
}

// The picture is drawn from its scalable image for the screen's scale, not blown up from a small
// one (also run at 200 %, AppAboutAt200Percent).
TEST_F(AboutTest, PictureIsSharpAtTheScreensScale) {
  const QIcon icon = ProgramIcon();
  ASSERT_FALSE(icon.isNull()) << "the SVG icon engine (libqt6svg6) is missing";
  EXPECT_EQ(icon.actualSize(QSize(512, 512)), QSize(512, 512)) << "scalable";
  TFormAbout about;
  about.show();
  const qreal scale = about.devicePixelRatioF();
  const QPixmap shown = about.LabelIcon->pixmap();
  EXPECT_EQ(shown.devicePixelRatio(), scale);
  const int side = qRound(TFormAbout::IconSide * scale);
  EXPECT_EQ(shown.size(), QSize(side, side));
  if (scale > 1) {
    // What a picture made for 100 % looks like when blown up to this scale.
    const QImage blownUp = icon.pixmap(QSize(TFormAbout::IconSide, TFormAbout::IconSide), 1.0)
                               .toImage()
                               .scaled(side, side)
                               .convertToFormat(QImage::Format_ARGB32);
    EXPECT_NE(shown.toImage().convertToFormat(QImage::Format_ARGB32), blownUp);
  }
}

TEST_F(AboutTest, WithoutAboutRtfTheBuiltInTextNamesEveryField) {
  TFormAbout about;
  const QString text = about.RichEdit1->toPlainText();
  for (const char* field :
       {"From", "Sender", "Reply-To", "To", "CC", "BCC", "Keywords", "Date", "Subject",
        "MIME-Version", "Content-Transfer-Encoding", "Content-Type", "POP3", "IMAP4"})
    EXPECT_TRUE(text.contains(QLatin1String(field))) << field;
}

TEST_F(AboutTest, AboutRtfReplacesTheBuiltInText) {
  WriteAboutRtf(R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}\f0 Our \b own\b0  words\par})");
  TFormAbout about;
  EXPECT_EQ(about.RichEdit1->toPlainText(), "Our own words\n");
}

TEST_F(AboutTest, UnreadableAboutRtfLeavesTheBuiltInText) {
  ASSERT_TRUE(QDir(Dir.path()).mkdir("About.rtf"));  // exists, but cannot be read
  TFormAbout about;
  EXPECT_TRUE(about.RichEdit1->toPlainText().contains("Content-Transfer-Encoding"));
}

}  // namespace
