// Address texts to addresses through the socket library of this platform.

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <vector>

#include "net/IpSock.h"
#include "tests/net/FakeSocketLibrary.h"
#include "tests/net/HostTableLibrary.h"

namespace {

// Tests on this fixture run against the platform's own socket library. The reset comes before
// StartWinSock, so a library registered by an earlier test is not the one that gets started.
class AddressResolution : public testing::Test {
 protected:
  void SetUp() override {
    platform::ResetSocketLibraries();
    ip::StartWinSock();
  }
  void TearDown() override { ip::StopWinSock(); }
};

// Gives the address in network byte order, the form the ip functions are compared in. A malformed
// literal is recorded as a failure but does not stop the test, since ASSERT_EQ cannot be used in a
// function that returns a value.
std::uint32_t Dotted(const char* Text) {
  in_addr address{};
  EXPECT_EQ(::inet_pton(AF_INET, Text, &address), 1);
  return address.s_addr;
}

TEST_F(AddressResolution, NumericAddresses) {
  EXPECT_EQ(ip::NumericAddress("127.0.0.1"), Dotted("127.0.0.1"));
  EXPECT_EQ(ip::NumericAddress("192.168.100.200"), Dotted("192.168.100.200"));
  // This address has all 32 bits set, the same value the loop below expects for text that is no
  // address, so the result alone cannot tell the two apart.
  EXPECT_EQ(ip::NumericAddress("255.255.255.255"), 0xFFFFFFFFu);
  for (const char* text : {"localhost", "mail.example.org", "", "1.2.3.256", "a.b.c.d"})
    EXPECT_EQ(ip::NumericAddress(text), 0xFFFFFFFFu) << text;
}

// A dotted address followed by more text is no address: it is looked up as a name, and one that
// does not resolve is never connected to as the address it begins with.
TEST_F(AddressResolution, OnlyAWholeTextIsANumericAddress) {
  for (const std::string& text :
       std::vector<std::string>{"192.168.100.2001", "192.168.100.200:25", "127.0.0.1 ",
                                std::string("127.0.0.1\0x", 11), "127.100.100.100.mail.invalid"})
    EXPECT_EQ(ip::NumericAddress(text), 0xFFFFFFFFu) << text;
  try {
    ip::ResolveAddresses("127.100.100.100.mail.example.invalid");
    FAIL() << "a name that begins with a dotted address gave an address";
  } catch (const ip::EIpWinSockError& e) {
    EXPECT_EQ(e.ErrorCode, 11001);
    EXPECT_STREQ(e.what(), "Host not found: 127.100.100.100.mail.example.invalid");
  }
}

TEST_F(AddressResolution, LookupHost) {
  EXPECT_EQ(ip::LookupHost("localhost"), Dotted("127.0.0.1"));
  EXPECT_EQ(ip::LookupHost("127.0.0.1"), Dotted("127.0.0.1"));
  // Failure is 0 here, while NumericAddress returns all ones and ResolveAddress throws.
  EXPECT_EQ(ip::LookupHost("no-such-host.invalid"), 0u);
}

TEST_F(AddressResolution, ResolveAddressRefusesANameWithoutAnAddress) {
  EXPECT_EQ(ip::ResolveAddress("192.168.100.200"), Dotted("192.168.100.200"));
  EXPECT_EQ(ip::ResolveAddress("localhost"), Dotted("127.0.0.1"));
  try {
    ip::ResolveAddress("no-such-host.invalid");
    FAIL() << "a name that does not resolve gave an address";
  } catch (const ip::EIpWinSockError& e) {
    EXPECT_EQ(e.ErrorCode, 11001);
    EXPECT_STREQ(e.what(), "Host not found: no-such-host.invalid");
  }
}

// Every address of a name, in the resolver's order; 0.0.0.0 is never one of them.
TEST(AddressResolutionOfSeveral, EveryAddressInOrderWithoutTheAnyAddress) {
  // The addresses of three.test are out of numeric order, so sorting them would fail the test.
  fake::HostTableLibrary hosts{{
      {"three.test", {"192.0.2.3", "192.0.2.1", "192.0.2.2"}},
      {"zero-first.test", {"0.0.0.0", "192.0.2.7"}},
      {"only-zero.test", {"0.0.0.0"}},
  }};
  ip::StartWinSock();
  using Addresses = std::vector<std::uint32_t>;
  EXPECT_EQ(ip::ResolveAddresses("three.test"),
            (Addresses{Dotted("192.0.2.3"), Dotted("192.0.2.1"), Dotted("192.0.2.2")}));
  EXPECT_EQ(ip::ResolveAddress("three.test"), Dotted("192.0.2.3"));
  EXPECT_EQ(ip::ResolveAddresses("zero-first.test"), Addresses{Dotted("192.0.2.7")});
  EXPECT_EQ(ip::ResolveAddresses("192.0.2.9"), Addresses{Dotted("192.0.2.9")});
  try {
    ip::ResolveAddresses("only-zero.test");
    // Unlike FAIL, ADD_FAILURE does not return from the test, so StopWinSock below still runs; no
    // fixture does it here.
    ADD_FAILURE() << "0.0.0.0 was given as an address";
  } catch (const ip::EIpWinSockError& e) {
    EXPECT_EQ(e.ErrorCode, 11001);
    EXPECT_STREQ(e.what(), "Host not found: only-zero.test");
  }
  ip::StopWinSock();
}

// Without a socket library the lookups cannot run; that is the binding's error, not 0.
TEST(AddressResolutionWithoutLibrary, RaisesAccessError) {
  fake::FakeSocketLibrary sockets{0, "Fake"};
  sockets.Missing = {"inet_addr", "gethostbyname"};
  platform::UnregisterSocketLibrary("wsock32.dll");
  platform::RegisterSocketLibrary("ws2_32.dll", &sockets);
  ip::StartWinSock();
  // StartWinSock itself is expected to succeed; the missing functions only show when a lookup
  // needs them.
  EXPECT_THROW(ip::NumericAddress("127.0.0.1"), ip::EIpAccessException);
  EXPECT_THROW(ip::LookupHost("localhost"), ip::EIpAccessException);
  ip::StopWinSock();
  // The registration holds a pointer to the local sockets object, so it must be dropped before the
  // test returns.
  platform::ResetSocketLibraries();
}

}  // namespace
