// The SIZE extension (RFC 1870): the letter's size announced with MAIL FROM where the server
// offers SIZE, and a letter over the server's limit never offered.

#include <gtest/gtest.h>

#include "tests/common/RunCommand.h"
#include "tests/common/TestData.h"
#include "tests/smtp/AiosmtpdServer.h"
#include "tests/smtp/SmtpTestSupport.h"

namespace {

using smtptest::Action;
using smtptest::Command;
using smtptest::ScriptedServer;
using Lines = std::vector<std::string>;

class Size : public smtptest::ClientTest {
 protected:
  // A letter with a fixed Date and Message-ID, so that letters filled alike have one size; with
  // an attachment of AttachmentBytes random bytes when not 0 (above 102400: composed in a file).
  void SizedLetter(std::size_t AttachmentBytes = 0) {
    ip::TLetter letter;
    letter.From = "\"Ann\" <ann@x.test>";
    letter.MailTo = {"bob@x.test"};
    letter.Subject = "Sizes";
    letter.Text = ip::TLetterText::FromLines({"Hello", ".dotted line"});
    letter.Date = "Tue, 15 Dec 2026 23:59:01 +0100";
    letter.MessageID = "<1.2@x.test>";
    if (AttachmentBytes > 0) {
      const std::string file = Files.File("data.bin");
      testutil::WriteFile(file, testutil::RandomBytes(AttachmentBytes, 7));
      letter.Attachments = {file};
    }
    Client.Message()->NewMessage();
    ip::FillMessage(letter, *Client.Message());
    Client.Attachments = letter.Attachments;
  }

  // The composed size, read while the client still holds the letter.
  void KeepComposedSize() {
    Client.OnStateChange = [this](ip::TIpCustomSmtpClient* C, ip::TIpSmtpStates S) {
      if (S == ip::ssSendMessage) ComposedSize = C->Message()->MessageSize();
    };
  }

