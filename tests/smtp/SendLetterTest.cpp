// The one way a letter and the log-on settings reach the client: what the client and its message
// hold after SendLetter, and what a server receives.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "smtp/SendLetter.h"
#include "tests/common/RunCommand.h"
#include "tests/smtp/SmtpTestSupport.h"

namespace {

using smtptest::ScriptedServer;

// Follows a letter and its log-on settings through ip::SendLetter into the client and its message,
// and from there to the commands, header and body that a plain-text server receives. The fixture
// holds a good default letter, which a test alters before Send passes it on and runs the
// conversation to the end of the task. Tests of refused input plant known values in the client
// first and expect them unchanged after the exception, so checking has to come before the first
// write to the client. The choice of security by port and the progress percentage are checked as
// plain functions.
ip::TLogOnSettings LogOn(bool AuthorizationRequired, std::string Login, std::string Password,
                         std::string Domain) {
  // Security and CAFile keep their defaults here; Send replaces the first, while a test that calls
  // ip::SendLetter directly gets the default unless it sets its own.
  ip::TLogOnSettings settings;
  settings.AuthorizationRequired = AuthorizationRequired;
  settings.Login = std::move(Login);
  settings.Password = std::move(Password);
  settings.Domain = std::move(Domain);
  return settings;
}

class SendLetterTest : public smtptest::ClientTest {
 protected:
  SendLetterTest() {
    Letter.From = "\"Ann\" <ann@x.test>";
    Letter.MailTo = {"bob@x.test"};
    Letter.Subject = "Hi";
    Letter.Text = ip::TLetterText::FromLines({"Hello", "there"});
  }

  // Sends Letter to Server, which speaks plain text only, and waits for the end of the task.
  bool Send(ip::TLogOnSettings LogOn = {}) {
    // The settings come by value, so this changes Send's copy and not the caller's. The parameter
    // also hides the helper function LogOn inside this method.
    LogOn.Security = ip::secNone;
    ip::SendLetter(Client, Letter, LogOn, Server.Address(), true,
                   [this](const std::string& Text) { Reports.push_back(Text); });
    // Not reached when SendLetter throws: the exception passes to the test, and no conversation is
    // waited for.
    return RunToEnd();
  }

  // The header of the letter the server received, up to its empty line.
  std::string ReceivedHeader() const {
    const auto letters = Server.Letters();
    if (letters.empty()) return {};
    // The 2 keeps the line end of the last header line, so a search can ask for a full line with
    // its CR LF. With "Subject: Hi" as the whole header the empty line is found at 11 and 13
    // characters are returned; the body part then starts with the CR LF of the empty line.
    return letters[0].substr(0, letters[0].find("\r\n\r\n") + 2);
  }

  ScriptedServer Server;
  // Hides the Letter function that ClientTest offers for recipient lists; in these tests the name
  // means the letter to be sent.
  ip::TLetter Letter;
  std::vector<std::string> Reports;
};

TEST_F(SendLetterTest, LogOnSettingsFollowTheAuthorizationTick) {
  struct Row {
    bool Authorization;
    bool EnableAuth;
    std::string UserID, Password;
  } rows[] = {
      {true, true, "tester", "pw 1"},
      {false, false, "1", ""},
  };
  // The order of the rows matters: the second starts with "tester" and "pw 1" still in the client,
  // and shows that log-on settings without authorization replace them instead of leaving them
  // behind.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Authorization);
    const ip::TLogOnSettings logOn = LogOn(row.Authorization, "tester", "pw 1", "");
    ip::ApplyLogOnSettings(Client, logOn);
    EXPECT_EQ(Client.EnableAuth(), row.EnableAuth);
    EXPECT_EQ(Client.UserID(), row.UserID);
    EXPECT_EQ(Client.Password(), row.Password);
    // Domain is set also when empty, replacing the fixture's name.
    EXPECT_EQ(Client.Domain(), "");
  }
}

// onlysend's exit status rests on this: a letter counts as accepted only on the server's yes to
// its end, and the connection then ends with QUIT instead of carrying a second letter.
TEST_F(SendLetterTest, LetterAcceptedOnlyOnTheServersYesToItsEnd) {
  for (const bool yes : {true, false}) {
    SCOPED_TRACE(yes ? "250" : "554");
    ScriptedServer server([&](const smtptest::Command& C) -> std::optional<smtptest::Action> {
      // Only the final dot gets the verdict of this round; lines of the letter and the other
      // commands are left to the server's usual answers.
      if (C.InData || C.Line != ".") return std::nullopt;
      return smtptest::Action{yes ? "250 queued\r\n" : "554 no thanks\r\n"};
    });
    int accepted = 0;
    ip::OnLetterAccepted(Client, [&] { ++accepted; });
    Rec.Reset();
    ip::TLogOnSettings logOn;
    logOn.Security = ip::secNone;
    ip::SendLetter(Client, Letter, logOn, server.Address(), true, [](const std::string&) {});
    ASSERT_TRUE(RunToClose());
    EXPECT_EQ(accepted, yes ? 1 : 0);
    const auto commands = server.Commands();
    // One dot in either case: a refused letter is not tried again on this connection, and an
    // accepted one is not followed by another.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "."), 1);
    EXPECT_EQ(commands.back(), "QUIT");
  }
}

