// Socket failures in plain words: the socket layer's text stays in the error event, and the
// sentence that says what could not be reached and why follows as a notice, also when the
// proxy is what failed. Real refusals, resets and proxies where loopback can give them.

#include <gtest/gtest.h>

#include "net/ErrorTexts.h"
#include "smtp/SendLetter.h"
#include "tests/common/SocksProxies.h"
#include "tests/smtp/SmtpTestSupport.h"

namespace {

using smtptest::Action;
using smtptest::Command;
using smtptest::ScriptedServer;
using Lines = std::vector<std::string>;

// A port on loopback where nothing listens.
std::uint16_t ClosedPort() { return proxytest::FreePort(); }

class PlainErrors : public smtptest::ClientTest {
 protected:
  PlainErrors() { Letter({"bob@x.test"}); }

  // Sends through Proxy (none when empty) to Server and waits until the connection is gone.
  void SendThrough(const std::string& Proxy, const std::string& Server,
                   const std::string& ProxyPassword = "") {
    ip::TLogOnSettings logOn;
    logOn.Domain = "client.test";
    logOn.Security = ip::secNone;
    logOn.Proxy = Proxy;
    logOn.ProxyPassword = ProxyPassword;
    ip::ApplyLogOnSettings(Client, logOn);
    Client.SendMail(Server, true);
    ASSERT_TRUE(RunToClose());
  }
};

TEST_F(PlainErrors, RefusedConnectionKeepsTheSocketTextAndAddsTheSentence) {
  const std::string address = "127.0.0.1:" + std::to_string(ClosedPort());
  SendThrough("", address);
  EXPECT_EQ(Rec.Events,
            (Lines{"state 1", "connect-error 10061", "disconnect", "state 0", "task 3"}));
  EXPECT_EQ(Rec.ErrorText, "WinSock Error (10061): Connection refused, on API 'Fd_Connect'");
  EXPECT_EQ(Rec.Notices, Lines{"Could not connect to " + address + ": connection refused"});
  EXPECT_EQ(Client.PlainError(), Rec.Notices[0]);
}

// A server named without a port is shown with the one the client used.
TEST_F(PlainErrors, SentenceNamesTheDefaultPort) {
  Client.SetDefaultPort(ClosedPort());
  SendThrough("", "127.0.0.1");
  EXPECT_EQ(Rec.Notices, Lines{"Could not connect to 127.0.0.1:" +
                               std::to_string(Client.DefaultPort()) + ": connection refused"});
}

// No route to a multicast address: the system fails the connect at once, and the task ends as
// a later refusal would, with the socket layer's text and the sentence after it.
TEST_F(PlainErrors, ConnectFailingAtOnceIsToldAsARefusalIs) {
  Client.SendMail("224.0.0.1:25", true);
  smtptest::Settle();
  EXPECT_EQ(Rec.Events, (Lines{"state 1", "connect-error 10051", "state 0", "task 3"}));
  EXPECT_EQ(Rec.ErrorText, "WinSock Error (10051): Network is unreachable, on API 'Connect'");
  const std::string sentence = "Could not connect to 224.0.0.1:25: the network is unreachable";
  EXPECT_EQ(Rec.Notices, Lines{sentence});
  ASSERT_EQ(Rec.Ends.size(), 1u);
  EXPECT_EQ(Rec.Ends[0].PlainError, sentence);
  EXPECT_EQ(Client.State(), ip::ssNoOp);
  EXPECT_EQ(Client.DefaultSocket(), -1);
}

TEST_F(PlainErrors, ResetOfAnOpenConnectionIsALostConnection) {
  ScriptedServer server([](const Command& C) -> std::optional<Action> {
    if (C.Line.rfind("MAIL", 0) == 0) return Action{.Reply = "", .Close = true, .Reset = true};
    return std::nullopt;
  });
  SendThrough("", server.Address());
  EXPECT_TRUE(Rec.Has("error 10054")) << testing::PrintToString(Rec.Events);
  EXPECT_EQ(Rec.ErrorText.rfind("WinSock Error (10054): Connection reset by peer, on API '", 0), 0u)
      << Rec.ErrorText;
  EXPECT_EQ(Rec.Notices,
            Lines{"Lost the connection to " + server.Address() + ": connection reset by peer"});
}

// Failures loopback cannot be made to give, reported by the socket layer as it would: the
// reason follows the code.
TEST_F(PlainErrors, EachConnectFailureHasItsReason) {
  const struct {
    int Code;
    const char* Reason;
  } rows[] = {
      {10060, "connection timed out"},
      {10051, "the network is unreachable"},
      {10065, "the host is unreachable"},
      {10064, "the host is down"},
  };
  // The server never greets, so the client stays connecting.
  ScriptedServer silent(nullptr, Action{""});
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Code);
    Rec.Reset();
    Client.SendMail(silent.Address(), true);
    ASSERT_TRUE(smtptest::RunUntil([&] { return Client.Connected(); }));
    Client.DoError(Client.DefaultSocket(), row.Code,
                   ip::SocketErrorMessage(row.Code, "Fd_Connect"));
    smtptest::Settle();
    EXPECT_TRUE(Rec.Has("connect-error " + std::to_string(row.Code)));
    EXPECT_EQ(Rec.Notices, Lines{"Could not connect to " + silent.Address() + ": " + row.Reason});
    EXPECT_EQ(Client.DefaultSocket(), -1);
  }
}

