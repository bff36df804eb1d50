// The SMTP client against replies cut into reads exactly as each test says (the scripted socket
// library hands over one chunk per recv): every cut of a reply gives the same conversation, and
// two replies in one read are told apart from two replies in two reads.

#include <gtest/gtest.h>

#include <algorithm>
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

const std::string EhloReply =
    "250-test.invalid\r\n250-8BITMIME\r\n250-ENHANCEDSTATUSCODES\r\n250 HELP\r\n";
const std::string LetterReply = "250 2.0.0 queued as 1\r\n";

// The socket library is replaced before the client's fixture starts the binding.
struct ScriptedSockets {
  scripted::ScriptedSocketLibrary Library;
};

class ReplyFraming : public ScriptedSockets, public smtptest::ClientTest {
 protected:
  // Sends a letter to Bob (to the scripted peer of the moment) and lets the conversation run
  // until nothing is left to do.
  void SendLetter() {
    Rec.Reset();
    Letter({"bob@x.test"});
    Client.SendMail("127.0.0.1:25", true);
    ASSERT_TRUE(scripted::DispatchUntilIdle());
    EXPECT_TRUE(IsIdle());
    EXPECT_TRUE(Library.Last().ClosedByClient());
    EXPECT_TRUE(Shown.empty());
  }

  static std::optional<std::string> ServerAnswers(const std::string& Command) {
    if (Command.rfind("EHLO", 0) == 0) return EhloReply;
    if (Command == ".") return LetterReply;
    return std::nullopt;
  }
};

TEST_F(ReplyFraming, EveryCutOfAReplyGivesTheSameConversation) {
  ScriptedSmtpPeer whole(Library, ScriptedSmtpPeer::Whole, ServerAnswers);
  SendLetter();
  const Lines commands = {
      "EHLO client.test", "MAIL FROM:<ann@x.test>", "RCPT TO:<bob@x.test>", "DATA", ".", "QUIT"};
  ASSERT_EQ(whole.Commands, commands);
  ASSERT_EQ(Rec.Count("multi 2 3"), 1) << testing::PrintToString(Rec.Events);
  ASSERT_EQ(Rec.MultiLines, (ip::TStringList{"250-test.invalid\r\n", "250-8BITMIME\r\n",
                                             "250-ENHANCEDSTATUSCODES\r\n"}));
  ASSERT_TRUE(Rec.Has("response 12 250"));
  ASSERT_TRUE(Rec.Has("task 2"));
  const std::vector<std::string> events = Rec.Events;
  const ip::TStringList multiLines = Rec.MultiLines;
  const std::vector<std::string> texts = Rec.Texts;

  struct Row {
    std::string Name;
    ScriptedSmtpPeer::Cut Cut;
  };
  std::vector<Row> rows = {{"every byte", ScriptedSmtpPeer::EveryByte},
                           {"between CR and LF", ScriptedSmtpPeer::BetweenCrAndLf}};
  // The multi-line EHLO reply and the reply to the final dot, each cut once at every byte.
  for (std::size_t at = 1; at < EhloReply.size(); ++at) {
    rows.push_back({"at byte " + std::to_string(at),
                    [at](const std::string& Command, const std::string& Reply) {
                      if (Command.rfind("EHLO", 0) != 0 && Command != ".") return Chunks{Reply};
                      const std::size_t cut = std::min(at, Reply.size() - 1);
                      return Chunks{Reply.substr(0, cut), Reply.substr(cut)};
                    }});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    ScriptedSmtpPeer peer(Library, row.Cut, ServerAnswers);
    SendLetter();
    EXPECT_EQ(peer.Commands, commands);
    ASSERT_EQ(peer.Letters.size(), 1u);
    EXPECT_TRUE(peer.Letters[0].ends_with("\r\n\r\nHello\r\n")) << peer.Letters[0];
    EXPECT_EQ(Rec.Events, events);
    EXPECT_EQ(Rec.MultiLines, multiLines);
    EXPECT_EQ(Rec.Texts, texts);
    EXPECT_EQ(Client.LastReply(), ip::TStringList{"221 bye"});
  }
}

