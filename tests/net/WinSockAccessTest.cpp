// The socket library binding: which library is loaded and started, entry points on demand, the
// failures of start-up and lookup, and the global binding's lifetime.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "net/IpSock.h"
#include "tests/net/FakeSocketLibrary.h"

namespace {

using ip::TIpWinSockAccess;

// Runs the binding against two fake socket libraries registered under the real DLL names, so each
// test can take a library away, hide an entry point or make start-up fail. The fakes record the
// versions asked for, the lookups by name and the cleanups, and the tests read those records back.
// Some tests build a TIpWinSockAccess of their own, others go through the global binding behind
// StartWinSock and StopWinSock. A fake's faults have to be set before the binding is constructed,
// because start-up happens in its constructor.
class WinSockBinding : public testing::Test {
 protected:
  void SetUp() override {
    platform::RegisterSocketLibrary("ws2_32.dll", &Ws2);
    platform::RegisterSocketLibrary("wsock32.dll", &WSock);
  }
  // The global binding is stopped while the fakes are still registered and alive, since stopping
  // it calls into one of them. The registry holds pointers to members of this fixture, so it is
  // emptied before they are destroyed. StopWinSock also runs here after tests that never started a
  // binding or already stopped it, so it has to tolerate that.
  void TearDown() override {
    ip::StopWinSock();
    platform::ResetSocketLibraries();
  }

