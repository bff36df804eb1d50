// What a hostile letter or server must not achieve: extra commands smuggled through an address
// or the EHLO name, a reply that grows without end, credentials in the debug log.

#include <gtest/gtest.h>

#include "tests/smtp/SmtpTestSupport.h"

namespace {

using smtptest::Action;
using smtptest::Command;
using smtptest::ScriptedServer;
using Lines = std::vector<std::string>;

// Runs the client through whole conversations and judges it from both ends: the command lines the
// scripted server recorded, and the events, error texts and log entries on the client's side. A
// bad envelope address is refused after EHLO, with QUIT as the one command to follow, whereas a
// bad EHLO name makes SendMail itself throw. A server is made for each conversation, but the
// fixture's client and recorder live through all rounds of a loop.
class SafeForms : public smtptest::ClientTest {};

TEST_F(SafeForms, EnvelopeAddressWithLineBreakIsRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* Field;  // as the refusal names it
    std::string Value;
  };
  // The rows cover CR LF, LF alone, NUL and CR alone. The NUL row gives its length, 10 for nine
  // characters and the NUL, because a string made from the bare literal would stop before it.
  const Case cases[] = {
      {"From", "ann@x.test\r\nRCPT TO:<evil@x.test>"},
      {"To 2", std::string("bob@x.test\nDATA")},
      {"CC 1", std::string("cy@x.test\0", 10)},
      {"BCC 1", "dee@x.test\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Field);
    ScriptedServer server;
    ip::TStringList to{"bob@x.test"}, cc, bcc;
    if (std::string(c.Field) == "To 2") to.push_back(c.Value);
    if (std::string(c.Field) == "CC 1") cc.push_back(c.Value);
    if (std::string(c.Field) == "BCC 1") bcc.push_back(c.Value);
    Letter(to, cc, bcc);
    if (std::string(c.Field) == "From") Client.Message()->From = c.Value;
    // The recorder outlives the row, and exactly one raised error is expected per row.
    Rec.Reset();
    Shown.clear();
    Client.SendMail(server.Address(), true);
    ASSERT_TRUE(RunToClose());
    EXPECT_TRUE(Shown.empty());
    ASSERT_EQ(Rec.Raised().size(), 1u);
    EXPECT_EQ(Rec.Raised()[0],
              std::string("The ") + c.Field + " address holds a CR, LF or NUL character");
    // No MAIL FROM even when the last BCC is the bad one: the whole envelope is checked before any
    // of it is sent.
    EXPECT_EQ(server.Commands(), (Lines{"EHLO client.test", "QUIT"}));
    EXPECT_TRUE(Rec.Has("task 3"));
    EXPECT_TRUE(IsIdle());
  }
}

TEST_F(SafeForms, EnvelopeAddressThatIsNotOneMailboxIsRefusedBeforeMailFrom) {
  ScriptedServer server;
  Letter({"bob@x.test", "a@b.test>, <c@d.test"});
  Client.SendMail(server.Address(), true);
  ASSERT_TRUE(RunToClose());
  ASSERT_EQ(Rec.Raised().size(), 1u);
  EXPECT_EQ(Rec.Raised()[0], "The To 2 address 'a@b.test>, <c@d.test' has text after the address");
  EXPECT_EQ(server.Commands(), (Lines{"EHLO client.test", "QUIT"}));
  EXPECT_TRUE(IsIdle());
}

TEST_F(SafeForms, EhloNameWithLineBreakIsRefusedBeforeConnecting) {
  for (const std::string& domain :
       {std::string("a.test\r\nMAIL FROM:<x@y>"), std::string("a\0b", 3)}) {
    ScriptedServer server;
    Client.SetDomain(domain);
    Letter({"bob@x.test"});
    try {
      Client.SendMail(server.Address(), true);
      FAIL() << "no exception";
    } catch (const ip::EIpBaseException& e) {
      EXPECT_EQ(std::string(e.what()),
                "The Domain (the EHLO name) holds a CR, LF or NUL character");
    }
    EXPECT_TRUE(IsIdle());
    EXPECT_EQ(Client.DefaultSocket(), -1);
    // The refusal reaches the caller as an exception only; no event is raised for it.
    EXPECT_TRUE(Rec.Events.empty());
  }
}

TEST_F(SafeForms, EndlessContinuationLinesAreCutAtOneMebibyte) {
  std::string endless;
  // Each line has 76 bytes (4 + 70 + 2) and starts with 250-, so the closing line never comes and
  // only the size limit can end the reply.
  while (endless.size() < ip::MaxMultiLineBytes + 4096)
    endless += "250-" + std::string(70, 'x') + "\r\n";
  ScriptedServer server([&](const Command& C) -> std::optional<Action> {
    if (C.Line.rfind("EHLO", 0) == 0) return Action{endless};
    return std::nullopt;
  });
  Letter({"bob@x.test"});
  Client.SendMail(server.Address(), true);
  ASSERT_TRUE(RunToClose());
  EXPECT_TRUE(Rec.Has("error 8016"));
  EXPECT_EQ(Rec.ErrorText, ip::SReplyTooLong);
  EXPECT_TRUE(Rec.Has("task 3"));
  EXPECT_FALSE(Rec.Has("multi 2 0"));
  EXPECT_EQ(Client.DefaultSocket(), -1);
  // Unlike a refused address, an overlong reply ends the connection without a QUIT.
  EXPECT_EQ(server.Commands(), Lines{"EHLO client.test"});
}

TEST_F(SafeForms, CredentialsNeverReachTheDebugLog) {
  ScriptedServer server;
  Client.DebugLog()->SetBufferSize(1 << 20);
  Client.DebugLog()->SetEnabled(true);
  Client.SetEnableAuth(true);
  Client.SetUserID("secret-user");
  Client.SetPassword("secret-password");
  // AUTH LOGIN carries both values in Base64, so the encoded forms are what a leak would show.
  const std::string user = ip::EncodeBase64String("secret-user");
  const std::string password = ip::EncodeBase64String("secret-password");
  Letter({"bob@x.test"});
  Client.SendMail(server.Address(), true);
  ASSERT_TRUE(RunToClose());
  ASSERT_TRUE(Client.Authenticated() || Rec.Has("task 2"));

  std::string all;
  ip::TIpLogEntry entry;
  int withheld = 0;
  while (Client.DebugLog()->ReadEntry(entry)) {
    const std::string text = ip::TIpDebugLog::EntryText(entry);
    // Raw data is searched as well as the text, since a secret left out of the one could still sit
    // in the other.
    if ((entry.Kind & ip::LogDataFlag) != 0 && entry.Data != nullptr) {
      all.append(static_cast<const char*>(entry.Data), entry.Count);
    }
    if (text.find("not logged") != std::string::npos) ++withheld;
    all += text;
  }
  EXPECT_EQ(all.find(user), std::string::npos);
  EXPECT_EQ(all.find(password), std::string::npos);
  EXPECT_GE(withheld, 2);
  // The log does hold the other commands, and the client's own entries.
  EXPECT_NE(all.find("MAIL FROM:<ann@x.test>"), std::string::npos);
  EXPECT_NE(all.find("[SMTP] State change: Authenticating password (ssAuthPass)"),
            std::string::npos);
}

}  // namespace