// The go-ahead for the letter and its acceptance in one read: the server accepted a letter it
// had not read. Apart, the acceptance follows the final dot and is the real one.
TEST_F(ReplyFraming, TwoRepliesInOneReadAreTwoRepliesToTheirOwnCommands) {
  struct Row {
    const char* Name;
    bool OneRead;
  };
  for (const Row row : {Row{"one read", true}, Row{"two reads", false}}) {
    SCOPED_TRACE(row.Name);
    ScriptedSmtpPeer peer(Library, ScriptedSmtpPeer::Whole,
                          [&](const std::string& Command) -> std::optional<std::string> {
                            if (!row.OneRead) return std::nullopt;
                            if (Command == "DATA") return "354 go ahead\r\n250 queued\r\n";
                            if (Command == ".") return "";
                            return std::nullopt;
                          });
    SendLetter();
    EXPECT_EQ(peer.Letters.size(), 1u);
    if (row.OneRead) {
      EXPECT_TRUE(Rec.Has("error " + std::to_string(ip::SmtpEarlyReplyError)))
          << testing::PrintToString(Rec.Events);
      EXPECT_TRUE(Rec.Has("task 3"));
      EXPECT_FALSE(Rec.Has("task 2"));
      EXPECT_TRUE(Library.Last().Aborted());
    } else {
      EXPECT_TRUE(Rec.Has("task 2"));
      EXPECT_FALSE(Rec.Has("task 3"));
      EXPECT_EQ(peer.Commands.back(), "QUIT");
    }
  }
}

// A refusal over two lines and the reply to the QUIT it brings, in one read: the client has
// acted on both before the first event is raised, yet each handler reads the reply it is told
// of, and the events come in the order the replies did.
TEST_F(ReplyFraming, EachHandlerReadsTheReplyItIsToldOfThoughTheClientMovedOn) {
  ScriptedSmtpPeer peer(Library, ScriptedSmtpPeer::Whole,
                        [](const std::string& Command) -> std::optional<std::string> {
                          if (Command.rfind("RCPT", 0) == 0)
                            return "550-no such\r\n550 user\r\n221 bye\r\n";
                          if (Command == "QUIT") return "";
                          return std::nullopt;
                        });
  std::vector<std::pair<std::int32_t, ip::TStringList>> told;
  Client.OnMultiLineResponse = [&](ip::TIpCustomSmtpClient* C, ip::TIpSmtpStates S,
                                   const ip::TStringList&) {
    if (S == ip::ssRcptTo) told.emplace_back(C->LastReplyCode(), C->LastReply());
  };
  const auto recorded = Client.OnResponse;
  Client.OnResponse = [&](ip::TIpCustomSmtpClient* C, ip::TIpSmtpStates S, std::int32_t Code,
                          const std::string& Text) {
    recorded(C, S, Code, Text);
    if (S == ip::ssQuit) told.emplace_back(C->LastReplyCode(), C->LastReply());
  };
  SendLetter();
  EXPECT_EQ(peer.Commands,
            (Lines{"EHLO client.test", "MAIL FROM:<ann@x.test>", "RCPT TO:<bob@x.test>", "QUIT"}));
  using Told = std::vector<std::pair<std::int32_t, ip::TStringList>>;
  EXPECT_EQ(told, (Told{{550, {"550-no such", "550 user"}}, {221, {"221 bye"}}}));
  EXPECT_EQ(Client.LastReply(), ip::TStringList{"221 bye"});
  const auto at = [&](const std::string& Event) {
    return std::find(Rec.Events.begin(), Rec.Events.end(), Event) - Rec.Events.begin();
  };
  EXPECT_LT(at("state 0"), at("task 3")) << testing::PrintToString(Rec.Events);
  EXPECT_LT(at("task 3"), at("state 14"));
  EXPECT_LT(at("state 14"), at("response 14 221"));
}

// Whatever the client waits for, a valid reply that comes a byte per read and then the close
// leave the client idle with its socket freed.
TEST_F(ReplyFraming, ReplyAByteAPerReadThenCloseInEveryWaitingState) {
  const char* const waits[] = {
      "", "EHLO", "AUTH LOGIN", "dXNlcg==", "cGFzcw==", "MAIL", "RCPT", "DATA", ".", "QUIT"};
  for (const std::string wait : waits) {
    SCOPED_TRACE(wait.empty() ? "greeting" : wait);
    const auto waited = [&](const std::string& Command) {
      return Command.empty() ? wait.empty() : !wait.empty() && Command.rfind(wait, 0) == 0;
    };
    ScriptedSmtpPeer peer(
        Library,
        [&](const std::string& Command, const std::string& Reply) {
          return waited(Command) ? ScriptedSmtpPeer::EveryByte(Command, Reply) : Chunks{Reply};
        },
        [&](const std::string& Command) -> std::optional<std::string> {
          if (waited(Command)) return "250-a\r\n250 ok\r\n";
          return std::nullopt;
        });
    peer.CloseAfter = waited;
    UseAuth();
    SendLetter();
    EXPECT_EQ(Client.DefaultSocket(), -1);
    // The conversation got as far as the wait.
    EXPECT_TRUE(wait.empty() || std::any_of(peer.Commands.begin(), peer.Commands.end(), waited))
        << testing::PrintToString(peer.Commands);
  }
}

