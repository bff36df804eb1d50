// Connecting through SOCKS proxies: real SOCKS 5 (with and without user name and password) and
// SOCKS 4 proxies run by the test, and scripted proxies for refusals and replies in pieces.

#include <gtest/gtest.h>

#include "net/DataSocket.h"
#include "tests/common/SocksProxies.h"
#include "tests/net/SocketTestOwner.h"

using namespace sockettest;

namespace {

// Runs a data socket through a SOCKS proxy and checks what its owner is told. Proxy fills the
// server settings, MakeSocket takes them and Connect names the final target; the negotiation then
// advances while RunUntil pumps the owner's queue. The state number read between steps goes from 1
// before the connect to 5 once the target is reached. ScriptedProxyTest plays the proxy by hand,
// alternating Expect and Answer, and a loop that makes another socket has to reset Server, Taken
// and the recorded calls first.
class SocksTest : public SocketTest {
 protected:
  // Port is in host order, as TListener::Port gives it. With User left empty, a SOCKS 4 request
  // carries just the terminating zero after the address.
  ip::TIpSocksServerInfo Proxy(ip::TIpSocksVersion Version, std::uint16_t Port,
                               const std::string& User = "", const std::string& Password = "") {
    ip::TIpSocksServerInfo info;
    info.SetAddress("127.0.0.1");
    info.SetPort(Port);
    info.SetSocksVersion(Version);
    info.SetUserCode(User);
    info.SetPassword(Password);
    return info;
  }
  void TearDown() override {
    // TearDown runs before the members are destroyed, so these peers close while Owner still holds
    // its socket. A -1 kept after a failed accept only makes close fail.
    for (int fd : Fds) ::close(fd);
  }
  int Keep(int Fd) {
    Fds.push_back(Fd);
    return Fd;
  }

  // Through the proxy to Target: the connect is reported, then a greeting from the target
  // arrives as a line and a line from us reaches the target.
  void ExpectConversation(const ip::TIpSocksServerInfo& Info) {
    Owner.MakeSocket(nullptr, &Info);
    EXPECT_EQ(Owner.Socket->SocksState(), 1);
    Owner.ConnectTo(Target.Port);
    int server = -1;
    // The proxy reaches Target only after the negotiation, and that needs the owner's queue to
    // run. The accept is therefore polled with a zero timeout inside the condition; a blocking
    // accept here would stall both sides.
    ASSERT_TRUE(Owner.RunUntil([&] {
      if (server < 0) {
        pollfd fd{Target.Fd, POLLIN, 0};
        if (::poll(&fd, 1, 0) == 1) server = Keep(::accept(Target.Fd, nullptr, nullptr));
      }
      // Both are needed: the proxy may connect to Target before its final reply has reached the
      // socket.
      return server >= 0 && Owner.HasStatus(ip::stConnect);
    }));
    EXPECT_EQ(Owner.Socket->SocksState(), 5);
    EXPECT_EQ(Owner.Count("Error"), 0u);
    SendAll(server, "220 target ready\r\n");
    ASSERT_TRUE(Owner.RunUntil([&] { return Owner.Lines().size() == 1; }));
    EXPECT_EQ(Owner.Lines()[0], "220 target ready\r\n");
    Owner.Socket->QueueData("QUIT\r\n", 6);
    EXPECT_EQ(ReadAtLeast(Owner, server, 6), "QUIT\r\n");
    // The negotiation is not caller data.
    EXPECT_EQ(Owner.Socket->Statistics().BytesSent, 6u);
    // The greeting is 18 bytes with its CR LF; the proxy's replies are left out of this count, as
    // the requests are left out of the 6 bytes sent.
    EXPECT_EQ(Owner.Socket->Statistics().BytesReceived, 18u);
  }

