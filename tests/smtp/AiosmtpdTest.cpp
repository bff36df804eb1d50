// End to end against a real SMTP server nobody here wrote (Debian's aiosmtpd, AUTH LOGIN on).

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/smtp/AiosmtpdServer.h"
#include "tests/smtp/SmtpTestSupport.h"

namespace {

using smtptest::AiosmtpdServer;

class Aiosmtpd : public smtptest::ClientTest {
 protected:
  void LogOn(const std::string& Password = AiosmtpdServer::Password) {
    Client.SetEnableAuth(true);
    Client.SetUserID(AiosmtpdServer::Login);
    Client.SetPassword(Password);
  }

  // The composed letter, read while the client still holds it: the envelope has started, and
  // the letter's text, which rewinds the message first, is still to come.
  void KeepComposedLetter() {
    Client.OnStateChange = [this, recorded = Client.OnStateChange](ip::TIpCustomSmtpClient* C,
                                                                   ip::TIpSmtpStates S) {
      recorded(C, S);
      if (S != ip::ssMailFrom) return;
      ip::TIpMailMessage& m = *C->Message();
      m.SetMessagePosition(0);
      Composed.assign(static_cast<std::size_t>(m.MessageSize()), '\0');
      m.MessageStream().ReadBuffer(Composed.data(), m.MessageSize());
    };
  }

  AiosmtpdServer Server;
  std::string Composed;
};

TEST_F(Aiosmtpd, FullLetterArrivesWithItsEnvelopeAndExactBytes) {
  testutil::TempDir dir;
  const std::string notes = dir.File("notes.txt"), data = dir.File("data.bin");
  testutil::WriteFile(notes, "first line\r\n.second line starts with a dot\r\n");
  std::mt19937 gen(3);
  std::string bytes(150000, '\0');
  for (auto& b : bytes) b = static_cast<char>(gen());
  testutil::WriteFile(data, bytes);

  ip::TLetter letter;
  letter.From = "\"Ann\" <ann@x.test>";
  letter.MailTo = {"bob@x.test", "\"Cy\" <cy@x.test>"};
  letter.CC = {"dee@x.test"};
  letter.BCC = {"eve@x.test"};
  letter.KeywordLines = {"alpha;", "beta"};
  letter.Subject = "Two files";
  letter.Text = ip::TLetterText::FromLines({"Hello,", ".", "the files."});
  letter.Attachments = {notes, data};
  Client.Message()->NewMessage();
  ip::FillMessage(letter, *Client.Message());
  Client.Attachments = letter.Attachments;
  LogOn();
  KeepComposedLetter();
  Client.SendMail(Server.Address(), true);
  ASSERT_TRUE(RunToClose());

  EXPECT_TRUE(Rec.Has("task 2"));
  EXPECT_TRUE(Client.EnableAuth());
  EXPECT_EQ(Server.File("mail-1.json"),
            "{\"connection\": 1, \"mail_from\": \"ann@x.test\", \"rcpt_tos\": [\"bob@x.test\", "
            "\"cy@x.test\", \"dee@x.test\", \"eve@x.test\"]}");
  ASSERT_GT(Composed.size(), 200000u);
  EXPECT_TRUE(Server.File("mail-1.eml") == Composed);
  EXPECT_NE(Composed.find("Keywords: alpha, beta\r\n"), std::string::npos);
  // eve@x.test had its RCPT TO above; no header names her.
  EXPECT_EQ(Composed.find("eve@x.test"), std::string::npos);
  const std::string wire = Server.File("conn-1.bin");
  EXPECT_EQ(wire.find("EHLO client.test\r\nAUTH LOGIN\r\n"), 0u);
  EXPECT_NE(wire.find("\r\nHello,\r\n..\r\nthe files.\r\n"), std::string::npos);
  EXPECT_TRUE(wire.size() > 6 && wire.substr(wire.size() - 6) == "QUIT\r\n");
}

TEST_F(Aiosmtpd, WrongPasswordEndsTheTaskWithNothingSent) {
  Letter({"bob@x.test"});
  LogOn("wrong");
  Client.SendMail(Server.Address(), true);
  ASSERT_TRUE(RunToClose()) << testing::PrintToString(Rec.Events);
  EXPECT_TRUE(Rec.Has("response 17 535"));
  EXPECT_FALSE(Client.Authenticated());
  EXPECT_TRUE(Rec.Has("task 3"));
  const std::string wire = Server.File("conn-1.bin");
  EXPECT_EQ(wire.find("MAIL FROM"), std::string::npos) << wire;
  EXPECT_FALSE(Server.Has("mail-1.json"));
}

TEST_F(Aiosmtpd, NextLetterOnTheOpenConnectionStartsAtMailFrom) {
  LogOn();
  Letter({"bob@x.test"}, {}, {}, {"first"});
  Client.SendMail(Server.Address(), false);
  ASSERT_TRUE(RunToEnd());
  ASSERT_TRUE(Client.Authenticated());
  Letter({"cy@x.test"}, {}, {}, {"second"});
  Client.SendMail(Server.Address(), false);
  ASSERT_TRUE(RunToEnd(2));
  EXPECT_EQ(Rec.Count("task 2"), 2);
  ASSERT_TRUE(smtptest::RunUntil([&] { return Server.Has("mail-2.json"); }));
  const std::string wire = Server.File("conn-1.bin");
  const std::size_t firstEnd = wire.find("\r\n.\r\n");
  ASSERT_NE(firstEnd, std::string::npos);
  EXPECT_EQ(wire.substr(firstEnd + 5, 10), "MAIL FROM:");
  EXPECT_EQ(Server.File("mail-2.json"),
            "{\"connection\": 1, \"mail_from\": \"ann@x.test\", \"rcpt_tos\": [\"cy@x.test\"]}");
  EXPECT_FALSE(Server.Has("conn-2.bin"));
}

// A letter larger than what one turn of the loop queues and than the socket's queue may hold
// goes out in blocks over many turns. Every line begins with a dot, and the lines are of uneven
// length, so some blocks begin with a line and its dot: the server gets every line back whole,
// and the progress ends at the letter's size.
TEST_F(Aiosmtpd, LargeLetterGoesOutInBlocksWithEveryDotKept) {
  ip::TStringList lines;
  std::string text;
  for (std::size_t i = 0; text.size() < 3 * ip::LetterTurnBytes / 2; ++i) {
    lines.push_back('.' + std::string(i % 97, static_cast<char>('a' + i % 26)));
    text += lines.back() + "\r\n";
  }
  Letter({"bob@x.test"}, {}, {}, lines);
  std::uint32_t lastProgress = 0;
  std::int64_t lastSize = 0;
  Client.OnProgress = [&](ip::TIpCustomSmtpClient*, std::uint32_t Chars, std::int64_t Size) {
    lastProgress = Chars;
    lastSize = Size;
  };
  KeepComposedLetter();
  Client.SendMail(Server.Address(), true);
  ASSERT_TRUE(RunToClose());

  EXPECT_TRUE(Rec.Has("task 2"));
  ASSERT_GT(Composed.size(), text.size());
  EXPECT_NE(Composed.find(text), std::string::npos) << "the text travels as it is";
  EXPECT_TRUE(Server.File("mail-1.eml") == Composed);
  EXPECT_EQ(lastProgress, Composed.size());
  // The last progress is told after the client has moved on to an empty Message: the event
  // carries the size of its own letter.
  EXPECT_EQ(lastSize, std::ssize(Composed));
}

// aiosmtpd offers PIPELINING only when asked to; it reads the envelope's group in order.
class AiosmtpdPipelining : public smtptest::ClientTest {
 protected:
  void Send(const std::vector<std::string>& Options) {
    Server.emplace(Options);
    Letter({"bob@x.test"}, {"cy@x.test"}, {"dee@x.test"});
    Client.SendMail(Server->Address(), true);
    ASSERT_TRUE(RunToClose()) << testing::PrintToString(Rec.Events);
  }

