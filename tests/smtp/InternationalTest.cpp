// International addresses: a domain in another script goes out as its A-labels in the envelope,
// the header, the name lookup and EHLO; a local part that is not ASCII goes only with SMTPUTF8
// (RFC 6531), and to a server without it nothing is sent.

#include <gtest/gtest.h>

#include "smtp/Outcome.h"
#include "support/Idna.h"
#include "tests/common/RunCommand.h"
#include "tests/common/TestData.h"
#include "tests/net/HostTableLibrary.h"
#include "tests/smtp/AiosmtpdServer.h"
#include "tests/smtp/SmtpTestSupport.h"

namespace {

using smtptest::Action;
using smtptest::Command;
using smtptest::ScriptedServer;
using Lines = std::vector<std::string>;

const std::string Zoe = "zo\xC3\xAB";  // zoë
const std::string Buecher =
    "b\xC3\xBC"
    "cher.test";  // bücher.test
const std::string BuecherAce = "xn--bcher-kva.test";
const std::string WithSmtpUtf8 = "250-test.invalid\r\n250-8BITMIME\r\n250 SMTPUTF8\r\n";
const std::string WithoutSmtpUtf8 = "250-test.invalid\r\n250 8BITMIME\r\n";

std::optional<Action> AnswerEhlo(const Command& C, const std::string& Reply) {
  if (!C.InData && C.Line.rfind("EHLO", 0) == 0) return Action{Reply};
  return std::nullopt;
}

// Made before the client's socket binding starts, and gone after it.
struct TestHosts {
  fake::HostTableLibrary Hosts{{{"mail." + BuecherAce, {"127.0.0.1"}}}};
};

class International : protected TestHosts, public smtptest::ClientTest {
 protected:
  void Letter(const std::string& From, const ip::TStringList& To, const std::string& ReplyTo = {}) {
    ip::TLetter letter;
    letter.From = From;
    letter.MailTo = To;
    letter.ReplyTo = ReplyTo;
    letter.Subject =
        "Gr\xC3\xBC\xC3\x9F"
        "e";
    letter.Text = ip::TLetterText::FromLines({"Hello"});
    Client.Message()->NewMessage();
    ip::FillMessage(letter, *Client.Message());
  }
};

// The header lines of a received letter, up to the blank line.
std::string HeaderOf(const std::string& Letter) {
  return Letter.substr(0, Letter.find("\r\n\r\n"));
}

TEST_F(International, EnvelopeCarriesALabelsAndSmtpUtf8OnlyWhereALocalPartNeedsIt) {
  const struct {
    const char* Case;
    std::string From;
    ip::TStringList To;
    std::string Ehlo;
    Lines Envelope;
    std::string FromHeader, ToHeader;
  } rows[] = {
      {"ASCII local parts need no SMTPUTF8, offered or not",
       "Ann <ann@" + Buecher + ">",
       {"b@" + Buecher},
       WithoutSmtpUtf8,
       {"MAIL FROM:<ann@" + BuecherAce + ">", "RCPT TO:<b@" + BuecherAce + ">"},
       "From: Ann <ann@" + BuecherAce + ">",
       "To: b@" + BuecherAce},
      {"ASCII local parts, SMTPUTF8 offered",
       "ann@x.test",
       {"B <b@" + Buecher + ">"},
       WithSmtpUtf8,
       {"MAIL FROM:<ann@x.test>", "RCPT TO:<b@" + BuecherAce + ">"},
       "From: ann@x.test",
       "To: B <b@" + BuecherAce + ">"},
      {"a local part in UTF-8 to a server that offers SMTPUTF8",
       "Zo\xC3\xAB <" + Zoe + "@" + Buecher + ">",
       {"b@x.test", Zoe + "@mail.test"},
       WithSmtpUtf8,
       {"MAIL FROM:<" + Zoe + "@" + BuecherAce + "> SMTPUTF8", "RCPT TO:<b@x.test>",
        "RCPT TO:<" + Zoe + "@mail.test>"},
       // The name stays an encoded word; the address can only be UTF-8 (RFC 6532).
       "From: =?utf-8?B?Wm/Dqw==?= <" + Zoe + "@" + BuecherAce + ">",
       "To: b@x.test,\r\n\t" + Zoe + "@mail.test"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Case);
    ScriptedServer server([&](const Command& C) { return AnswerEhlo(C, row.Ehlo); });
    Letter(row.From, row.To);
    Rec.Reset();
    Client.SendMail(server.Address(), true);
    ASSERT_TRUE(RunToClose());
    ASSERT_TRUE(Rec.Has("task 2"));
    Lines expected = {"EHLO client.test"};
    expected.insert(expected.end(), row.Envelope.begin(), row.Envelope.end());
    expected.insert(expected.end(), {"DATA", ".", "QUIT"});
    EXPECT_EQ(server.Commands(), expected);
    ASSERT_EQ(server.Letters().size(), 1u);
    const std::string header = HeaderOf(server.Letters()[0]);
    EXPECT_NE(header.find("\r\n" + row.FromHeader + "\r\n"), std::string::npos) << header;
    EXPECT_NE(header.find("\r\n" + row.ToHeader + "\r\n"), std::string::npos) << header;
    EXPECT_EQ(ip::HoldsNonAscii(header), row.Envelope[0].ends_with(" SMTPUTF8"));
  }
}

// Where the server does not offer SMTPUTF8 (or knows only HELO), a letter with an address whose
// local part is UTF-8, in the envelope or only in the header, is refused before MAIL FROM with a
// sentence that names the address; nothing of it reaches the server.
TEST_F(International, LocalPartInUtf8IsRefusedBeforeMailWhereSmtpUtf8IsNotOffered) {
  const struct {
    const char* Case;
    std::string Ehlo;
    ip::TStringList To;
    std::string ReplyTo;
    std::string Named;
    Lines Commands;
  } rows[] = {
      {"a recipient",
       WithoutSmtpUtf8,
       {"b@x.test", "Zo\xC3\xAB <" + Zoe + "@" + Buecher + ">"},
       "",
       Zoe + "@" + Buecher,
       {"EHLO client.test", "QUIT"}},
      {"only Reply-To",
       WithoutSmtpUtf8,
       {"b@x.test"},
       Zoe + "@x.test",
       Zoe + "@x.test",
       {"EHLO client.test", "QUIT"}},
      {"EHLO refused",
       "502 no\r\n",
       {Zoe + "@x.test"},
       "",
       Zoe + "@x.test",
       {"EHLO client.test", "HELO client.test", "QUIT"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Case);
    ScriptedServer server([&](const Command& C) { return AnswerEhlo(C, row.Ehlo); });
    Letter("ann@x.test", row.To, row.ReplyTo);
    Rec.Reset();
    Client.SendMail(server.Address(), true);
    ASSERT_TRUE(RunToClose());
    const std::string text = "The server does not offer SMTPUTF8, which the address " + row.Named +
                             " needs for its part before the @; nothing was sent";
    EXPECT_TRUE(Rec.Has("error 8017"));
    EXPECT_EQ(Rec.ErrorText, text);
    ASSERT_EQ(Rec.Ends.size(), 1u);
    EXPECT_EQ(Rec.Ends[0].Reason, ip::erNotPossible);
    EXPECT_EQ(ip::OutcomeSentence(Rec.Ends[0]), "The letter was not sent: " + text);
    EXPECT_EQ(server.Commands(), row.Commands);
    EXPECT_TRUE(server.Letters().empty());
  }
}

// The server's name and the EHLO name are looked up and announced as A-labels; a name that is
// no valid international domain name is refused before anything connects, naming it.
TEST_F(International, ServerAndEhloNamesGoAsALabels) {
  ScriptedServer server;
  Client.SetDomain("client." + Buecher);
  Letter("ann@x.test", {"b@x.test"});
  Client.SendMail("mail." + Buecher + ":" + std::to_string(server.Port), true);
  ASSERT_TRUE(RunToClose()) << testing::PrintToString(Rec.Events) << Rec.ErrorText;
  ASSERT_TRUE(Rec.Has("task 2")) << Rec.ErrorText;
  EXPECT_EQ(server.Commands().at(0), "EHLO client." + BuecherAce);
  EXPECT_EQ(Client.ServerShown(), "mail." + BuecherAce + ":" + std::to_string(server.Port));

  const std::string bad = "b\xC3\xBC-.test";
  const std::string why =
      " is not a valid international domain name (string start/ends with "
      "forbidden hyphen)";
  Client.SetDomain("client.test");
  EXPECT_THROW(
      try { Client.SendMail(bad + ":25", true); } catch (const ip::EIpIdnaError& e) {
        EXPECT_EQ(std::string(e.what()), "'" + bad + "'" + why);
        throw;
      },
      ip::EIpIdnaError);
  EXPECT_TRUE(IsIdle());
  Client.SetDomain(bad);
  EXPECT_THROW(
      try { Client.SendMail(server.Address(), true); } catch (const ip::EIpBaseException& e) {
        EXPECT_EQ(std::string(e.what()), "The Domain (the EHLO name) '" + bad + "'" + why);
        throw;
      },
      ip::EIpBaseException);
  EXPECT_TRUE(IsIdle());
  EXPECT_EQ(server.Transcripts().size(), 1u);
}

// A real server that offers SMTPUTF8 takes the parameter and the UTF-8 addresses; without it the
// letter never reaches the server.
TEST_F(International, AiosmtpdReadsTheUtf8EnvelopeOrGetsNothing) {
  Letter("Zo\xC3\xAB <" + Zoe + "@" + Buecher + ">", {"b@" + Buecher});
  smtptest::AiosmtpdServer offering({"--smtputf8"});
  Client.SendMail(offering.Address(), true);
  ASSERT_TRUE(RunToClose());
  ASSERT_TRUE(Rec.Has("task 2")) << Rec.ErrorText;
  EXPECT_EQ(offering.File("mail-1.options"), "SMTPUTF8");
  EXPECT_EQ(offering.File("mail-1.json"), "{\"connection\": 1, \"mail_from\": \"zo\\u00eb@" +
                                              BuecherAce + "\", \"rcpt_tos\": [\"b@" + BuecherAce +
                                              "\"]}");
  // What a reader of RFC 6532 letters makes of the header.
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("read.py"),
                      "import email,email.policy,sys\n"
                      "m=email.message_from_bytes(sys.stdin.buffer.read(),policy=email.policy."
                      "SMTPUTF8)\n"
                      "print(m['From'].addresses[0].display_name, m['From'].addresses[0].addr_spec,"
                      " m['To'])\n");
  EXPECT_EQ(
      testutil::RunCommand("python3 '" + dir.File("read.py") + "'", offering.File("mail-1.eml"))
          .Output,
      "Zo\xC3\xAB " + Zoe + "@" + BuecherAce + " b@" + BuecherAce + "\n");

  Letter("ann@x.test", {Zoe + "@x.test"});
  smtptest::AiosmtpdServer plain;
  Rec.Reset();
  Client.SendMail(plain.Address(), true);
  ASSERT_TRUE(RunToClose());
  EXPECT_TRUE(Rec.Has("error 8017"));
  EXPECT_EQ(plain.File("conn-1.bin"), "EHLO client.test\r\nQUIT\r\n");
  EXPECT_FALSE(plain.Has("mail-1.eml"));
}

}  // namespace