// The client's own texts already say what went wrong: no sentence is added.
TEST_F(PlainErrors, TimeoutAndServerTextsGetNoSentence) {
  ScriptedServer silent(nullptr, Action{""});
  Client.SetReplyTimeout(600);
  Client.SetTimerInterval(50);
  SendThrough("", silent.Address());
  const std::string port = std::to_string(silent.Port);
  EXPECT_EQ(Rec.ErrorText, "No greeting from " + silent.Address() + " within 1 s: port " + port +
                               " seems to expect TLS from the first byte: use --tls implicit / "
                               "choose SSL/TLS");
  // Only the hint that the port may expect TLS, given while the greeting was late.
  EXPECT_EQ(Rec.Notices, Lines{"No greeting from " + silent.Address() + " yet: port " + port +
                               " may expect TLS from the first byte: use --tls implicit / "
                               "choose SSL/TLS"});
  EXPECT_EQ(Client.PlainError(), "");
}

TEST_F(PlainErrors, ProxyThatIsNotThereIsNamed) {
  const std::string proxy = "127.0.0.1:" + std::to_string(ClosedPort());
  SendThrough("socks5://" + proxy, "127.0.0.1:25");
  EXPECT_TRUE(Rec.Has("connect-error 10061"));
  EXPECT_EQ(Rec.Notices, Lines{"Could not connect to the proxy " + proxy + ": connection refused"});
}

TEST_F(PlainErrors, ProxyThatCannotReachTheServerSaysWhy) {
  const proxytest::Microsocks proxy;
  const std::string server = "127.0.0.1:" + std::to_string(ClosedPort());
  SendThrough("socks5://" + proxy.Address(), server);
  EXPECT_TRUE(Rec.Has("connect-error 5")) << testing::PrintToString(Rec.Events);
  EXPECT_EQ(Rec.ErrorText, "SOCKS request refused - 5");
  EXPECT_EQ(Rec.Notices, Lines{"The proxy " + proxy.Address() + " did not connect to " + server +
                               ": connection refused"});
}

TEST_F(PlainErrors, ProxyRefusingTheLogonSaysSo) {
  const proxytest::Microsocks proxy("alice", "s3cret");
  ScriptedServer server;
  SendThrough("socks5://alice@" + proxy.Address(), server.Address(), "wrong");
  EXPECT_EQ(Rec.Notices,
            Lines{"The proxy " + proxy.Address() + " refused the user name or password"});
  EXPECT_EQ(server.Connections(), 0);
}

TEST_F(PlainErrors, Socks4RefusalThroughDante) {
  const proxytest::Dante proxy;
  const std::string server = "127.0.0.1:" + std::to_string(ClosedPort());
  SendThrough("socks4://" + proxy.Address(), server);
  EXPECT_TRUE(Rec.Has("connect-error 91")) << testing::PrintToString(Rec.Events);
  EXPECT_EQ(Rec.Notices, Lines{"The proxy " + proxy.Address() + " did not connect to " + server +
                               ": request rejected or failed"});
}

}  // namespace
