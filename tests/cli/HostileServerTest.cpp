// onlysend send against servers that lie, break the protocol or attack the terminal: each case
// checks the exit status a script trusts, the words the user reads, and what the server got.

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <random>
#include <sstream>

#include "tests/cli/SendRunner.h"
#include "tests/common/RunCommand.h"
#include "tests/smtp/SmtpTestSupport.h"

namespace {

using smtptest::Action;
using smtptest::Command;
using smtptest::ScriptedServer;

using clitest::Cli;
using clitest::Quote;
using clitest::Send;
using clitest::SendResult;

const std::string Letter =
    " --tls none --domain client.test --from ann@x.test --to bob@x.test --subject Hi";

std::optional<Action> On(const Command& C, const std::string& Prefix, Action A) {
  if (!C.InData && C.Line.rfind(Prefix, 0) == 0) return A;
  return std::nullopt;
}

std::string Failure(const SendResult& R) { return R.Last; }

// onlysend send started in the background, its standard error kept for LastLine.
class BackgroundSend {
 public:
  explicit BackgroundSend(const std::string& Args)
      : FCommand(Quote(Cli) + " send " + Args + " 2>" + Quote(FDir.File("err"))) {}
  testutil::BackgroundCommand& Process() { return FCommand; }
  std::string LastLine() const {
    std::istringstream err(testutil::ReadFile(FDir.File("err")));
    std::string line, last;
    while (std::getline(err, line)) last = line;
    return last;
  }

 private:
  testutil::TempDir FDir;
  testutil::BackgroundCommand FCommand;
};

std::string Repeated(const std::string& Text, std::size_t Times) {
  std::string all;
  for (std::size_t i = 0; i < Times; ++i) all += Text;
  return all;
}

TEST(HostileServer, OnlyATwoHundredReplyToTheFinalDotIsSuccess) {
  struct Case {
    const char* Reply;
    const char* Reason;  // what the last line names
  };
  const Case cases[] = {
      {"400 try again later\r\n", "the server refused the letter: 400 try again later"},
      {"354 send more\r\n", "its reply to the end of the letter was: 354 send more"},
      {"399 maybe\r\n", "its reply to the end of the letter was: 399 maybe"},
      {"\r\n", "Server reply without a three-digit code: "},
      {"queued, thanks\r\n", "Server reply without a three-digit code: queued, thanks"},
      {"25 queued\r\n", "Server reply without a three-digit code: 25 queued"},
      {"2500 queued\r\n", "Server reply without a three-digit code: 2500 queued"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Reply);
    ScriptedServer server([&](const Command& Cmd) { return On(Cmd, ".", {c.Reply}); });
    const SendResult r = Send("--server " + server.Address() + Letter);
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_NE(Failure(r).find(c.Reason), std::string::npos) << Failure(r);
    EXPECT_EQ(Failure(r).rfind("onlysend send: The letter was not sent: ", 0), 0u);
    EXPECT_FALSE(r.Has("Code=0"));
    EXPECT_FALSE(r.Has("Sending mail"));
    EXPECT_EQ(server.Letters().size(), 1u);  // the server had the letter, and did not take it
  }
}

TEST(HostileServer, AReplyWithoutACodeAtAnyStepIsAProtocolError) {
  for (const char* step : {"EHLO", "MAIL", "RCPT", "DATA"}) {
    SCOPED_TRACE(step);
    ScriptedServer server([&](const Command& C) { return On(C, step, {"hello there\r\n"}); });
    const SendResult r = Send("--server " + server.Address() + Letter);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Has("OnError: 8002"));
    EXPECT_EQ(Failure(r),
              "onlysend send: The letter was not sent: Server reply without a "
              "three-digit code: hello there");
    EXPECT_FALSE(r.Has("Code=0"));
    EXPECT_NE(server.Commands().back(), "QUIT");  // the connection is dropped, not quit
    EXPECT_TRUE(server.Letters().empty());
  }
}

