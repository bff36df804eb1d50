// The client component against a real TCP peer on loopback: the connection's road from
// ConnectSocket to the freed socket, lines both ways, faults, and sockets that must outlive
// handlers which re-enter the message loop.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ClientHarness.h"
#include "net/CustomClient.h"
#include "net/Exceptions.h"

namespace {

using harness::ClientTest;
using harness::RunFor;
using harness::RunUntil;
using Events = std::vector<std::string>;
using namespace std::string_literals;

TEST_F(ClientTest, ConversationBothWays) {
  Client->SetDirectLineEvents(true);
  const platform::SOCKET handle = Client->ConnectSocket(Server.Address());
  EXPECT_EQ(Client->DefaultSocket(), handle);
  ASSERT_TRUE(Server.Accept());
  ASSERT_TRUE(RunUntil([&] { return Client->Has("connect"); }));
  EXPECT_TRUE(Client->Connected());

  // The connection record names both ends as the peer sees them.
  const sockaddr_in local = Server.Remote();
  EXPECT_EQ(harness::Ends(Client->Connections.at(0)),
            harness::Dotted(local.sin_addr.s_addr) + ":" + std::to_string(ntohs(local.sin_port)) +
                " -> 127.0.0.1:" + std::to_string(Server.Port));

  // A handler answers a line on the same socket.
  Client->AfterLine = [&](const std::string& Line) {
    if (Line.rfind("220", 0) == 0) Client->SendText(handle, "EHLO client\r\n");
  };
  Server.Send("220 ready\r\n");
  EXPECT_EQ(Server.Receive(13), "EHLO client\r\n");

  // A reply split across reads arrives once, whole: its first half is read and kept.
  const auto received = [&] {
    ip::TIpSockStatRec stats;
    Client->GetStatistics(handle, stats);
    return stats.TotalBytesReceived;
  };
  Server.Send("250-first half");
  ASSERT_TRUE(RunUntil([&] { return received() == 11u + 14u; }));
  EXPECT_EQ(Client->Events.size(), 2u);
  Server.Send(" second half\r\n");
  // Three lines in one read, in order.
  Server.Send("250-a\r\n250-b\r\n250 c\r\n");
  ASSERT_TRUE(RunUntil([&] { return Client->Events.size() >= 6; }));
  EXPECT_EQ(Client->Events,
            (Events{"connect", "line:220 ready\r\n", "line:250-first half second half\r\n",
                    "line:250-a\r\n", "line:250-b\r\n", "line:250 c\r\n"}));

  // A line longer than the receive buffer.
  const std::string longLine = std::string(10000, 'x') + "\r\n";
  Server.Send(longLine);
  ASSERT_TRUE(RunUntil([&] { return Client->Events.size() >= 7; }));
  EXPECT_EQ(Client->Events.back(), "line:" + longLine);

  ip::TIpSockStatRec stats;
  Client->GetStatistics(handle, stats);
  EXPECT_EQ(stats.BytesSent, 13u);
  EXPECT_EQ(stats.TotalBytesReceived, 11u + 28u + 21u + longLine.size());

  // An orderly close delivers the unterminated rest, then stDisconnect, then frees the socket.
  Server.Send("221 bye");
  Server.Close();
  ASSERT_TRUE(RunUntil([&] { return Client->DefaultSocket() == platform::INVALID_SOCKET; }));
  EXPECT_EQ(Client->Events.at(7), "line:221 bye");
  EXPECT_EQ(Client->Events.at(8), "disconnect");
  EXPECT_EQ(Client->Events.size(), 9u);
  EXPECT_FALSE(Client->Connected());
  EXPECT_FALSE(Client->IsActive());
}

TEST_F(ClientTest, PostedLinesFollowTheReadThatFoundThem) {
  // Without DirectLineEvents the three lines of one read all reach DoReadLine first; their
  // events come when the read's message has been handled, with the same bytes.
  struct Client2 : harness::RecordingClient {
    void DoReadLine(platform::SOCKET Socket, const std::string& Line) override {
      Events.push_back("do:" + Line);
      TIpCustomClient::DoReadLine(Socket, Line);
    }
  };
  auto client = std::make_unique<Client2>();
  client->ConnectSocket(Server.Address());
  ASSERT_TRUE(Server.Accept());
  Server.Send("1\r\n2\r\n3\0\xff\r\n"s);
  ASSERT_TRUE(RunUntil([&] { return client->Events.size() >= 7; }));
  EXPECT_EQ(client->Events, (Events{"connect", "do:1\r\n", "do:2\r\n", "do:3\0\xff\r\n"s,
                                    "line:1\r\n", "line:2\r\n", "line:3\0\xff\r\n"s}));
}

TEST_F(ClientTest, ReconnectAfterCloseGetsAFreshSocket) {
  ConnectToPeer();
  const platform::SOCKET first = Client->DefaultSocket();
  try {
    Client->ConnectSocket(Server.Address());
    FAIL() << "a second connect was accepted";
  } catch (const ip::EIpWinSockError& e) {
    EXPECT_STREQ(e.what(), "Socket is already connected");
    EXPECT_EQ(e.ErrorCode, 0);
  }
  Client->CloseSocket(first);
  EXPECT_EQ(Client->Events.back(), "disconnect");
  EXPECT_EQ(Client->DefaultSocket(), platform::INVALID_SOCKET);
  EXPECT_THROW(Client->SetSocketIdleTimeout(1000), ip::EIpNoSocketError);

  Server.Close();
  const platform::SOCKET second = Client->ConnectSocket(Server.Address());
  ASSERT_TRUE(Server.Accept());
  ASSERT_TRUE(RunUntil([&] { return Client->Connected(); }));
  EXPECT_EQ(Client->DefaultSocket(), second);
  EXPECT_NO_THROW(Client->SetSocketIdleTimeout(1000));
}

TEST_F(ClientTest, PeerResetMidLineIsAnErrorThenAClose) {
  Client->SetDirectLineEvents(true);
  ConnectToPeer();
  Server.Send("250 half a li");
  // The half line is read before the reset, which would discard it unread.
  ASSERT_TRUE(RunUntil([&] {
    ip::TIpSockStatRec stats;
    Client->GetStatistics(Client->DefaultSocket(), stats);
    return stats.TotalBytesReceived == 13u;
  }));
  Server.Reset();
  ASSERT_TRUE(RunUntil([&] { return Client->DefaultSocket() == platform::INVALID_SOCKET; }));
  int errors = 0;
  std::size_t errorAt = 0, closeAt = 0;
  for (std::size_t i = 0; i < Client->Events.size(); ++i) {
    const std::string& e = Client->Events[i];
    if (e.rfind("error:10054:WinSock Error (10054): Connection reset by peer, on API '", 0) == 0) {
      ++errors;
      errorAt = i;
    }
    if (e == "disconnect") closeAt = i;
  }
  EXPECT_GE(errors, 1) << testing::PrintToString(Client->Events);
  EXPECT_GT(closeAt, errorAt) << testing::PrintToString(Client->Events);
  // What had arrived before the reset is still delivered ahead of the close.
  EXPECT_EQ(Client->Events.at(closeAt - 1), "line:250 half a li")
      << testing::PrintToString(Client->Events);
}

TEST_F(ClientTest, RefusedConnectionIsOneErrorAndNoConnect) {
  const std::uint16_t port = harness::ClosedPort();
  Client->ConnectSocket("127.0.0.1:" + std::to_string(port));
  ASSERT_TRUE(RunUntil([&] { return !Client->Events.empty(); }));
  RunFor(100);
  EXPECT_EQ(Client->Events,
            (Events{"error:10061:WinSock Error (10061): Connection refused, on API 'Fd_Connect'"}));
  EXPECT_FALSE(Client->Connected());
  EXPECT_TRUE(Client->IsActive());

  // Closing the never-connected socket reports stDisconnect: remote as asked, local empty.
  Client->CloseSocket(Client->DefaultSocket());
  ASSERT_EQ(Client->Events.back(), "disconnect");
  EXPECT_EQ(harness::Ends(Client->Connections.back()),
            "0.0.0.0:0 -> 127.0.0.1:" + std::to_string(port));
}

// A name that does not resolve is refused at once: no socket, and nothing reaches this
// machine's listeners on the port asked for (0.0.0.0 in its place would).
TEST_F(ClientTest, UnresolvableNameRaisesHostNotFoundAndConnectsNothing) {
  try {
    Client->ConnectSocket("nowhere.invalid:" + std::to_string(Server.Port));
    FAIL() << "a name that does not resolve was accepted";
  } catch (const ip::EIpWinSockError& e) {
    EXPECT_EQ(e.ErrorCode, 11001);
    EXPECT_STREQ(e.what(), "Host not found: nowhere.invalid");
  }
  EXPECT_FALSE(Client->IsActive());
  EXPECT_EQ(Client->DefaultSocket(), platform::INVALID_SOCKET);
  EXPECT_TRUE(Server.NothingConnectedBefore());
  // The refusal leaves the client ready for a good address.
  ConnectToPeer();
}

TEST_F(ClientTest, UnresolvableProxyNameRaisesHostNotFoundAndConnectsNothing) {
  Client->SocksInfo().SetAddress("proxy.nowhere.invalid");
  Client->SocksInfo().SetPort(Server.Port);
  try {
    Client->ConnectSocket("127.0.0.1:25");
    FAIL() << "a proxy name that does not resolve was accepted";
  } catch (const ip::EIpWinSockError& e) {
    EXPECT_EQ(e.ErrorCode, 11001);
    EXPECT_STREQ(e.what(), "Host not found: proxy.nowhere.invalid");
  }
  // The socket made for the attempt is given up again, without a disconnect report.
  EXPECT_FALSE(Client->IsActive());
  EXPECT_EQ(Client->DefaultSocket(), platform::INVALID_SOCKET);
  EXPECT_TRUE(Client->Events.empty()) << testing::PrintToString(Client->Events);
  EXPECT_TRUE(Server.NothingConnectedBefore());
}

// Only 1 to 65535 in decimal digits is a port. Each text is refused, naming the port as typed
// and the whole text, before a socket exists; "<port>x" would have reached the listener.
TEST_F(ClientTest, BadPortTextsAreRefusedBeforeAnySocket) {
  const std::string port = std::to_string(Server.Port);
  const std::pair<std::string, std::string> rows[] = {
      {"127.0.0.1:-1", "-1"},
      {"127.0.0.1:abc", "abc"},
      {"127.0.0.1:", ""},
      {"127.0.0.1:" + port + "x", port + "x"},
      {"127.0.0.1:0", "0"},
      {"127.0.0.1:65536", "65536"},
      {"127.0.0.1:99999999999", "99999999999"},
      {"127.0.0.1:+" + port, "+" + port},
      {"127.0.0.1: " + port, " " + port},
      {"127.0.0.1:" + port + "?", port + "?"},
      {"localhost:", ""},
      {"localhost:" + port + "x", port + "x"},
      {"sm://127.0.0.1:" + port + "x/", port + "x"},
      // The port is judged before any lookup of the name.
      {"nowhere.invalid:abc", "abc"},
  };
  for (const auto& [text, typed] : rows) {
    SCOPED_TRACE(text);
    try {
      Client->ConnectSocket(text);
      ADD_FAILURE() << "accepted";
    } catch (const ip::EIpWinSockError& e) {
      EXPECT_EQ(e.ErrorCode, 0);
      EXPECT_EQ(std::string(e.what()), "Invalid port '" + typed + "' in address '" + text +
                                           "' (a port is a number from 1 to 65535)");
    }
    EXPECT_FALSE(Client->IsActive());
  }
  EXPECT_TRUE(Server.NothingConnectedBefore());
}

TEST_F(ClientTest, BadAddressTextsRaise) {
  for (const char* text : {"", ":25", "  "}) {
    try {
      Client->ConnectSocket(text);
      ADD_FAILURE() << "'" << text << "' was accepted";
    } catch (const ip::EIpWinSockError& e) {
      EXPECT_STREQ(e.what(), "Destination address required") << text;
    }
  }
  EXPECT_FALSE(Client->IsActive());
  EXPECT_THROW(Client->SendText(12345, "x"), ip::EIpNoSocketError);
}

TEST_F(ClientTest, ParseAddressRows) {
  struct Row {
    const char* Text;
    std::uint16_t Port;
    const char* Address;
  };
  const Row rows[] = {
      {"localhost", 25, "127.0.0.1"},         // a bare name uses the default port
      {"localhost:2525", 2525, "127.0.0.1"},  // a dotless name and a port, not a scheme
      {" localhost:587 ", 587, "127.0.0.1"},
      {"10.1.2.3", 25, "10.1.2.3"},  // numeric, no lookup
      {"255.255.255.255:7", 7, "255.255.255.255"},
      {"127.0.0.1:1", 1, "127.0.0.1"},
      {"127.0.0.1:65535", 65535, "127.0.0.1"},
      {"127.0.0.1:00587", 587, "127.0.0.1"},  // still decimal digits
      {"127.0.0.1:2525/", 2525, "127.0.0.1"},
      {"sm://127.0.0.1:2525/", 2525, "127.0.0.1"},
      {"me@127.0.0.1:2525", 2525, "127.0.0.1"},
  };
  for (const Row& row : rows) {
    sockaddr_in a{};
    Client->ParseAddress(row.Text, a, 25);
    EXPECT_EQ(a.sin_family, AF_INET) << row.Text;
    EXPECT_EQ(ntohs(a.sin_port), row.Port) << row.Text;
    EXPECT_EQ(harness::Dotted(a.sin_addr.s_addr), row.Address) << row.Text;
  }
  // Longer than 15 characters and no dotted address: looked up as a name, which it is not.
  sockaddr_in a{};
  try {
    Client->ParseAddress("10.1.2.3.example.invalid", a, 25);
    FAIL() << "a text that resolves to nothing was accepted";
  } catch (const ip::EIpWinSockError& e) {
    EXPECT_EQ(e.ErrorCode, 11001);
    EXPECT_STREQ(e.what(), "Host not found: 10.1.2.3.example.invalid");
  }
}

TEST_F(ClientTest, ForeignHandleNotificationsAreIgnored) {
  ConnectToPeer();
  std::vector<std::string> shown;
  ip::SetExceptionDisplay([&](const std::exception& E) { shown.push_back(E.what()); });
  const platform::SOCKET foreign = Client->DefaultSocket() + 100;
  for (long event :
       {platform::FD_READ, platform::FD_WRITE, platform::FD_CONNECT, platform::FD_CLOSE})
    platform::PostMessage(Client->WindowHandle(), ip::IpSocketNotifyMessage,
                          static_cast<platform::WPARAM>(foreign), event);
  platform::PostMessage(Client->WindowHandle(), ip::CloseAfterMessage,
                        static_cast<platform::WPARAM>(foreign), 0);
  platform::PostMessage(Client->WindowHandle(), ip::IpTerminalSizeMessage,
                        static_cast<platform::WPARAM>(foreign), 0);
  RunFor(100);
  ip::SetExceptionDisplay(nullptr);
  EXPECT_EQ(Client->Events, (Events{"connect"}));
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(Client->Connected());
}

TEST_F(ClientTest, RegisteredWindowsHearOfConnectAndClose) {
  std::vector<std::pair<platform::WPARAM, platform::LPARAM>> heard;
  const platform::HWND early = platform::CreateWindow(
      [&](platform::UINT Msg, platform::WPARAM W, platform::LPARAM L) -> platform::LRESULT {
        if (Msg == ip::IpConnectionNotifyMessage) heard.emplace_back(W, L);
        return 0;
      });
  Client->RegisterWindow(early);
  ConnectToPeer();
  const auto handle = static_cast<platform::WPARAM>(Client->DefaultSocket());
  // A window registered while connected hears of the connection at once.
  Client->RegisterWindow(early);
  ASSERT_TRUE(RunUntil([&] { return heard.size() >= 2; }));
  Client->UnregisterWindow(early);
  Client->CloseSocket(Client->DefaultSocket());
  ASSERT_TRUE(RunUntil([&] { return heard.size() >= 3; }));
  EXPECT_EQ(heard,
            (decltype(heard){{handle, 0x00010001}, {handle, 0x00010001}, {handle, 0x00010002}}));
}

// ---- Sockets that outlive handlers which re-enter the loop -------------------------------------

TEST_F(ClientTest, PeerCloseHandledInsideALineHandlerFreesTheSocketAfterwards) {
  Client->SetDirectLineEvents(true);
  ConnectToPeer();
  std::size_t releasedInside = 0;
  bool freedInside = false;
  Client->AfterLine = [&](const std::string& Line) {
    if (Line != "first\r\n") return;
    // The peer closes while this handler pumps: FD_CLOSE is handled in here, under the read
    // that delivered this line.
    Server.Close();
    freedInside = RunUntil([&] { return Client->DefaultSocket() == platform::INVALID_SOCKET; });
    releasedInside = Client->Released();
  };
  Server.Send("first\r\nsecond\r\nrest");
  ASSERT_TRUE(RunUntil([&] { return Client->Has("disconnect"); }));
  EXPECT_TRUE(freedInside);
  EXPECT_EQ(releasedInside, 1u);  // kept until the read that runs the handler returns
  EXPECT_EQ(Client->Released(), 0u);
  EXPECT_EQ(Client->Events,
            (Events{"connect", "line:first\r\n", "line:second\r\n", "line:rest", "disconnect"}));
}

TEST_F(ClientTest, CloseAfterItemHandledInsideALineHandler) {
  Client->SetDirectLineEvents(true);
  ConnectToPeer();
  const platform::SOCKET handle = Client->DefaultSocket();
  std::size_t releasedInside = 0;
  Client->AfterLine = [&](const std::string&) {
    Client->SendText(handle, "QUIT\r\n", {.CloseAfter = true});
    RunUntil([&] { return Client->DefaultSocket() == platform::INVALID_SOCKET; });
    releasedInside = Client->Released();
  };
  Server.Send("221 bye\r\n");
  ASSERT_TRUE(RunUntil([&] { return Client->DefaultSocket() == platform::INVALID_SOCKET; }));
  EXPECT_EQ(releasedInside, 1u);
  EXPECT_EQ(Client->Released(), 0u);
  EXPECT_EQ(Server.Receive(6), "QUIT\r\n");
  EXPECT_EQ(Client->Events, (Events{"connect", "line:221 bye\r\n", "disconnect"}));
}

}  // namespace