  fake::FakeSocketLibrary Ws2{0, "Fake Sockets 2.2"};
  fake::FakeSocketLibrary WSock{1, "Fake Sockets 1.1"};
};

// Every accessor with the name it must look up.
const std::vector<std::pair<std::string, std::function<void*(TIpWinSockAccess&)>>>& Accessors() {
  // The casts to void* give entry points of different signatures one row type. A row only fetches
  // the pointer and never calls the function behind it.
  static const std::vector<std::pair<std::string, std::function<void*(TIpWinSockAccess&)>>> rows = {
      {"bind", [](TIpWinSockAccess& A) { return reinterpret_cast<void*>(A.bind()); }},
      {"closesocket", [](TIpWinSockAccess& A) { return reinterpret_cast<void*>(A.closesocket()); }},
      {"connect", [](TIpWinSockAccess& A) { return reinterpret_cast<void*>(A.connect()); }},
      {"gethostbyname",
       [](TIpWinSockAccess& A) { return reinterpret_cast<void*>(A.gethostbyname()); }},
      {"gethostname", [](TIpWinSockAccess& A) { return reinterpret_cast<void*>(A.gethostname()); }},
      {"getpeername", [](TIpWinSockAccess& A) { return reinterpret_cast<void*>(A.getpeername()); }},
      {"getsockname", [](TIpWinSockAccess& A) { return reinterpret_cast<void*>(A.getsockname()); }},
      {"getsockopt", [](TIpWinSockAccess& A) { return reinterpret_cast<void*>(A.getsockopt()); }},
      {"htons", [](TIpWinSockAccess& A) { return reinterpret_cast<void*>(A.htons()); }},
      {"inet_addr", [](TIpWinSockAccess& A) { return reinterpret_cast<void*>(A.inet_addr()); }},
      {"inet_ntoa", [](TIpWinSockAccess& A) { return reinterpret_cast<void*>(A.inet_ntoa()); }},
      {"ntohs", [](TIpWinSockAccess& A) { return reinterpret_cast<void*>(A.ntohs()); }},
      {"recv", [](TIpWinSockAccess& A) { return reinterpret_cast<void*>(A.recv()); }},
      {"send", [](TIpWinSockAccess& A) { return reinterpret_cast<void*>(A.send()); }},
      {"setsockopt", [](TIpWinSockAccess& A) { return reinterpret_cast<void*>(A.setsockopt()); }},
      {"shutdown", [](TIpWinSockAccess& A) { return reinterpret_cast<void*>(A.shutdown()); }},
      {"socket", [](TIpWinSockAccess& A) { return reinterpret_cast<void*>(A.socket()); }},
      {"WSAAsyncSelect",
       [](TIpWinSockAccess& A) { return reinterpret_cast<void*>(A.WSAAsyncSelect()); }},
      {"WSACancelAsyncRequest",
       [](TIpWinSockAccess& A) { return reinterpret_cast<void*>(A.WSACancelAsyncRequest()); }},
      {"WSACleanup", [](TIpWinSockAccess& A) { return reinterpret_cast<void*>(A.WSACleanup()); }},
      {"WSAGetLastError",
       [](TIpWinSockAccess& A) { return reinterpret_cast<void*>(A.WSAGetLastError()); }},
      {"WSAStartup", [](TIpWinSockAccess& A) { return reinterpret_cast<void*>(A.WSAStartup()); }},
  };
  return rows;
}

TEST_F(WinSockBinding, BothPresentLoadsWs2AndAsksFor22) {
  {
    // The inner scope ends the binding's life before the cleanup count is read again: 0 while it
    // lives, 1 after its destructor.
    TIpWinSockAccess access;
    EXPECT_EQ(Ws2.VersionsAsked, std::vector<std::uint16_t>{0x0202});
    EXPECT_EQ(access.WsaData.wVersion, 0x0202);
    EXPECT_STREQ(access.WsaData.szDescription, "Fake Sockets 2.2");
    EXPECT_NE(access.LibraryHandle, nullptr);
    EXPECT_TRUE(WSock.Lookups.empty());
    EXPECT_EQ(Ws2.Cleanups, 0);
  }
  EXPECT_EQ(Ws2.Cleanups, 1);
  EXPECT_TRUE(WSock.Lookups.empty());
}

TEST_F(WinSockBinding, OnlyWsock32LoadsItAndAsksFor11) {
  // With this name gone the binding falls back to the older library, and the version it requests
  // changes with it, from 0x0202 to 0x0101.
  platform::UnregisterSocketLibrary("ws2_32.dll");
  {
    TIpWinSockAccess access;
    EXPECT_EQ(WSock.VersionsAsked, std::vector<std::uint16_t>{0x0101});
    EXPECT_EQ(access.WsaData.wVersion, 0x0101);
    EXPECT_TRUE(Ws2.Lookups.empty());
  }
  EXPECT_EQ(WSock.Cleanups, 1);
}

TEST_F(WinSockBinding, EachAccessorLooksUpItsOwnNameOnce) {
  TIpWinSockAccess access;
  for (const auto& [name, accessor] : Accessors()) {
    SCOPED_TRACE(name);
    int before = Ws2.Lookups[name];
    void* first = accessor(access);
    // The second call has to return the stored pointer; another lookup would raise the count to
    // before + 2.
    void* second = accessor(access);
    EXPECT_EQ(first, second);
    if (name != "WSAStartup" && name != "WSACleanup") {
      EXPECT_EQ(first, Ws2.AddressOf(name));
    }
    // WSAStartup was looked up by the constructor already; every other name now, once.
    EXPECT_EQ(Ws2.Lookups[name], name == "WSAStartup" ? 1 : before + 1);
  }
}

TEST_F(WinSockBinding, MissingEntryPointRaisesAndIsLookedUpAgain) {
  Ws2.Missing = {"recv"};
  // Construction succeeds although recv is missing, because apart from what start-up needs, names
  // are resolved only when first asked for.
  TIpWinSockAccess access;
  for (int attempt = 1; attempt <= 2; ++attempt) {
    try {
      access.recv();
      ADD_FAILURE() << "no exception";
    } catch (const ip::EIpAccessException& e) {
      EXPECT_EQ(std::string(e.what()),
                "Win32 error loading 'recv' pointer: " + platform::LoaderErrorText());
      // Pins the wording itself, as the comparison above takes both sides from the loader's
      // current error text.
      EXPECT_EQ(platform::LoaderErrorText(), "The specified procedure could not be found");
    }
    // A failed lookup is not remembered: the count is 1 after the first attempt and 2 after the
    // second.
    EXPECT_EQ(Ws2.Lookups["recv"], attempt);
  }
  EXPECT_EQ(access.send(), reinterpret_cast<platform::send_fn>(Ws2.AddressOf("send")));
}

TEST_F(WinSockBinding, NoLibraryStartsButEveryEntryPointRaises) {
  platform::UnregisterSocketLibrary("ws2_32.dll");
  platform::UnregisterSocketLibrary("wsock32.dll");
  // Having no library at all is not an error at construction; the handle stays null, the version
  // stays 0, and the failure surfaces at the first accessor used.
  TIpWinSockAccess access;
  EXPECT_EQ(access.LibraryHandle, nullptr);
  EXPECT_EQ(access.WsaData.wVersion, 0);
  for (const auto& [name, accessor] : Accessors()) {
    SCOPED_TRACE(name);
    try {
      accessor(access);
      ADD_FAILURE() << "no exception";
    } catch (const ip::EIpAccessException& e) {
      EXPECT_EQ(std::string(e.what()),
                "Win32 error loading '" + name + "' pointer: " + platform::LoaderErrorText());
      EXPECT_EQ(platform::LoaderErrorText(), "The handle is invalid");
    }
  }
  EXPECT_TRUE(Ws2.Lookups.empty());
  EXPECT_TRUE(WSock.Lookups.empty());
}

TEST_F(WinSockBinding, StartupFailureRaisesAfterCleaningUp) {
  Ws2.StartupResult = 10091;
  try {
    TIpWinSockAccess access;
    ADD_FAILURE() << "no exception";
  } catch (const ip::EIpWinSockError& e) {
    EXPECT_EQ(e.ErrorCode, 10091);
    EXPECT_STREQ(e.what(),
                 "WinSock Error (10091): Network subsystem is unavailable, on API 'WSAStartup'");
  }
  // A constructor that throws gets no destructor call, so this one cleanup must come from the
  // failed construction itself.
  EXPECT_EQ(Ws2.Cleanups, 1);
  // The failure ends start-up; the other library is not tried.
  EXPECT_TRUE(WSock.VersionsAsked.empty());
}

TEST_F(WinSockBinding, LibraryWithoutStartupRaisesAccessError) {
  Ws2.Missing = {"WSAStartup"};
  EXPECT_THROW(TIpWinSockAccess access, ip::EIpAccessException);
  // Cleanup is attempted even though WSAStartup was never found and so never ran.
  EXPECT_EQ(Ws2.Cleanups, 1);
}

TEST_F(WinSockBinding, GlobalBindingLivesFromStartToStop) {
  // Holds only because every fixture teardown stops the global binding, which outlives a single
  // test.
  EXPECT_FALSE(ip::WinSockStarted());
  try {
    ip::WinSockAccess();
    ADD_FAILURE() << "no exception";
  } catch (const ip::EIpAccessException& e) {
    EXPECT_STREQ(e.what(), "Socket library not started");
  }

  ip::StartWinSock();
  ip::StartWinSock();  // keeps the first binding
  EXPECT_TRUE(ip::WinSockStarted());
  EXPECT_EQ(Ws2.VersionsAsked.size(), 1u);
  EXPECT_EQ(ip::WinSockAccess().WsaData.wVersion, 0x0202);

  // One stop ends the binding despite two starts, so starts are not counted.
  ip::StopWinSock();
  EXPECT_FALSE(ip::WinSockStarted());
  EXPECT_EQ(Ws2.Cleanups, 1);
}

TEST_F(WinSockBinding, FailedStartLeavesNoBinding) {
  Ws2.StartupResult = 10092;
  EXPECT_THROW(ip::StartWinSock(), ip::EIpWinSockError);
  // A start that throws must leave the global state as it was, or later callers would be handed a
  // binding that never started.
  EXPECT_FALSE(ip::WinSockStarted());
}

TEST_F(WinSockBinding, SessionStartsAndStops) {
  {
    // The session ties the global binding to a scope: its constructor starts it and its destructor
    // stops it, which gives the single cleanup counted below.
    ip::TIpWinSockSession session;
    EXPECT_TRUE(ip::WinSockStarted());
  }
  EXPECT_FALSE(ip::WinSockStarted());
  EXPECT_EQ(Ws2.Cleanups, 1);
}

}  // namespace