// A letter large enough that the socket cannot take it at once: the server's lie comes while
// most of it is still on this side.
class EarlyReply : public ::testing::Test {
 protected:
  EarlyReply() {
    std::mt19937 gen(12);
    std::string bytes(5 << 20, '\0');
    for (auto& b : bytes) b = static_cast<char>(gen());
    testutil::WriteFile(Dir.File("big.bin"), bytes);
  }
  testutil::TempDir Dir;
};

TEST_F(EarlyReply, AcceptanceBeforeTheLetterWasReadIsAFailure) {
  const Action lies[] = {
      {.Reply = "354 go ahead\r\n250 queued\r\n", .Hold = true},  // then reads nothing
      {.Reply = "354 go ahead\r\n250 queued\r\n", .Close = true, .Reset = true},  // then resets
  };
  for (const Action& lie : lies) {
    SCOPED_TRACE(lie.Hold ? "holds" : "resets");
    ScriptedServer server([&](const Command& C) { return On(C, "DATA", lie); });
    const SendResult r =
        Send("--server " + server.Address() + Letter + " --attach " + Quote(Dir.File("big.bin")));
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_FALSE(r.Has("Sending mail"));
    if (lie.Hold) {
      EXPECT_EQ(Failure(r),
                "onlysend send: The letter was not sent: The server replied before it had "
                "received the whole letter: 250 queued");
    }
    EXPECT_TRUE(server.Letters().empty());
  }
}

// The server goes while most of the letter is still on this side: whether the client hears the
// close or meets it in a send, the outcome is the lost connection and why.
using LostConnection = EarlyReply;

