// Reaching the server and greeting it: a server name with several addresses, where those that
// refuse are passed over quietly, and the EHLO name announced when no Domain is set.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <unistd.h>

#include <string>

#include "smtp/EhloName.h"
#include "tests/net/HostTableLibrary.h"
#include "tests/smtp/SmtpTestSupport.h"

namespace {

using smtptest::Action;
using smtptest::Command;
using smtptest::ScriptedServer;
using Lines = std::vector<std::string>;

// The server listens on 127.0.0.1 only, so 127.0.0.2 and 127.0.0.3 refuse on its port.
struct TestHosts {
  fake::HostTableLibrary Hosts{{
      {"second.test", {"127.0.0.2", "127.0.0.1"}},
      {"refusing.test", {"127.0.0.2", "127.0.0.3"}},
  }};
};

// The host table comes first, so the socket binding of the client test starts on it.
class ServerAddress : protected TestHosts, public smtptest::ClientTest {
 protected:
  static std::string At(const char* Name, const ScriptedServer& Server) {
    return std::string(Name) + ":" + std::to_string(Server.Port);
  }
};

TEST_F(ServerAddress, RefusingFirstAddressIsPassedOverForTheSecond) {
  ScriptedServer server;
  Letter({"bob@x.test"});
  Client.SendMail(At("second.test", server), true);
  ASSERT_TRUE(RunToClose());
  EXPECT_EQ(server.Connections(), 1);
  EXPECT_EQ(server.Commands(), (Lines{"EHLO client.test", "MAIL FROM:<ann@x.test>",
                                      "RCPT TO:<bob@x.test>", "DATA", ".", "QUIT"}));
  EXPECT_EQ(Rec.Events, (Lines{"state 1", "response 1 220", "state 2", "multi 2 2", "state 4",
                               "response 4 250", "state 5", "response 5 250", "state 8",
                               "response 8 354", "state 12", "response 12 250", "state 14",
                               "response 14 221", "state 0", "task 2", "disconnect"}));
  EXPECT_TRUE(Shown.empty());
}

// As with a single address that refuses: one connect error, for the last address.
TEST_F(ServerAddress, EveryAddressRefusingIsOneConnectError) {
  ScriptedServer server;
  Letter({"bob@x.test"});
  Client.SendMail(At("refusing.test", server), true);
  ASSERT_TRUE(RunToClose());
  EXPECT_EQ(Rec.Events,
            (Lines{"state 1", "connect-error 10061", "disconnect", "state 0", "task 3"}));
  EXPECT_NE(Rec.ErrorText.find("10061"), std::string::npos) << Rec.ErrorText;
  EXPECT_EQ(Client.DefaultSocket(), -1);
  EXPECT_EQ(server.Connections(), 0);
  // Ready for the next send at once.
  Client.SendMail(server.Address(), true);
  ASSERT_TRUE(RunToClose(2));
  EXPECT_TRUE(Rec.Has("task 2"));
}

class DefaultEhloName : public smtptest::ClientTest {};

// Without a Domain, EHLO (and HELO after it) names this machine by its fully qualified name,
// else by the address of the connection's own end, here bound to 127.0.0.3.
TEST_F(DefaultEhloName, IsTheMachinesFullNameElseTheLocalAddressLiteral) {
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  std::string canonical;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host, nullptr, &hints, &found) == 0) {
    if (found->ai_canonname != nullptr) canonical = found->ai_canonname;
    ::freeaddrinfo(found);
  }
  const std::string expected = ip::IsFullyQualified(host)        ? host
                               : ip::IsFullyQualified(canonical) ? canonical
                                                                 : "[127.0.0.3]";

  ScriptedServer server([](const Command& C) -> std::optional<Action> {
    if (C.Line.rfind("EHLO", 0) == 0) return Action{"500 what\r\n"};
    return std::nullopt;
  });
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ASSERT_EQ(::inet_pton(AF_INET, "127.0.0.3", &local.sin_addr), 1);
  Client.SetBindAddress(local);
  Client.SetDomain("");
  Letter({"bob@x.test"});
  Client.SendMail(server.Address(), true);
  ASSERT_TRUE(RunToClose());
  const Lines commands = server.Commands();
  ASSERT_GE(commands.size(), 2u);
  EXPECT_EQ(commands[0], "EHLO " + expected);
  EXPECT_EQ(commands[1], "HELO " + expected);
  EXPECT_TRUE(Rec.Has("task 2"));
}

}  // namespace
