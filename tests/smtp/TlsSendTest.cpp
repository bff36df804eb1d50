// Sending over TLS to a real server (Debian's aiosmtpd with TLS): STARTTLS where the server
// requires it, TLS from the first byte, the logon mechanisms as the server sees them, and the
// certificates a client must refuse unless told to trust them.

#include <gtest/gtest.h>

#include <memory>

#include "tests/common/TestCertificates.h"
#include "tests/smtp/AiosmtpdServer.h"
#include "tests/smtp/SmtpTestSupport.h"

namespace {

using Lines = std::vector<std::string>;

// Fixture that runs the SMTP client against a live TLS server and judges each send from both ends:
// the events and notices recorded on the client's side, and the files the server keeps of what it
// read. One set of certificates serves the whole suite, and the client of each test trusts the CA
// file from that set. Send configures the client, starts the task and waits for the close, so a
// test needs a running server first and can read the results right after.
class TlsSend : public smtptest::ClientTest {
 protected:
  // GoogleTest calls this before it constructs the first fixture, which the constructor relies on
  // when it dereferences Certs.
  static void SetUpTestSuite() { Certs = std::make_unique<testutil::TestCertificates>(); }
  static void TearDownTestSuite() { Certs.reset(); }

  TlsSend() {
    Client.OnNotice = [this](ip::TIpCustomSmtpClient*, const std::string& Text) {
      Notices.push_back(Text);
    };
    Client.SetCAFile(Certs->File("ca.pem"));
  }

  // A letter to Bob through the server, logging on as its tester.
  void Send(const smtptest::AiosmtpdServer& Server, ip::TIpSmtpSecurity Security,
            ip::TIpSmtpLogonKind Kind = ip::lkPassword) {
    Client.SetSecurity(Security);
    Client.SetEnableAuth(true);
    Client.SetUserID(smtptest::AiosmtpdServer::Login);
    Client.SetLogonKind(Kind);
    // The token travels in the password property; the logon kind alone tells the client how to use
    // it.
    Client.SetPassword(Kind == ip::lkPassword ? smtptest::AiosmtpdServer::Password
                                              : smtptest::AiosmtpdServer::Token);
    Letter({"bob@x.test"});
    Client.SendMail("localhost:" + std::to_string(Server.Port), true);
    // A failed ASSERT leaves only this helper, so the calling test still goes on to its own
    // checks.
    ASSERT_TRUE(RunToClose()) << testing::PrintToString(Rec.Events);
  }

