// The base socket: options, binding, connecting, refused connections and closing.

#include <gtest/gtest.h>
#include <netinet/tcp.h>

#include <cstring>

#include "net/BaseSocket.h"
#include "net/Exceptions.h"
#include "tests/net/SocketTestOwner.h"

using namespace sockettest;

namespace {

using BaseSocketTest = SocketTest;

// Reads one integer socket option straight from the socket layer, past the class under test.
// Callers compare the result only with zero, as an enabled option need not read back as 1. A
// failed query is recorded by the non-fatal check, and the function still returns.
int Option(platform::SOCKET Socket, int Level, int Name) {
  std::int32_t value = 0;
  int size = sizeof value;
  EXPECT_EQ(
      ip::WinSockAccess().getsockopt()(Socket, Level, Name, reinterpret_cast<char*>(&value), &size),
      0);
  return value;
}

struct OptionRow {
  int Level;
  int Name;
  ip::TIpSockOptions Option;
};
// Each row pairs the level and name the socket layer knows with the matching member of the option
// set. Both option tests loop over this table, so a new row also changes the bit mask expected in
// OptionsInTheSetAreSwitchedOnAndFlagsKept.
const OptionRow StreamOptions[] = {
    {IPPROTO_TCP, TCP_NODELAY, ip::soNoDelay},   {SOL_SOCKET, SO_KEEPALIVE, ip::soKeepAlive},
    {SOL_SOCKET, SO_DEBUG, ip::soDebug},         {SOL_SOCKET, SO_DONTROUTE, ip::soDontRoute},
    {SOL_SOCKET, SO_REUSEADDR, ip::soReuseAddr},
};

TEST_F(BaseSocketTest, OptionsOutsideTheSetAreSwitchedOff) {
  // An adopted socket that had every option on: the empty default set turns each one off.
  const platform::SOCKET handle = ip::WinSockAccess().socket()(AF_INET, SOCK_STREAM, 0);
  const std::int32_t on = 1;
  for (const OptionRow& row : StreamOptions)
    ip::WinSockAccess().setsockopt()(handle, row.Level, row.Name,
                                     reinterpret_cast<const char*>(&on), sizeof on);
  // The setsockopt results above are not checked, so this proves the starting state. Without it,
  // an option that was never on would pass the final zero check.
  for (const OptionRow& row : StreamOptions) ASSERT_NE(Option(handle, row.Level, row.Name), 0);
  ip::TIpBaseInits defaults;
  ip::TIpBaseSocket socket(&Owner, nullptr, &defaults, ip::AnyAddressRecord(), handle);
  EXPECT_EQ(socket.SocketType(), SOCK_STREAM);
  for (const OptionRow& row : StreamOptions) EXPECT_EQ(Option(handle, row.Level, row.Name), 0);
}

TEST_F(BaseSocketTest, OptionsInTheSetAreSwitchedOnAndFlagsKept) {
  ip::TIpBaseInits settings;
  ip::TIpSockOptionSet all;
  for (const OptionRow& row : StreamOptions) all.Include(row.Option);
  // These three have no row in the table because they are not read back with getsockopt; the
  // socket's own accessors show them below.
  all.Include(ip::soTelnet).Include(ip::soStripHighBit).Include(ip::soEchoReceived);
  settings.SetSocketOptions(all);
  ip::TIpBaseSocket socket(&Owner, nullptr, &settings, ip::AnyAddressRecord());
  for (const OptionRow& row : StreamOptions)
    EXPECT_NE(Option(socket.SocketHandle(), row.Level, row.Name), 0) << row.Name;
  EXPECT_TRUE(socket.Telnet());
  EXPECT_TRUE(socket.StripHighBit());
  EXPECT_TRUE(socket.EchoReceived());
  EXPECT_FALSE(socket.DiscardReceived());
  // Five table options and three flags give eight bits: 2 + 8 + 16 + 64 + 128 + 256 + 512 + 1024 =
  // 2010. Positions 0, 2 and 5 stay clear.
  EXPECT_EQ(all.ToBits(),
            (1 << 1) | (1 << 3) | (1 << 4) | (1 << 6) | (1 << 7) | (1 << 8) | (1 << 9) | (1 << 10));
}

TEST_F(BaseSocketTest, AnyAddressIsNotBound) {
  ip::TIpBaseSocket socket(&Owner, nullptr, nullptr, ip::AnyAddressRecord());
  const sockaddr_in any = ip::AnyAddressRecord();
  EXPECT_EQ(std::memcmp(&socket.LocalSockAddr(), &any, sizeof any), 0);
  sockaddr_in bound{};
  int size = sizeof bound;
  ip::WinSockAccess().getsockname()(socket.SocketHandle(), reinterpret_cast<sockaddr*>(&bound),
                                    &size);
  // Binding to port 0 would have made the system pick a real port, so a zero here tells the two
  // cases apart.
  EXPECT_EQ(bound.sin_port, 0);  // no bind happened
}

TEST_F(BaseSocketTest, GivenAddressIsBoundAndABusyOneRaises) {
  const std::uint16_t port = FreePort();
  const sockaddr_in local = ip::SockAddr(htonl(INADDR_LOOPBACK), htons(port));
  // Must stay alive until the end of the test: it holds the port that makes the second bind fail.
  ip::TIpBaseSocket socket(&Owner, nullptr, nullptr, local);
  sockaddr_in bound{};
  int size = sizeof bound;
  ip::WinSockAccess().getsockname()(socket.SocketHandle(), reinterpret_cast<sockaddr*>(&bound),
                                    &size);
  EXPECT_EQ(ntohs(bound.sin_port), port);
  EXPECT_EQ(ntohs(socket.LocalSockAddr().sin_port), port);
  // A try block instead of EXPECT_THROW, so that both the error code and the API name in the text
  // can be checked.
  try {
    ip::TIpBaseSocket second(&Owner, nullptr, nullptr, local);
    FAIL() << "bound twice";
  } catch (const ip::EIpWinSockError& e) {
    EXPECT_EQ(e.ErrorCode, platform::WSAEADDRINUSE);
    EXPECT_NE(std::string(e.what()).find("on API 'Bind'"), std::string::npos);
  }
}

TEST_F(BaseSocketTest, ConnectReportsBothEnds) {
  TListener listener;
  Owner.MakeSocket();
  Owner.ConnectTo(listener.Port);
  ASSERT_TRUE(Owner.RunUntil([&] { return Owner.HasStatus(ip::stConnect); }));
  const ip::TIpConnRec& rec = Owner.Find("Status")->Connection;
  // The unary plus turns the packed field into a plain value before the macro binds a reference to
  // it. Ports in the record are in host order, while addresses stay in network order, hence htonl
  // below.
  EXPECT_EQ(+rec.RemotePort, listener.Port);
  EXPECT_EQ(+rec.RemoteAddress, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(+rec.LocalAddress, htonl(INADDR_LOOPBACK));
  EXPECT_NE(+rec.LocalPort, 0);
  EXPECT_TRUE(Owner.Socket->IsConnected());
  EXPECT_EQ(Owner.Socket->AddressText(), "127.0.0.1");
}

TEST_F(BaseSocketTest, RefusedConnectionIsAnErrorWithoutStatus) {
  const std::uint16_t closed = FreePort();
  Owner.MakeSocket();
  Owner.ConnectTo(closed);
  ASSERT_TRUE(Owner.RunUntil([&] { return Owner.Count("Error") == 1; }));
  // Handles what is still queued after the error, so that a late status would show in the zero
  // count below.
  Owner.Drain();
  EXPECT_EQ(Owner.Find("Error")->A, platform::WSAECONNREFUSED);
  EXPECT_EQ(Owner.Count("Status"), 0u);
  EXPECT_FALSE(Owner.Socket->IsConnected());
}

TEST_F(BaseSocketTest, CloseWithoutConnectStillReportsDisconnect) {
  ip::TIpBaseSocket socket(&Owner, nullptr, nullptr, ip::AnyAddressRecord());
  const platform::SOCKET handle = socket.SocketHandle();
  socket.Close();
  // No message loop runs between Close and this check, so the status has to be reported from
  // within the call itself.
  ASSERT_EQ(Owner.Count("Status"), 1u);
  EXPECT_EQ(Owner.Find("Status")->A, ip::stDisconnect);
  // The handle value stays readable after closing; the second Close below must not report again.
  EXPECT_EQ(socket.SocketHandle(), handle);
  socket.Close();
  EXPECT_EQ(Owner.Count("Status"), 1u);
}

TEST(SocksServerInfoTest, DefaultsAndAssign) {
  ip::TIpSocksServerInfo info;
  EXPECT_EQ(info.Port(), 1080);
  EXPECT_EQ(info.SocksVersion(), ip::svSocks4);
  info.SetAddress("proxy");
  info.SetUserCode("u");
  info.SetPassword("p");
  // Port 9 and svSocks5 differ from the defaults 1080 and svSocks4, so an Assign that copied
  // nothing would be noticed.
  info.SetPort(9);
  info.SetSocksVersion(ip::svSocks5);
  ip::TIpSocksServerInfo copy;
  copy.Assign(info);
  EXPECT_EQ(copy.Address(), "proxy");
  EXPECT_EQ(copy.UserCode(), "u");
  EXPECT_EQ(copy.Password(), "p");
  EXPECT_EQ(copy.Port(), 9);
  EXPECT_EQ(copy.SocksVersion(), ip::svSocks5);
  ip::TIpBaseInits other;
  // Assigning from a settings object of another kind raises instead of copying a part.
  EXPECT_THROW(copy.Assign(other), ip::EIpBaseException);
}

TEST(DataInitsTest, Defaults) {
  ip::TIpDataInits inits;
  EXPECT_EQ(inits.FixedLineLength(), 80u);
  EXPECT_EQ(inits.IdleTimeout(), 0u);
  EXPECT_EQ(inits.LineTermChar(), '\n');
  EXPECT_EQ(inits.LineTerminator(), ip::ltCRLF);
  // 5 is 1 + 4, so the members at positions 0 and 2 are on by default.
  EXPECT_EQ(inits.LogOptions().ToBits(), 5);
  EXPECT_EQ(inits.ReceiveBufferSize(), 4096);
  EXPECT_EQ(inits.ReceiveMode(), ip::rmLine);
  EXPECT_EQ(inits.SendBufferSize(), 4096);
  EXPECT_FALSE(inits.StripLineTerminator());
  EXPECT_TRUE(inits.SocketOptions().Empty());
}

}  // namespace
