// A server that offers PIPELINING gets MAIL FROM, every RCPT TO and DATA in one write, and its
// replies are matched to those commands in order, however they are cut into reads; a refusal in
// the group is told against its own command, and nothing more goes out until the rest is answered.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/common/ScriptedSocketLibrary.h"
#include "tests/smtp/ScriptedSmtpPeer.h"
#include "tests/smtp/SmtpTestSupport.h"

namespace {

using smtptest::ScriptedSmtpPeer;
using Lines = std::vector<std::string>;
using Chunks = std::vector<std::string>;

const std::string PipeliningEhlo = "250-test.invalid\r\n250-PIPELINING\r\n250 8BITMIME\r\n";
const std::string PlainEhlo = "250-test.invalid\r\n250-HELP\r\n250 8BITMIME\r\n";
const std::string Group =
    "MAIL FROM:<ann@x.test>\r\nRCPT TO:<bob@x.test>\r\nRCPT TO:<cy@x.test>\r\n"
    "RCPT TO:<dee@x.test>\r\nDATA\r\n";

// Each reply names what it answers, so a reply matched to the wrong command shows.
std::optional<std::string> NamedReplies(const std::string& Command, const std::string& Ehlo) {
  if (Command.rfind("EHLO", 0) == 0) return Ehlo;
  if (Command.rfind("MAIL FROM:", 0) == 0) return "250 sender ok\r\n";
  if (Command.rfind("RCPT TO:<", 0) == 0) {
    return "250-" + Command.substr(9, Command.find('@') - 9) + "\r\n250 ok\r\n";
  }
  return std::nullopt;
}

struct ScriptedSockets {
  scripted::ScriptedSocketLibrary Library;
};

class Pipelining : public ScriptedSockets, public smtptest::ClientTest {
 protected:
  Pipelining() {
    // Notices among the other events, to show where they fall.
    Client.OnNotice = [this](ip::TIpCustomSmtpClient*, const std::string& Text) {
      Rec.Events.push_back("notice " + Text);
    };
  }

