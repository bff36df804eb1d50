// onlysend send through real SOCKS proxies (danted for SOCKS 4 and 4a, microsocks for SOCKS 5
// with and without a password) to the real test server, through scripted proxies that answer
// wrongly or not at all, and its debug and event logs: private files that never hold a secret
// and are never written through a planted link.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>

#include "mail/Encoders.h"
#include "tests/cli/SendRunner.h"
#include "tests/common/RunCommand.h"
#include "tests/common/SocksProxies.h"
#include "tests/smtp/AiosmtpdServer.h"

namespace {

using clitest::Cli;
using clitest::Quote;
using clitest::Send;
using clitest::SendResult;

// Uses lstat, so a symbolic link is reported as itself and not as the file it points to. A path
// that cannot be read gives 0, which none of the expected modes (0600, 0644) equals, so a missing
// file fails the check instead of passing it.
mode_t Mode(const std::string& Path) {
  struct stat info {};
  return ::lstat(Path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

// Starts with a space because the tests append it straight after other options. It ends in "--text
// -", so the letter's text is the second argument of Send, and no other option of the same command
// can read standard input.
const std::string Letter =
    " --tls none --domain client.test --from ann@x.test --to bob@x.test --subject Hi --text -";

// GoogleTest builds a new fixture for each test, so every test has its own mail server and folder,
// and the numbers in the server's file names start again at 1.
class ProxySend : public ::testing::Test {
 protected:
  // The newline ends the line in the file and is no part of the password: the proxy that accepts
  // this file is started with "s3cret proxy".
  ProxySend() { testutil::WriteFile(Dir.File("proxy-password"), "s3cret proxy\n"); }

  // Begins with a space so that it can follow a proxy address directly. The path is quoted because
  // the options are put together as one command line.
  std::string ProxyPasswordFile() const {
    return " --proxy-password-file " + Quote(Dir.File("proxy-password"));
  }

  smtptest::AiosmtpdServer Server;
  testutil::TempDir Dir;
};

// The server took the letter from the proxy's outgoing address, so it came through the proxy.
TEST_F(ProxySend, EachKindOfProxyCarriesTheLetter) {
  struct Row {
    const char* Name;
    // A function and not a ready string, so that each proxy starts only when its row has its turn.
    std::function<std::string()> Start;  // starts the proxy; returns the proxy options
  };
  // Both pointers live outside the lambdas, so a proxy keeps running after Start returns and is
  // still there while Send uses it.
  std::unique_ptr<proxytest::Dante> dante;
  std::unique_ptr<proxytest::Microsocks> microsocks;
  const Row rows[] = {
      {"socks4 through danted",
       [&] {
         // This row and the next start the same kind of proxy; only the scheme in the address
         // tells the command which protocol to speak.
         dante = std::make_unique<proxytest::Dante>();
         return " --proxy socks4://" + dante->Address();
       }},
      {"socks4a through danted",
       [&] {
         dante = std::make_unique<proxytest::Dante>();
         return " --proxy socks4a://" + dante->Address();
       }},
      {"socks5 through microsocks",
       [&] {
         microsocks = std::make_unique<proxytest::Microsocks>();
         return " --proxy socks5://" + microsocks->Address();
       }},
      {"socks5 with a password through microsocks",
       [&] {
         // The user name has a space on purpose. The proxy is told "al ice" while the address says
         // "al%20ice", so the logon works only if the command undoes the percent-encoding.
         microsocks = std::make_unique<proxytest::Microsocks>("al ice", "s3cret proxy");
         return " --proxy socks5://al%20ice@" + microsocks->Address() + ProxyPasswordFile();
       }},
  };
  // One server takes the letters of all rows, so the first row is checked in peer-1.txt and
  // mail-1.eml and the fourth in peer-4.txt and mail-4.eml.
  int letter = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    // row.Start() runs while the command line is put together, so the proxy is up before Send
    // begins.
    const SendResult r = Send("--server " + Server.Address() + row.Start() + Letter, "Hello\n");
    // Must stop the whole test: after a letter that failed to arrive, the numbers of the later
    // rows would no longer match the server's files.
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    ++letter;
    EXPECT_EQ(r.Last, "onlysend send: Letter sent to 1 recipient");
    EXPECT_EQ(Server.File("peer-" + std::to_string(letter) + ".txt"), proxytest::OutgoingAddress);
    // The empty line before "Hello" is the end of the header, so this finds the text at the start
    // of the body, with its "\n" sent as CRLF.
    EXPECT_NE(Server.File("mail-" + std::to_string(letter) + ".eml").find("\r\n\r\nHello\r\n"),
              std::string::npos);
    // Stops the proxy before the next row starts one. Assigning a new make_unique result would
    // build the new proxy first and only then destroy the old one, so two would run at once.
    dante.reset();
    microsocks.reset();
  }
}

TEST_F(ProxySend, RefusalsOfTheProxyAreTheOutcome) {
  // The user name matches the one in the address below; only the password differs, "other" here
  // against "s3cret proxy" in the file.
  const proxytest::Microsocks proxy("alice", "other");
  const SendResult refused = Send("--server " + Server.Address() + " --proxy socks5://alice@" +
                                      proxy.Address() + ProxyPasswordFile() + Letter,
                                  "Hello\n");
  EXPECT_EQ(refused.ExitCode, 1);
  EXPECT_EQ(refused.Last, "onlysend send: The letter was not sent: The proxy " + proxy.Address() +
                              " refused the user name or password");
  // The proxy refused the logon, so the mail server behind it must not have seen a connection.
  EXPECT_FALSE(Server.Has("conn-1.bin"));

  // Nothing is started on this port, so the connection itself is refused, unlike the first case,
  // where the proxy answers and says no.
  const std::string closed = "127.0.0.1:" + std::to_string(proxytest::FreePort());
  const SendResult absent =
      Send("--server " + Server.Address() + " --proxy socks5://" + closed + Letter, "Hello\n");
  EXPECT_EQ(absent.ExitCode, 1);
  // The leading newline pins the sixteen spaces to the start of a line, and the plain sentence has
  // to follow on the very next line.
  EXPECT_NE(absent.Err.find("\n" + std::string(16, ' ') +
                            "WinSock Error (10061): Connection refused, on API 'Fd_Connect'\n"
                            "Could not connect to the proxy " +
                            closed + ": connection refused\n"),
            std::string::npos)
      << absent.Err;
  EXPECT_EQ(absent.Last, "onlysend send: The letter was not sent: Could not connect to the proxy " +
                             closed + ": connection refused");
}

// Whether Done holds within a few seconds (checked every few milliseconds).
bool WaitFor(const std::function<bool()>& Done) {
  // The limit is ten seconds, measured with the steady clock so that a change of the system time
  // cannot shorten or stretch it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Done is asked before the clock is looked at, so a condition that already holds returns at
  // once, and one that comes true during the last pause still counts. The poll without descriptors
  // is only a pause of 5 ms.
  while (!Done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ::poll(nullptr, 0, 5);
  }
  return true;
}

// A proxy that answers as no SOCKS proxy, or not at all: the send ends with a text that names the
// proxy, and the proxy gets nothing after the requests (so nothing reaches a server behind it).
TEST(HostileProxy, WrongOrMissingAnswersNameTheProxy) {
  const std::string http = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
  // The length is given because the bytes include zeros: built from the literal alone, the string
  // would end before the first zero and hold two bytes instead of four.
  const std::string methods("\x05\x02\x00\x02", 4);
  const std::string connect("\x05\x01\x00\x01\x7F\x00\x00\x01\x00\x19", 10);
  const std::string connect4("\x04\x01\x00\x19\x7F\x00\x00\x01\x00", 9);
  const std::pair<std::string, std::string> notSocks5 = {"The proxy ",
                                                         " did not answer as a SOCKS 5 proxy"};
  using Step = proxytest::ScriptedProxy::Step;
  struct Row {
    const char* Name;
    const char* Scheme;
    // The number in a step is the length of the request that the reply answers: 4 for methods, 10
    // for connect, 9 for connect4. If a request changes its length, its steps must change too.
    std::vector<Step> Steps;
    std::string Requests;                         // all the proxy gets
    std::pair<std::string, std::string> Outcome;  // the text before and after HOST:PORT
  };
  // The second row first gives a proper answer, so that the send goes on to its connect request,
  // and only then replies with a first byte of 0 instead of 5. That is why its expected requests
  // are methods and connect together.
  const Row rows[] = {
      {"an HTTP answer", "socks5", {{4, http}}, methods, notSocks5},
      {"version 0 to the connect request",
       "socks5",
       {{4, std::string("\x05\x00", 2)},
        {10, std::string("\x00\x00\x00\x01\x7F\x00\x00\x01\x00\x19", 10)}},
       methods + connect,
       notSocks5},
      {"an HTTP answer to SOCKS 4",
       "socks4",
       {{9, http}},
       connect4,
       {"The proxy ", " did not answer as a SOCKS 4 proxy"}},
      {"silence", "socks5", {{4, ""}}, methods, {"No reply to the proxy ", " within 1 s"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    const proxytest::ScriptedProxy proxy(row.Steps);
    const SendResult r = Send("--server 127.0.0.1:25 --timeout 1 --proxy " +
                                  std::string(row.Scheme) + "://" + proxy.Address() + Letter,
                              "Hello\n");
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_EQ(r.Last, "onlysend send: The letter was not sent: " + row.Outcome.first +
                          proxy.Address() + row.Outcome.second);
    // The send may have ended before the proxy has read all it was sent. Waiting for the finished
    // connection makes the comparison below cover every byte, including any sent after the
    // requests.
    ASSERT_TRUE(WaitFor([&] { return proxy.Finished() == 1; }));
    EXPECT_EQ(proxy.Received(), row.Requests);
  }
}

// Mistakes in the options are usage errors: nothing starts and nothing is read.
TEST(ProxyOptions, MistakesAreUsageErrors) {
  // Each row is joined with Letter, which already reads the text from standard input. That is what
  // makes "--proxy-password-file -" in the last row a second reader and so an error.
  const struct {
    std::string Options;
    std::string Error;
  } rows[] = {
      {"--proxy http://h:8080",
       "Proxy 'http://h:8080' has the unknown scheme 'http': use socks4, socks4a or socks5"},
      {"--proxy socks5://h", "Proxy 'socks5://h' names no port: write socks5://h:PORT"},
      {"--proxy socks5://h:x1",
       "Proxy 'socks5://h:x1' has a bad port 'x1': give a number from 1 "
       "to 65535"},
      {"--proxy socks5://alice:pw@h:1080",
       "Proxy 'socks5://alice:***@h:1080' holds a password: give it separately, never in the "
       "proxy address"},
      {"--proxy socks5://alice@h:1080", "--proxy with a user name needs --proxy-password-file"},
      {"--proxy-password-file /nonexistent", "--proxy-password-file needs --proxy"},
      {"--proxy socks4://alice@h:1080 --proxy-password-file /nonexistent",
       "--proxy-password-file needs a socks5:// proxy with a user name (socks5://USER@HOST:PORT)"},
      {"--proxy socks5://a@h:1 --proxy-password-file -",
       "only one of the password or token, the proxy password and --text can read standard input"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Options);
    const SendResult r = Send("--server 127.0.0.1:1 " + row.Options + Letter);
    // Exit code 2 marks a usage error, while a letter that could not be sent gives 1.
    EXPECT_EQ(r.ExitCode, 2);
    // Compares the first line only. If the output has no newline, find gives npos and substr takes
    // the whole text.
    EXPECT_EQ(r.Err.substr(0, r.Err.find('\n')), "onlysend send: " + row.Error);
    // Looks through the whole error output, not just its first line, for the password of the
    // "alice:pw@h" row, which the message has to show as ***.
    EXPECT_EQ(r.Err.find("pw@"), std::string::npos);
  }
}

// All sends of one test name the same two files in Dir, so a second send adds to what the first
// one wrote.
class LogFiles : public ::testing::Test {
 protected:
  std::string Logs() const {
    return " --debug-log " + Quote(Dir.File("debug.log")) + " --event-log " +
           Quote(Dir.File("event.log"));
  }
  std::string Debug() const { return testutil::ReadFile(Dir.File("debug.log")); }
  std::string Events() const { return testutil::ReadFile(Dir.File("event.log")); }

  testutil::TempDir Dir;
};

// Every way a secret goes out (PLAIN, LOGIN, an XOAUTH2 token, the SOCKS 5 password) leaves
// both files without it, in clear or in base64, while the conversation around it is there.
TEST_F(LogFiles, HoldTheConversationButNoSecret) {
  // Offers three mechanisms, so the password send uses PLAIN and the token send XOAUTH2, as the
  // auth files below confirm.
  smtptest::AiosmtpdServer server({"--auth", "LOGIN,PLAIN,XOAUTH2"});
  const proxytest::Microsocks proxy("alice", "pr0xy secret");
  testutil::WriteFile(Dir.File("password"), std::string(server.Password) + "\n");
  testutil::WriteFile(Dir.File("token"), std::string(server.Token) + "\n");
  testutil::WriteFile(Dir.File("proxy-password"), "pr0xy secret\n");
  const std::string through = " --proxy socks5://alice@" + proxy.Address() +
                              " --proxy-password-file " + Quote(Dir.File("proxy-password"));
  const std::string to = " --server " + server.Address() + " --user tester";
  const SendResult plain =
      Send(to + " --password-file " + Quote(Dir.File("password")) + through + Logs() + Letter,
           "Hello\n");
  ASSERT_EQ(plain.ExitCode, 0) << plain.Err;
  const SendResult token =
      Send(to + " --oauth2-token-file " + Quote(Dir.File("token")) + through + Logs() + Letter,
           "Hello\n");
  ASSERT_EQ(token.ExitCode, 0) << token.Err;
  EXPECT_EQ(server.File("auth-1.txt"), "PLAIN tester s3cret pass\n");
  EXPECT_EQ(server.File("auth-2.txt"), "XOAUTH2 tester t0ken\n");

  // A server without the --auth option makes the same password go out by LOGIN. This send uses no
  // proxy but writes to the same two logs.
  smtptest::AiosmtpdServer loginOnly;
  const SendResult login =
      Send(" --server " + loginOnly.Address() + " --user tester" + " --password-file " +
               Quote(Dir.File("password")) + Logs() + Letter,
           "Hello\n");
  ASSERT_EQ(login.ExitCode, 0) << login.Err;
  EXPECT_EQ(loginOnly.File("auth-1.txt"), "LOGIN tester s3cret pass\n");

  const std::string debug = Debug();
  const std::string events = Events();
  // The first three are only the leading words of the secrets, so a partly printed secret is found
  // too. The base64 entries are the password alone as LOGIN sends it, the PLAIN response with its
  // NUL separators, and the XOAUTH2 response. The last literal is split because "\x01a" would be
  // read as one longer hex escape.
  const std::string secrets[] = {
      "s3cret",
      "t0ken",
      "pr0xy",
      ip::EncodeBase64String(std::string(server.Password)),
      ip::EncodeBase64String(std::string(1, '\0') + "tester" + '\0' + server.Password),
      ip::EncodeBase64String("user=tester\x01"
                             "auth=Bearer t0ken\x01\x01"),
  };
  for (const std::string& secret : secrets) {
    SCOPED_TRACE(secret);
    EXPECT_EQ(debug.find(secret), std::string::npos);
    EXPECT_EQ(events.find(secret), std::string::npos);
  }
  // Three sends appended to one file: the header once, the three logons withheld.
  EXPECT_EQ(debug.rfind("RuvurOveve Darodari Zezodidevodu ", 0), 0u);
  // The search starts at 1 to pass over the header found at position 0; any hit after it would be
  // a second header.
  EXPECT_EQ(debug.find("RuvurOveve", 1), std::string::npos);
  EXPECT_NE(debug.find("[SMTP] State change: Authenticating with PLAIN (ssAuthPlain)"),
            std::string::npos);
  EXPECT_NE(debug.find("[SMTP] State change: Authenticating with XOAUTH2 (ssAuthXOAuth2)"),
            std::string::npos);
  EXPECT_NE(debug.find("[SMTP] State change: Authenticating password (ssAuthPass)"),
            std::string::npos);
  std::size_t withheld = 0;
  // The step of one moves past the start of the match just counted, so the same entry is not found
  // again.
  for (std::size_t at = 0; (at = debug.find("(credentials, ", at)) != std::string::npos; ++at) {
    ++withheld;
  }
  EXPECT_EQ(withheld, 4u);  // PLAIN, XOAUTH2, and the LOGIN user name and password
  EXPECT_NE(debug.find(": DATA.."), std::string::npos);
  // Each connection is a connect and a close.
  std::size_t connects = 0, closes = 0;
  std::istringstream lines(events);
  std::string line;
  while (std::getline(lines, line)) {
    // The comparison adds 1 or 0. Its text has to match the log's spacing, which is one space
    // after "Connect:" and three after "Close:".
    connects += line.find(" Connect: Loc: 127.0.0.1:") != std::string::npos;
    closes += line.find(" Close:   Loc: 127.0.0.1:") != std::string::npos;
  }
  // One connection for each of the three sends: the two through the proxy count once each, not
  // once for the proxy and once more for the server.
  EXPECT_EQ(connects, 3u) << events;
  EXPECT_EQ(closes, 3u) << events;
  EXPECT_EQ(Mode(Dir.File("debug.log")), 0600u);
  EXPECT_EQ(Mode(Dir.File("event.log")), 0600u);
}

// A file of the user's that others may read is made private before anything is written to it.
TEST_F(LogFiles, ExistingFilesAreMadePrivate) {
  smtptest::AiosmtpdServer server;
  // The old line shows later that the log is appended to, not replaced. The modes are then set
  // with chmod, because those of a newly created file depend on the umask.
  testutil::WriteFile(Dir.File("debug.log"), "earlier\r\n");
  testutil::WriteFile(Dir.File("event.log"), "earlier\r\n");
  ::chmod(Dir.File("debug.log").c_str(), 0644);
  ::chmod(Dir.File("event.log").c_str(), 0666);
  const SendResult r = Send("--server " + server.Address() + Logs() + Letter, "Hello\n");
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(Mode(Dir.File("debug.log")), 0600u);
  EXPECT_EQ(Mode(Dir.File("event.log")), 0600u);
  // rfind with position 0 can match only at the very start, so this means "begins with".
  EXPECT_EQ(Debug().rfind("earlier\r\n", 0), 0u);
  EXPECT_EQ(Events().rfind("earlier\r\n", 0), 0u);
  EXPECT_NE(Debug().find(": DATA.."), std::string::npos);
}

// A link planted where a log goes stops the send before anything connects, and the file it
// points to is left alone.
TEST_F(LogFiles, PlantedLinkStopsTheSend) {
  smtptest::AiosmtpdServer server;
  testutil::WriteFile(Dir.File("target"), "not a log\n");
  // Only one of the two logs is a link in each round. The link is removed at the end of the round,
  // so the second round fails on the event log and not again on the debug log.
  for (const char* log : {"debug.log", "event.log"}) {
    SCOPED_TRACE(log);
    ASSERT_EQ(::symlink(Dir.File("target").c_str(), Dir.File(log).c_str()), 0);
    const std::string label = std::string(log) == "debug.log" ? "The debug log" : "The event log";
    const SendResult r = Send("--server " + server.Address() + Logs() + Letter, "Hello\n");
    EXPECT_EQ(r.ExitCode, 1);
    // The message names the path of the link given on the command line, not the file behind it.
    EXPECT_EQ(r.Last,
              "onlysend send: The letter was not sent: " + label +
                  " cannot be written: Symbolic link not followed Filename: " + Dir.File(log));
    ::unlink(Dir.File(log).c_str());
  }
  EXPECT_EQ(testutil::ReadFile(Dir.File("target")), "not a log\n");
  // Existing logs are set to 0600, so a followed link would show here as a changed mode even if
  // nothing had been written to the target.
  EXPECT_EQ(Mode(Dir.File("target")), 0644u);
  EXPECT_FALSE(server.Has("conn-1.bin"));
}

}  // namespace
