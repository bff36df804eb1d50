// Scripted conversations: a server inside the test answers, and the tests check the exact
// commands the client sent and the events it raised.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "tests/common/RunCommand.h"
#include "tests/smtp/SmtpTestSupport.h"

namespace {

using smtptest::Action;
using smtptest::Command;
using smtptest::ScriptedServer;
using Lines = std::vector<std::string>;

class Conversation : public smtptest::ClientTest {};

std::optional<Action> ReplyTo(const Command& C, const std::string& Prefix, Action A) {
  if (!C.InData && C.Line.rfind(Prefix, 0) == 0) return A;
  return std::nullopt;
}

TEST_F(Conversation, AuthenticatedSendHasTheStatedCommandsAndEventOrder) {
  ScriptedServer server;
  UseAuth();
  Letter({"bob@x.test"}, {"\"Cy\" <cy@x.test>"});
  ip::TIpMailMessage* first = Client.Message();
  Client.SendMail(server.Address(), true);
  ASSERT_TRUE(RunToClose());

  EXPECT_EQ(
      server.Commands(),
      (Lines{"EHLO client.test", "AUTH LOGIN", "dXNlcg==", "cGFzcw==", "MAIL FROM:<ann@x.test>",
             "RCPT TO:<bob@x.test>", "RCPT TO:<cy@x.test>", "DATA", ".", "QUIT"}));
  EXPECT_EQ(Rec.Events,
            (Lines{"state 1",         "response 1 220",  "state 2",         "multi 2 2",
                   "state 15",        "response 15 334", "state 16",        "response 16 334",
                   "state 17",        "response 17 235", "state 4",         "response 4 250",
                   "state 5",         "response 5 250",  "response 5 250",  "state 8",
                   "response 8 354",  "state 12",        "response 12 250", "state 14",
                   "response 14 221", "state 0",         "task 2",          "disconnect"}));
  EXPECT_EQ(Rec.Texts.front(), "test.invalid ready\r\n");
  EXPECT_EQ(Rec.MultiLines, (ip::TStringList{"250-test.invalid\r\n", "250-8BITMIME\r\n"}));
  EXPECT_FALSE(Client.Authenticated());
  EXPECT_NE(Client.Message(), first);
  EXPECT_TRUE(Client.Message()->MailTo.empty());
  EXPECT_EQ(Client.DefaultSocket(), -1);
}

TEST_F(Conversation, EhloRefusedFallsBackToHeloWhereNoLogonCanFollow) {
  for (const bool auth : {false, true}) {
    SCOPED_TRACE(auth ? "with a logon" : "without a logon");
    ScriptedServer server([](const Command& C) { return ReplyTo(C, "EHLO", {"500 what\r\n"}); });
    Client.SetEnableAuth(auth);
    Letter({"bob@x.test"});
    Rec.Reset();
    Client.SendMail(server.Address(), true);
    ASSERT_TRUE(RunToClose());
    if (auth) {
      EXPECT_EQ(server.Commands(), (Lines{"EHLO client.test", "HELO client.test", "QUIT"}));
      EXPECT_EQ(Rec.ErrorText, "The server offers no logon (its EHLO reply has no AUTH)");
      EXPECT_TRUE(Rec.Has("task 3"));
    } else {
      EXPECT_EQ(server.Commands(),
                (Lines{"EHLO client.test", "HELO client.test", "MAIL FROM:<ann@x.test>",
                       "RCPT TO:<bob@x.test>", "DATA", ".", "QUIT"}));
      EXPECT_TRUE(Rec.Has("task 2"));
    }
  }
}

TEST_F(Conversation, RefusedLogonEndsTheTaskAndSendsNothing) {
  struct Case {
    const char* Name;
    int RefusedIndex;  // of the commands EHLO, AUTH LOGIN, user, password
    const char* Reply;
    Lines AuthCommands;
  };
  const Case cases[] = {
      {"AUTH LOGIN refused", 1, "504 not here\r\n", {"AUTH LOGIN"}},
      {"user refused", 2, "535 no such user\r\n", {"AUTH LOGIN", "dXNlcg=="}},
      {"password refused", 3, "535 wrong\r\n", {"AUTH LOGIN", "dXNlcg==", "cGFzcw=="}},
      {"password answered oddly", 3, "250 fine\r\n", {"AUTH LOGIN", "dXNlcg==", "cGFzcw=="}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ScriptedServer server([&](const Command& Cmd) -> std::optional<Action> {
      if (Cmd.Index == c.RefusedIndex) return Action{c.Reply};
      return std::nullopt;
    });
    UseAuth();
    Letter({"bob@x.test"});
    Rec.Reset();
    Client.SendMail(server.Address(), true);
    ASSERT_TRUE(RunToClose());
    Lines expected{"EHLO client.test"};
    expected.insert(expected.end(), c.AuthCommands.begin(), c.AuthCommands.end());
    expected.push_back("QUIT");
    EXPECT_EQ(server.Commands(), expected);
    EXPECT_FALSE(Client.Authenticated());
    EXPECT_TRUE(Rec.Has("task 3"));
    EXPECT_TRUE(server.Letters().empty());
    if (std::string(c.Reply).rfind("250", 0) == 0) {
      EXPECT_EQ(Rec.ErrorText, "Logon refused: 250 fine");
    }
  }
}

// Which mechanism the client picks from the EHLO reply's AUTH line, and the bytes it sends.
TEST_F(Conversation, LogonMechanismFollowsWhatTheServerOffers) {
  struct Case {
    const char* Offer;  // the EHLO reply's last line
    ip::TIpSmtpLogonKind Kind;
    Lines Logon;  // the commands after EHLO; empty: refused before any
    const char* Error;
  };
  const Case cases[] = {
      {"250 AUTH LOGIN PLAIN", ip::lkPassword, {"AUTH PLAIN AHVzZXIAcGFzcw=="}, ""},
      {"250 AUTH=LOGIN", ip::lkPassword, {"AUTH LOGIN", "dXNlcg==", "cGFzcw=="}, ""},
      {"250 AUTH XOAUTH2 PLAIN",
       ip::lkOAuth2Token,
       {"AUTH XOAUTH2 dXNlcj11c2VyAWF1dGg9QmVhcmVyIHBhc3MBAQ=="},
       ""},
      {"250 AUTH CRAM-MD5 GSSAPI",
       ip::lkPassword,
       {},
       "The server offers no supported logon method: CRAM-MD5 GSSAPI"},
      {"250 AUTH PLAIN LOGIN",
       ip::lkOAuth2Token,
       {},
       "The server does not offer XOAUTH2, which an OAuth 2.0 token needs; it offers: PLAIN "
       "LOGIN"},
      {"250 STARTTLS",
       ip::lkPassword,
       {},
       "The server offers logon only after STARTTLS: use --tls starttls / choose STARTTLS"},
      {"250 8BITMIME",
       ip::lkPassword,
       {},
       "The server offers no logon (its EHLO reply has no AUTH)"},
      {"250 AUTH", ip::lkPassword, {}, "The server offers no logon (its EHLO reply has no AUTH)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Offer);
    ScriptedServer server([&](const Command& Cmd) -> std::optional<Action> {
      if (Cmd.Line.rfind("EHLO", 0) == 0)
        return Action{"250-test.invalid\r\n" + std::string(c.Offer) + "\r\n"};
      if (Cmd.Line.rfind("AUTH XOAUTH2", 0) == 0 || Cmd.Line.rfind("AUTH PLAIN", 0) == 0) {
        return Action{"235 welcome\r\n"};
      }
      return std::nullopt;
    });
    UseAuth();
    Client.SetLogonKind(c.Kind);
    Letter({"bob@x.test"});
    Rec.Reset();
    Client.SendMail(server.Address(), true);
    ASSERT_TRUE(RunToClose());
    Lines commands = server.Commands();
    ASSERT_FALSE(commands.empty());
    const Lines logon(commands.begin() + 1,
                      commands.begin() + 1 + static_cast<long>(c.Logon.size()));
    EXPECT_EQ(logon, c.Logon);
    if (*c.Error == '\0') {
      EXPECT_TRUE(Rec.Has("task 2"));
      EXPECT_EQ(server.Letters().size(), 1u);
    } else {
      EXPECT_EQ(Rec.ErrorText, c.Error);
      EXPECT_EQ(commands, (Lines{"EHLO client.test", "QUIT"}));
    }
    Client.SetLogonKind(ip::lkPassword);
  }
}

TEST_F(Conversation, StartTlsIsRequiredWhenAskedForAndInjectedTextIsRefused) {
  // No STARTTLS offered: nothing but EHLO and QUIT goes out.
  {
    ScriptedServer server;
    Client.SetSecurity(ip::secStartTls);
    UseAuth();
    Letter({"bob@x.test"});
    Client.SendMail(server.Address(), true);
    ASSERT_TRUE(RunToClose());
    EXPECT_EQ(server.Commands(), (Lines{"EHLO client.test", "QUIT"}));
    EXPECT_TRUE(Rec.Has("error 8007"));
    EXPECT_TRUE(Rec.Has("task 3"));
  }
  // A line behind the go-ahead, in the same read, would be read as the server's after TLS.
  Rec.Reset();
  {
    ScriptedServer server([](const Command& Cmd) -> std::optional<Action> {
      if (Cmd.Line.rfind("EHLO", 0) == 0) return Action{"250-test.invalid\r\n250 STARTTLS\r\n"};
      if (Cmd.Line == "STARTTLS")
        return Action{.Reply = "220 go ahead\r\n250 AUTH PLAIN\r\n", .Hold = true};
      return std::nullopt;
    });
    Letter({"bob@x.test"});
    Client.SendMail(server.Address(), true);
    ASSERT_TRUE(RunToClose());
    EXPECT_EQ(server.Commands(), (Lines{"EHLO client.test", "STARTTLS"}));
    EXPECT_TRUE(Rec.Has("error 8006"));
    EXPECT_TRUE(Rec.Has("task 3"));
  }
  Client.SetSecurity(ip::secNone);
}

TEST_F(Conversation, RefusedRecipientEndsTheTaskAndQuitsOnlyWhenAsked) {
  for (const bool quit : {true, false}) {
    SCOPED_TRACE(quit ? "QuitWhenDone" : "stay connected");
    ScriptedServer server([](const Command& C) { return ReplyTo(C, "RCPT", {"550 unknown\r\n"}); });
    Letter({"bob@x.test", "eve@x.test"});
    Rec.Reset();
    Client.SendMail(server.Address(), quit);
    ASSERT_TRUE(quit ? RunToClose() : RunToEnd());
    Lines expected{"EHLO client.test", "MAIL FROM:<ann@x.test>", "RCPT TO:<bob@x.test>"};
    if (quit) expected.push_back("QUIT");
    EXPECT_EQ(server.Commands(), expected);
    EXPECT_TRUE(Rec.Has("task 3"));
    EXPECT_EQ(Client.Connected(), !quit);
    if (quit) continue;
    // The connection stays open; the next letter first ends the server's half-done
    // transaction with RSET.
    Letter({"bob@x.test"});
    Client.SendMail(server.Address(), false);
    ASSERT_TRUE(RunToEnd(2));
    EXPECT_EQ(server.Commands().at(3), "RSET");
    EXPECT_EQ(server.Commands().at(4), "MAIL FROM:<ann@x.test>");
  }
}

// MAIL FROM goes on only on 2xx: a 3xx or 1xx is out of turn and ends the task as a 4xx does.
TEST_F(Conversation, OnlyASuccessCodeToMailFromLetsTheEnvelopeGoOn) {
  for (const char* reply :
       {"251 will forward\r\n", "399 fine\r\n", "150 wait\r\n", "400 not now\r\n"}) {
    SCOPED_TRACE(reply);
    ScriptedServer server([&](const Command& C) { return ReplyTo(C, "MAIL", {reply}); });
    Letter({"bob@x.test"});
    Rec.Reset();
    Client.SendMail(server.Address(), true);
    ASSERT_TRUE(RunToClose());
    const bool accepted = reply[0] == '2';
    EXPECT_EQ(Rec.Has("task 2"), accepted);
    EXPECT_EQ(Rec.Has("task 3"), !accepted);
    EXPECT_EQ(server.Commands().at(2), accepted ? "RCPT TO:<bob@x.test>" : "QUIT");
  }
}

// A 4xx or 5xx to EHLO leads to HELO, whose own reply must be 250; anything else is out of turn.
TEST_F(Conversation, HeloAfterARefusedEhloGoesOnOnlyOn250) {
  for (const char* reply : {"250 test.invalid\r\n", "220 test.invalid\r\n"}) {
    SCOPED_TRACE(reply);
    ScriptedServer server([&](const Command& C) -> std::optional<Action> {
      if (C.Line.rfind("EHLO", 0) == 0) return Action{"451 try HELO\r\n"};
      return ReplyTo(C, "HELO", {reply});
    });
    Letter({"bob@x.test"});
    Rec.Reset();
    Client.SendMail(server.Address(), true);
    ASSERT_TRUE(RunToClose());
    const bool accepted = reply[1] == '5';
    EXPECT_EQ(Rec.Has("task 2"), accepted);
    EXPECT_EQ(server.Commands().at(2), accepted ? "MAIL FROM:<ann@x.test>" : "QUIT");
  }
}

TEST_F(Conversation, AcceptanceReceivedBeforeTheFinalDotWentOutIsEarly) {
  // Both replies arrive in one read, so the 250 waits in the socket while the letter is queued.
  ScriptedServer server([](const Command& C) {
    return ReplyTo(C, "DATA", {.Reply = "354 go\r\n250 queued\r\n", .Hold = true});
  });
  Letter({"bob@x.test"});
  Client.SendMail(server.Address(), true);
  ASSERT_TRUE(RunToClose());
  EXPECT_TRUE(Rec.Has("error 8003"));
  EXPECT_EQ(Rec.ErrorText,
            "The server replied before it had received the whole letter: 250 queued");
  EXPECT_TRUE(Rec.Has("task 3"));
  EXPECT_FALSE(Rec.Has("task 2"));
  EXPECT_FALSE(Rec.Has("response 12 250"));
  EXPECT_EQ(Client.DefaultSocket(), -1);
}

TEST_F(Conversation, LastReplyHoldsEveryLineOfAMultiLineRefusal) {
  ScriptedServer server([](const Command& C) {
    return ReplyTo(C, "RCPT", {"550-first line\r\n550-second\r\n550 last\r\n"});
  });
  Letter({"bob@x.test"});
  Client.SendMail(server.Address(), false);
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(Client.LastReply(), (ip::TStringList{"550-first line", "550-second", "550 last"}));
  EXPECT_EQ(Client.LastReplyCode(), 550);
  EXPECT_TRUE(Rec.Has("multi 5 2"));
  EXPECT_TRUE(Rec.Has("task 3"));
  EXPECT_TRUE(ip::TIpCustomSmtpClient::IsRefusal(ip::ssRcptTo, 550));
  EXPECT_FALSE(ip::TIpCustomSmtpClient::IsRefusal(ip::ssEhlo, 550));
  EXPECT_TRUE(ip::TIpCustomSmtpClient::IsRefusal(ip::ssEhlo, 421));
}

// A CR alone in the text ends its line, so a dot after it begins one and is doubled; the wire
// holds no CR alone.
TEST_F(Conversation, LettersAreDotStuffedAndNoCrStandsAlone) {
  ScriptedServer server;
  Letter({"bob@x.test"}, {}, {}, {".starts with a dot", ".", "a\rb", "x\r.y", "..", "plain"});
  Client.SetXMailer("");
  Client.SendMail(server.Address(), true);
  ASSERT_TRUE(RunToClose());
  ASSERT_EQ(server.Letters().size(), 1u);
  const std::string data = server.Letters()[0];
  const std::string body = data.substr(data.find("\r\n\r\n") + 4);
  EXPECT_EQ(body, "..starts with a dot\r\n..\r\na\r\nb\r\nx\r\n..y\r\n...\r\nplain\r\n");
  EXPECT_EQ(data.find("X-Mailer"), std::string::npos);
  const std::string wire = server.Transcript();
  for (std::size_t i = 0; i < wire.size(); ++i) {
    if (wire[i] == '\r') {
      ASSERT_EQ(wire.at(i + 1), '\n') << "bare CR at " << i;
    }
    if (wire[i] == '\n') {
      ASSERT_EQ(wire.at(i - 1), '\r') << "bare LF at " << i;
    }
  }
}

TEST_F(Conversation, RecipientsInOrderAndBccOnlyInTheEnvelope) {
  ScriptedServer server;
  Letter({"to@x.test"}, {"cc@x.test"}, {"bcc@x.test"});
  ip::TStringList bccWhileSending;
  Client.OnResponse = [&](ip::TIpCustomSmtpClient* C, ip::TIpSmtpStates S, std::int32_t,
                          const std::string&) {
    if (S == ip::ssData) bccWhileSending = C->Message()->BCC;
  };
  Client.SendMail(server.Address(), true);
  ASSERT_TRUE(RunToClose());
  const Lines commands = server.Commands();
  EXPECT_EQ(Lines(commands.begin() + 2, commands.begin() + 5),
            (Lines{"RCPT TO:<to@x.test>", "RCPT TO:<cc@x.test>", "RCPT TO:<bcc@x.test>"}));
  EXPECT_EQ(Rec.Count("state 5"), 1);
  const std::string data = server.Letters().at(0);
  EXPECT_EQ(data.find("BCC"), std::string::npos) << data;
  EXPECT_NE(data.find("CC: cc@x.test"), std::string::npos) << data;
  EXPECT_EQ(bccWhileSending, ip::TStringList{"bcc@x.test"});
}

TEST_F(Conversation, AttachmentsStayForTheNextLetter) {
  testutil::TempDir dir;
  const std::string file = dir.File("notes.txt");
  testutil::WriteFile(file, "note\n");
  ScriptedServer server;
  Letter({"bob@x.test"});
  Client.Attachments = {file};
  Client.SendMail(server.Address(), true);
  ASSERT_TRUE(RunToClose());
  EXPECT_EQ(Client.Attachments, ip::TStringList{file});
  EXPECT_NE(server.Letters().at(0).find("notes.txt"), std::string::npos);
}

TEST_F(Conversation, OpenAuthenticatedConnectionStartsAtMailFrom) {
  ScriptedServer server;
  UseAuth();
  Letter({"bob@x.test"});
  Client.SendMail(server.Address(), false);
  ASSERT_TRUE(RunToEnd());
  ASSERT_TRUE(Client.Authenticated());
  Letter({"cy@x.test"});
  Client.SendMail(server.Address(), false);
  ASSERT_TRUE(RunToEnd(2));
  const Lines commands = server.Commands();
  ASSERT_EQ(commands.size(), 12u);
  EXPECT_EQ(commands[8], "MAIL FROM:<ann@x.test>");
  EXPECT_EQ(server.Connections(), 1);
  EXPECT_EQ(Rec.Count("task 2"), 2);
}

// A logon holds for its connection only: after the server closed the first one, the next letter
// logs on again rather than offering MAIL FROM to a server that does not know the user.
TEST_F(Conversation, ANewConnectionLogsOnAgain) {
  ScriptedServer server([](const Command& Cmd) -> std::optional<Action> {
    if (Cmd.Line == ".") return Action{.Reply = "250 queued\r\n", .Close = true};
    return std::nullopt;
  });
  UseAuth();
  Letter({"bob@x.test"});
  Client.SendMail(server.Address(), false);
  ASSERT_TRUE(RunToClose());
  ASSERT_TRUE(Rec.Has("task 2"));
  Letter({"cy@x.test"});
  Client.SendMail(server.Address(), false);
  ASSERT_TRUE(RunToClose(2));
  EXPECT_EQ(server.Connections(), 2);
  const std::vector<std::string> transcripts = server.Transcripts();
  ASSERT_EQ(transcripts.size(), 2u);
  for (const std::string& t : transcripts) EXPECT_NE(t.find("\r\nAUTH "), std::string::npos) << t;
  EXPECT_EQ(Rec.Count("task 2"), 2);
}

TEST_F(Conversation, UnsolicitedRefusalWhileIdleEndsAsError) {
  ScriptedServer server;
  Letter({"bob@x.test"});
  Client.SendMail(server.Address(), false);
  ASSERT_TRUE(RunToEnd());
  server.Push("421 closing for inactivity\r\n");
  ASSERT_TRUE(smtptest::RunUntil([&] { return Rec.Has("task 3"); }));
  smtptest::Settle();
  EXPECT_TRUE(Rec.Has("response 0 421"));
  EXPECT_TRUE(IsIdle());
  EXPECT_EQ(server.Commands().back(), ".");  // no QUIT: the server is closing
  // The end names no task, and the client has closed its side of the connection.
  ASSERT_EQ(Rec.Ends.size(), 2u);
  EXPECT_EQ(Rec.Ends[1].Task, ip::stNoTask);
  EXPECT_EQ(Rec.Ends[1].ReplyCode, 421);
  EXPECT_TRUE(smtptest::RunUntil([&] { return !Client.Connected(); }));
}

TEST_F(Conversation, RefusedConnectionReportsConnectErrorAndIsIdleAtOnce) {
  std::string address;
  {
    ScriptedServer closed;
    address = closed.Address();
  }
  Letter({"bob@x.test"});
  Client.SendMail(address, true);
  ASSERT_TRUE(RunToClose());
  EXPECT_EQ(Rec.Events,
            (Lines{"state 1", "connect-error 10061", "disconnect", "state 0", "task 3"}));
  EXPECT_NE(Rec.ErrorText.find("10061"), std::string::npos) << Rec.ErrorText;
  EXPECT_EQ(Client.DefaultSocket(), -1);
  ScriptedServer server;
  Client.SendMail(server.Address(), true);
  ASSERT_TRUE(RunToClose(2));
  EXPECT_TRUE(Rec.Has("task 2"));
}

// A server name that does not resolve ends the task at once, with nothing connected (in place
// of 0.0.0.0, which is this machine), told as a refused connection is; the client can send
// again straight away.
TEST_F(Conversation, UnresolvableServerNameEndsTheTaskAtOnceAndLeavesTheClientIdle) {
  ScriptedServer server;
  Letter({"bob@x.test"});
  Client.SendMail("nowhere.invalid:" + std::to_string(server.Port), true);
  EXPECT_EQ(Client.State(), ip::ssNoOp);
  EXPECT_EQ(Client.Task(), ip::stNoTask);
  EXPECT_EQ(Client.DefaultSocket(), -1);
  smtptest::Settle();
  EXPECT_EQ(Rec.Events, (Lines{"state 1", "connect-error 11001", "state 0", "task 3"}));
  EXPECT_EQ(Rec.ErrorText, "Host not found: nowhere.invalid");
  ASSERT_EQ(Rec.Ends.size(), 1u);
  EXPECT_EQ(Rec.Ends[0].Reason, ip::erConnectFailed);
  EXPECT_EQ(Rec.Ends[0].ErrCode, 11001);
  EXPECT_EQ(server.Connections(), 0);
  Client.SendMail(server.Address(), true);
  ASSERT_TRUE(RunToClose());
  EXPECT_TRUE(Rec.Has("task 2"));
  EXPECT_EQ(server.Connections(), 1);
}

TEST_F(Conversation, SendMailWhileBusyIsRefused) {
  ScriptedServer server;
  Letter({"bob@x.test"});
  Client.SendMail(server.Address(), true);
  try {
    Client.SendMail(server.Address(), true);
    FAIL() << "no exception";
  } catch (const ip::EIpBaseException& e) {
    EXPECT_STREQ(e.what(), "Can not comply, wrong state");
  }
  ASSERT_TRUE(RunToClose());
  EXPECT_EQ(Rec.Count("task 2"), 1);
}

TEST_F(Conversation, StepThatRaisesEndsTheTaskWithTheExceptionsText) {
  struct Case {
    const char* Name;
    bool NoRecipients;
    const char* Expected;
  };
  for (const Case c : {Case{"unreadable attachment", false, "Filename: /nonexistent/file.pdf"},
                       Case{"no recipients", true, "No recipients specified"}}) {
    SCOPED_TRACE(c.Name);
    ScriptedServer server;
    Letter(c.NoRecipients ? ip::TStringList{} : ip::TStringList{"bob@x.test"});
    Client.Attachments =
        c.NoRecipients ? ip::TStringList{} : ip::TStringList{"/nonexistent/file.pdf"};
    Rec.Reset();
    Shown.clear();
    Client.SendMail(server.Address(), true);
    ASSERT_TRUE(RunToClose());
    EXPECT_TRUE(Shown.empty());
    ASSERT_EQ(Rec.Raised().size(), 1u);
    EXPECT_NE(Rec.Raised()[0].find(c.Expected), std::string::npos) << Rec.Raised()[0];
    EXPECT_EQ(server.Commands(), (Lines{"EHLO client.test", "QUIT"}));
    EXPECT_TRUE(Rec.Has("task 3"));
    Client.Attachments = {};
  }
  // On an open connection the envelope runs inside SendMail, and the task ends there with the
  // exception's text; whatever QuitWhenDone says, the connection stays open and a new SendMail is
  // accepted at once.
  for (const bool quitWhenDone : {false, true}) {
    SCOPED_TRACE(quitWhenDone ? "quit when done" : "stay connected");
    ScriptedServer server;
    Rec.Reset();
    Letter({"bob@x.test"});
    Client.SendMail(server.Address(), false);
    ASSERT_TRUE(RunToEnd());
    Letter({});
    EXPECT_NO_THROW(Client.SendMail(server.Address(), quitWhenDone));
    EXPECT_TRUE(IsIdle());
    smtptest::Settle();
    EXPECT_EQ(Rec.Events.back(), "task 3");
    EXPECT_EQ(Rec.Raised(), Lines{"No recipients specified"});
    Letter({"bob@x.test"});
    Client.SendMail(server.Address(), true);
    ASSERT_TRUE(RunToClose());
    EXPECT_EQ(server.Letters().size(), 2u);
    EXPECT_EQ(server.Connections(), 1);
    const Lines commands = server.Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "QUIT"), 1);
  }
}

// An attachment cut short by another program stops the letter, and the application hears which
// file: while the letter is composed (the coding-progress handler plays that program), before the
// envelope; or after the server's go-ahead, since a large file's base64 form is made as the letter
// goes out, so the change is found in the middle of the letter and the connection is dropped
// there. Either way the server never takes a letter with a shorter file.
struct AttachmentCut {
  const char* When;
  bool AfterGoAhead;
  std::vector<std::string> Commands;  // what the server received
};

class AttachmentCutShort : public smtptest::ClientTest,
                           public ::testing::WithParamInterface<AttachmentCut> {};

TEST_P(AttachmentCutShort, StopsTheLetterAndNamesTheFile) {
  const AttachmentCut& c = GetParam();
  testutil::TempDir dir;
  const std::string file = dir.File("shrinking.bin");
  testutil::WriteFile(file, std::string(1 << 20, 'x'));
  ScriptedServer server;
  Letter({"bob@x.test"});
  Client.Attachments = {file};
  bool cut = false;
  const auto cutFile = [&] {
    if (!cut) cut = truncate(file.c_str(), 1000) == 0;
  };
  if (c.AfterGoAhead) {
    // The go-ahead is told only after the letter's text has begun; the cut comes as DATA goes.
    Client.OnStateChange = [&](ip::TIpCustomSmtpClient*, ip::TIpSmtpStates State) {
      if (State == ip::ssData) cutFile();
    };
  } else {
    Client.SetOnCodingProgress([&](ip::TIpMimeEntity*, std::uint8_t, bool&) { cutFile(); });
  }
  Client.SendMail(server.Address(), true);
  ASSERT_TRUE(RunToClose());
  ASSERT_TRUE(cut);
  EXPECT_TRUE(Shown.empty());
  ASSERT_EQ(Rec.Raised().size(), 1u);
  EXPECT_EQ(Rec.Raised()[0],
            "File changed while being read (1000 bytes now, 1048576 before) Filename: " + file);
  EXPECT_EQ(server.Commands(), c.Commands);
  EXPECT_TRUE(server.Letters().empty());
  EXPECT_TRUE(Rec.Has("task 3"));
  EXPECT_TRUE(IsIdle());
}

INSTANTIATE_TEST_SUITE_P(
    Conversation, AttachmentCutShort,
    ::testing::Values(AttachmentCut{"WhileEncoded", false, {"EHLO client.test", "QUIT"}},
                      AttachmentCut{"WhileSent",
                                    true,
                                    {"EHLO client.test", "MAIL FROM:<ann@x.test>",
                                     "RCPT TO:<bob@x.test>", "DATA"}}),
    [](const ::testing::TestParamInfo<AttachmentCut>& Info) { return Info.param.When; });

// A server that stops answering: each wait ends with a text that says what was awaited, the
// connection is dropped and the client is ready for the next letter.
TEST_F(Conversation, SilentServerEndsEveryWaitWithATimeout) {
  struct Case {
    const char* Silent;  // the command left unanswered; "" for the greeting
    const char* Text;
  };
  const Case cases[] = {
      {"", "No greeting"},
      {"EHLO", "No reply to EHLO within 1 s"},
      {"RCPT", "No reply to RCPT TO within 1 s"},
      {"DATA", "No reply to DATA within 1 s"},
      {".", "No reply to the end of the letter within 1 s"},
  };
  Client.SetTimerInterval(20);
  Client.SetReplyTimeout(200);
  Client.SetDataTimeout(300);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    const std::string silent = c.Silent;
    ScriptedServer server(
        [&](const Command& Cmd) -> std::optional<Action> {
          if (!silent.empty() && !Cmd.InData && Cmd.Line.rfind(silent, 0) == 0) return Action{};
          return std::nullopt;
        },
        silent.empty() ? Action{} : Action{"220 ready\r\n"});
    Letter({"bob@x.test"});
    Rec.Reset();
    Client.SendMail(server.Address(), true);
    ASSERT_TRUE(RunToClose());
    EXPECT_TRUE(Rec.Has("error 8009"));
    // A port that says nothing at all may be waiting for TLS.
    const std::string port = std::to_string(server.Port);
    EXPECT_EQ(Rec.ErrorText,
              silent.empty()
                  ? "No greeting from " + server.Address() + " within 1 s: port " + port +
                        " seems to expect TLS from the first byte: use --tls implicit "
                        "/ choose SSL/TLS"
                  : c.Text);
    EXPECT_TRUE(Rec.Has("task 3"));
    EXPECT_NE(server.Commands().empty() ? "" : server.Commands().back(), "QUIT");
    EXPECT_EQ(Client.DefaultSocket(), -1);
    EXPECT_TRUE(IsIdle());
  }
  // And the next letter goes.
  ScriptedServer good;
  Letter({"bob@x.test"});
  Client.SendMail(good.Address(), true);
  ASSERT_TRUE(RunToClose(Rec.Disconnects + 1));
  EXPECT_EQ(good.Letters().size(), 1u);
}