// The port is compared as a whole, so 4650, which begins with 465, still gets secStartTls, as does
// an address without a port. The form of the host plays no part: the bare name mailhost with 465
// gets TLS from the first byte like a full name.
TEST(SendLetterRules, TlsFromTheFirstByteOnlyOnPort465) {
  EXPECT_EQ(ip::DefaultSecurityFor("smtp.example.com:465"), ip::secImplicitTls);
  EXPECT_EQ(ip::DefaultSecurityFor("smtp.example.com:587"), ip::secStartTls);
  EXPECT_EQ(ip::DefaultSecurityFor("smtp.example.com"), ip::secStartTls);
  EXPECT_EQ(ip::DefaultSecurityFor("192.0.2.1:4650"), ip::secStartTls);
  EXPECT_EQ(ip::DefaultSecurityFor("mailhost:465"), ip::secImplicitTls);
}

TEST_F(SendLetterTest, AuthorizedPlainLetterReportsFillsAndSends) {
  // Three awkward lines become "x, y" in the header: the semicolon at the end of the first is
  // dropped, the blank line is skipped, and the rest is joined with a comma and a space.
  Letter.KeywordLines = {"x;", "   ", "y"};
  ASSERT_TRUE(Send(LogOn(true, "tester", "pw", "client.test")));
  EXPECT_EQ(Reports, (std::vector<std::string>{"Preparing message", "Sending message"}));
  const auto commands = Server.Commands();
  // Stops the test here on a shorter list, since the fixed indexes that follow would read past its
  // end.
  ASSERT_GE(commands.size(), 5u);
  EXPECT_EQ(commands[0], "EHLO client.test");
  EXPECT_EQ(commands[1], "AUTH LOGIN");
  EXPECT_EQ(commands[2], "dGVzdGVy");  // "tester"
  EXPECT_EQ(commands[3], "cHc=");      // "pw"
  EXPECT_EQ(commands[4], "MAIL FROM:<ann@x.test>");
  EXPECT_EQ(Client.Security(), ip::secNone);

  const std::string header = ReceivedHeader();
  EXPECT_NE(header.find("Keywords: x, y\r\n"), std::string::npos) << header;
  EXPECT_NE(header.find("To: bob@x.test\r\n"), std::string::npos) << header;
  // An empty ReplyTo or BCC leaves out the whole line instead of sending it without a value, and a
  // letter without attachments stays free of multipart.
  EXPECT_EQ(header.find("Reply-To:"), std::string::npos) << header;
  EXPECT_EQ(header.find("BCC:"), std::string::npos) << header;
  EXPECT_EQ(header.find("multipart"), std::string::npos) << header;
  ASSERT_EQ(Server.Letters().size(), 1u);
  EXPECT_EQ(Server.Letters()[0].substr(header.size()), "\r\nHello\r\nthere\r\n");
  EXPECT_FALSE(Client.IncludeBCC());
}

TEST_F(SendLetterTest, AttachmentsMakeAMultipartLetterAndBccGetsOnlyItsRcpt) {
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("note.txt"), "attached words\r\n");
  Letter.Attachments = {dir.File("note.txt")};
  Letter.BCC = {"dee@x.test"};
  Letter.ReplyTo = "reply@x.test";
  ASSERT_TRUE(Send());
  EXPECT_FALSE(Client.IncludeBCC());
  EXPECT_EQ(Client.Attachments, Letter.Attachments);
  const auto commands = Server.Commands();
  // The hidden recipient must be in the envelope, or the letter would not reach it, and must be
  // absent from the letter. The latter is checked over all the data, not just the header.
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "RCPT TO:<dee@x.test>"), 1);
  ASSERT_EQ(Server.Letters().size(), 1u);
  const std::string letter = Server.Letters()[0];
  const std::string header = ReceivedHeader();
  EXPECT_NE(header.find("Content-Type: multipart/mixed"), std::string::npos) << header;
  EXPECT_NE(header.find("Reply-To: reply@x.test\r\n"), std::string::npos) << header;
  EXPECT_EQ(letter.find("dee@x.test"), std::string::npos) << letter;
  // Python's email package: the preamble, the text first, then the file with its own last line
  // end (the line end before a boundary belongs to the boundary).
  const auto parsed = testutil::RunCommand(
      "python3 -c 'import email,sys; m=email.message_from_bytes(sys.stdin.buffer.read());"
      " print(repr(m.preamble)); [print(p.get_content_type(), repr(p.get_payload(decode=True)))"
      " for p in m.get_payload()]'",
      letter);
  // Python's repr writes a line end inside a value as backslash letters, hence the doubled
  // backslashes; the single ones are the ends of the printed lines.
  EXPECT_EQ(parsed.Output,
            "'This message is in MIME format. Since your mail reader does not\\r\\n"
            "understand this format, some or all of this message may not be legible.'\n"
            "text/plain b'Hello\\r\\nthere\\r\\n'\n"
            "text/plain b'attached words\\r\\n'\n");
}