  void Send(bool QuitWhenDone = true) {
    Rec.Reset();
    Letter({"bob@x.test"}, {"cy@x.test"}, {"dee@x.test"});
    Client.SendMail("127.0.0.1:25", QuitWhenDone);
    ASSERT_TRUE(scripted::DispatchUntilIdle());
    EXPECT_TRUE(IsIdle());
    EXPECT_TRUE(Shown.empty()) << testing::PrintToString(Shown);
  }
};

TEST_F(Pipelining, EnvelopeGoesInOneWriteAndRepliesAreMatchedInOrderHoweverCut) {
  // Without PIPELINING: one command per write, each after its reply; the events to match.
  Lines plainEvents;
  Lines plainTexts;
  {
    ScriptedSmtpPeer peer(Library, ScriptedSmtpPeer::Whole,
                          [](const std::string& C) { return NamedReplies(C, PlainEhlo); });
    Send();
    EXPECT_TRUE(Rec.Has("task 2")) << testing::PrintToString(Rec.Events);
    EXPECT_EQ(peer.Writes[1], "MAIL FROM:<ann@x.test>\r\n");
    EXPECT_EQ(peer.Writes[2], "RCPT TO:<bob@x.test>\r\n");
    EXPECT_EQ(peer.RoundTrips, 8);  // EHLO, MAIL, 3 RCPT, DATA, the letter, QUIT
    plainEvents = Rec.Events;
    plainTexts = Rec.Texts;
  }
  ASSERT_TRUE(std::find(plainEvents.begin(), plainEvents.end(),
                        "notice Waiting for the server to accept the letter") != plainEvents.end());

  struct Row {
    std::string Name;
    ScriptedSmtpPeer::Cut Cut;
    std::function<Chunks(const std::string&)> JoinedCut;
  };
  const std::vector<Row> rows = {
      {"each reply in its own read", ScriptedSmtpPeer::Whole, nullptr},
      {"every reply of the group in one read", ScriptedSmtpPeer::Whole,
       [](const std::string& R) { return Chunks{R}; }},
      {"reads of 7 bytes across the replies", ScriptedSmtpPeer::Whole,
       [](const std::string& R) {
         Chunks chunks;
         for (std::size_t at = 0; at < R.size(); at += 7) chunks.push_back(R.substr(at, 7));
         return chunks;
       }},
      {"one byte per read", ScriptedSmtpPeer::EveryByte, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    ScriptedSmtpPeer peer(Library, row.Cut,
                          [](const std::string& C) { return NamedReplies(C, PipeliningEhlo); });
    peer.JoinedCut = row.JoinedCut;
    Send();
    ASSERT_GE(peer.Writes.size(), 4u);
    EXPECT_EQ(peer.Writes[1], Group);
    // DATA's 354 came before any of the letter.
    EXPECT_EQ(peer.Commands,
              (Lines{"EHLO client.test", "MAIL FROM:<ann@x.test>", "RCPT TO:<bob@x.test>",
                     "RCPT TO:<cy@x.test>", "RCPT TO:<dee@x.test>", "DATA", ".", "QUIT"}));
    ASSERT_EQ(peer.Letters.size(), 1u);
    EXPECT_EQ(peer.RoundTrips, 4);  // EHLO, the envelope, the letter, QUIT
    // States, replies and notices are told as they were one command at a time.
    EXPECT_EQ(Rec.Events, plainEvents);
    EXPECT_EQ(Rec.Texts, plainTexts);
  }
}

// A refusal in the group ends the letter for everyone, told against the command it answered;
// the replies to the commands sent with it are still read before anything more goes out.
TEST_F(Pipelining, RefusalInTheGroupIsMatchedToItsCommand) {
  struct Row {
    std::string Name;
    std::string RefusedCommand;
    std::string Refusal;
    std::string DataReply;
    ip::TIpSmtpStates Step;
    bool Quits;  // QUIT after the group, or the connection dropped
  };
  const std::vector<Row> rows = {
      // Two recipients were taken, so the server waits for the letter after DATA: a QUIT would
      // be its text and a lone dot an empty letter to Bob and Dee.
      {"a recipient in the middle, DATA taken", "RCPT TO:<cy@x.test>", "550 5.1.1 no cy\r\n",
       "354 go ahead\r\n", ip::ssRcptTo, false},
      {"a recipient in the middle, DATA refused", "RCPT TO:<cy@x.test>", "550 5.1.1 no cy\r\n",
       "554 5.5.1 no valid recipients\r\n", ip::ssRcptTo, true},
      {"the sender", "MAIL FROM:<ann@x.test>", "553 5.7.1 not yours\r\n", "503 5.5.1 no sender\r\n",
       ip::ssMailFrom, true},
      {"DATA after every recipient", "DATA", "451 4.3.0 try later\r\n", "", ip::ssData, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    ScriptedSmtpPeer peer(Library, ScriptedSmtpPeer::Whole,
                          [&](const std::string& C) -> std::optional<std::string> {
                            if (C == row.RefusedCommand) return row.Refusal;
                            if (C == "DATA") return row.DataReply;
                            if (row.Step == ip::ssMailFrom && C.rfind("RCPT", 0) == 0)
                              return "503 5.5.1 sender\r\n";
                            return NamedReplies(C, PipeliningEhlo);
                          });
    peer.JoinedCut = [](const std::string& R) { return Chunks{R}; };
    Send();
    EXPECT_EQ(peer.Writes[1], Group);
    EXPECT_TRUE(peer.Letters.empty());
    Lines expected = {"EHLO client.test",    "MAIL FROM:<ann@x.test>", "RCPT TO:<bob@x.test>",
                      "RCPT TO:<cy@x.test>", "RCPT TO:<dee@x.test>",   "DATA"};
    if (row.Quits) expected.push_back("QUIT");
    EXPECT_EQ(peer.Commands, expected);
    EXPECT_EQ(Library.Last().Aborted(), !row.Quits);

    ASSERT_EQ(Rec.Ends.size(), 1u);
    const ip::TIpTaskEnd& end = Rec.Ends[0];
    EXPECT_EQ(end.Reason, ip::erRefused);
    EXPECT_EQ(end.Step, row.Step);
    EXPECT_EQ(end.Command, row.RefusedCommand);
    EXPECT_EQ(end.Reply, Lines{row.Refusal.substr(0, row.Refusal.size() - 2)});
    // Every reply of the group is told, and the end after the last of them.
    const auto task = std::find(Rec.Events.begin(), Rec.Events.end(), "task 3");
    ASSERT_NE(task, Rec.Events.end());
    const std::string dataCode = (row.DataReply.empty() ? row.Refusal : row.DataReply).substr(0, 3);
    const auto dataReply =
        std::find(Rec.Events.begin(), Rec.Events.end(), "response 8 " + dataCode);
    EXPECT_LT(dataReply, task) << testing::PrintToString(Rec.Events);
    EXPECT_EQ(std::count_if(Rec.Events.begin(), Rec.Events.end(),
                            [](const std::string& E) {
                              return E.rfind("response 5 ", 0) == 0 || E.rfind("multi 5 ", 0) == 0;
                            }),
              3);
  }
}

// On a connection kept open, the next letter after a refused group starts clean: RSET, then the
// group again, and the replies of the first group are not read as the second's.
TEST_F(Pipelining, NextLetterAfterARefusedGroupResetsAndSendsItsOwnGroup) {
  bool refuse = true;
  ScriptedSmtpPeer peer(Library, ScriptedSmtpPeer::Whole,
                        [&](const std::string& C) -> std::optional<std::string> {
                          if (C == "RCPT TO:<cy@x.test>" && refuse) return "550 no cy\r\n";
                          if (C == "DATA" && refuse) return "554 no valid recipients\r\n";
                          return NamedReplies(C, PipeliningEhlo);
                        });
  Send(false);
  ASSERT_EQ(Rec.Ends.size(), 1u);
  EXPECT_EQ(Rec.Ends[0].Command, "RCPT TO:<cy@x.test>");
  refuse = false;
  Send(true);
  ASSERT_EQ(Rec.Ends.size(), 1u);
  EXPECT_TRUE(Rec.Ends[0].Succeeded()) << testing::PrintToString(Rec.Events);
  ASSERT_GE(peer.Writes.size(), 4u);
  EXPECT_EQ(peer.Writes[2], "RSET\r\n");
  EXPECT_EQ(peer.Writes[3], Group);
  EXPECT_EQ(peer.Letters.size(), 1u);
}

TEST_F(Pipelining, ThirtyRecipientsTakeFourRoundTrips) {
  ScriptedSmtpPeer peer(Library, ScriptedSmtpPeer::Whole,
                        [](const std::string& C) { return NamedReplies(C, PipeliningEhlo); });
  peer.JoinedCut = [](const std::string& R) { return Chunks{R}; };
  ip::TStringList to;
  for (int i = 1; i <= 30; ++i) to.push_back("r" + std::to_string(i) + "@x.test");
  Letter(to);
  Client.SendMail("127.0.0.1:25", true);
  ASSERT_TRUE(scripted::DispatchUntilIdle());
  EXPECT_TRUE(Rec.Has("task 2")) << testing::PrintToString(Rec.Events);
  EXPECT_EQ(Client.LetterRecipients(), 30u);
  EXPECT_EQ(peer.RoundTrips, 4);
}

}  // namespace