TEST_F(Conversation, RefusedQuitAfterAFailureEndsTheTaskOnce) {
  ScriptedServer server([](const Command& C) -> std::optional<Action> {
    if (C.Line.rfind("RCPT", 0) == 0) return Action{"550 no such user\r\n"};
    if (C.Line == "QUIT") return Action{"500 not now\r\n"};
    return std::nullopt;
  });
  Letter({"bob@x.test"});
  Client.SendMail(server.Address(), true);
  ASSERT_TRUE(RunToEnd());
  ASSERT_TRUE(smtptest::RunUntil([&] { return Rec.Has("response 14 500"); }));
  smtptest::Settle();
  EXPECT_EQ(Rec.Count("task 3"), 1);
  const Lines commands = server.Commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "QUIT"), 1);
  EXPECT_TRUE(IsIdle());
}

TEST_F(Conversation, UploadThatStallsEndsWithATimeout) {
  // The server takes the go-ahead's turn and then reads nothing of a letter larger than every
  // buffer on the way.
  ScriptedServer server([](const Command& C) -> std::optional<Action> {
    if (!C.InData && C.Line == "DATA") return Action{.Reply = "354 go\r\n", .Hold = true};
    return std::nullopt;
  });
  Client.SetTimerInterval(20);
  Client.SetDataTimeout(300);
  ip::TStringList text(120000, std::string(70, 'x'));
  Letter({"bob@x.test"}, {}, {}, text);
  Client.SendMail(server.Address(), true);
  ASSERT_TRUE(RunToClose());
  EXPECT_EQ(Rec.ErrorText, "No reply to the end of the letter within 1 s");
  EXPECT_TRUE(Rec.Has("task 3"));
  EXPECT_EQ(Client.DefaultSocket(), -1);
}

}  // namespace
