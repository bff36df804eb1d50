#include "app/About.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>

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
    QFile File(Dir.filePath("About.rtf"));
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    File.write(Content);
  }

  QTemporaryDir Dir;
  QString Previous;
};

TEST_F(AboutTest, WindowAndControls) {
  TFormAbout About;
  EXPECT_EQ(About.windowTitle(), "About program, orders for improvement");
  EXPECT_EQ(About.pos(), QPoint(211, 138));
  EXPECT_EQ(About.size(), QSize(432, 287));
  EXPECT_FALSE(About.isVisible());
  EXPECT_EQ(About.RichEdit1->objectName(), "RichEdit1");
  EXPECT_TRUE(About.RichEdit1->isReadOnly());
  EXPECT_EQ(About.RichEdit1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(About.BitBtn1->objectName(), "BitBtn1");
  EXPECT_EQ(About.BitBtn1->text(), "OK");
  About.show();
  // The text above, the button centred below it, both growing or moving with the window.
  About.resize(600, 400);
  const QRect Text = About.RichEdit1->geometry();
  const QRect Button = About.BitBtn1->geometry();
  EXPECT_LT(Text.bottom(), Button.top());
  EXPECT_GT(Text.width(), 500);
  EXPECT_GT(Text.height(), 300);
  EXPECT_NEAR(Button.center().x(), 300, 2);
  EXPECT_TRUE(About.rect().contains(Button));
  EXPECT_LE(About.BitBtn1->fontMetrics().horizontalAdvance("OK") + 16, Button.width());
  About.BitBtn1->click();
  EXPECT_FALSE(About.isVisible());
}

TEST_F(AboutTest, WithoutAboutRtfTheBuiltInTextNamesEveryField) {
  TFormAbout About;
  const QString Text = About.RichEdit1->toPlainText();
  for (const char* Field : {"From", "Sender", "Reply-To", "To", "CC", "BCC", "Keywords", "Date",
                            "Subject", "MIME-Version", "Content-Transfer-Encoding",
                            "Content-Type", "POP3", "IMAP4"})
    EXPECT_TRUE(Text.contains(QLatin1String(Field))) << Field;
}

TEST_F(AboutTest, AboutRtfReplacesTheBuiltInText) {
  WriteAboutRtf(R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}\f0 Our \b own\b0  words\par})");
  TFormAbout About;
  EXPECT_EQ(About.RichEdit1->toPlainText(), "Our own words\n");
}

TEST_F(AboutTest, UnreadableAboutRtfLeavesTheBuiltInText) {
  ASSERT_TRUE(QDir(Dir.path()).mkdir("About.rtf"));  // exists, but cannot be read
  TFormAbout About;
  EXPECT_TRUE(About.RichEdit1->toPlainText().contains("Content-Transfer-Encoding"));
}

}  // namespace
