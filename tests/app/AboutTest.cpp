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
    QFile file(Dir.filePath("About.rtf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Content);
  }

  QTemporaryDir Dir;
  QString Previous;
};

TEST_F(AboutTest, WindowAndControls) {
  TFormAbout about;
  EXPECT_EQ(about.windowTitle(), "About program, orders for improvement");
  EXPECT_EQ(about.pos(), QPoint(211, 138));
  EXPECT_EQ(about.size(), QSize(432, 287));
  EXPECT_FALSE(about.isVisible());
  EXPECT_EQ(about.RichEdit1->objectName(), "RichEdit1");
  EXPECT_TRUE(about.RichEdit1->isReadOnly());
  EXPECT_EQ(about.RichEdit1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(about.ButtonOk->objectName(), "ButtonOk");
  EXPECT_EQ(about.ButtonOk->text(), "OK");
  about.show();
  // The text above, the button centred below it, both growing or moving with the window.
  about.resize(600, 400);
  const QRect text = about.RichEdit1->geometry();
  const QRect button = about.ButtonOk->geometry();
  EXPECT_LT(text.bottom(), button.top());
  EXPECT_GT(text.width(), 500);
  EXPECT_GT(text.height(), 300);
  EXPECT_NEAR(button.center().x(), 300, 2);
  EXPECT_TRUE(about.rect().contains(button));
  EXPECT_LE(about.ButtonOk->fontMetrics().horizontalAdvance("OK") + 16, button.width());
  about.ButtonOk->click();
  EXPECT_FALSE(about.isVisible());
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
