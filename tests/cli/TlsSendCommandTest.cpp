// onlysend send through TLS as a user meets it: a server that requires STARTTLS and checks the
// password, a self-signed server refused and then accepted by its fingerprint, and the choices
// of --tls.

#include <gtest/gtest.h>

#include <memory>

#include "tests/cli/SendRunner.h"
#include "tests/common/RunCommand.h"
#include "tests/common/TestCertificates.h"
#include "tests/smtp/AiosmtpdServer.h"

namespace {

using clitest::Quote;
using clitest::Send;
using clitest::SendResult;

// The certificates are made once for the suite, shared by its tests and freed after the last one.
// Each test starts servers of its own, so the numbers in the file names it checks (conn-1, mail-1)
// belong to that server alone.
class TlsSendCommand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Certs = std::make_unique<testutil::TestCertificates>(); }
  static void TearDownTestSuite() { Certs.reset(); }

  // Arguments common to the sends here; a test appends its own --tls and trust options. The
  // password file is "-", so the password has to come as the Input of Send and does not appear on
  // the command line.
  static std::string Letter(const smtptest::AiosmtpdServer& Server) {
    return "--server localhost:" + std::to_string(Server.Port) +
           " --domain client.test --user tester --password-file - --from ann@x.test"
           " --to bob@x.test --subject Hi";
  }
  static std::unique_ptr<testutil::TestCertificates> Certs;
};

std::unique_ptr<testutil::TestCertificates> TlsSendCommand::Certs;

TEST_F(TlsSendCommand, StartTlsIsTheDefaultAndTheLogonGoesOnlyThroughIt) {
  smtptest::AiosmtpdServer server(Certs->ServerOptions("starttls", "server", "LOGIN,PLAIN"));
  // No --tls is given, so the result shows what the command does by default.
  const SendResult r = Send(Letter(server) + " --ca-file " + Quote(Certs->File("ca.pem")),
                            std::string(smtptest::AiosmtpdServer::Password) + "\n");
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  // The leading line break ties the text to the start of a line, and stopping after "TLSv1." lets
  // both 1.2 and 1.3 pass.
  EXPECT_NE(r.Err.find("\nTLS started: TLSv1."), std::string::npos) << r.Err;
  EXPECT_EQ(r.Err.find("Logging on without encryption"), std::string::npos);
  // The whole file is compared, so a second logon or another mechanism would fail here, though the
  // server is set up with LOGIN as well.
  EXPECT_EQ(server.File("auth-1.txt"), "PLAIN tester s3cret pass\n");
  EXPECT_TRUE(server.Has("mail-1.json"));
}