// Through a SOCKS 5 proxy whose reply to the connect request names its bound address by each
// type, the reply and the greeting after it in one read or a byte per read: the reply is the
// proxy's to its last byte, every byte after it the server's, and the letter goes through.
TEST_F(ReplyFraming, Socks5ReplyOfEachAddressTypeLeavesTheGreetingToTheServer) {
  const std::string port("\x04\x00", 2);
  const struct {
    const char* Name;
    std::string Reply;
  } replies[] = {
      {"IPv4", std::string("\x05\x00\x00\x01\x7F\x00\x00\x09", 8) + port},
      {"IPv6", std::string("\x05\x00\x00\x04", 4) + std::string(15, '\0') + "\x01" + port},
      {"name", std::string("\x05\x00\x00\x03\x10", 5) + "relay.proxy.test" + port},
  };
  const std::string greeting = "220 behind.proxy.test ready\r\n";
  Client.SocksInfo().SetAddress("127.0.0.1");
  Client.SocksInfo().SetPort(1080);
  Client.SocksInfo().SetSocksVersion(ip::svSocks5);
  for (const auto& reply : replies) {
    for (const bool byteWise : {false, true}) {
      SCOPED_TRACE(std::string(reply.Name) + (byteWise ? ", a byte per read" : ", one read"));
      ScriptedSmtpPeer server(Library, ScriptedSmtpPeer::Whole, ServerAnswers);
      // The proxy answers the two requests; after that the server behind it takes over.
      const auto serve = Library.OnSend;
      Library.OnConnect = nullptr;
      std::size_t requested = 0;
      Library.OnSend = [&](scripted::ScriptedSocket& Socket, const std::string& Bytes) {
        if (requested >= 14) return serve(Socket, Bytes);
        requested += Bytes.size();
        const std::string answer = requested == 4    ? std::string("\x05\x00", 2)
                                   : requested == 14 ? reply.Reply + greeting
                                                     : std::string();
        if (byteWise) {
          Socket.DeliverInPieces(answer, 1);
        } else {
          Socket.Deliver(answer);
        }
      };
      SendLetter();
      EXPECT_EQ(Library.Last().Sent().substr(0, 14),
                std::string("\x05\x02\x00\x02\x05\x01\x00\x01\x7F\x00\x00\x01\x00\x19", 14));
      ASSERT_FALSE(Rec.Texts.empty());
      EXPECT_EQ(Rec.Texts.front(), "behind.proxy.test ready\r\n");
      EXPECT_EQ(server.Commands, (Lines{"EHLO client.test", "MAIL FROM:<ann@x.test>",
                                        "RCPT TO:<bob@x.test>", "DATA", ".", "QUIT"}));
      EXPECT_EQ(server.Letters.size(), 1u);
      EXPECT_TRUE(Rec.Has("task 2")) << testing::PrintToString(Rec.Events);
    }
  }
}

// TLS from the first byte behind a SOCKS 5 proxy, with the proxy's reply and a plain greeting in
// one read: the greeting is the server's first ciphertext, so it fails the handshake and never
// counts as the server's reply.
TEST_F(ReplyFraming, PlainGreetingInTheProxysReadFailsTheHandshakeOfTlsFromTheFirstByte) {
  Client.SocksInfo().SetAddress("127.0.0.1");
  Client.SocksInfo().SetPort(1080);
  Client.SocksInfo().SetSocksVersion(ip::svSocks5);
  Client.SetSecurity(ip::secImplicitTls);
  Library.OnConnect = nullptr;
  std::size_t requested = 0;
  std::string afterProxy;
  Library.OnSend = [&](scripted::ScriptedSocket& Socket, const std::string& Bytes) {
    if (requested >= 14) {
      afterProxy += Bytes;
      return;
    }
    requested += Bytes.size();
    if (requested == 4) Socket.Deliver(std::string("\x05\x00", 2));
    if (requested == 14)
      Socket.Deliver(std::string("\x05\x00\x00\x01\x7F\x00\x00\x09\x04\x00", 10) + "220 plain\r\n");
  };
  Letter({"bob@x.test"});
  Client.SendMail("127.0.0.1:25", true);
  ASSERT_TRUE(scripted::DispatchUntilIdle());
  Library.OnSend = nullptr;
  // The client's hello went to the server after the proxy's reply.
  ASSERT_FALSE(afterProxy.empty());
  EXPECT_EQ(afterProxy[0], '\x16');
  EXPECT_TRUE(Rec.Texts.empty()) << testing::PrintToString(Rec.Texts);
  EXPECT_EQ(Rec.Count("response 1 220"), 0) << testing::PrintToString(Rec.Events);
  EXPECT_NE(Rec.ErrorText.find("port 25 speaks plain text first"), std::string::npos)
      << Rec.ErrorText;
  EXPECT_TRUE(Rec.Has("task 3")) << testing::PrintToString(Rec.Events);
  EXPECT_FALSE(Rec.Has("task 2"));
  EXPECT_TRUE(IsIdle());
}

}  // namespace