TEST_F(LostConnection, InTheMiddleOfTheLetterIsNamedWithItsReason) {
  struct Case {
    Action End;
    const char* Reason;
  };
  const Case cases[] = {
      {{.Close = true, .Shutdown = true}, "connection closed by peer"},
      {{.Close = true, .Reset = true}, "connection reset by peer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Reason);
    ScriptedServer server([&](const Command& C) -> std::optional<Action> {
      if (C.InData) return c.End;
      return std::nullopt;
    });
    const SendResult r =
        Send("--server " + server.Address() + Letter + " --attach " + Quote(Dir.File("big.bin")));
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_EQ(Failure(r), "onlysend send: The letter was not sent: Lost the connection to " +
                              server.Address() + ": " + c.Reason);
    EXPECT_FALSE(r.Has("Sending mail"));
    EXPECT_TRUE(server.Letters().empty());
  }
}

TEST(HostileServer, CloseNoticeInTheMiddleOfTheLetterIsOneFailureWithItsText) {
  ScriptedServer server([](const Command& C) -> std::optional<Action> {
    if (C.InData) return Action{"421 shutting down\r\n", true};
    return std::nullopt;
  });
  const SendResult r = Send("--server " + server.Address() + Letter);
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_FALSE(r.Has("Message sent"));
  EXPECT_FALSE(r.Has("Sending mail"));
  EXPECT_NE(Failure(r).find("421 shutting down"), std::string::npos) << r.Err;
  EXPECT_TRUE(server.Letters().empty());
}

TEST(HostileServer, MultiLineRefusalsAndAClosingGreetingAreNamedWhole) {
  struct Case {
    const char* Step;
    const char* Reply;
    const char* Reason;
  };
  const Case cases[] = {
      {"RCPT", "550-5.1.1 no such user\r\n550 5.1.1 try another\r\n",
       "the server refused the recipient <bob@x.test>: 550 5.1.1 no such user 5.1.1 try "
       "another"},
      {"EHLO", "421 4.3.2 too busy, closing\r\n",
       "the server is closing the connection: 421 4.3.2 too busy, closing"},
      {"EHLO", "421-4.3.2 too busy\r\n421 4.3.2 closing\r\n",
       "the server is closing the connection: 421 4.3.2 too busy 4.3.2 closing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Reply);
    ScriptedServer server([&](const Command& Cmd) { return On(Cmd, c.Step, {c.Reply, true}); });
    const SendResult r = Send("--server " + server.Address() + Letter);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(Failure(r), std::string("onlysend send: The letter was not sent: ") + c.Reason);
    EXPECT_TRUE(server.Letters().empty());
  }
}

TEST(HostileServer, EndlessReplyLineIsOneErrorAndTheConnectionIsDropped) {
  ScriptedServer server(
      [](const Command& C) { return On(C, "MAIL", {std::string(10 << 20, 'x') + "\r\n"}); });
  const SendResult r = Send("--server " + server.Address() + Letter);
  EXPECT_EQ(r.ExitCode, 1);
  int errors = 0;
  for (const auto& line : r.Lines) errors += line.rfind("OnError:", 0) == 0;
  EXPECT_EQ(errors, 1) << r.Err;
  EXPECT_TRUE(r.Has("OnError: 8001"));
  EXPECT_EQ(Failure(r),
            "onlysend send: The letter was not sent: Received line too long, exceeds "
            "MaxLineBuf");
  EXPECT_EQ(server.Commands().back(), "MAIL FROM:<ann@x.test>");
}

// After a reply that breaks the protocol the server writes on without end. The client reads none
// of it: it ends at once with the error, where the watchdog would kill one still reading.
TEST(HostileServer, FloodAfterAProtocolErrorIsNotRead) {
  struct Case {
    const char* Name;
    const char* Step;
    Action Flood;
    const char* Reason;
  };
  const Case cases[] = {
      {"a line over 1 MiB",
       "MAIL",
       {.Flood = std::string(65536, 'x')},
       "Received line too long, exceeds MaxLineBuf"},
      {"an endless continuation",
       "EHLO",
       {.Flood = Repeated("250-more\r\n", 4096)},
       "Server reply too long: more than 1048576 bytes of continuation lines"},
      {"a line without a code",
       "RCPT",
       {.Reply = "hello\r\n", .Flood = Repeated("hello\r\n", 4096)},
       "Server reply without a three-digit code: hello"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ScriptedServer server([&](const Command& C) { return On(C, c.Step, c.Flood); });
    BackgroundSend send("--server " + server.Address() + Letter);
    EXPECT_EQ(send.Process().Wait(20), 1);
    EXPECT_EQ(send.LastLine(), std::string("onlysend send: The letter was not sent: ") + c.Reason);
    EXPECT_TRUE(server.Flooding());
    EXPECT_TRUE(server.Letters().empty());
  }
}

// Ctrl+C while a flood waits to be read: the client is stopped while the flood and the signal
// arrive, so it meets both at once when it goes on, and the signal still ends it.
TEST(HostileServer, InterruptDuringAFloodEndsTheSend) {
  std::promise<void> mailSeen;
  std::promise<void> go;
  std::future<void> goAhead = go.get_future();
  ScriptedServer server([&](const Command& C) -> std::optional<Action> {
    if (C.InData || C.Line.rfind("MAIL", 0) != 0) return std::nullopt;
    mailSeen.set_value();
    goAhead.wait_for(std::chrono::seconds(20));
    return Action{.Flood = std::string(65536, 'x')};
  });
  BackgroundSend send("--server " + server.Address() + Letter);
  ASSERT_EQ(mailSeen.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  send.Process().Signal(SIGSTOP);
  go.set_value();
  ASSERT_TRUE(smtptest::RunUntil([&] { return server.Flooding(); }));
  send.Process().Signal(SIGINT);
  send.Process().Signal(SIGCONT);
  EXPECT_EQ(send.Process().Wait(20), 130);
  EXPECT_EQ(send.LastLine(), "onlysend send: The letter was not sent: cancelled");
}

TEST(HostileServer, ControlCharactersInTheServersTextAreShownEscaped) {
  ScriptedServer server([](const Command& C) {
    return On(C, "RCPT",
              {"550 \x1b[2J\x07gone\x7f\tok \x9b"
               "2J \xc2\x9b"
               "2J gr\xc3\xbc\xc3\x9f\r\n"});
  });
  const SendResult r = Send("--server " + server.Address() + Letter);
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Err.find_first_of("\x1b\x07\x7f\x9b"), std::string::npos);
  const std::string shown =
      "550 \\x1b[2J\\x07gone\\x7f\tok \\x9b2J \\xc2\\x9b2J gr\xc3\xbc\xc3\x9f";
  EXPECT_TRUE(r.Has("Response: Code=550; Text=" + shown.substr(4))) << r.Err;
  EXPECT_EQ(
      Failure(r),
      "onlysend send: The letter was not sent: the server refused the recipient <bob@x.test>: " +
          shown);
}

TEST(HostileServer, RepliesEndingInLineFeedAloneAreUnderstood) {
  ScriptedServer server(
      [](const Command& C) {
        Action a = ScriptedServer::PlainAnswer(C.Line, false, 0);
        std::string lf;
        for (const char ch : a.Reply) {
          if (ch != '\r') lf += ch;
        }
        a.Reply = lf;
        return C.InData ? std::nullopt : std::optional<Action>(a);
      },
      Action{"220 ready\n"});
  const SendResult r = Send("--server " + server.Address() + Letter);
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_TRUE(r.Has("Response: Code=250; Text=queued"));
  ASSERT_EQ(server.Letters().size(), 1u);
  EXPECT_EQ(server.Commands().back(), "QUIT");
}

// The wait bounds the whole reply: a server that trickles continuation lines more often than
// the timeout (each line would restart a wait per line) ends the send as silence does. The
// letter's own wait is twice the timeout.
TEST(HostileServer, SilentOrTricklingServerEndsWithATimeoutThatSaysWhatWasAwaited) {
  struct Case {
    const char* Name;
    const char* Step;  // the command left without its reply's end; "" for the greeting
    Action Answer;
    const char* Text;  // after "HOST:PORT" for the greeting
  };
  const Case cases[] = {
      {"silent", "MAIL", Action{}, "No reply to MAIL FROM within 1 s"},
      {"trickle",
       "MAIL",
       {.Reply = "250-drip\r\n", .Trickle = "250-drip\r\n"},
       "No reply to MAIL FROM within 1 s"},
      {"trickle",
       "EHLO",
       {.Reply = "250-test.invalid\r\n", .Trickle = "250-drip\r\n"},
       "No reply to EHLO within 1 s"},
      {"trickle",
       ".",
       {.Reply = "250-drip\r\n", .Trickle = "250-drip\r\n"},
       "No reply to the end of the letter within 2 s"},
      {"trickle", "", {.Reply = "220-drip\r\n", .Trickle = "220-drip\r\n"}, " within 1 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + " " + c.Step);
    const std::string step = c.Step;
    ScriptedServer server(
        [&](const Command& Cmd) -> std::optional<Action> {
          if (step.empty()) return std::nullopt;
          return On(Cmd, step, c.Answer);
        },
        step.empty() ? c.Answer : Action{"220 ready\r\n"});
    const SendResult r = Send("--server " + server.Address() + Letter + " --timeout 1");
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    const std::string text =
        step.empty() ? "No greeting from " + server.Address() + c.Text : c.Text;
    EXPECT_EQ(Failure(r), "onlysend send: The letter was not sent: " + text);
    EXPECT_TRUE(r.Has("OnError: 8009"));
    EXPECT_EQ(server.Letters().size(), step == "." ? 1u : 0u);
    EXPECT_FALSE(r.Has("Sending mail"));
  }
  ScriptedServer server;
  EXPECT_EQ(Send("--server " + server.Address() + Letter + " --timeout 0").ExitCode, 2);
}

// A handshake that never finishes, after STARTTLS or on TLS from the first byte, ends at the
// reply wait with the same text.
TEST(HostileServer, TlsHandshakeThatNeverFinishesEndsAtTheTimeout) {
  for (const bool startTls : {true, false}) {
    SCOPED_TRACE(startTls ? "STARTTLS" : "TLS from the first byte");
    ScriptedServer server(
        [](const Command& C) -> std::optional<Action> {
          if (C.Line.rfind("EHLO", 0) == 0) return Action{"250-test.invalid\r\n250 STARTTLS\r\n"};
          if (C.Line == "STARTTLS") return Action{.Reply = "220 go ahead\r\n", .Hold = true};
          return std::nullopt;
        },
        startTls ? Action{"220 ready\r\n"} : Action{.Reply = "", .Hold = true});
    const SendResult r =
        Send("--server " + server.Address() + " --tls " + (startTls ? "starttls" : "implicit") +
             " --domain client.test --from ann@x.test --to bob@x.test"
             " --timeout 1");
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_EQ(Failure(r), "onlysend send: The letter was not sent: The TLS handshake with " +
                              server.Address() + " did not finish within 1 s");
    const std::vector<std::string> sent =
        startTls ? std::vector<std::string>{"EHLO client.test", "STARTTLS"}
                 : std::vector<std::string>{};
    EXPECT_EQ(server.Commands(), sent);
  }
}

// Only the code of a step's success lets the conversation go on; anything else ends the task as
// a refusal (QUIT follows, and nothing of the letter goes out). A reply whose lines disagree on
// their code is no reply at all: the connection is dropped.
TEST(HostileServer, RepliesOutOfTurnEndTheTaskWithNothingOfTheLetterSent) {
  struct Case {
    const char* Step;  // "" for the greeting
    const char* Reply;
    const char* Reason;
  };
  const Case cases[] = {
      {"", "250 welcome\r\n", "the server refused the connection (its greeting): 250 welcome"},
      {"EHLO", "354 go on\r\n", "the server refused EHLO client.test: 354 go on"},
      {"MAIL", "150 wait\r\n", "the server refused the sender <ann@x.test>: 150 wait"},
      {"MAIL", "354 go on\r\n", "the server refused the sender <ann@x.test>: 354 go on"},
      {"RCPT", "399 maybe\r\n", "the server refused the recipient <bob@x.test>: 399 maybe"},
      {"DATA", "250 ok\r\n", "the server refused DATA: 250 ok"},
      {"DATA", "334 VXNlcm5hbWU6\r\n", "the server refused DATA: 334 VXNlcm5hbWU6"},
      {"DATA", "220 hello\r\n", "the server refused DATA: 220 hello"},
      {"DATA", "235 fine\r\n", "the server refused DATA: 235 fine"},
      {"DATA", "250-one\r\n250 two\r\n", "the server refused DATA: 250 one two"},
      {"RCPT", "550-no\r\n250 ok\r\n",
       "Server reply whose lines carry different codes: 550-no, then 250 ok"},
      {"EHLO", "250-test.invalid\r\n250-8BITMIME\r\n220 SMTPUTF8\r\n",
       "Server reply whose lines carry different codes: 250-test.invalid, then 220 SMTPUTF8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Step) + ": " + c.Reply);
    const std::string step = c.Step;
    ScriptedServer server(
        [&](const Command& Cmd) -> std::optional<Action> {
          if (step.empty()) return std::nullopt;
          return On(Cmd, step, {c.Reply});
        },
        Action{step.empty() ? c.Reply : "220 ready\r\n"});
    const SendResult r = Send("--server " + server.Address() + Letter + " --timeout 10");
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_EQ(Failure(r), std::string("onlysend send: The letter was not sent: ") + c.Reason);
    EXPECT_FALSE(r.Has("Sending mail"));
    EXPECT_TRUE(server.Letters().empty());
    const std::string wire = server.Transcript();
    EXPECT_EQ(wire.find("Subject:"), std::string::npos) << wire;
    const bool mixed = std::string(c.Reason).rfind("Server reply whose", 0) == 0;
    EXPECT_EQ(r.Has("OnError: 8015"), mixed);
    // A refusal is answered with QUIT; a reply that breaks the protocol gets nothing more.
    EXPECT_EQ(server.Commands().back() == "QUIT", !mixed) << wire;
    if (step == "DATA") {
      const std::vector<std::string> commands = server.Commands();
      EXPECT_EQ(commands[commands.size() - 2], "DATA");
    }
  }
}

// A TLS record where the greeting belongs: the port expects TLS from the first byte, and the
// send ends at once (the timeout is far), whether the record has a line end or not, and
// whether the server closes after it.
TEST(HostileServer, TlsWhereTheGreetingBelongsEndsAtOnceNamingTheMode) {
  const Action records[] = {
      {.Reply = std::string("\x15\x03\x03\x00\x02\x02\x28", 7), .Hold = true},
      {.Reply = std::string("\x15\x03\x03\x00\x02\x02\x0a", 7), .Hold = true},
      {.Reply = std::string("\x15\x03\x01\x00\x02\x02\x46", 7), .Close = true},
      {.Reply = std::string("\x16\x03\x03\x00\x31\x02\x00\x00\x2d\x03\x03", 11), .Hold = true},
  };
  for (const Action& record : records) {
    SCOPED_TRACE(testing::PrintToString(record.Reply));
    for (const char* tls : {"starttls", "none"}) {
      SCOPED_TRACE(tls);
      ScriptedServer server(nullptr, record);
      const SendResult r = Send("--server " + server.Address() + " --tls " + tls +
                                " --from ann@x.test --to bob@x.test"
                                " --timeout 50");
      EXPECT_EQ(r.ExitCode, 1) << r.Err;
      EXPECT_EQ(Failure(r), "onlysend send: The letter was not sent: " + server.Address() +
                                " answered in TLS where its greeting belongs: port " +
                                std::to_string(server.Port) +
                                " expects TLS from the first byte: use --tls implicit / choose "
                                "SSL/TLS");
      EXPECT_TRUE(r.Has("OnError: 8014"));
      EXPECT_TRUE(server.Commands().empty());
    }
  }
}

// What the server offers cannot carry the logon asked for: the text says what is missing.
TEST(HostileServer, LogonTheServerDoesNotOfferIsNamed) {
  struct Case {
    const char* Ehlo;
    const char* Secret;  // the option that names the secret's file
    const char* Reason;
  };
  const Case cases[] = {
      {"250-test.invalid\r\n250 AUTH PLAIN LOGIN\r\n", "--oauth2-token-file",
       "The server does not offer XOAUTH2, which an OAuth 2.0 token needs; it offers: PLAIN "
       "LOGIN"},
      {"250-test.invalid\r\n250-STARTTLS\r\n250 8BITMIME\r\n", "--password-file",
       "The server offers logon only after STARTTLS: use --tls starttls / choose STARTTLS"},
      {"250-test.invalid\r\n250 8BITMIME\r\n", "--password-file",
       "The server offers no logon (its EHLO reply has no AUTH)"},
  };
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("secret"), "s3cret\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Reason);
    ScriptedServer server([&](const Command& Cmd) { return On(Cmd, "EHLO", {c.Ehlo}); });
    const SendResult r = Send("--server " + server.Address() + Letter + " --user me " + c.Secret +
                              " " + Quote(dir.File("secret")));
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_EQ(Failure(r), std::string("onlysend send: The letter was not sent: ") + c.Reason);
    EXPECT_EQ(server.Commands(), (std::vector<std::string>{"EHLO client.test", "QUIT"}));
  }
}

TEST(HostileServer, SignalCancelsTheSendAndExitsWithItsNumber) {
  for (const auto& [signal, status] : {std::pair{"INT", 130}, std::pair{"TERM", 143}}) {
    SCOPED_TRACE(signal);
    testutil::TempDir dir;
    const std::string flag = dir.File("letter-taken");
    // The server takes the letter and never answers it; the test waits for that moment.
    ScriptedServer server([&](const Command& C) -> std::optional<Action> {
      if (C.Line == ".") {
        testutil::WriteFile(flag, "");
        return Action{};
      }
      return std::nullopt;
    });
    const std::string script = Quote(Cli) + " send --server " + server.Address() + Letter + " 2>" +
                               Quote(dir.File("err")) + " & pid=$!; until [ -e " + Quote(flag) +
                               " ]; do sleep 0.02; done; kill -" + signal +
                               " $pid; wait $pid; echo $?";
    const auto r = testutil::RunCommand(script);
    EXPECT_EQ(std::stoi(r.Output), status);
    const std::string err = testutil::ReadFile(dir.File("err"));
    EXPECT_NE(err.find("onlysend send: The letter was not sent: cancelled\n"), std::string::npos)
        << err;
    EXPECT_EQ(err.find("Sending mail"), std::string::npos);
  }
}

}  // namespace