  TListener Target;
  std::vector<int> Fds;
};

TEST_F(SocksTest, Socks5WithoutAuthentication) {
  const proxytest::Microsocks proxy;
  ExpectConversation(Proxy(ip::svSocks5, proxy.Port()));
}

TEST_F(SocksTest, Socks5WithUserNameAndPassword) {
  const proxytest::Microsocks proxy("alice", "s3cret");
  ExpectConversation(Proxy(ip::svSocks5, proxy.Port(), "alice", "s3cret"));
}

TEST_F(SocksTest, Socks5WrongPasswordIsRefused) {
  const proxytest::Microsocks proxy("alice", "s3cret");
  const ip::TIpSocksServerInfo info = Proxy(ip::svSocks5, proxy.Port(), "alice", "wrong");
  Owner.MakeSocket(nullptr, &info);
  Owner.ConnectTo(Target.Port);
  ASSERT_TRUE(Owner.RunUntil([&] { return Owner.Count("Error") == 1; }));
  // rfind with start position 0 can match only at the beginning, so this checks the prefix and
  // leaves the code after it open.
  EXPECT_EQ(Owner.Find("Error")->Text.rfind("SOCKS request refused - ", 0), 0u);
  EXPECT_NE(Owner.Find("Error")->A, 0);
  EXPECT_FALSE(Owner.HasStatus(ip::stConnect));
  // State 3 is the wait for the answer to the user name and password, so the refusal came at that
  // step and the state stays there.
  EXPECT_EQ(Owner.Socket->SocksState(), 3);
}

TEST_F(SocksTest, Socks4ThroughDante) {
  const proxytest::Dante proxy;
  ExpectConversation(Proxy(ip::svSocks4, proxy.Port()));
}

TEST_F(SocksTest, DanteWhosePortWasTakenStartsOnAnother) {
  // Stays alive for the whole test, so the port remains occupied while the proxy tries to start on
  // it.
  const TListener taken;
  std::vector<std::uint16_t> offered;
  const proxytest::Dante proxy([&] {
    // Called once per start attempt: the first gets the occupied port, later ones a free port. Two
    // entries in offered mean exactly one retry.
    offered.push_back(offered.empty() ? taken.Port : proxytest::FreePort());
    return offered.back();
  });
  ASSERT_EQ(offered.size(), 2u);
  EXPECT_EQ(proxy.Port(), offered[1]);
  ExpectConversation(Proxy(ip::svSocks4, proxy.Port()));
}

// A proxy scripted inside the test: it answers each request with the bytes given, in the
// pieces given, and records what it received.
class ScriptedProxyTest : public SocksTest {
 protected:
  // Waits for the proxy connection and the first Count request bytes.
  std::string Expect(std::size_t Count) {
    // This accept blocks without pumping the queue. That works because the system completes a
    // loopback connection from the listen backlog, so Start must have run before. Server stays set
    // afterwards, and later calls go on with the same connection.
    if (Server < 0) Server = Keep(Listener.Accept());
    // Pumping here lets the socket notice the connect and send its request. The result can be
    // longer than Count when more has arrived, so comparing the whole string also catches surplus
    // bytes; after a timeout it is shorter.
    std::string got = ReadAtLeast(Owner, Server, Count);
    Requests.push_back(got);
    return got;
  }
  void Answer(const std::string& Bytes) {
    SendAll(Server, Bytes);
    // One piece per read: wait until the socket has taken it.
    const std::uint32_t before = Taken;
    // Taken is the running total of answered bytes, compared with the socket's raw count, which
    // includes the negotiation. Answers of 1 and then 1 byte wait for totals of 1 and 2. Without
    // the wait, TCP could join two pieces into one read. A failed assertion leaves only this
    // helper, and the test goes on.
    Taken += static_cast<std::uint32_t>(Bytes.size());
    ASSERT_TRUE(Owner.RunUntil(
        [&] { return Owner.Socket->Statistics().TotalRawBytesReceived >= before + Bytes.size(); }));
  }
  // Address is expected in network order and Port in host order. Nothing is sent to the proxy
  // until the queue runs, which the next Expect does.
  void Start(const ip::TIpSocksServerInfo& Info, std::uint32_t Address, std::uint16_t Port) {
    Owner.MakeSocket(nullptr, &Info);
    Owner.Socket->Connect(ip::SockAddr(Address, htons(Port)), "mail.example");
  }

