// onlysend check against a real server (aiosmtpd) that requires STARTTLS and checks the
// password: the report of every step, and the failures a user meets - a wrong password, a
// certificate nobody vouched for, a port where nothing listens - each with its sentence and
// never a letter: the server's record shows no MAIL FROM.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/SendRunner.h"
#include "tests/common/RunCommand.h"
#include "tests/common/SocksProxies.h"
#include "tests/common/TestCertificates.h"
#include "tests/smtp/AiosmtpdServer.h"
#include "tests/smtp/SmtpTestSupport.h"

namespace {

using clitest::Quote;

struct CheckResult {
  int ExitCode = -1;
  std::string Out;
  std::string Err;
  bool Shows(const std::string& Line) const {
    return ("\n" + Out).find("\n" + Line + "\n") != std::string::npos;
  }
};

// onlysend check with Args, Input on its standard input; stopped after a minute (124).
CheckResult Check(const std::string& Args, const std::string& Input = {}) {
  testutil::TempDir dir;
  const auto r = testutil::RunCommand(
      "timeout 60 " + Quote(clitest::Cli) + " check " + Args + " 2>" + Quote(dir.File("err")),
      Input);
  return {r.ExitCode, r.Output, testutil::ReadFile(dir.File("err"))};
}

class CheckCommand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Certs = std::make_unique<testutil::TestCertificates>();
    Server = std::make_unique<smtptest::AiosmtpdServer>(
        Certs->ServerOptions("starttls", "server", "LOGIN,PLAIN"));
  }
  static void TearDownTestSuite() {
    Server.reset();
    Certs.reset();
  }

  static std::string At() {
    return "--server localhost:" + std::to_string(Server->Port) + " --domain client.test";
  }
  static std::string Password() { return std::string(smtptest::AiosmtpdServer::Password) + "\n"; }
  // Every byte that reached the server on its connections so far, in clear.
  static std::string Wire() {
    std::string all;
    for (int n = 1; Server->Has("conn-" + std::to_string(n) + ".bin"); ++n) {
      all += Server->File("conn-" + std::to_string(n) + ".bin");
    }
    return all;
  }

  static std::unique_ptr<testutil::TestCertificates> Certs;
  static std::unique_ptr<smtptest::AiosmtpdServer> Server;
};

std::unique_ptr<testutil::TestCertificates> CheckCommand::Certs;
std::unique_ptr<smtptest::AiosmtpdServer> CheckCommand::Server;