  static constexpr const char* Group =
      "MAIL FROM:<ann@x.test>\r\nRCPT TO:<bob@x.test>\r\nRCPT TO:<cy@x.test>\r\n"
      "RCPT TO:<dee@x.test>\r\nDATA\r\n";
  std::optional<AiosmtpdServer> Server;
};

TEST_F(AiosmtpdPipelining, LetterArrivesWithEveryRecipient) {
  Send({"--pipelining"});
  EXPECT_TRUE(Rec.Has("task 2")) << testing::PrintToString(Rec.Events);
  EXPECT_NE(Server->File("conn-1.bin").find(Group), std::string::npos);
  EXPECT_EQ(Server->File("mail-1.json"),
            "{\"connection\": 1, \"mail_from\": \"ann@x.test\", \"rcpt_tos\": [\"bob@x.test\", "
            "\"cy@x.test\", \"dee@x.test\"]}");
}

// The server took DATA for Bob and Dee; the letter goes to nobody, and nothing after DATA
// reaches the server that it could take for the letter.
TEST_F(AiosmtpdPipelining, RefusedRecipientInTheMiddleStopsTheLetter) {
  Send({"--pipelining", "--refuse", "cy@x.test"});
  ASSERT_EQ(Rec.Ends.size(), 1u);
  EXPECT_EQ(Rec.Ends[0].Reason, ip::erRefused);
  EXPECT_EQ(Rec.Ends[0].Command, "RCPT TO:<cy@x.test>");
  EXPECT_EQ(Rec.Ends[0].Reply, ip::TStringList{"550 5.1.1 No such user here"});
  const std::string wire = Server->File("conn-1.bin");
  EXPECT_TRUE(wire.ends_with(Group)) << wire;
  EXPECT_FALSE(Server->Has("mail-1.json"));
}

}  // namespace