// Three sends go to one server. The mail files count letters and not connections: the refused send
// uses up conn-1, yet the first letter accepted is still mail-1.
TEST_F(TlsSendCommand, SelfSignedServerIsRefusedUntilItsFingerprintIsGiven) {
  smtptest::AiosmtpdServer server(Certs->ServerOptions("implicit", "self"));
  const std::string password = std::string(smtptest::AiosmtpdServer::Password) + "\n";
  const std::string fingerprint = Certs->Fingerprint("self");

  const SendResult refused = Send(Letter(server) + " --tls implicit", password);
  EXPECT_EQ(refused.ExitCode, 1);
  EXPECT_EQ(refused.Last,
            "onlysend send: The letter was not sent: the certificate of localhost was refused: "
            "self-signed certificate. Its SHA-256 fingerprint is " +
                fingerprint + "; trust it only when you know it is the server's own certificate");
  EXPECT_EQ(server.File("conn-1.bin"), "");  // not a byte of the logon or the letter

  // As the user copies it: lower case, without colons.
  std::string typed;
  // A fingerprint that begins "AB:CD" becomes "abcd". The cast to unsigned char is needed because
  // tolower is undefined for negative char values.
  for (const char c : fingerprint) {
    if (c != ':') typed += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  const SendResult accepted =
      Send(Letter(server) + " --tls implicit --fingerprint " + typed, password);
  EXPECT_EQ(accepted.ExitCode, 0) << accepted.Err;
  EXPECT_TRUE(server.Has("mail-1.json"));

  // As openssl prints it, the whole line pasted.
  const std::string line = testutil::RunCommand("openssl x509 -noout -fingerprint -sha256 -in " +
                                                Quote(Certs->File("self.pem")))
                               .Output;
  // Ends the test here if openssl words its line differently; the send below would otherwise fail
  // for a reason that has nothing to do with the command.
  ASSERT_NE(line.find("Fingerprint=" + fingerprint), std::string::npos) << line;
  // The line holds a space and its final line break, so Quote is needed to keep it one argument in
  // the shell.
  const SendResult pasted =
      Send(Letter(server) + " --tls implicit --fingerprint " + Quote(line), password);
  EXPECT_EQ(pasted.ExitCode, 0) << pasted.Err;
  EXPECT_TRUE(server.Has("mail-2.json"));
}

TEST_F(TlsSendCommand, PlainTextOnlyWhenChosenAndThenWithAWarning) {
  smtptest::AiosmtpdServer server;
  const std::string password = std::string(smtptest::AiosmtpdServer::Password) + "\n";
  // Without --tls the command insists on STARTTLS, which this server does not offer.
  const SendResult refused = Send(Letter(server), password);
  EXPECT_EQ(refused.ExitCode, 1);
  EXPECT_NE(refused.Last.find("The server does not offer STARTTLS, so nothing was sent"),
            std::string::npos)
      << refused.Err;
  // The complete record of the connection: after the answer to EHLO the client only takes its
  // leave, with no AUTH and no MAIL.
  EXPECT_EQ(server.File("conn-1.bin"), "EHLO client.test\r\nQUIT\r\n");

  const SendResult plain = Send(Letter(server) + " --tls none", password);
  EXPECT_EQ(plain.ExitCode, 0) << plain.Err;
  // Line breaks on both sides make this match a whole line, not a part of a longer one.
  EXPECT_NE(plain.Err.find("\nLogging on without encryption\n"), std::string::npos);
  EXPECT_TRUE(server.Has("mail-1.json"));

  // A value --tls does not know gives status 2, apart from the 1 of a letter that was not sent.
  EXPECT_EQ(Send(Letter(server) + " --tls sometimes", password).ExitCode, 2);
}

// The security chosen does not fit the port, against real servers: a port that expects TLS
// from the first byte stays silent (a notice says so while the greeting is late, and the
// timeout's text again), and a port that speaks plain text first greets where the handshake
// expects TLS.
TEST_F(TlsSendCommand, SecurityThatDoesNotFitThePortIsNamed) {
  const std::string password = std::string(smtptest::AiosmtpdServer::Password) + "\n";
  smtptest::AiosmtpdServer implicit(Certs->ServerOptions("implicit", "server"));
  const std::string at = "localhost:" + std::to_string(implicit.Port);
  const std::string port = "port " + std::to_string(implicit.Port);
  // Both choices wait for a plain text greeting, while the server waits for the client's
  // handshake, so neither side speaks. The timeout of 2 s ends this long before the 60 s after
  // which Send stops the command.
  for (const char* tls : {"starttls", "none"}) {
    SCOPED_TRACE(tls);
    const SendResult r = Send(Letter(implicit) + " --tls " + tls + " --timeout 2", password);
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    // This is the notice given during the wait ("may expect"); the last line checked below is the
    // final error ("seems to expect").
    const std::string notice = "\nNo greeting from " + at + " yet: " + port +
                               " may expect TLS from the first byte: use --tls implicit / choose "
                               "SSL/TLS\n";
    EXPECT_NE(r.Err.find(notice), std::string::npos) << r.Err;
    EXPECT_EQ(r.Last, "onlysend send: The letter was not sent: No greeting from " + at +
                          " within 2 s: " + port +
                          " seems to expect TLS from the first byte: use --tls implicit / "
                          "choose SSL/TLS");
  }
  // Read after both sends, but conn-1 is the first connection, the one made with starttls: the
  // client sent nothing before a greeting.
  EXPECT_EQ(implicit.File("conn-1.bin"), "");

  smtptest::AiosmtpdServer plain;
  const SendResult r = Send(Letter(plain) + " --tls implicit --timeout 10", password);
  EXPECT_EQ(r.ExitCode, 1) << r.Err;
  // Only the beginning and the end of the line are compared; the handshake error between them is
  // left open. rfind from position 0 finds the text only at the very start.
  EXPECT_EQ(r.Last.rfind("onlysend send: The letter was not sent: TLS handshake failed: ", 0), 0u)
      << r.Last;
  EXPECT_TRUE(r.Last.ends_with("; port " + std::to_string(plain.Port) +
                               " speaks plain text first: use --tls starttls / choose STARTTLS"))
      << r.Last;
  EXPECT_FALSE(plain.Has("auth-1.txt"));
}

}  // namespace