TEST_F(CheckCommand, ReportsEveryStepAndSendsNothing) {
  const std::string before = Wire();
  const CheckResult r = Check(
      At() + " --ca-file " + Quote(Certs->File("ca.pem")) + " --user tester --password-file -",
      Password());
  EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  EXPECT_EQ(r.Err, "");
  for (const std::string& line : std::vector<std::string>{
           "Connection: passed", "Greeting: passed", "EHLO: passed", "  STARTTLS: offered",
           "TLS: passed", "  Subject: CN=localhost", "  Issuer: CN=Only send mail test CA",
           "  SHA-256 fingerprint: " + Certs->Fingerprint("server"), "  Trusted: yes",
           "EHLO after STARTTLS: passed", "  8BITMIME: offered", "  AUTH: LOGIN PLAIN",
           "  SIZE: not offered", "Logon: passed", "QUIT: passed",
           "  The server said goodbye: 221 Bye"}) {
    EXPECT_TRUE(r.Shows(line)) << line << "\n" << r.Out;
  }
  EXPECT_NE(r.Out.find("\n  Protocol: TLSv1."), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("\n  Cipher: TLS_"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("\n  Expires: 20"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("\n  Logged on as tester with PLAIN: 235 "), std::string::npos) << r.Out;
  // The steps in the order the connection took them.
  EXPECT_LT(r.Out.find("Greeting:"), r.Out.find("EHLO:"));
  EXPECT_LT(r.Out.find("EHLO:"), r.Out.find("TLS:"));
  EXPECT_LT(r.Out.find("TLS:"), r.Out.find("EHLO after STARTTLS:"));
  EXPECT_LT(r.Out.find("EHLO after STARTTLS:"), r.Out.find("Logon:"));
  EXPECT_LT(r.Out.find("Logon:"), r.Out.find("QUIT:"));

  // What the server read: the logon and QUIT, never an envelope.
  const std::string wire = Wire().substr(before.size());
  EXPECT_EQ(wire,
            "EHLO client.test\r\nSTARTTLS\r\nEHLO client.test\r\n"
            "AUTH PLAIN AHRlc3RlcgBzM2NyZXQgcGFzcw==\r\nQUIT\r\n");
  EXPECT_FALSE(Server->Has("mail-1.json"));
}

// Each failure a user meets: exit 1, the step's result on standard output and its sentence as
// the one line on standard error; the server never sees MAIL FROM.
TEST_F(CheckCommand, FailuresExitNonZeroWithTheirSentence) {
  std::uint16_t closedPort = 0;
  {
    smtptest::ScriptedServer gone;
    closedPort = gone.Port;
  }
  struct Row {
    std::string Name;
    std::string Args;
    std::string FailedStep;
    std::string Sentence;  // the one line on standard error, after "onlysend check: "
  };
  const std::vector<Row> rows = {
      {"wrong password",
       At() + " --ca-file " + Quote(Certs->File("ca.pem")) + " --user tester --password-file -",
       "Logon: failed",
       "The server refused the logon: 535 5.7.8 Authentication credentials invalid. Check the "
       "login and password"},
      {"untrusted certificate", At() + " --user tester --password-file -", "TLS: failed",
       "The certificate of localhost was refused: unable to get local issuer certificate. Its "
       "SHA-256 fingerprint is " +
           Certs->Fingerprint("server") +
           "; trust it only when you know it is the server's own certificate"},
      {"refused connection", "--server 127.0.0.1:" + std::to_string(closedPort),
       "Connection: failed",
       "Could not connect to 127.0.0.1:" + std::to_string(closedPort) + ": connection refused"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    const CheckResult r = Check(row.Args, "wrong password\n");
    EXPECT_EQ(r.ExitCode, 1) << r.Out << r.Err;
    EXPECT_EQ(r.Err, "onlysend check: " + row.Sentence + "\n");
    // The failing step is the last but for QUIT, and ends on the same sentence.
    EXPECT_TRUE(r.Shows(row.FailedStep)) << r.Out;
    EXPECT_TRUE(r.Shows("  " + row.Sentence)) << r.Out;
    const std::size_t sentence = r.Out.find("  " + row.Sentence + "\n");
    ASSERT_NE(sentence, std::string::npos);
    const std::string rest = r.Out.substr(sentence + row.Sentence.size() + 3);
    EXPECT_TRUE(rest.empty() || rest.rfind("QUIT: passed\n  ", 0) == 0) << r.Out;
    // Nothing after the failure but QUIT with its one line.
    EXPECT_TRUE(rest.empty() || std::count(rest.begin(), rest.end(), '\n') == 2) << r.Out;
  }
  EXPECT_EQ(Wire().find("MAIL FROM"), std::string::npos);
  EXPECT_FALSE(Server->Has("mail-1.json"));
}

TEST_F(CheckCommand, UsageErrorsExitTwoAndHelpNamesTheOptions) {
  for (const std::string& args :
       {std::string(), std::string("--server"), At() + " --to bob@x.test", At() + " --user tester",
        At() + " --password-file x", At() + " --password x", At() + " --tls sometimes",
        At() + " --timeout 0", At() + " --fingerprint AB", At() + " --proxy-password-file x",
        At() + " --proxy socks5://me@127.0.0.1:1",
        At() + " --user t --password-file - --proxy socks5://me@127.0.0.1:1 "
               "--proxy-password-file -"}) {
    SCOPED_TRACE(args);
    const CheckResult r = Check(args);
    EXPECT_EQ(r.ExitCode, 2) << r.Err;
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err.rfind("onlysend check: ", 0), 0u) << r.Err;
    EXPECT_NE(r.Err.find("\nUsage:\n  check --server"), std::string::npos) << r.Err;
  }
  const CheckResult help = Check("--help");
  EXPECT_EQ(help.ExitCode, 0);
  for (const char* option :
       {"--server", "--tls", "--ca-file", "--fingerprint", "--domain", "--user", "--password-file",
        "--oauth2-token-file", "--proxy", "--proxy-password-file", "--timeout"}) {
    EXPECT_NE(help.Out.find(option), std::string::npos) << option;
  }
  const auto all = testutil::RunCommand(Quote(clitest::Cli) + " --help");
  EXPECT_NE(all.Output.find("\n  check --server"), std::string::npos) << all.Output;
}

// Through a SOCKS 5 proxy with a user name, as send goes: the server sees the proxy's outgoing
// address, and a proxy that refuses the password fails the connection step in its own words.
TEST(CheckThroughProxy, TheConnectionStepNamesTheProxy) {
  smtptest::AiosmtpdServer server;
  const proxytest::Microsocks proxy("al ice", "s3cret proxy");
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("proxy-password"), "s3cret proxy\n");
  const std::string options = "--server " + server.Address() +
                              " --tls none --proxy socks5://al%20ice@" + proxy.Address() +
                              " --proxy-password-file ";
  const CheckResult r = Check(options + Quote(dir.File("proxy-password")));
  EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  EXPECT_TRUE(
      r.Shows("  Connected to " + server.Address() + " through the proxy " + proxy.Address()))
      << r.Out;
  EXPECT_EQ(server.File("peer-1.txt"), proxytest::OutgoingAddress);

  const CheckResult refused = Check(options + "-", "other\n");
  EXPECT_EQ(refused.ExitCode, 1) << refused.Out << refused.Err;
  EXPECT_TRUE(refused.Shows("Connection: failed")) << refused.Out;
  EXPECT_EQ(refused.Err, "onlysend check: The proxy " + proxy.Address() +
                             " refused the user name or password\n");
  EXPECT_FALSE(server.Has("conn-2.bin"));
}

}  // namespace