TEST_F(SendLetterTest, BccLineOnlyForACallerThatTurnsIncludeBccOn) {
  Letter.BCC = {"dee@x.test"};
  // SendLetter leaves this switch as it finds it: false stays false in the tests above, and true
  // stays true here. It is set before Send because the header goes out during that call.
  Client.SetIncludeBCC(true);
  ASSERT_TRUE(Send());
  EXPECT_TRUE(Client.IncludeBCC());
  EXPECT_NE(ReceivedHeader().find("BCC: dee@x.test\r\n"), std::string::npos) << ReceivedHeader();
}

TEST_F(SendLetterTest, UnusableAttachmentStopsTheSendBeforeTheClientIsTouched) {
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("note.txt"), "words");
  // The usable file comes first, so a check made while attachments are being added one by one
  // would already have changed the client when it met the directory.
  Letter.Attachments = {dir.File("note.txt"), dir.Path};
  // Planted so that a partial fill shows: the list and the subject must still hold these values
  // after the exception.
  Client.Attachments = {"earlier.txt"};
  Client.Message()->Subject = "earlier";
  try {
    Send(LogOn(true, "tester", "pw", "other.test"));
    FAIL() << "sent with a directory as attachment";
  } catch (const ip::EIpAttachmentError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Attachment is not a regular file: " + dir.Path + " (a directory)");
  }
  EXPECT_TRUE(Reports.empty());
  EXPECT_EQ(Client.State(), ip::ssNoOp);
  EXPECT_EQ(Client.Task(), ip::stNoTask);
  // The log-on settings of the fixture, untouched.
  EXPECT_EQ(Client.Domain(), "client.test");
  EXPECT_FALSE(Client.EnableAuth());
  EXPECT_EQ(Client.Attachments, ip::TStringList{"earlier.txt"});
  EXPECT_EQ(Client.Message()->Subject, "earlier");
  EXPECT_EQ(Server.Connections(), 0);
}

TEST_F(SendLetterTest, BadAddressOrCaFileStopsTheSendBeforeTheClientIsTouched) {
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("not-a-cert.pem"), "hello\n");
  const struct {
    const char* Case;
    // Spoils one thing in fresh copies of a good letter and good settings, so each row's error has
    // a single cause. The From row shows why text after the address matters: between the brackets
    // of MAIL FROM:<...> it would add SIZE and AUTH parameters without any line break.
    std::function<void(ip::TLetter&, ip::TLogOnSettings&)> Change;
    std::string Error;
  } rows[] = {
      {"no sender", [](ip::TLetter& L, ip::TLogOnSettings&) { L.From = ip::MailFromText("", ""); },
       "The letter has no sender: the From address is empty"},
      {"From", [](ip::TLetter& L, ip::TLogOnSettings&) { L.From = "a@b.test> SIZE=1 AUTH=<x@y"; },
       "The From address 'a@b.test> SIZE=1 AUTH=<x@y' has text after the address"},
      {"To", [](ip::TLetter& L, ip::TLogOnSettings&) { L.MailTo = {"a@b.test>, <c@d.test"}; },
       "The To address 'a@b.test>, <c@d.test' has text after the address"},
      {"missing CA file",
       [&](ip::TLetter&, ip::TLogOnSettings& O) { O.CAFile = dir.File("missing.pem"); },
       "CA file not found: " + dir.File("missing.pem")},
      {"CA file without a certificate",
       [&](ip::TLetter&, ip::TLogOnSettings& O) { O.CAFile = dir.File("not-a-cert.pem"); },
       "CA file cannot be loaded: " + dir.File("not-a-cert.pem") +
           " (no certificate or crl found)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Case);
    ip::TLetter letter = Letter;
    ip::TLogOnSettings logOn = LogOn(true, "tester", "pw", "other.test");
    row.Change(letter, logOn);
    Client.Message()->Subject = "earlier";
    try {
      // Called directly because Send would use the fixture's letter and force secNone; here the
      // settings keep their default security.
      ip::SendLetter(Client, letter, logOn, Server.Address(), true,
                     [this](const std::string& Text) { Reports.push_back(Text); });
      // Unlike FAIL, this does not leave the test, so the remaining rows still run.
      ADD_FAILURE() << "sent";
    } catch (const ip::EIpBaseException& e) {
      EXPECT_EQ(std::string(e.what()), row.Error);
    }
    EXPECT_TRUE(Reports.empty());
    EXPECT_TRUE(IsIdle());
    EXPECT_EQ(Client.Domain(), "client.test");
    EXPECT_FALSE(Client.EnableAuth());
    EXPECT_EQ(Client.Message()->Subject, "earlier");
  }
  // One server serves all the rows, so a single connection from any of them would show here.
  EXPECT_EQ(Server.Connections(), 0);
}

