// Faults and bad input: a server that closes at every step, malformed replies in every waiting
// state, a server that closes while a handler of the client is still running, and many letters
// and connections (run under the sanitizers too, where a leak or a freed socket shows).

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "support/IpUtils.h"
#include "tests/common/RunCommand.h"
#include "tests/smtp/SmtpTestSupport.h"

namespace {

using smtptest::Action;
using smtptest::Command;
using smtptest::ScriptedServer;

int TempFilesIn(const std::string& Folder) {
  int n = 0;
  if (DIR* dir = opendir(Folder.c_str())) {
    while (dirent* e = readdir(dir)) n += std::string(e->d_name).rfind("IP_", 0) == 0;
    closedir(dir);
  }
  return n;
}

// The letters here have an attachment large enough to be composed into a temporary file, which
// lives in a folder of the test's own.
class Faults : public smtptest::ClientTest {
 protected:
  Faults() {
    SavedTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", Tmp.Path.c_str(), 1);
    std::mt19937 gen(7);
    std::string bytes(200000, '\0');
    for (auto& b : bytes) b = static_cast<char>(gen());
    testutil::WriteFile(Data.File("data.bin"), bytes);
  }
  ~Faults() override {
    if (SavedTmp.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", SavedTmp.c_str(), 1);
    }
  }

  void BigLetter() {
    ip::TLetter letter;
    letter.From = "ann@x.test";
    letter.MailTo = {"bob@x.test", "cy@x.test"};
    letter.Text = ip::TLetterText::FromLines({"Hello", ".dot"});
    letter.Attachments = {Data.File("data.bin")};
    Client.Message()->NewMessage();
    ip::FillMessage(letter, *Client.Message());
    Client.Attachments = letter.Attachments;
  }