  testutil::TempDir Files;
  std::int64_t ComposedSize = -1;
};

std::optional<Action> AnswerEhlo(const Command& C, const std::string& Reply) {
  if (!C.InData && C.Line.rfind("EHLO", 0) == 0) return Action{Reply};
  return std::nullopt;
}

// The size counts the composed letter's bytes, CR LF included, dot-stuffing not (RFC 1870 4):
// here exactly the data the server received, less the one stuffed dot.
TEST_F(Size, MailFromCarriesTheLetterSizeWhereSizeIsAnnounced) {
  const struct {
    const char* Ehlo;
    std::size_t Attachment;
    bool Announced;
  } rows[] = {
      {"250-test.invalid\r\n250 SIZE 10485760\r\n", 0, true},
      {"250-test.invalid\r\n250 SIZE 10485760\r\n", 150000, true},    // composed in a file
      {"250-test.invalid\r\n250-size\r\n250 8BITMIME\r\n", 0, true},  // no stated limit
      {"250-test.invalid\r\n250 SIZE 0\r\n", 150000, true},
      {"250-test.invalid\r\n250 SIZE 99999999999999999999999\r\n", 0, true},
      {"250-test.invalid\r\n250-SIZES\r\n250 X-SIZE 1\r\n", 0, false},
      {"250 test.invalid\r\n", 0, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Ehlo);
    ScriptedServer server([&](const Command& C) { return AnswerEhlo(C, row.Ehlo); });
    SizedLetter(row.Attachment);
    KeepComposedSize();
    Rec.Reset();
    Client.SendMail(server.Address(), true);
    ASSERT_TRUE(RunToClose(1));
    ASSERT_TRUE(Rec.Has("task 2"));
    ASSERT_EQ(server.Letters().size(), 1u);
    EXPECT_EQ(static_cast<std::size_t>(ComposedSize), server.Letters()[0].size() - 1);
    EXPECT_EQ(server.Commands().at(1),
              "MAIL FROM:<ann@x.test>" +
                  (row.Announced ? " SIZE=" + std::to_string(ComposedSize) : std::string()));
  }
}

TEST_F(Size, LetterOverTheLimitIsRefusedBeforeMailFrom) {
  for (const bool quit : {true, false}) {
    SCOPED_TRACE(quit ? "QuitWhenDone" : "stay connected");
    ScriptedServer server(
        [](const Command& C) { return AnswerEhlo(C, "250-test.invalid\r\n250 SIZE 102400\r\n"); });
    SizedLetter(150000);
    Rec.Reset();
    Client.SendMail(server.Address(), quit);
    ASSERT_TRUE(quit ? RunToClose() : RunToEnd());
    const std::int64_t size = Client.Message()->MessageSize();
    ASSERT_GT(size, 200000);
    EXPECT_EQ(Rec.ErrorText,
              "The letter is " + std::to_string(size) + " bytes, the server takes at most 102400");
    EXPECT_TRUE(Rec.Has("error 8008"));
    EXPECT_TRUE(Rec.Has("task 3"));
    EXPECT_TRUE(server.Letters().empty());
    EXPECT_EQ(server.Commands(),
              (quit ? Lines{"EHLO client.test", "QUIT"} : Lines{"EHLO client.test"}));
    if (quit) continue;
    // The connection stays open for a letter that fits, which starts at MAIL FROM.
    SizedLetter();
    KeepComposedSize();
    Client.SendMail(server.Address(), true);
    ASSERT_TRUE(RunToClose());
    EXPECT_EQ(
        server.Commands(),
        (Lines{"EHLO client.test", "MAIL FROM:<ann@x.test> SIZE=" + std::to_string(ComposedSize),
               "RCPT TO:<bob@x.test>", "DATA", ".", "QUIT"}));
  }
}

// A letter of exactly the limit is sent; one byte less refuses it.
TEST_F(Size, LetterOfExactlyTheLimitIsSent) {
  SizedLetter(150000);
  {
    ScriptedServer probe(
        [](const Command& C) { return AnswerEhlo(C, "250-test.invalid\r\n250 SIZE 1\r\n"); });
    Client.SendMail(probe.Address(), true);
    ASSERT_TRUE(RunToClose());
  }
  const std::int64_t size = Client.Message()->MessageSize();
  for (const std::int64_t limit : {size, size - 1}) {
    SCOPED_TRACE(limit);
    const std::string ehlo = "250-test.invalid\r\n250 SIZE " + std::to_string(limit) + "\r\n";
    ScriptedServer server([&](const Command& C) { return AnswerEhlo(C, ehlo); });
    SizedLetter(150000);
    Rec.Reset();
    Client.SendMail(server.Address(), true);
    ASSERT_TRUE(RunToClose());
    EXPECT_EQ(server.Letters().size(), limit == size ? 1u : 0u);
    EXPECT_EQ(Rec.Has("error 8008"), limit != size);
  }
}

class AiosmtpdSize : public smtptest::ClientTest {};

// A real server that announces SIZE accepts the parameter and the letter; a smaller limit means
// nothing of the letter reaches it.
TEST_F(AiosmtpdSize, RealServerReadsTheSizeParameter) {
  testutil::TempDir dir;
  const std::string data = dir.File("data.bin");
  testutil::WriteFile(data, testutil::RandomBytes(150000, 5));
  ip::TLetter letter;
  letter.From = "\"Ann\" <ann@x.test>";
  letter.MailTo = {"bob@x.test"};
  letter.Text = ip::TLetterText::FromLines({"Hello"});
  letter.Attachments = {data};

  smtptest::AiosmtpdServer roomy({"--size-limit", "1000000"});
  Client.Message()->NewMessage();
  ip::FillMessage(letter, *Client.Message());
  Client.Attachments = letter.Attachments;
  Client.SendMail(roomy.Address(), true);
  ASSERT_TRUE(RunToClose());
  ASSERT_TRUE(Rec.Has("task 2"));
  const std::string received = roomy.File("mail-1.eml");
  EXPECT_GT(received.size(), 200000u);
  EXPECT_EQ(roomy.File("mail-1.options"), "SIZE=" + std::to_string(received.size()));

  smtptest::AiosmtpdServer small({"--size-limit", "100000"});
  Client.Message()->NewMessage();
  ip::FillMessage(letter, *Client.Message());
  Rec.Reset();
  Client.SendMail(small.Address(), true);
  ASSERT_TRUE(RunToClose());
  EXPECT_TRUE(Rec.Has("error 8008"));
  EXPECT_EQ(Rec.ErrorText, "The letter is " + std::to_string(Client.Message()->MessageSize()) +
                               " bytes, the server takes at most 100000");
  EXPECT_EQ(small.File("conn-1.bin"), "EHLO client.test\r\nQUIT\r\n");
  EXPECT_FALSE(small.Has("mail-1.eml"));
}

}  // namespace
