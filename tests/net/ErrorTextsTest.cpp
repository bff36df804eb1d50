// Texts for socket error codes, lookup kinds and events; the exceptions and their messages.

#include <gtest/gtest.h>

#include <cerrno>

#include <cstring>
#include <string>

#include "net/IpSock.h"
#include "platform/Sockets.h"

namespace {

// Pins the texts that the socket layer shows for error codes, lookup kinds and events, and the
// exceptions that carry them. The code tests come first because the later ones build on them: a
// code gives a text, an event or lookup number gives a call name, and SocketErrorMessage joins
// both into the line an EIpWinSockError reports. The tests share no state and open no socket, so
// they can run in any order. Changing a wording in the library means changing the literal here
// too.
TEST(WinSockErrorText, CodesInTheTable) {
  const struct {
    int Code;
    const char* Text;
  } rows[] = {
      {10004, "Interrupted function call"},
      {10035, "Resource temporarily unavailable"},
      {10039, "Destination address required"},
      {10056, "Socket is already connected"},
      {10059, "Too many references; cannot splice"},
      {10061, "Connection refused"},
      {10071, "Too many levels of remote in path"},
      {10091, "Network subsystem is unavailable"},
      {10102, "No more data available"},
      {10110, "No more data available"},
      {10112, "Refused"},
      {11001, "Host not found"},
      {11011, "Rejected for administrative reasons - bad credentials"},
      {11015, "General error"},
  };
  for (const auto& row : rows) EXPECT_EQ(ip::WinSockErrorText(row.Code), row.Text) << row.Code;
}

// Codes outside the table take the system's text, cut after its last letter or digit.
TEST(WinSockErrorText, OtherCodesGiveTheSystemText) {
  // 10000 lies below the lowest row tested above, 10072 and 11016 lie just past 10071 and 11015,
  // and 2, 13 and 111 are plain errno values.
  for (int code : {0, 10000, 10072, 11016, 2, 13, 111}) {
    SCOPED_TRACE(code);
    std::string system = std::strerror(code);
    std::string text = ip::WinSockErrorText(code);
    // An empty text would pass the prefix comparison below, so it is ruled out first.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(system.substr(0, text.size()), text);
    // With the prefix check this allows only a cut tail: what follows the text may be blanks, dots
    // or line ends, but no letter or digit.
    EXPECT_EQ(system.find_first_not_of(" .\r\n\t", text.size()), std::string::npos);
  }
  // A fixed literal, since the loop only compares the text with whatever strerror returns.
  EXPECT_EQ(ip::WinSockErrorText(2), "No such file or directory");
}

// The system's failures of a connection reach the user with a plain reason; codes that only
// describe a programming fault do not get one.
TEST(PlainSocketReason, ConnectionFailuresFromTheSystemHaveOne) {
  // The rows hold errno values, not WinSock codes. Each goes through ErrnoToWinSockError first, so
  // a row fails if either the mapping or the reason is wrong.
  const struct {
    int Errno;
    const char* Reason;
  } rows[] = {
      {ECONNREFUSED, "connection refused"},
      {ETIMEDOUT, "connection timed out"},
      {ENETUNREACH, "the network is unreachable"},
      {EHOSTUNREACH, "the host is unreachable"},
      {ECONNRESET, "connection reset by peer"},
      {EPIPE, "connection closed by peer"},
      {ECONNABORTED, "the connection was aborted on this machine"},
      {ENETDOWN, "the network is down"},
      {EHOSTDOWN, "the host is down"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(ip::PlainSocketReason(platform::ErrnoToWinSockError(row.Errno)), row.Reason)
        << std::strerror(row.Errno);
  }
  // 10035, 10056 and 11001 have a text in the table above and still give no reason here; the empty
  // string is how a caller learns that there is none.
  for (int code : {0, 10009, 10022, 10035, 10056, 11001, 91, 8009}) {
    EXPECT_EQ(ip::PlainSocketReason(code), "") << code;
  }
}

TEST(SocketNames, LookupKindsAndEvents) {
  EXPECT_EQ(ip::AsyncRequestName(0), "WsaAsyncGetHostByName");
  EXPECT_EQ(ip::AsyncRequestName(1), "WsaAsyncGetHostByAddr");
  EXPECT_EQ(ip::AsyncRequestName(2), "WsaAsyncGetServByName");
  EXPECT_EQ(ip::AsyncRequestName(3), "WsaAsyncGetServByPort");
  // 4 and -1 sit just outside the valid kinds 0 to 3 and give an empty name instead of an
  // exception.
  EXPECT_EQ(ip::AsyncRequestName(4), "");
  EXPECT_EQ(ip::AsyncRequestName(-1), "");

  EXPECT_EQ(ip::SocketEventName(1), "Fd_Read");
  EXPECT_EQ(ip::SocketEventName(2), "Fd_Write");
  EXPECT_EQ(ip::SocketEventName(4), "Fd_Oob");
  EXPECT_EQ(ip::SocketEventName(8), "Fd_Accept");
  EXPECT_EQ(ip::SocketEventName(16), "Fd_Connect");
  EXPECT_EQ(ip::SocketEventName(32), "Fd_Close");
  // Event names belong to single bits: 3 is read and write together and has no name, 64 is the bit
  // after Fd_Close, and -1 has every bit set.
  for (int other : {0, 3, 64, -1}) EXPECT_EQ(ip::SocketEventName(other), "") << other;
}

TEST(SocketErrorMessage, JoinsCodeTextAndCall) {
  EXPECT_EQ(ip::SocketErrorMessage(10061, "Connect"),
            "WinSock Error (10061): Connection refused, on API 'Connect'");
  EXPECT_EQ(ip::SocketErrorMessage(10061, ip::SocketEventName(16)),
            "WinSock Error (10061): Connection refused, on API 'Fd_Connect'");
  EXPECT_EQ(ip::SocketErrorMessage(11001, ip::AsyncRequestName(0)),
            "WinSock Error (11001): Host not found, on API 'WsaAsyncGetHostByName'");
  // The expected text is built from WinSockErrorText because 10072 takes the system's wording,
  // which can differ between machines.
  EXPECT_EQ(ip::SocketErrorMessage(10072, "send"),
            "WinSock Error (10072): " + ip::WinSockErrorText(10072) + ", on API 'send'");
}

TEST(WinSockError, CarriesCodeOrPlainMessage) {
  ip::EIpWinSockError failed(10054, "Recv");
  EXPECT_EQ(failed.ErrorCode, 10054);
  EXPECT_STREQ(failed.what(), "WinSock Error (10054): Connection reset by peer, on API 'Recv'");

  ip::EIpWinSockError plain("Destination address required");
  // An error made from a message alone keeps code 0, which tells it apart from one made with a
  // WinSock code.
  EXPECT_EQ(plain.ErrorCode, 0);
  EXPECT_STREQ(plain.what(), "Destination address required");

  // Caught through the base class on purpose: a handler for EIpBaseException must also receive
  // socket errors, with the full message intact.
  try {
    throw ip::EIpWinSockError(10053, "send");
  } catch (const ip::EIpBaseException& e) {
    EXPECT_EQ(e.Message(),
              "WinSock Error (10053): Software caused connection abort, on API 'send'");
  }
}

TEST(SocketExceptions, FixedMessagesAndCommonBase) {
  // Runs the callable and returns the text of what it throws. An exception not derived from
  // EIpBaseException escapes the lambda and fails the test, so each call below checks the base
  // class as well as the message.
  auto message = [](auto&& Raise) -> std::string {
    try {
      Raise();
    } catch (const ip::EIpBaseException& e) {
      return e.what();
    }
    return "(nothing raised)";
  };
  EXPECT_EQ(message([] { throw ip::EIpActiveError(); }), "Cannot set property on an active socket");
  EXPECT_EQ(message([] { throw ip::EIpIndexError(); }), "Index out of range");
  EXPECT_EQ(message([] { throw ip::EIpNoSocketError(); }), "Socket not assigned");
  EXPECT_EQ(message([] { throw ip::EIpProgrammerError(); }), "Stream not assigned");
  EXPECT_EQ(message([] { throw ip::EIpAccessException("x"); }), "x");
}

}  // namespace
