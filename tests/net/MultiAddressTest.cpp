// A server name with several addresses: the client tries each in turn on real loopback sockets,
// and only the last failure is told. The peer listens on 127.0.0.1 only, so 127.0.0.2 and
// 127.0.0.3 refuse on its port; a multicast address fails the connect at once.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientHarness.h"
#include "net/CustomClient.h"
#include "net/Exceptions.h"
#include "tests/net/HostTableLibrary.h"

namespace {

using harness::RunFor;
using harness::RunUntil;
using Events = std::vector<std::string>;

constexpr const char* Refused =
    "error:10061:WinSock Error (10061): Connection refused, on API 'Fd_Connect'";

std::string RemoteEnd(const ip::TIpConnRec& Connection) {
  const std::string ends = harness::Ends(Connection);
  return ends.substr(ends.find(" -> ") + 4);
}

class MultiAddress : public harness::ClientTest {
 protected:
  std::string At(const std::string& Name) const { return Name + ":" + std::to_string(Server.Port); }

  fake::HostTableLibrary Hosts{{
      {"second.test", {"127.0.0.2", "127.0.0.1"}},
      {"third.test", {"224.0.0.1", "127.0.0.2", "127.0.0.1"}},
      {"refusing.test", {"127.0.0.2", "127.0.0.3"}},
      {"unreachable-last.test", {"127.0.0.2", "224.0.0.1"}},
      {"unreachable.test", {"224.0.0.1", "224.0.0.2"}},
      {"zero-first.test", {"0.0.0.0", "127.0.0.1"}},
  }};
};

// Refused later or failing at once, the attempts before the answering address leave no trace:
// one connect event, to 127.0.0.1, and one connection at the peer.
TEST_F(MultiAddress, AddressThatAnswersIsReachedAfterThoseThatFail) {
  for (const char* name : {"second.test", "third.test"}) {
    SCOPED_TRACE(name);
    Client->ConnectSocket(At(name));
    // The kernel completes the handshake before the accept, which would block without it.
    ASSERT_TRUE(RunUntil([&] { return Client->Has("connect"); }))
        << testing::PrintToString(Client->Events);
    ASSERT_TRUE(Server.Accept());
    RunFor(50);
    EXPECT_EQ(Client->Events, (Events{"connect"}));
    EXPECT_EQ(RemoteEnd(Client->Connections.back()), "127.0.0.1:" + std::to_string(Server.Port));
    EXPECT_TRUE(Server.NothingConnectedBefore());
    EXPECT_TRUE(Client->Connected());
    Client->CloseSocket(Client->DefaultSocket());
    EXPECT_EQ(Client->Events, (Events{"connect", "disconnect"}));
    EXPECT_EQ(Client->Released(), 0u);
    Server.Close();
    Client->Events.clear();
  }
}

TEST_F(MultiAddress, EveryAddressRefusedIsOneErrorForTheLast) {
  Client->ConnectSocket(At("refusing.test"));
  ASSERT_TRUE(RunUntil([&] { return !Client->Events.empty(); }));
  RunFor(100);
  EXPECT_EQ(Client->Events, (Events{Refused}));
  EXPECT_FALSE(Client->Connected());
  Client->CloseSocket(Client->DefaultSocket());
  EXPECT_EQ(Client->Events.back(), "disconnect");
  EXPECT_EQ(harness::Ends(Client->Connections.back()),
            "0.0.0.0:0 -> 127.0.0.3:" + std::to_string(Server.Port));
  EXPECT_TRUE(Server.NothingConnectedBefore());
}

// After a refusal, the last address fails at once: told as that address's error, on a socket
// that the owner closes as it would after a failure that came later.
TEST_F(MultiAddress, LastAddressFailingAtOnceIsToldAsAnError) {
  Client->ConnectSocket(At("unreachable-last.test"));
  ASSERT_TRUE(RunUntil([&] { return !Client->Events.empty(); }));
  RunFor(100);
  ASSERT_EQ(Client->Events.size(), 1u) << testing::PrintToString(Client->Events);
  EXPECT_EQ(Client->Events[0].rfind("error:10051:", 0), 0u) << Client->Events[0];
  EXPECT_NE(Client->Events[0].find("'Connect'"), std::string::npos) << Client->Events[0];
  ASSERT_TRUE(Client->IsActive());
  Client->CloseSocket(Client->DefaultSocket());
  EXPECT_EQ(Client->Events.back(), "disconnect");
  EXPECT_EQ(harness::Ends(Client->Connections.back()),
            "0.0.0.0:0 -> 224.0.0.1:" + std::to_string(Server.Port));
}

// When every address fails at once, ConnectSocket raises the last failure and leaves no socket.
TEST_F(MultiAddress, EveryAddressFailingAtOnceRaisesTheLast) {
  try {
    Client->ConnectSocket(At("unreachable.test"));
    FAIL() << "no exception";
  } catch (const ip::EIpWinSockError& e) {
    EXPECT_EQ(e.ErrorCode, 10051);
  }
  EXPECT_FALSE(Client->IsActive());
  RunFor(50);
  EXPECT_TRUE(Client->Events.empty()) << testing::PrintToString(Client->Events);
  EXPECT_EQ(Client->Released(), 0u);
}

TEST_F(MultiAddress, ParseAddressesListsEveryAddressInOrder) {
  auto texts = [&](const std::string& Text) {
    std::vector<std::string> out;
    for (const sockaddr_in& a : Client->ParseAddresses(Text, 25))
      out.push_back(harness::Dotted(a.sin_addr.s_addr) + ":" + std::to_string(ntohs(a.sin_port)));
    return out;
  };
  EXPECT_EQ(texts("third.test:2525"),
            (Events{"224.0.0.1:2525", "127.0.0.2:2525", "127.0.0.1:2525"}));
  EXPECT_EQ(texts("zero-first.test"), (Events{"127.0.0.1:25"}));  // never 0.0.0.0
  EXPECT_EQ(texts("10.1.2.3"), (Events{"10.1.2.3:25"}));
  sockaddr_in first{};
  Client->ParseAddress("second.test", first, 25);
  EXPECT_EQ(harness::Dotted(first.sin_addr.s_addr), "127.0.0.2");
}

}  // namespace