  static std::unique_ptr<testutil::TestCertificates> Certs;
  Lines Notices;
};

std::unique_ptr<testutil::TestCertificates> TlsSend::Certs;

TEST_F(TlsSend, StartTlsWhereTheServerRequiresItThenEhloAgainAndTheLogon) {
  smtptest::AiosmtpdServer server(Certs->ServerOptions("starttls", "server", "LOGIN,PLAIN"));
  Send(server, ip::secStartTls);
  EXPECT_TRUE(Rec.Has("task 2"));
  ASSERT_EQ(Notices.size(), 2u);
  // rfind with position 0 is a prefix test: the minor TLS version and whatever follows it are left
  // open.
  EXPECT_EQ(Notices[0].rfind("TLS started: TLSv1.", 0), 0u) << Notices[0];
  EXPECT_EQ(Notices[1], ip::SWaitingForAcceptance);
  // What the server read, in clear: EHLO twice around STARTTLS, and only then the credentials.
  const std::string wire = server.File("conn-1.bin");
  // The prefix stops before the encoded credentials. PLAIN is chosen although the server was given
  // LOGIN first.
  EXPECT_EQ(wire.rfind("EHLO client.test\r\nSTARTTLS\r\nEHLO client.test\r\nAUTH PLAIN ", 0), 0u)
      << wire;
  EXPECT_EQ(server.File("auth-1.txt"), "PLAIN tester s3cret pass\n");
  EXPECT_TRUE(server.Has("mail-1.json"));
}

TEST_F(TlsSend, TlsFromTheFirstByte) {
  smtptest::AiosmtpdServer server(Certs->ServerOptions("implicit", "server"));
  Send(server, ip::secImplicitTls);
  EXPECT_TRUE(Rec.Has("task 2")) << testing::PrintToString(Rec.Events) << Rec.ErrorText;
  ASSERT_EQ(Notices.size(), 2u);
  // A single EHLO and no STARTTLS, since the connection is already encrypted when the greeting
  // arrives.
  EXPECT_EQ(server.File("conn-1.bin").rfind("EHLO client.test\r\nAUTH LOGIN\r\n", 0), 0u);
  EXPECT_TRUE(server.Has("mail-1.json"));
}

TEST_F(TlsSend, EachLogonMechanismAsTheServerSeesIt) {
  struct Case {
    const char* Offered;
    ip::TIpSmtpLogonKind Kind;
    const char* Seen;  // the server's record of the logon
  };
  // With a password, PLAIN wins over LOGIN, which is used when it is the only one offered; a token
  // selects XOAUTH2 even beside both.
  const Case cases[] = {
      {"LOGIN,PLAIN,XOAUTH2", ip::lkPassword, "PLAIN tester s3cret pass\n"},
      {"LOGIN", ip::lkPassword, "LOGIN tester s3cret pass\n"},
      {"LOGIN,PLAIN,XOAUTH2", ip::lkOAuth2Token, "XOAUTH2 tester t0ken\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Offered) + (c.Kind == ip::lkOAuth2Token ? " token" : ""));
    smtptest::AiosmtpdServer server(Certs->ServerOptions("implicit", "server", c.Offered));
    // The client and its recorder are shared by the cases, so without this a "task 2" from the
    // previous case would satisfy the check below.
    Rec.Reset();
    Send(server, ip::secImplicitTls, c.Kind);
    EXPECT_TRUE(Rec.Has("task 2"));
    EXPECT_EQ(server.File("auth-1.txt"), c.Seen);
    EXPECT_TRUE(server.Has("mail-1.json"));
  }
}

TEST_F(TlsSend, RefusedTokenEndsTheTaskWithNothingSent) {
  // XOAUTH2 is the only mechanism offered, so the client has no other logon to fall back on.
  smtptest::AiosmtpdServer server(Certs->ServerOptions("implicit", "server", "XOAUTH2"));
  Client.SetSecurity(ip::secImplicitTls);
  Client.SetEnableAuth(true);
  Client.SetUserID("tester");
  Client.SetLogonKind(ip::lkOAuth2Token);
  Client.SetPassword("expired-token");
  Letter({"bob@x.test"});
  Client.SendMail("localhost:" + std::to_string(server.Port), true);
  ASSERT_TRUE(RunToClose()) << testing::PrintToString(Rec.Events);
  // 535 is the SMTP reply for rejected credentials. The task then ends as 3, where a delivered
  // letter ends as 2.
  EXPECT_TRUE(Rec.Has("response 20 535"));
  EXPECT_TRUE(Rec.Has("task 3"));
  EXPECT_EQ(server.File("conn-1.bin").find("MAIL FROM"), std::string::npos);
  EXPECT_FALSE(server.Has("mail-1.json"));
}

TEST_F(TlsSend, CertificatesThatMustBeRefusedAndATrustedFingerprint) {
  struct Case {
    const char* Name;
    const char* Reason;
  };
  // Name selects both the certificate the server presents and the fingerprint expected in the
  // error text.
  const Case cases[] = {
      {"wrong", "hostname mismatch"},
      {"expired", "certificate has expired"},
      {"self", "self-signed certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    smtptest::AiosmtpdServer server(Certs->ServerOptions("starttls", c.Name));
    Rec.Reset();
    Send(server, ip::secStartTls);
    EXPECT_TRUE(Rec.Has("error 8011"));
    EXPECT_TRUE(Rec.Has("task 3"));
    const std::string fingerprint = Certs->Fingerprint(c.Name);
    EXPECT_EQ(Rec.ErrorText, std::string("Certificate refused: ") + c.Reason +
                                 " (SHA-256 fingerprint " + fingerprint + ")");
    EXPECT_EQ(Client.RefusedCertificate().Host, "localhost");
    EXPECT_EQ(Client.RefusedCertificate().Reason, c.Reason);
    EXPECT_EQ(Client.RefusedCertificate().Fingerprint, fingerprint);
    // Nothing but the greeting's EHLO and STARTTLS reached the server.
    EXPECT_EQ(server.File("conn-1.bin"), "EHLO client.test\r\nSTARTTLS\r\n");
  }
  // The user who checked the self-signed certificate's fingerprint trusts it.
  smtptest::AiosmtpdServer server(Certs->ServerOptions("starttls", "self"));
  // Must be set before the send. It is the same certificate the last case refused, so the
  // fingerprint alone makes the difference.
  Client.TrustedFingerprints = {Certs->Fingerprint("self")};
  Rec.Reset();
  Send(server, ip::secStartTls);
  EXPECT_TRUE(Rec.Has("task 2"));
  EXPECT_TRUE(server.Has("mail-1.json"));
  Client.TrustedFingerprints.clear();
}

}  // namespace
