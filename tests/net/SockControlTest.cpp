// The socket control: its window procedure, timer, status lines in the event log, lookup
// replies and the debug-log texts of the socket layer.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "ClientHarness.h"
#include "net/CustomClient.h"
#include "net/Exceptions.h"

namespace {

using harness::ClientTest;
using harness::RunUntil;

// ---- Timer ------------------------------------------------------------------------------------

class TimedClient : public harness::RecordingClient {
 public:
  // One entry for each tick, in order, including a tick that then throws.
  std::vector<std::uint32_t> Elapsed;
  bool Fail = false;

 protected:
  // The value is recorded before the throw, so a failing tick still counts in Elapsed. The base
  // class is called last and is skipped when Fail is set.
  void TimerElapsed(std::uint32_t Value) override {
    Elapsed.push_back(Value);
    if (Fail) throw ip::EIpBaseException("tick failed");
    TIpCustomClient::TimerElapsed(Value);
  }
};

// Gives each test a socket session and a client without a peer. Tests that need a connection make
// their own, or use ClientTest.
class ControlTest : public testing::Test {
 protected:
  void SetUp() override {
    // Messages left in the queue by an earlier test would otherwise be dispatched during this one.
    platform::ResetMessageQueue();
    Session = std::make_unique<ip::TIpWinSockSession>();
    Client = std::make_unique<TimedClient>();
  }
  void TearDown() override {
    // The client goes before the session, the reverse of SetUp, so the session is there for the
    // client's whole life.
    Client.reset();
    Session.reset();
    // A test may have installed a lambda that refers to its local variables, which are gone by
    // now.
    ip::SetExceptionDisplay(nullptr);
    platform::ResetMessageQueue();
  }
  std::unique_ptr<ip::TIpWinSockSession> Session;
  std::unique_ptr<TimedClient> Client;
};

TEST_F(ControlTest, ElapsedTimeSpansTheWrapOfTheTickCount) {
  EXPECT_EQ(Client->TimerInterval(), 500u);
  // The count starts 16 below the wrap, so a 40 ms timer is bound to cross zero before its first
  // tick.
  platform::SetTickCount(0xFFFFFFF0u);
  Client->SetTimerInterval(40);
  const std::uint32_t before = Client->LastTick();
  ASSERT_TRUE(RunUntil([&] { return !Client->Elapsed.empty(); }));
  const std::uint32_t after = Client->LastTick();
  ASSERT_LT(after, before);  // the count wrapped between the two ticks
  // With before at 0xFFFFFFF0 and after at 24, this gives 15 + 24 = 39. A comparison without
  // regard to the wrap would see after as earlier than before.
  EXPECT_EQ(Client->Elapsed.at(0), (0xFFFFFFFFu - before) + after);
  // The lower bound leaves room for a timer that fires a little early.
  EXPECT_GE(Client->Elapsed.at(0), 30u);
}

TEST_F(ControlTest, SameIntervalRestartsNothing) {
  const std::uint32_t last = Client->LastTick();
  // Moves the clock far from the last tick, so a restarted timer would show as a changed LastTick.
  platform::SetTickCount(last + 100000);
  // 500 is the interval the client already has, as the test above checks.
  Client->SetTimerInterval(500);
  EXPECT_EQ(Client->LastTick(), last);
  Client->SetTimerInterval(0);
  EXPECT_EQ(Client->TimerInterval(), 0u);
}

TEST_F(ControlTest, RefusedTimerRaisesAndKeepsTheValue) {
  // With its window gone the client can't get a system timer, which forces the failure.
  platform::DestroyWindow(Client->WindowHandle());
  try {
    Client->SetTimerInterval(100);
    FAIL() << "the refused timer went unnoticed";
  } catch (const ip::EOutOfResources& e) {
    EXPECT_STREQ(e.what(), "Not enough system timers available");
  }
  // The new interval stays stored although the call raised; it doesn't fall back to 500.
  EXPECT_EQ(Client->TimerInterval(), 100u);
}

TEST_F(ControlTest, FailingTickStopsTheTimerAndIsShown) {
  std::vector<std::string> shown;
  // The exception thrown inside a tick doesn't leave the message loop; it arrives here, where the
  // test can see it.
  ip::SetExceptionDisplay([&](const std::exception& E) { shown.push_back(E.what()); });
  Client->Fail = true;
  Client->SetTimerInterval(20);
  ASSERT_TRUE(RunUntil([&] { return !shown.empty(); }));
  EXPECT_EQ(shown, std::vector<std::string>{"tick failed"});
  // The failure sets the interval to 0, so a later SetTimerInterval is needed to start ticking
  // again.
  EXPECT_EQ(Client->TimerInterval(), 0u);
  // 100 ms would hold about five more ticks of 20 ms, so a single entry in Elapsed shows that the
  // timer really stopped.
  harness::RunFor(100);
  EXPECT_EQ(Client->Elapsed.size(), 1u);
}

// ---- Window procedure -------------------------------------------------------------------------

TEST_F(ControlTest, QueryEndSessionAllowsShutdown) {
  // The answer 1 tells the system that the session may end. A message number the window doesn't
  // know is answered with 0.
  EXPECT_EQ(platform::SendMessage(Client->WindowHandle(), platform::WM_QUERYENDSESSION, 0, 0), 1);
  EXPECT_EQ(platform::SendMessage(Client->WindowHandle(), 0x1234, 0, 0), 0);
}

TEST_F(ControlTest, SocketKindIsFixedWhileActive) {
  // Kind 1 means udp with type 2, a datagram socket; kind 0 goes back to type 1, a stream socket.
  Client->SetSocketKind(1);
  EXPECT_EQ(Client->ProtocolName(), "udp");
  EXPECT_EQ(Client->SocketType(), 2);
  Client->SetSocketKind(7);  // unknown kinds keep protocol and type
  EXPECT_EQ(Client->SocketKind(), 7);
  EXPECT_EQ(Client->ProtocolName(), "udp");
  Client->SetSocketKind(0);
  EXPECT_EQ(Client->SocketType(), 1);

  harness::Peer server;
  // The client counts as active as soon as ConnectSocket returns. No messages are run here, so the
  // kind is already locked while the connect is still pending.
  Client->ConnectSocket(server.Address());
  try {
    Client->SetSocketKind(1);
    FAIL() << "kind changed on an active socket";
  } catch (const ip::EIpActiveError& e) {
    EXPECT_STREQ(e.what(), "Cannot set property on an active socket");
  }
}

TEST_F(ControlTest, LocalHostNameIsTheMachineName) {
  char name[256] = {};
  ASSERT_EQ(::gethostname(name, sizeof name), 0);
  EXPECT_EQ(ip::TIpSockControl::LocalHostName(), name);
}

// ---- Lookup replies ---------------------------------------------------------------------------

TEST_F(ControlTest, LookupRepliesByKind) {
  // Every handler writes into this one list, with the lookup handle first, so one comparison
  // checks which handler ran, for which lookup and in what order.
  std::vector<std::string> got;
  Client->OnAddressReply = [&](ip::TIpSockControl*, platform::HANDLE H, std::uint32_t A) {
    got.push_back(std::to_string(H) + " address " + harness::Dotted(A));
  };
  Client->OnNameReply = [&](ip::TIpSockControl*, platform::HANDLE H, const std::string& N) {
    got.push_back(std::to_string(H) + " name " + N);
  };
  Client->OnPortReply = [&](ip::TIpSockControl*, platform::HANDLE H, std::int32_t P) {
    got.push_back(std::to_string(H) + " port " + std::to_string(P));
  };
  Client->OnServiceReply = [&](ip::TIpSockControl*, platform::HANDLE H, const std::string& S) {
    got.push_back(std::to_string(H) + " service " + S);
  };
  Client->OnErrorReply = [&](ip::TIpSockControl*, platform::HANDLE H, std::int32_t C,
                             const std::string& T) {
    got.push_back(std::to_string(H) + " error " + std::to_string(C) + " " + T);
  };

  // Results laid out as the socket library fills a lookup's buffer.
  static char hostName[] = "mail.example";
  static char serviceName[] = "smtp";
  static in_addr address{htonl(0x0A000102)};
  static char* addressList[] = {reinterpret_cast<char*>(&address), nullptr};
  hostent host{};
  host.h_name = hostName;
  host.h_addr_list = addressList;
  servent service{};
  service.s_name = serviceName;
  // The port is in network order here, while the handler must report plain 25.
  service.s_port = htons(25);

  // AddPendingLookup returns the buffer that the result goes into. Only the struct itself is
  // copied, so its pointers still lead to the names and the address list above, which must outlive
  // the replies.
  std::memcpy(Client->AddPendingLookup(1, ip::arkHostByName), &host, sizeof host);
  std::memcpy(Client->AddPendingLookup(2, ip::arkHostByAddr), &host, sizeof host);
  std::memcpy(Client->AddPendingLookup(3, ip::arkServByName), &service, sizeof service);
  std::memcpy(Client->AddPendingLookup(4, ip::arkServByPort), &service, sizeof service);
  // This lookup's buffer stays unfilled because its reply carries an error instead of a result.
  Client->AddPendingLookup(5, ip::arkHostByName);
  // 99 was never added as a lookup, so its reply must be ignored without calling a handler.
  for (platform::HANDLE h : {1u, 2u, 3u, 4u, 99u})
    platform::PostMessage(Client->WindowHandle(), ip::IpLookupReplyMessage, h, 0);
  // The macro puts the error code in the high word of the message parameter; the replies above
  // pass 0, meaning success. The handler's text names the call that belongs to the lookup's kind.
  platform::PostMessage(Client->WindowHandle(), ip::IpLookupReplyMessage, 5,
                        platform::WSAMAKESELECTREPLY(0, 11001));
  // The error reply is posted last, so once it has arrived the unknown handle 99 has been dealt
  // with too.
  ASSERT_TRUE(RunUntil([&] { return got.size() >= 5; }));
  EXPECT_EQ(got, (std::vector<std::string>{
                     "1 address 10.0.1.2", "2 name mail.example", "3 port 25", "4 service smtp",
                     "5 error 11001 WinSock Error (11001): Host not found, on API "
                     "'WsaAsyncGetHostByName'"}));
  // Each reply removes its lookup, the failed one included.
  EXPECT_EQ(Client->PendingLookupCount(), 0u);
}

TEST(HostAddress, IndexesTheAddressList) {
  in_addr a{htonl(0x01020304)}, b{htonl(0x05060708)};
  char* list[] = {reinterpret_cast<char*>(&a), reinterpret_cast<char*>(&b), nullptr};
  hostent host{};
  host.h_addr_list = list;
  EXPECT_EQ(ip::TIpSockControl::AddressCount(&host), 2);
  // Addresses come back in network order, just as they stand in the list. Without a hostent the
  // result is 0, not an exception.
  EXPECT_EQ(ip::TIpSockControl::HostAddress(&host, 1), b.s_addr);
  EXPECT_EQ(ip::TIpSockControl::HostAddress(nullptr, 0), 0u);
  // The list has entries 0 and 1, so 2 is the first index out of range.
  EXPECT_THROW(ip::TIpSockControl::HostAddress(&host, 2), ip::EIpIndexError);
}

// ---- Status and the event log -----------------------------------------------------------------

TEST_F(ClientTest, ConnectAndCloseLinesReachTheEventLog) {
  // The process id keeps test programs running at the same time out of each other's directories.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("sockcontrol-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "event.log").string();
  EXPECT_EQ(Client->EventLog()->FileName(), "event.log");
  // The default is a bare file name, so the path is set before enabling, or the log would land in
  // the working directory.
  Client->EventLog()->SetFileName(path);
  Client->EventLog()->SetEnabled(true);
  // Without stConnect among the status events the event is not raised, the line still written.
  Client->SetStatusEvents(ip::StatusBit(ip::stDisconnect));

  Client->ConnectSocket(Server.Address());
  ASSERT_TRUE(Server.Accept());
  ASSERT_TRUE(RunUntil([&] { return Client->Connected(); }));
  // The client's own end as the peer sees it, taken while the connection is open. Its port is
  // chosen by the system and is needed for the Loc part of both lines.
  const sockaddr_in local = Server.Remote();
  Client->CloseSocket(Client->DefaultSocket());
  // There is no "connect" event, because only stDisconnect was selected.
  EXPECT_EQ(Client->Events, std::vector<std::string>{"disconnect"});

  std::ifstream in(path, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  // The text is already in memory, so the directory can go before the checks and a mismatch leaves
  // nothing behind.
  std::filesystem::remove_all(dir);
  const std::string loc = "127.0.0.1:" + std::to_string(ntohs(local.sin_port));
  const std::string rem = "127.0.0.1:" + std::to_string(Server.Port);
  const std::string stamp = R"(\d{4}\.\d{2}\.\d{2} \d{2}:\d{2}:\d{2} )";
  EXPECT_TRUE(
      std::regex_match(text, std::regex(stamp + "Connect: Loc: " + loc + " Rem: " + rem + "\r\n" +
                                        stamp + "Close:   Loc: " + loc + " Rem: " + rem + "\r\n")))
      << text;
}

// ---- Debug-log texts --------------------------------------------------------------------------

TEST(FormatSockLogEntry, HeadersByKind) {
  struct Row {
    std::uint32_t Kind;
    std::int32_t Count;
    const char* Header;
  };
  // Counts of 1 take the singular "byte", while 0 and 2 take the plural. The first two kinds name
  // the socket at the end of the header, the last two in brackets at the front.
  const Row rows[] = {
      {0x80000001u, 1, "Read - 1 byte read from socket 7\r\n"},
      {0x80000002u, 2, "Write - 2 bytes written to socket 7\r\n"},
      {0x80000003u, 1, "[7] Recv API: 1 byte read\r\n"},
      {0x80000004u, 0, "[7] Send API: 0 bytes written\r\n"},
  };
  // No row asks for more than 2 bytes, so the formatter stays within these two letters.
  const char data[] = "AB";
  for (const Row& row : rows) {
    const std::string text = ip::TIpSockControl::FormatSockLogEntry(7, row.Kind, data, row.Count);
    // Only the header is compared here; the dump that follows it is checked in the next test.
    EXPECT_EQ(text.substr(0, std::strlen(row.Header)), row.Header) << row.Kind;
  }
  // Kinds other than the four above give an empty entry, even when there is data.
  EXPECT_EQ(ip::TIpSockControl::FormatSockLogEntry(7, 0x80000000u, data, 2), "");
  EXPECT_EQ(ip::TIpSockControl::FormatSockLogEntry(7, 5, data, 2), "");
}

TEST(FormatSockLogEntry, HexDumpRows) {
  // A short row is filled with blanks to the full 16 columns in both the hex and the text part, so
  // the columns of all rows line up.
  EXPECT_EQ(ip::TIpSockControl::FormatSockLogEntry(3, 0x80000001u, "A", 1),
            "Read - 1 byte read from socket 3\r\n"
            "  000000: 41                                               : A               \r\n");
  // 17 bytes is one more than a row holds, so the last byte moves to a second row at offset
  // 000010, which is 16 in hex. CR, LF, 7F, 80 and FF each appear as a dot in the text part.
  const std::string seventeen = "Hello,\r\nworld\x7f\x80\xff!";
  ASSERT_EQ(seventeen.size(), 17u);
  EXPECT_EQ(ip::TIpSockControl::FormatSockLogEntry(3, 0x80000004u, seventeen.data(), 17),
            "[3] Send API: 17 bytes written\r\n"
            "  000000: 48 65 6C 6C 6F 2C 0D 0A  77 6F 72 6C 64 7F 80 FF : Hello,..world...\r\n"
            "  000010: 21                                               : !               \r\n");
}

TEST_F(ClientTest, DebugLogIsWrittenWithDumpsWhenTheComponentGoes) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("sockcontrol-debug-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "debug.log").string();
  Client->DebugLog()->SetFileName(path);
  Client->DebugLog()->SetEnabled(true);
  ConnectToPeer();
  // The handle is part of the expected entry and must be read while the client still exists.
  const std::string handle = std::to_string(Client->DefaultSocket());
  Server.Send("220 hi\r\n");
  ASSERT_TRUE(RunUntil([&] { return Client->Has("line:220 hi\r\n"); }));
  // Destroying the client is what puts the debug log on disk, so the file is read only after this.
  Client.reset();

  std::ifstream in(path, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  std::filesystem::remove_all(dir);
  const std::string entry =
      "Read - 8 bytes read from socket " + handle +
      "\r\n"
      "  000000: 32 32 30 20 68 69 0D 0A                          : 220 hi..        \r\n";
  // The entry is searched for, not compared with the whole file, so other entries may stand around
  // it.
  EXPECT_NE(text.find(entry), std::string::npos) << text;
  EXPECT_EQ(text.find("Recv API"), std::string::npos);  // low-level data is not logged by default
}

}  // namespace
