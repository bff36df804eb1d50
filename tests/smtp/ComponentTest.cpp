// The component's shape: defaults, texts, the debug-log formatter, the address brackets and the
// properties that reach the socket or the message.

#include <gtest/gtest.h>

#include "tests/smtp/SmtpTestSupport.h"

namespace {

using smtptest::ScriptedServer;

// Checks the client's defaults, its text and address helpers, and the properties it hands on to
// its socket or message. The first four tests need no server: they read a fresh client or call
// static functions and compare exact results. The last two send a letter through a ScriptedServer,
// since a socket exists only while connected and a message is replaced only after delivery.
class Component : public smtptest::ClientTest {};

TEST_F(Component, NewClientDefaults) {
  // A client of its own, so that nothing set on the fixture's Client can pass for a default.
  ip::TIpSmtpClient fresh;
  // The same X-Mailer as the window's and onlysend's, so that a letter carries one text whoever
  // sends it.
  EXPECT_EQ(fresh.XMailer(), "Only send mail " ONLYSEND_VERSION);
  EXPECT_EQ(fresh.DefaultPort(), 25);
  EXPECT_FALSE(fresh.IncludeBCC());
  EXPECT_FALSE(fresh.EnableAuth());
  EXPECT_FALSE(fresh.Authenticated());
  EXPECT_EQ(fresh.State(), ip::ssNoOp);
  EXPECT_EQ(fresh.Task(), ip::stNoTask);
  EXPECT_EQ(fresh.IdleTimeout(), 0u);
  EXPECT_EQ(fresh.TimerInterval(), 500u);
  ASSERT_NE(fresh.Message(), nullptr);
  EXPECT_TRUE(fresh.Message()->MailTo.empty());
  EXPECT_EQ(fresh.DefaultSocket(), -1);
}

TEST_F(Component, StateTexts) {
  EXPECT_EQ(ip::TIpCustomSmtpClient::StateText(ip::ssRcptCC), "Sending CC info");
  EXPECT_EQ(ip::TIpCustomSmtpClient::StateText(ip::ssNoOp), "No operation");
  EXPECT_EQ(ip::TIpCustomSmtpClient::StateText(ip::ssAuthPass), "Authenticating password");
  EXPECT_EQ(ip::TIpCustomSmtpClient::StateText(ip::ssStartTls), "Starting TLS");
  EXPECT_EQ(ip::TIpCustomSmtpClient::StateText(ip::ssAuthXOAuth2), "Authenticating with XOAUTH2");
  // A number that names no state gives an empty text and does not throw.
  EXPECT_EQ(ip::TIpCustomSmtpClient::StateText(21), "");
  EXPECT_EQ(ip::TIpCustomSmtpClient::StateText(255), "");
}

TEST_F(Component, LogEntryTexts) {
  // The formatter takes its data as a pointer, and here the number itself is the pointer's value:
  // 250 travels as address 250 and comes back as "Code = 250". Going through uintptr_t first
  // widens the 32 bits to pointer size.
  auto text = [](std::uint32_t Kind, std::uint32_t Data) {
    return ip::TIpCustomSmtpClient::FormatSmtpLogEntry(
        7, Kind, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(Data)), 0);
  };
  EXPECT_EQ(text(1, ip::stSendMail),
            "[SMTP] Generating OnTaskComplete event Sending mail (stSendMail)\r\n");
  // stError has no text here, so the line stops after the prefix and its space; kind 7 does the
  // same below.
  EXPECT_EQ(text(1, ip::stError), "[SMTP] Generating OnTaskComplete event \r\n");
  EXPECT_EQ(text(2, ip::ssConnect), "[SMTP] State change: Connecting (ssConnect)\r\n");
  // The name in parentheses is compared letter for letter and ends in "Cc", unlike the enumerator.
  EXPECT_EQ(text(2, ip::ssRcptCC), "[SMTP] State change: Sending CC info (ssRcptCc)\r\n");
  EXPECT_EQ(text(3, 0), "[SMTP] Generating OnMultiLineResponse event\r\n");
  EXPECT_EQ(text(4, 250), "[SMTP] Generating OnResponse event, Code = 250\r\n");
  EXPECT_EQ(text(5, 1), "[SMTP] Next message ready\r\n");
  EXPECT_EQ(text(5, 0), "[SMTP] Next message not ready\r\n");
  EXPECT_EQ(text(6, 1), "[SMTP] Generating OnEncodeAction(Start)\r\n");
  EXPECT_EQ(text(6, 0), "[SMTP] Generating OnEncodeAction(Stop)\r\n");
  EXPECT_EQ(text(7, ip::stNoTask), "[SMTP] Starting task: None (stNoTask)\r\n");
  EXPECT_EQ(text(7, ip::stError), "[SMTP] Starting task: \r\n");
  // Kinds outside 1 to 7 still give a whole line: the prefix and the line end.
  EXPECT_EQ(text(8, 0), "[SMTP] \r\n");
  EXPECT_EQ(text(0, 0), "[SMTP] \r\n");
}