  testutil::TempDir Tmp;
  testutil::TempDir Data;
  std::string SavedTmp;
};

// Where the server closes the connection, as a script answer to the command at that point.
struct ClosePoint {
  const char* Name;
  std::function<std::optional<Action>(const Command&)> Script;
  bool InGreeting = false;
};

std::optional<Action> CloseOn(const Command& C, const std::string& Prefix, const std::string& Reply,
                              bool InData = false) {
  if (C.InData == InData && C.Line.rfind(Prefix, 0) == 0) return Action{Reply, true};
  return std::nullopt;
}

TEST_F(Faults, ServerClosesAtEachStep) {
  const ClosePoint points[] = {
      {"after the greeting", nullptr, true},
      {"after EHLO", [](const Command& C) { return CloseOn(C, "EHLO", ""); }},
      {"in the middle of AUTH", [](const Command& C) { return CloseOn(C, "dXNlcg==", ""); }},
      {"after MAIL FROM", [](const Command& C) { return CloseOn(C, "MAIL", ""); }},
      {"between two RCPT TO",
       [](const Command& C) { return CloseOn(C, "RCPT TO:<bob", "250 ok\r\n"); }},
      {"after DATA", [](const Command& C) { return CloseOn(C, "DATA", "354 go\r\n"); }},
      {"in the middle of the letter", [](const Command& C) { return CloseOn(C, "", "", true); }},
      {"after the final dot", [](const Command& C) { return CloseOn(C, ".", ""); }},
      {"after QUIT", [](const Command& C) { return CloseOn(C, "QUIT", ""); }},
  };
  for (const ClosePoint& point : points) {
    SCOPED_TRACE(point.Name);
    ScriptedServer server(point.Script,
                          point.InGreeting ? Action{"", true} : Action{"220 ready\r\n"});
    UseAuth();
    BigLetter();
    Rec.Reset();
    Client.SendMail(server.Address(), true);
    ASSERT_TRUE(RunToClose());
    EXPECT_EQ(Rec.Disconnects, 1);
    EXPECT_EQ(Client.DefaultSocket(), -1);
    // Every close ends the task once: as a failure, but after QUIT, when the server had taken
    // the letter.
    const bool afterQuit = std::string(point.Name) == "after QUIT";
    EXPECT_EQ(Rec.TasksCompleted, 1) << testing::PrintToString(Rec.Events);
    EXPECT_EQ(Rec.Has("task 3"), !afterQuit) << testing::PrintToString(Rec.Events);
    ASSERT_EQ(Rec.Ends.size(), 1u);
    if (!afterQuit) {
      EXPECT_EQ(Rec.Ends[0].Reason, point.InGreeting ? ip::erConnectFailed : ip::erConnectionLost);
    }
    // The failure is told before the end of the task it caused.
    const auto error = std::find_if(Rec.Events.begin(), Rec.Events.end(),
                                    [](const std::string& E) { return E.rfind("error ", 0) == 0; });
    if (error != Rec.Events.end()) {
      EXPECT_LT(error, std::find(Rec.Events.begin(), Rec.Events.end(), "task 3"))
          << testing::PrintToString(Rec.Events);
    }
    EXPECT_TRUE(Shown.empty());

    ScriptedServer next;
    BigLetter();  // the new letter frees the old one's temporary file
    Client.SendMail(next.Address(), true);
    ASSERT_TRUE(RunToClose(2));
    EXPECT_TRUE(Rec.Has("task 2"));
    EXPECT_EQ(next.Letters().size(), 1u);
    Client.Message()->NewMessage();
    EXPECT_EQ(TempFilesIn(Tmp.Path), 0);
  }
}

TEST_F(Faults, MalformedRepliesInEveryWaitingStateThenClose) {
  const std::pair<const char*, Action> replies[] = {
      {"empty line", {"\r\n", true}},
      {"one digit", {"2\r\n", true}},
      {"letters", {"abc\r\n", true}},
      {"code without text", {"250\r\n", true}},
      {"NUL byte", {std::string("25\0 x\r\n", 7), true}},
      {"LF alone", {"250 ok\n", true}},
      // The client drops the connection at the first line and must read nothing more.
      {"no code, then a flood", {.Reply = "abc\r\n", .Flood = std::string(4096, '\n')}},
  };
  const char* const waits[] = {"greeting", "EHLO", "AUTH LOGIN", "dXNlcg==", "cGFzcw==",
                               "MAIL",     "RCPT", "DATA",       ".",        "QUIT"};
  for (const auto& row : replies) {
    const char* const replyName = row.first;
    const Action& reply = row.second;
    for (const std::string wait : waits) {
      SCOPED_TRACE(std::string(replyName) + " to " + wait);
      const bool greeting = wait == "greeting";
      ScriptedServer server(
          [&](const Command& C) -> std::optional<Action> {
            if (!C.InData && C.Line.rfind(wait, 0) == 0) return reply;
            return std::nullopt;
          },
          greeting ? reply : Action{"220 ready\r\n"});
      UseAuth();
      Letter({"bob@x.test"});
      Rec.Reset();
      Client.SendMail(server.Address(), true);
      ASSERT_TRUE(RunToClose());
      EXPECT_EQ(Client.DefaultSocket(), -1);
      EXPECT_TRUE(Shown.empty());
    }
  }
}

TEST_F(Faults, ServerClosesWhileAReplyHandlerWaits) {
  // A handler that re-enters the message loop, as a modal box does, until the close was handled.
  // The client acted on the reply before the handler ran, so the close meets the client where
  // the reply left it: after a refusal, which ended the task, or in the middle of the letter,
  // which the close ends as a failure. Either way the task ends once.
  struct Case {
    const char* Name;
    const char* Prefix;
    const char* Reply;
  };
  for (const Case c : {Case{"refused recipient", "RCPT", "550 no such user\r\n"},
                       Case{"go-ahead for the letter", "DATA", "354 go\r\n"}}) {
    SCOPED_TRACE(c.Name);
    ScriptedServer server([&](const Command& Cmd) -> std::optional<Action> {
      if (!Cmd.InData && Cmd.Line.rfind(c.Prefix, 0) == 0) return Action{c.Reply, true};
      return std::nullopt;
    });
    BigLetter();
    Rec.Reset();
    bool closeSeenInside = false;
    Client.OnResponse = [&](ip::TIpCustomSmtpClient*, ip::TIpSmtpStates, std::int32_t Code,
                            const std::string&) {
      if (Code == 550 || Code == 354) {
        closeSeenInside = smtptest::RunUntil([&] { return Rec.Disconnects > 0; });
      }
    };
    Client.SendMail(server.Address(), true);
    ASSERT_TRUE(RunToClose());
    EXPECT_TRUE(closeSeenInside);
    EXPECT_EQ(Rec.Disconnects, 1) << testing::PrintToString(Rec.Events);
    EXPECT_EQ(Rec.Count("task 3"), 1) << testing::PrintToString(Rec.Events);
    EXPECT_EQ(Client.DefaultSocket(), -1);
    EXPECT_TRUE(Shown.empty());
    Client.OnResponse = nullptr;
  }
}

TEST_F(Faults, RefusalThenResetEndsTheTaskOnce) {
  // The QUIT after the refusal cannot be sent any more: the task still ends only once.
  ScriptedServer server([](const Command& Cmd) -> std::optional<Action> {
    if (!Cmd.InData && Cmd.Line.rfind("RCPT", 0) == 0)
      return Action{.Reply = "550 no\r\n", .Close = true, .Reset = true};
    return std::nullopt;
  });
  Letter({"bob@x.test"});
  Rec.Reset();
  Client.SendMail(server.Address(), true);
  ASSERT_TRUE(smtptest::RunUntil([&] {
    const std::vector<std::string> commands = server.Commands();
    return !commands.empty() && commands.back().rfind("RCPT", 0) == 0;
  }));
  // Both the refusal and the reset are on their way before the client reads either.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!server.Idle() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_TRUE(RunToClose());
  EXPECT_TRUE(Rec.Has("response 5 550"));
  EXPECT_EQ(Rec.Count("task 3"), 1);
  EXPECT_EQ(Client.DefaultSocket(), -1);
  Client.SendMail(server.Address(), true);
  ASSERT_TRUE(RunToClose(2));
}

TEST_F(Faults, HundredLettersOnOneConnectionThenHundredConnections) {
  ScriptedServer server;
  for (int i = 1; i <= 100; ++i) {
    Letter({"bob@x.test"}, {}, {}, {"letter " + std::to_string(i)});
    Client.SendMail(server.Address(), false);
    ASSERT_TRUE(RunToEnd(i)) << i;
  }
  EXPECT_EQ(server.Connections(), 1);
  Client.Quit();
  ASSERT_TRUE(RunToClose());
  for (int i = 1; i <= 100; ++i) {
    Letter({"bob@x.test"}, {}, {}, {"letter " + std::to_string(i)});
    Client.SendMail(server.Address(), true);
    ASSERT_TRUE(RunToClose(i + 1)) << i;
  }
  EXPECT_EQ(server.Connections(), 101);
  EXPECT_EQ(server.Letters().size(), 200u);
  EXPECT_EQ(Rec.Count("task 2"), 200);
}

}  // namespace