  TListener Listener;
  int Server = -1;
  std::uint32_t Taken = 0;
  std::vector<std::string> Requests;
};

TEST_F(ScriptedProxyTest, Socks4RefusalReportsTheCode) {
  ip::TIpSocksServerInfo info = Proxy(ip::svSocks4, Listener.Port, "joe");
  Start(info, htonl(0x0A000001), 25);
  EXPECT_EQ(Expect(12), std::string("\x04\x01\x00\x19\x0A\x00\x00\x01joe\x00", 12));
  // The second byte is the result: 0x5B is 91, the code expected below.
  Answer(std::string("\x00\x5B\x00\x00\x00\x00\x00\x00", 8));
  // No further wait is needed, because the read that Answer waited for also reports the refusal.
  ASSERT_EQ(Owner.Count("Error"), 1u);
  EXPECT_EQ(Owner.Find("Error")->A, 91);
  EXPECT_EQ(Owner.Find("Error")->Text, "SOCKS request refused - 91");
  EXPECT_FALSE(Owner.HasStatus(ip::stConnect));
  EXPECT_EQ(Owner.Socket->SocksState(), 2);
  // A refusal ends the negotiation but leaves the connection to the proxy open.
  EXPECT_TRUE(Owner.Socket->IsConnected());
}

TEST_F(ScriptedProxyTest, Socks4aSendsTheSameRequestAndTakesTheGrantedAddress) {
  Start(Proxy(ip::svSocks4a, Listener.Port), htonl(0x7F000002), 587);
  // 587 is 0x024B, and the empty user name leaves just its zero, so the request has 9 bytes. It
  // carries the numeric address, although Connect was also given a host name.
  EXPECT_EQ(Expect(9), std::string("\x04\x01\x02\x4B\x7F\x00\x00\x02\x00", 9));
  // The reply takes the first 8 bytes; the 5 after it arrive with it and must be kept as the first
  // data from the target.
  Answer(std::string("\x00\x5A\x12\x34\x01\x02\x03\x04", 8) + "+OK\r\n");
  ASSERT_TRUE(Owner.HasStatus(ip::stConnect));
  // A reference into Owner.Calls, so it is read before RunUntil can append a call and move the
  // elements. The port is in host order, the address in network order.
  const ip::TIpConnRec& rec = Owner.Find("Status")->Connection;
  EXPECT_EQ(+rec.RemotePort, 0x1234);
  EXPECT_EQ(+rec.RemoteAddress, htonl(0x01020304));
  ASSERT_TRUE(Owner.RunUntil([&] { return Owner.Lines().size() == 1; }));
  EXPECT_EQ(Owner.Lines()[0], "+OK\r\n");
}

TEST_F(ScriptedProxyTest, Socks5RepliesInPiecesAndDataInTheLastRead) {
  Start(Proxy(ip::svSocks5, Listener.Port), htonl(0x0A000001), 25);
  // Two methods are offered, 0 for none and 2 for user name and password, even though no
  // credentials are set.
  EXPECT_EQ(Expect(4), std::string("\x05\x02\x00\x02", 4));
  Answer(std::string("\x05", 1));
  // Half a method reply decides nothing, so the state stays at 2 until the second byte comes.
  EXPECT_EQ(Owner.Socket->SocksState(), 2);
  Answer(std::string("\x00", 1));
  // Method 0 skips the credentials step, state 3, and goes straight to the connect request.
  EXPECT_EQ(Owner.Socket->SocksState(), 4);
  EXPECT_EQ(Expect(10), std::string("\x05\x01\x00\x01\x0A\x00\x00\x01\x00\x19", 10));
  Answer(std::string("\x05\x00\x00", 3));
  EXPECT_FALSE(Owner.HasStatus(ip::stConnect));
  Answer(std::string("\x01\x7F\x00\x00\x09\x04\x00", 7) + "220 hi\r\n");
  ASSERT_TRUE(Owner.HasStatus(ip::stConnect));
  const ip::TIpConnRec& rec = Owner.Find("Status")->Connection;
  EXPECT_EQ(+rec.RemoteAddress, htonl(0x7F000009));
  EXPECT_EQ(+rec.RemotePort, 0x0400);
  ASSERT_TRUE(Owner.RunUntil([&] { return Owner.Lines().size() == 1; }));
  EXPECT_EQ(Owner.Lines()[0], "220 hi\r\n");
  // Just the greeting's 8 bytes count, although they came in the same read as the end of the
  // reply.
  EXPECT_EQ(Owner.Socket->Statistics().BytesReceived, 8u);
}

TEST_F(ScriptedProxyTest, Socks5CredentialsAreSentWhenAsked) {
  Start(Proxy(ip::svSocks5, Listener.Port, "user", "pw"), htonl(0x0A000001), 25);
  // The offer has to be read even though it isn't checked, or it would come in front of the
  // credentials in the next Expect.
  Expect(4);
  Answer(std::string("\x05\x02", 2));
  // Subnegotiation version 1, then each value behind its length byte: 4 for user, 2 for pw, 9
  // bytes in all.
  EXPECT_EQ(Expect(9), std::string("\x01\x04user\x02pw", 9));
  EXPECT_EQ(Owner.Socket->SocksState(), 3);
  Answer(std::string("\x01\x00", 2));
  EXPECT_EQ(Expect(10).substr(0, 4), std::string("\x05\x01\x00\x01", 4));
}

// The user name and password go to the proxy but never into the debug log, at either level.
TEST_F(ScriptedProxyTest, Socks5CredentialsStayOutOfTheDebugLog) {
  ip::TIpDataInits settings;
  settings.SetLogOptions({ip::loHighData, ip::loLowData});
  // The owner's DebugLog returns null until Log is filled, so the log is set up before the socket
  // is made.
  Owner.Log = std::make_unique<ip::TIpDebugLog>(nullptr);
  Owner.Log->SetEnabled(true);
  const ip::TIpSocksServerInfo info = Proxy(ip::svSocks5, Listener.Port, "al1ce", "pr0xy-pw");
  Owner.MakeSocket(&settings, &info);
  Owner.Socket->Connect(ip::SockAddr(htonl(0x0A000001), htons(25)), "mail.example");
  Expect(4);
  Answer(std::string("\x05\x02", 2));
  // The literal is split because a hex escape takes in as many hex digits as follow, and the a of
  // al1ce is one. The lengths 5 and 8 with the two values and the version make 16 bytes.
  EXPECT_EQ(Expect(16), std::string("\x01\x05"
                                    "al1ce"
                                    "\x08"
                                    "pr0xy-pw",
                                    16));
  std::string text;
  ip::TIpLogEntry entry;
  while (Owner.Log->ReadEntry(entry)) text += ip::TIpDebugLog::EntryText(entry);
  EXPECT_EQ(text.find("al1ce"), std::string::npos) << text;
  EXPECT_EQ(text.find("pr0xy"), std::string::npos) << text;
  // Shows that the send did reach the log; with an empty log the two checks above would pass for
  // nothing.
  EXPECT_NE(text.find("(credentials, 16 bytes, not logged)"), std::string::npos) << text;
}

TEST_F(ScriptedProxyTest, Socks5Refusals) {
  struct Row {
    std::string MethodReply;
    std::string ConnectReply;
    // The byte that refused: the method for the first two rows (0xFF is 255), the result byte of
    // the connect reply for the third.
    int Code;
  };
  const Row rows[] = {
      {std::string("\x05\xFF", 2), "", 255},
      {std::string("\x05\x01", 2), "", 1},  // a method that was not offered
      {std::string("\x05\x00", 2), std::string("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10), 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Code);
    Owner.Calls.clear();
    // With -1, Expect accepts the new socket's connection instead of reading the previous one,
    // which stays open until TearDown. Taken restarts at 0 because the new socket counts from
    // zero.
    Server = -1;
    Taken = 0;
    Start(Proxy(ip::svSocks5, Listener.Port), htonl(0x0A000001), 25);
    Expect(4);
    Answer(row.MethodReply);
    if (!row.ConnectReply.empty()) {
      Expect(10);
      Answer(row.ConnectReply);
    }
    ASSERT_EQ(Owner.Count("Error"), 1u);
    EXPECT_EQ(Owner.Find("Error")->A, row.Code);
    EXPECT_EQ(Owner.Find("Error")->Text, "SOCKS request refused - " + std::to_string(row.Code));
    EXPECT_FALSE(Owner.HasStatus(ip::stConnect));
  }
}

// An answer that is no SOCKS reply of the version asked for ends the negotiation at its first
// wrong byte, naming the proxy; nothing the proxy sends then or later reaches the owner as data,
// and nothing more is sent to it.
TEST_F(ScriptedProxyTest, AnswerThatIsNoSocksReplyIsRefusedAndNotRead) {
  const std::string http = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
  struct Row {
    const char* Name;
    ip::TIpSocksVersion Version;
    std::string MethodReply;  // SOCKS 5 only; the answer to the connect request follows
    std::string Answer;
    int ShownVersion;
  };
  // Each row has one wrong byte in a different place: the H of HTTP or a wrong version at the
  // start of a reply, or address type 2 in a connect reply that is otherwise granted. A SOCKS 4
  // reply starts with 0, so even one holding the granted code 0x5A is refused when it starts with
  // 4.
  const Row rows[] = {
      {"SOCKS 5, HTTP", ip::svSocks5, "", http, 5},
      {"SOCKS 5, version 0 for the method", ip::svSocks5, "", std::string("\x00\x00", 2), 5},
      {"SOCKS 5, version 0 for the connect", ip::svSocks5, std::string("\x05\x00", 2),
       std::string("\x00\x00\x00\x01\x7F\x00\x00\x01\x00\x19", 10), 5},
      {"SOCKS 5, granted with an unknown address type", ip::svSocks5, std::string("\x05\x00", 2),
       std::string("\x05\x00\x00\x02\x7F\x00\x00\x01\x00\x19", 10), 5},
      {"SOCKS 4, HTTP", ip::svSocks4, "", http, 4},
      {"SOCKS 4, version 4", ip::svSocks4, "", std::string("\x04\x5A\x00\x19\x7F\x00\x00\x01", 8),
       4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    Owner.Calls.clear();
    Server = -1;
    Taken = 0;
    Start(Proxy(row.Version, Listener.Port), htonl(0x0A000001), 25);
    // The first request is 4 bytes for the SOCKS 5 method offer, or 9 for SOCKS 4 with an empty
    // user name. The sum is kept for the check that nothing is sent after the refusal.
    std::size_t requests = Expect(row.Version == ip::svSocks5 ? 4 : 9).size();
    if (!row.MethodReply.empty()) {
      Answer(row.MethodReply);
      requests += Expect(10).size();
    }
    // The extra line travels in the same piece as the wrong answer, so it would show up as data if
    // the rest of that read were passed on.
    Answer(row.Answer + "220 not the server\r\n");
    ASSERT_EQ(Owner.Count("Error"), 1u);
    EXPECT_EQ(Owner.Find("Error")->A, ip::SocksProtocolError);
    EXPECT_EQ(Owner.Find("Error")->Text, "The proxy 127.0.0.1:" + std::to_string(Listener.Port) +
                                             " did not answer as a SOCKS " +
                                             std::to_string(row.ShownVersion) + " proxy");
    // Answer waits for the raw count to grow, so the socket still has to read and count these
    // bytes after the refusal while keeping them from the owner.
    Answer("250 still not\r\n");
    EXPECT_FALSE(Owner.HasStatus(ip::stConnect));
    EXPECT_TRUE(Owner.Lines().empty());
    EXPECT_EQ(Owner.Socket->Statistics().BytesReceived, 0u);
    EXPECT_EQ(Owner.Socket->Statistics().TotalRawBytesSent, requests);
  }
}

}  // namespace