// The value of a header line in a received header; empty when there is none.
std::string HeaderValue(const std::string& Header, const std::string& Name) {
  // The CR LF put in front lets the first header line match like the others, while a name in the
  // middle of a line does not: To is not found in Reply-To.
  const std::size_t start = ("\r\n" + Header).find("\r\n" + Name + ": ");
  if (start == std::string::npos) return {};
  // The added CR LF shifts the match by two, which makes start the index of the name in Header
  // itself. For "Date: Mon" start is 0 and the value begins at 0 + 4 + 2 = 6.
  const std::size_t value = start + Name.size() + 2;
  return Header.substr(value, Header.find("\r\n", value) - value);
}

TEST_F(SendLetterTest, EveryLetterGetsADateAndItsOwnMessageId) {
  std::vector<std::string> headers;
  for (int i = 0; i < 3; ++i) {
    // A domain that cannot stand in a Message-ID: the EHLO name stands in.
    if (i == 2) Letter.From = "Ann <ann@a_b.test>";
    ASSERT_TRUE(Send(LogOn(false, "", "", "client.test")));
    // Send returns at the end of the task; waiting for the close as well starts the next letter
    // from a closed connection.
    ASSERT_TRUE(RunToClose());
    ASSERT_EQ(Server.Letters().size(), i + 1u);
    // The server keeps the letters of all rounds, so this takes the newest; ReceivedHeader would
    // return the first one each time.
    const std::string letter = Server.Letters()[i];
    headers.push_back(letter.substr(0, letter.find("\r\n\r\n") + 2));
    Rec.Reset();
  }
  const std::string first = HeaderValue(headers[0], "Message-ID");
  EXPECT_NE(first, HeaderValue(headers[1], "Message-ID"));
  EXPECT_EQ(first.front(), '<');
  // The sender's domain is x.test and the EHLO name client.test, so the result tells which of the
  // two was used.
  EXPECT_EQ(first.substr(first.find('@')), "@x.test>");
  // Message-ID heads the header and Date follows Subject, where the header rows put them.
  EXPECT_EQ(headers[0].rfind("Message-ID: <", 0), 0u) << headers[0];
  EXPECT_NE(headers[0].find("\r\nSubject: Hi\r\nDate: "), std::string::npos) << headers[0];
  const auto parsed = testutil::RunCommand(
      "/usr/bin/python3 -c 'import email.utils,sys;"
      " print(email.utils.parsedate_to_datetime(sys.stdin.read()).tzinfo is not None)'",
      HeaderValue(headers[0], "Date"));
  // A date Python cannot parse prints no True, and neither does one with the zone -0000, for which
  // it returns a time without a zone.
  EXPECT_EQ(parsed.Output, "True\n");
  const std::string named = HeaderValue(headers[2], "Message-ID");
  EXPECT_EQ(named.substr(named.find('@')), "@client.test>") << named;
}

// The fraction is cut off, not rounded: 4999 of 5000 is 99.98 and gives 99, so 100 is not shown
// before the last character. A count beyond the size, 6000 of 5000, stays at 100, and a size of 0
// gives 0 instead of a division by zero.
TEST(ProgressPercent, TruncatedAndCappedAtFull) {
  struct Row {
    std::uint32_t Chars;
    std::int64_t Size;
    int Percent;
  } rows[] = {{1234, 5000, 24}, {4999, 5000, 99}, {5000, 5000, 100}, {6000, 5000, 100},
              {0, 5000, 0},     {1, 3, 33},       {7, 0, 0}};
  for (const Row& row : rows) {
    EXPECT_EQ(ip::ProgressPercent(row.Chars, row.Size), row.Percent)
        << row.Chars << " of " << row.Size;
  }
}

}  // namespace