TEST_F(Component, BracketAddressTakesOnlyAnAddressReadWhole) {
  // Display names, comments and spaces inside the brackets are dropped, but a quoted local part
  // keeps its quotes, as "a b" does in the last row.
  const std::pair<const char*, const char*> rows[] = {
      {"\"Ann Lee\" <ann@x.test>", "<ann@x.test>"},
      {"ann@x.test", "<ann@x.test>"},
      {"<ann@x.test>", "<ann@x.test>"},
      {"\"\" < ann@x.test >", "<ann@x.test>"},
      {"\"a b\"@[192.0.2.1] (comment)", "<\"a b\"@[192.0.2.1]>"},
  };
  for (const auto& [in, out] : rows)
    EXPECT_EQ(ip::TIpCustomSmtpClient::BracketAddress(in), out) << in;
  // What once went out as an empty or padded command is refused.
  for (const char* bad : {"Ann <ann@x.test> trailing", "Ann <ann@x.test", "ann@x.test>", "",
                          "a <b> <c>", "a@b.test> SIZE=1 AUTH=<x@y"}) {
    // The last text, if passed on unchecked, would add SIZE and AUTH parameters to the command
    // behind the address.
    EXPECT_THROW(ip::TIpCustomSmtpClient::BracketAddress(bad), ip::EIpAddressError) << bad;
  }
}

TEST_F(Component, IdleTimeoutIsStoredAndAppliedOnConnect) {
  Client.SetIdleTimeout(12345);
  EXPECT_EQ(Client.IdleTimeout(), 12345u);
  ScriptedServer server;
  Letter({"bob@x.test"});
  std::uint32_t onSocket = 0;
  Client.OnResponse = [&](ip::TIpCustomSmtpClient* C, ip::TIpSmtpStates S, std::int32_t,
                          const std::string&) {
    // The greeting's reply is told in state ssConnect, so the value is read before EHLO goes out.
    // onSocket starts at 0, so a handler that never ran fails the test.
    if (S == ip::ssConnect) onSocket = C->SocketByHandle(C->DefaultSocket(), true)->IdleTimeout();
  };
  // Without quitting, the connection outlives the letter, and the second SetIdleTimeout finds a
  // live socket.
  Client.SendMail(server.Address(), false);
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(onSocket, 12345u);
  Client.SetIdleTimeout(777);  // while connected: the live socket too
  EXPECT_EQ(Client.SocketByHandle(Client.DefaultSocket(), true)->IdleTimeout(), 777u);
}

TEST_F(Component, CodingProgressGoesToTheCurrentMessage) {
  int calls = 0;
  Client.SetOnCodingProgress([&](ip::TIpMimeEntity*, std::uint8_t, bool&) { ++calls; });
  ASSERT_TRUE(Client.Message()->OnCodingProgress);
  ASSERT_TRUE(Client.OnCodingProgress());
  bool abort = false;
  Client.OnCodingProgress()(nullptr, 0, abort);
  // Counted before the letter is sent, because composing one can call the handler too.
  EXPECT_EQ(calls, 1);
  // A delivered letter is replaced, and with it the handler.
  ScriptedServer server;
  Letter({"bob@x.test"});
  Client.SendMail(server.Address(), true);
  ASSERT_TRUE(RunToClose());
  // Whoever wants progress for the next letter has to set the handler again.
  EXPECT_FALSE(Client.OnCodingProgress());
}

}  // namespace
