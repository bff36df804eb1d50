// The proxy as the user writes it, read by the rules the window and onlysend share, and what
// the client holds once the log-on settings carry it.

#include <gtest/gtest.h>

#include "smtp/ProxyAddress.h"
#include "smtp/SendLetter.h"
#include "tests/smtp/SmtpTestSupport.h"

namespace {

// Each row is parsed and its four fields compared. The rows also fix what is normalised: the
// scheme matches in any letter case while host and user keep theirs, blanks around the text and
// one closing slash are dropped, and the user name is decoded, so a%40b%3ac becomes a@b:c. Ports 1
// and 65535 are the ends of the range.
TEST(ProxyAddress, ReadsEachScheme) {
  const struct {
    const char* Text;
    ip::TIpSocksVersion Version;
    const char* Host;
    std::uint16_t Port;
    // Empty when the text has no user part before the host.
    const char* User;
  } rows[] = {
      {"socks4://127.0.0.1:1080", ip::svSocks4, "127.0.0.1", 1080, ""},
      {"socks4a://proxy.example:9050", ip::svSocks4a, "proxy.example", 9050, ""},
      {"socks5://proxy.example:1", ip::svSocks5, "proxy.example", 1, ""},
      {"socks5://alice@proxy.example:65535", ip::svSocks5, "proxy.example", 65535, "alice"},
      {"socks4://joe@h:1080", ip::svSocks4, "h", 1080, "joe"},
      {"SOCKS5://Alice@Proxy_1.example:1080/", ip::svSocks5, "Proxy_1.example", 1080, "Alice"},
      {"  socks5://a%40b%3ac@h:1080\t", ip::svSocks5, "h", 1080, "a@b:c"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Text);
    const ip::TProxyAddress proxy = ip::ParseProxyAddress(row.Text);
    EXPECT_EQ(proxy.Version, row.Version);
    EXPECT_EQ(proxy.Host, row.Host);
    EXPECT_EQ(proxy.Port, row.Port);
    EXPECT_EQ(proxy.User, row.User);
  }
}

// Near-identical texts get different errors: without a colon after the host the port is missing,
// with a bare colon it is bad and empty. The last colon divides host from port, so h:1080:1 gives
// the host h:1080. Control characters in the input come back as \x escapes.
TEST(ProxyAddress, ErrorsNameTheTextAndWhatIsWrong) {
  const struct {
    const char* Text;
    // Compared with the whole of what(), so a change of wording in the parser has to be made here
    // too.
    const char* Error;
  } rows[] = {
      {"proxy.example:1080",
       "Proxy 'proxy.example:1080' names no scheme: write socks4://, socks4a:// or socks5:// "
       "before the host"},
      {"", "Proxy '' names no scheme: write socks4://, socks4a:// or socks5:// before the host"},
      {"http://proxy.example:8080",
       "Proxy 'http://proxy.example:8080' has the unknown scheme 'http': use socks4, socks4a or "
       "socks5"},
      {"socks://h:1080",
       "Proxy 'socks://h:1080' has the unknown scheme 'socks': use socks4, "
       "socks4a or socks5"},
      {"socks5://h", "Proxy 'socks5://h' names no port: write socks5://h:PORT"},
      {"socks5://h:", "Proxy 'socks5://h:' has a bad port '': give a number from 1 to 65535"},
      {"socks5://h:0", "Proxy 'socks5://h:0' has a bad port '0': give a number from 1 to 65535"},
      {"socks5://h:65536",
       "Proxy 'socks5://h:65536' has a bad port '65536': give a number from 1 to 65535"},
      {"socks5://h:-1", "Proxy 'socks5://h:-1' has a bad port '-1': give a number from 1 to 65535"},
      {"socks5://h:1080/x",
       "Proxy 'socks5://h:1080/x' has a bad port '1080/x': give a number from 1 to 65535"},
      {"socks5://:1080", "Proxy 'socks5://:1080' names no host"},
      {"socks5://", "Proxy 'socks5://' names no host"},
      {"socks5://a b:1080", "Proxy 'socks5://a b:1080' has a bad host name 'a b'"},
      {"socks5://h:1080:1", "Proxy 'socks5://h:1080:1' has a bad host name 'h:1080'"},
      {"socks5://[::1]:1080",
       "Proxy 'socks5://[::1]:1080' names an IPv6 address, which is not supported"},
      {"socks5://@h:1080", "Proxy 'socks5://@h:1080' has an empty user name before '@'"},
      {"socks5://a%4@h:1080", "Proxy 'socks5://a%4@h:1080' has a bad %-escape in its user name"},
      {"socks5://a%zz@h:1080", "Proxy 'socks5://a%zz@h:1080' has a bad %-escape in its user name"},
      // The password is never repeated back.
      {"socks5://alice:s3cret@h:1080",
       "Proxy 'socks5://alice:***@h:1080' holds a password: give it separately, never in the "
       "proxy address"},
      {"socks5://alice:@h:1080",
       "Proxy 'socks5://alice:***@h:1080' holds a password: give it separately, never in the "
       "proxy address"},
      {"socks5://h\r\n:1080",
       "Proxy 'socks5://h\\x0d\\x0a:1080' has a bad host name 'h\\x0d\\x0a'"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Text);
    try {
      ip::ParseProxyAddress(row.Text);
      // Reached only when the parser returned without throwing. The failure is not fatal, so the
      // remaining rows still run.
      ADD_FAILURE() << "accepted";
    } catch (const ip::EIpBaseException& e) {
      EXPECT_EQ(std::string(e.what()), row.Error);
    }
  }
  // SOCKS 5 sends the length of the user name in one byte, so 255 characters is the most that
  // fits: 256 must throw and 255 must pass.
  const std::string longUser = "socks5://" + std::string(256, 'u') + "@h:1080";
  EXPECT_THROW(ip::ParseProxyAddress(longUser), ip::EIpBaseException);
  EXPECT_NO_THROW(ip::ParseProxyAddress("socks5://" + std::string(255, 'u') + "@h:1080"));
}

// A suite of its own, because GoogleTest does not let TEST and TEST_F share a suite name.
class ProxySettings : public smtptest::ClientTest {};

// The three settings go to the same client in turn, so each step also shows that nothing of the
// one before is left over.
TEST_F(ProxySettings, LogOnSettingsSetAndClearTheClientsProxy) {
  ip::TLogOnSettings logOn;
  logOn.Proxy = "socks5://alice@proxy.example:1081";
  logOn.ProxyPassword = "pw";
  ip::ApplyLogOnSettings(Client, logOn);
  // Taken once and read again after each later call, so the checks below see the client's current
  // values.
  ip::TIpSocksServerInfo& socks = Client.SocksInfo();
  EXPECT_EQ(socks.Address(), "proxy.example");
  EXPECT_EQ(socks.Port(), 1081);
  EXPECT_EQ(socks.SocksVersion(), ip::svSocks5);
  EXPECT_EQ(socks.UserCode(), "alice");
  EXPECT_EQ(socks.Password(), "pw");

  // A SOCKS 4 proxy sends a user ID but never a password.
  logOn.Proxy = "socks4://joe@10.0.0.1:1080";
  // ProxyPassword still holds "pw" here, so the empty password below comes from the change of
  // scheme and not from a missing input.
  ip::ApplyLogOnSettings(Client, logOn);
  EXPECT_EQ(socks.SocksVersion(), ip::svSocks4);
  EXPECT_EQ(socks.UserCode(), "joe");
  EXPECT_EQ(socks.Password(), "");

  // A blank text means no proxy and clears the stored values, although ParseProxyAddress refuses
  // an empty one. The password goes too, while logOn still carries it.
  logOn.Proxy = " ";
  ip::ApplyLogOnSettings(Client, logOn);
  EXPECT_EQ(socks.Address(), "");
  EXPECT_EQ(socks.UserCode(), "");
  EXPECT_EQ(socks.Password(), "");
}

// A proxy text that cannot be read stops the send before the client or the network is touched.
TEST_F(ProxySettings, BadProxyStopsTheSendBeforeAnythingConnects) {
  smtptest::ScriptedServer server;
  ip::TLogOnSettings logOn;
  logOn.Domain = "other.test";
  logOn.Security = ip::secNone;
  // Unreadable because it names no port.
  logOn.Proxy = "socks5://127.0.0.1";
  ip::TLetter letter;
  letter.From = "ann@x.test";
  letter.MailTo = {"bob@x.test"};
  std::vector<std::string> reports;
  EXPECT_THROW(ip::SendLetter(Client, letter, logOn, server.Address(), true,
                              [&](const std::string& text) { reports.push_back(text); }),
               ip::EIpBaseException);
  EXPECT_TRUE(reports.empty());
  // Still the fixture's name and not other.test: the proxy is read before any other setting is
  // applied.
  EXPECT_EQ(Client.Domain(), "client.test");
  EXPECT_EQ(Client.SocksInfo().Address(), "");
  EXPECT_EQ(Client.State(), ip::ssNoOp);
  EXPECT_EQ(server.Connections(), 0);

  logOn.Proxy = "socks5://alice@127.0.0.1:1080";
  // One character over the 255 that a SOCKS 5 password can have. The address itself is readable,
  // so the empty host afterwards shows that the password is checked before anything is stored.
  logOn.ProxyPassword = std::string(256, 'p');
  EXPECT_THROW(ip::ApplyLogOnSettings(Client, logOn), ip::EIpBaseException);
  EXPECT_EQ(Client.SocksInfo().Address(), "");
}

}  // namespace
