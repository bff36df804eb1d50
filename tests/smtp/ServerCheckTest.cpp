// The server check driven as the window drives it, without onlysend: scripted servers for the
// steps and their order, every kind of first failure ending the check with QUIT or the close and
// nothing after it, Cancel, and a real TLS server for the certificate facts.

#include "smtp/ServerCheck.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/common/TestCertificates.h"
#include "tests/smtp/AiosmtpdServer.h"
#include "tests/smtp/SmtpTestSupport.h"

namespace {

using Lines = std::vector<std::string>;
using smtptest::Action;
using smtptest::Command;
using smtptest::ScriptedServer;

// "AUTH PLAIN" with user and pass, as the client sends it.
const std::string AuthPlainLine = "AUTH PLAIN AHVzZXIAcGFzcw==";

// A check reports through two events, and the fixture turns them into plain data: steps pile up in
// Told, and the end is counted in DoneCount with its verdict in DonePassed. Tests set LogOn, start
// the check, run the message loop until the end is counted, and then compare the steps told with
// what the scripted server recorded on the wire.
class ServerCheckTest : public ::testing::Test {
 protected:
  ServerCheckTest() {
    // The display handler captures this fixture, so the destructor takes it out again; left in
    // place, it would write into a destroyed Shown during a later test.
    ip::SetExceptionDisplay([this](const std::exception& E) { Shown.push_back(E.what()); });
    Check.OnStep = [this](ip::TIpServerCheck*, const ip::TIpCheckStep& Step) {
      Told.push_back(Step);
      if (OnStep) OnStep(Step);
    };
    Check.OnDone = [this](ip::TIpServerCheck*, bool Passed) {
      // Counted rather than flagged, so that a check ending twice shows up as 2.
      ++DoneCount;
      DonePassed = Passed;
    };
    // A fixed name keeps the wire the same on every machine: the transcripts expect "EHLO
    // client.test".
    LogOn.Domain = "client.test";
    LogOn.Security = ip::secNone;
  }
  ~ServerCheckTest() override { ip::SetExceptionDisplay(nullptr); }

  // AuthPlainLine is the encoded form of this same pair, so changing the login or password here
  // means changing that line too.
  void WithLogin() {
    LogOn.AuthorizationRequired = true;
    LogOn.Login = "user";
    LogOn.Password = "pass";
  }

  // Starts the check and runs the loop until it is done and every event was raised.
  void RunCheck(const std::string& Server) {
    // The wait below ends as soon as DoneCount is above 0, so a test that runs a second check must
    // set it back to 0 first, and clear Told as well. A failed ASSERT in here leaves this helper,
    // not the test that called it.
    Check.Start(Server, LogOn);
    ASSERT_TRUE(smtptest::RunUntil([&] { return DoneCount > 0; }));
    // Handles what is still posted after the end, so that a late step or a second OnDone is
    // recorded before the test looks.
    smtptest::Settle();
  }

  // "Title passed" / "Title failed" for each step told.
  Lines Outline() const {
    Lines outline;
    for (const ip::TIpCheckStep& step : Told) {
      outline.push_back(step.Title + (step.Passed ? " passed" : " failed"));
    }
    return outline;
  }

  // Members are built in this order and destroyed in reverse, so the session exists before Check
  // and outlives it.
  ip::TIpWinSockSession Session;
  ip::TIpServerCheck Check;
  ip::TLogOnSettings LogOn;
  std::vector<ip::TIpCheckStep> Told;
  std::function<void(const ip::TIpCheckStep&)> OnStep;
  int DoneCount = 0;
  bool DonePassed = false;
  Lines Shown;
};

TEST_F(ServerCheckTest, StepsComeInOrderWithTheExtensionsAndNothingIsSent) {
  ScriptedServer server([](const Command& C) -> std::optional<Action> {
    if (C.Line.rfind("EHLO", 0) == 0) {
      // AUTH comes in the older form with an equals sign and names PLAIN twice, the second time in
      // lower case; the EHLO step below must show "AUTH: PLAIN LOGIN", each mechanism once.
      return Action{
          "250-test.invalid\r\n250-SIZE 35882577\r\n250-8BITMIME\r\n250-SMTPUTF8\r\n"
          "250-PIPELINING\r\n250-ENHANCEDSTATUSCODES\r\n250 AUTH=PLAIN LOGIN plain\r\n"};
    }
    if (C.Line.rfind("AUTH PLAIN", 0) == 0) return Action{"235 welcome\r\n"};
    // No action means the server's plain answer, here for QUIT: "221 bye" and the close.
    return std::nullopt;
  });
  WithLogin();
  RunCheck(server.Address());

  // The transcript is every byte received, so this also proves that no MAIL FROM or letter went
  // out.
  EXPECT_EQ(server.Transcript(), "EHLO client.test\r\n" + AuthPlainLine + "\r\nQUIT\r\n");
  EXPECT_EQ(Outline(), (Lines{"Connection passed", "Greeting passed", "EHLO passed", "Logon passed",
                              "QUIT passed"}));
  // An ASSERT, because the lines below index Told up to 4.
  ASSERT_EQ(Told.size(), 5u);
  EXPECT_EQ(Told[0].Lines, Lines{"Connected to 127.0.0.1:" + std::to_string(server.Port) + " at " +
                                 server.Address()});
  EXPECT_EQ(Told[1].Lines, Lines{"220 test.invalid ready"});
  EXPECT_EQ(Told[2].Lines,
            (Lines{"SIZE: at most 35882577 bytes", "8BITMIME: offered", "SMTPUTF8: offered",
                   "PIPELINING: offered", "STARTTLS: not offered", "AUTH: PLAIN LOGIN",
                   "Also: ENHANCEDSTATUSCODES"}));
  // Both mechanisms were offered and PLAIN was taken. The second line comes with secNone, where
  // the password travels unencrypted.
  EXPECT_EQ(Told[3].Lines,
            (Lines{"Logged on as user with PLAIN: 235 welcome", "Logging on without encryption"}));
  EXPECT_EQ(Told[4].Lines, Lines{"The server said goodbye: 221 bye"});
  EXPECT_EQ(DoneCount, 1);
  EXPECT_TRUE(DonePassed);
  EXPECT_TRUE(Check.Passed());
  EXPECT_EQ(Check.Failure(), "");
  EXPECT_EQ(Check.Steps().size(), Told.size());
  EXPECT_TRUE(Shown.empty()) << testing::PrintToString(Shown);
}

// Each first failure: the steps up to it, the failing one last but for the QUIT that a
// connection still standing gets, and on the wire nothing after it but that QUIT.
TEST_F(ServerCheckTest, FirstFailureEndsTheCheckWithQuitOrTheClose) {
  struct Row {
    const char* Name;
    Action Greeting;
    std::function<std::optional<Action>(const Command&)> Script;
    bool Login;
    ip::TIpSmtpSecurity Security;
    Lines Outline;
    std::string Wire;
    std::string Failure;  // what the failure's sentence holds
  };
  // Offers neither AUTH nor STARTTLS, so it serves two rows: with a login the Logon step fails,
  // and with secStartTls the TLS step does.
  const auto ehloWithoutAuth = [](const Command& C) -> std::optional<Action> {
    if (C.Line.rfind("EHLO", 0) == 0) return Action{"250-test.invalid\r\n250 8BITMIME\r\n"};
    return std::nullopt;
  };
  const std::vector<Row> rows = {
      {"greeting refused",
       {"554 no service here\r\n"},
       nullptr,
       false,
       ip::secNone,
       {"Connection passed", "Greeting failed", "QUIT passed"},
       "QUIT\r\n",
       "554 no service here"},
      {"logon refused",
       {"220 test.invalid ready\r\n"},
       [](const Command& C) -> std::optional<Action> {
         // PLAIN is the one mechanism offered, so the wire holds a single attempt, the AUTH PLAIN
         // line, and then QUIT.
         if (C.Line.rfind("AUTH", 0) == 0) return Action{"535 5.7.8 bad credentials\r\n"};
         if (C.Line.rfind("EHLO", 0) == 0) return Action{"250-test.invalid\r\n250 AUTH PLAIN\r\n"};
         return std::nullopt;
       },
       true,
       ip::secNone,
       {"Connection passed", "Greeting passed", "EHLO passed", "Logon failed", "QUIT passed"},
       "EHLO client.test\r\n" + AuthPlainLine + "\r\nQUIT\r\n",
       "The server refused the logon: 535 5.7.8 bad credentials. Check the login and password"},
      {"no logon offered",
       {"220 test.invalid ready\r\n"},
       ehloWithoutAuth,
       true,
       ip::secNone,
       {"Connection passed", "Greeting passed", "EHLO passed", "Logon failed", "QUIT passed"},
       "EHLO client.test\r\nQUIT\r\n",
       ip::SNoAuth},
      {"STARTTLS asked for, not offered",
       {"220 test.invalid ready\r\n"},
       ehloWithoutAuth,
       false,
       ip::secStartTls,
       {"Connection passed", "Greeting passed", "EHLO passed", "TLS failed", "QUIT passed"},
       "EHLO client.test\r\nQUIT\r\n",
       "The server does not offer STARTTLS"},
      {"closed instead of answering EHLO",
       {"220 test.invalid ready\r\n"},
       [](const Command&) -> std::optional<Action> {
         // An empty reply writes nothing, and the true is Close: the server hangs up on the EHLO.
         // With the connection gone there is no QUIT step.
         return Action{"", true};
       },
       false,
       ip::secNone,
       {"Connection passed", "Greeting passed", "EHLO failed"},
       "EHLO client.test\r\n",
       "closed"},
      {"a reply without a code drops the connection",
       {"220 test.invalid ready\r\n"},
       [](const Command&) -> std::optional<Action> { return Action{"hello there\r\n"}; },
       false,
       ip::secNone,
       {"Connection passed", "Greeting passed", "EHLO failed"},
       "EHLO client.test\r\n",
       "hello there"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    // The same Check runs every row, so what the row before left behind is cleared; a DoneCount
    // still at 1 would end the wait in RunCheck at once.
    Told.clear();
    DoneCount = 0;
    // Drops the login of an earlier row, and with it the domain, which is why that is set again.
    LogOn = {};
    LogOn.Domain = "client.test";
    LogOn.Security = row.Security;
    if (row.Login) WithLogin();
    ScriptedServer server(row.Script, row.Greeting);
    RunCheck(server.Address());
    EXPECT_EQ(Outline(), row.Outline);
    EXPECT_EQ(DoneCount, 1);
    EXPECT_FALSE(DonePassed);
    EXPECT_FALSE(Check.Passed());
    // A substring search, as a row may give just a part of the sentence, such as "closed".
    EXPECT_NE(Check.Failure().find(row.Failure), std::string::npos) << Check.Failure();
    // The failing step ends with the sentence of the failure.
    for (const ip::TIpCheckStep& step : Told) {
      // The failing step is looked for rather than taken from the end of Told, since a passed QUIT
      // may follow it: a refused greeting gives Connection, Greeting failed, QUIT passed.
      if (!step.Passed) {
        EXPECT_EQ(step.Lines.back(), Check.Failure());
      }
    }
    // Whatever the server does next, the client has left it: nothing more reaches it.
    ASSERT_TRUE(smtptest::RunUntil([&] { return server.Idle(); }));
    EXPECT_EQ(server.Transcript(), row.Wire);
    EXPECT_EQ(server.Connections(), 1);
    EXPECT_FALSE(Check.Client().Connected());
  }
}

TEST_F(ServerCheckTest, ConnectFailuresAreAFailedFirstStepToldFromTheLoop) {
  // A port that nobody listens on (the listener is gone), and an address that cannot be read,
  // which fails inside Start: both come as events, never from inside Start.
  std::uint16_t closedPort = 0;
  {
    // The system picks a free port for this server, and its destructor closes the listener at the
    // end of the block, so a connection to that port is then refused.
    ScriptedServer gone;
    closedPort = gone.Port;
  }
  for (const std::string& address :
       {"127.0.0.1:" + std::to_string(closedPort), std::string("127.0.0.1:99999")}) {
    SCOPED_TRACE(address);
    Told.clear();
    DoneCount = 0;
    Check.Start(address, LogOn);
    // Even the unreadable address has told nothing yet and counts as running; its failure arrives
    // once the loop handles messages.
    EXPECT_TRUE(Told.empty());
    EXPECT_TRUE(Check.Running());
    ASSERT_TRUE(smtptest::RunUntil([&] { return DoneCount > 0; }));
    smtptest::Settle();
    EXPECT_EQ(Outline(), Lines{"Connection failed"});
    EXPECT_EQ(DoneCount, 1);
    EXPECT_FALSE(Check.Running());
    EXPECT_FALSE(Check.Failure().empty());
  }
  EXPECT_EQ(Told[0].Lines.back(), Check.Failure());
  EXPECT_NE(Check.Failure().find("99999"), std::string::npos) << Check.Failure();
}

TEST_F(ServerCheckTest, CancelFailsTheStepUnderWayAndEndsTheCheck) {
  // The greeting is not a command and goes out as usual; the first command, EHLO, gets no reply
  // and the server waits for the client to leave.
  ScriptedServer server([](const Command&) -> std::optional<Action> {
    Action hold;
    hold.Hold = true;
    return hold;
  });
  Check.Start(server.Address(), LogOn);
  // Waiting until the EHLO is on the wire makes sure that Cancel falls into the EHLO step and not
  // an earlier one.
  ASSERT_TRUE(smtptest::RunUntil([&] { return server.Transcript() == "EHLO client.test\r\n"; }));
  Check.Cancel();
  // Cancel does not end the check on the spot: it still runs here, and OnDone comes from the loop.
  EXPECT_TRUE(Check.Running());
  ASSERT_TRUE(smtptest::RunUntil([&] { return DoneCount > 0; }));
  smtptest::Settle();
  EXPECT_FALSE(Check.Running());
  EXPECT_EQ(Outline(), (Lines{"Connection passed", "Greeting passed", "EHLO failed"}));
  EXPECT_EQ(Check.Failure(), ip::SCancelled);
  EXPECT_EQ(DoneCount, 1);
  ASSERT_TRUE(smtptest::RunUntil([&] { return server.Idle(); }));
  EXPECT_EQ(server.Transcript(), "EHLO client.test\r\n");
  // Cancel while idle does nothing; a second Start while one runs is refused.
  Check.Cancel();
  smtptest::Settle();
  EXPECT_EQ(DoneCount, 1);
  // A cancelled check can be started again. The refused Start leaves this run standing, and
  // cancelling it brings DoneCount from 1 to 2.
  Check.Start(server.Address(), LogOn);
  EXPECT_THROW(Check.Start(server.Address(), LogOn), ip::EIpBaseException);
  Check.Cancel();
  ASSERT_TRUE(smtptest::RunUntil([&] { return DoneCount == 2; }));
}

TEST_F(ServerCheckTest, EhloRefusedIsToldWithTheHeloThatFollows) {
  ScriptedServer server([](const Command& C) -> std::optional<Action> {
    if (C.Line.rfind("EHLO", 0) == 0) return Action{"502 not here\r\n"};
    return std::nullopt;
  });
  RunCheck(server.Address());
  // A refused EHLO does not fail the step as long as HELO is accepted. Without a login or TLS
  // asked for, the check needs no extension and goes on to QUIT.
  EXPECT_EQ(Outline(),
            (Lines{"Connection passed", "Greeting passed", "EHLO passed", "QUIT passed"}));
  EXPECT_EQ(Told[2].Lines, (Lines{"EHLO refused: 502 not here",
                                  "HELO answered: 250 test.invalid; no extensions"}));
  EXPECT_EQ(server.Transcript(), "EHLO client.test\r\nHELO client.test\r\nQUIT\r\n");
}

TEST(ServerExtensions, EachKeywordAsTheRfcsWriteIt) {
  struct Row {
    Lines Reply;
    bool Size;
    std::uint64_t Limit;
    Lines Auth;
    Lines Others;
  };
  // The first reply line is the server's name, not a keyword. A limit of 0 stands for none stated:
  // a bare SIZE, "size 0" and a number too big for 64 bits all give it. Both AUTH forms add to one
  // upper-case list, and an unknown keyword is kept without its parameters, so "X-EXPS GSSAPI"
  // becomes "X-EXPS".
  const std::vector<Row> rows = {
      {{"250 only.name"}, false, 0, {}, {}},
      {{"250-x", "250 SIZE"}, true, 0, {}, {}},
      {{"250-x", "250 size 0"}, true, 0, {}, {}},
      {{"250-x", "250 SIZE 99999999999999999999999"}, true, 0, {}, {}},
      {{"250-x", "250 SIZE 1048576"}, true, 1048576, {}, {}},
      {{"250-x", "250-AUTH=LOGIN", "250 AUTH login PLAIN"}, false, 0, {"LOGIN", "PLAIN"}, {}},
      {{"250-x", "250-DSN", "250 X-EXPS GSSAPI"}, false, 0, {}, {"DSN", "X-EXPS"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.Reply));
    const ip::TIpServerExtensions offered = ip::ReadServerExtensions(row.Reply);
    EXPECT_EQ(offered.Size, row.Size);
    EXPECT_EQ(offered.SizeLimit, row.Limit);
    EXPECT_EQ(offered.AuthMechanisms, row.Auth);
    EXPECT_EQ(offered.Others, row.Others);
  }
  const ip::TIpServerExtensions all = ip::ReadServerExtensions(
      {"250-x", "250-8bitmime", "250-SMTPUTF8", "250-PIPELINING", "250 STARTTLS"});
  EXPECT_TRUE(all.EightBitMime && all.SmtpUtf8 && all.Pipelining && all.StartTls);
  EXPECT_FALSE(ip::ReadServerExtensions({"250-x", "250 HELP"}).StartTls);
}

// TLS from the first byte against a real server: the handshake is a step before the greeting,
// with the certificate's facts; a self-signed one is trusted only by its fingerprint, and said so.
class ServerCheckTls : public ServerCheckTest {
 protected:
  // The certificates are made once and shared by the tests of this suite.
  static void SetUpTestSuite() { Certs = std::make_unique<testutil::TestCertificates>(); }
  static void TearDownTestSuite() { Certs.reset(); }
  static std::unique_ptr<testutil::TestCertificates> Certs;
};

std::unique_ptr<testutil::TestCertificates> ServerCheckTls::Certs;

TEST_F(ServerCheckTls, TlsFromTheFirstByteComesBeforeTheGreetingWithItsFacts) {
  smtptest::AiosmtpdServer server(Certs->ServerOptions("implicit", "self"));
  LogOn.Security = ip::secImplicitTls;
  RunCheck("localhost:" + std::to_string(server.Port));
  EXPECT_EQ(Outline(), (Lines{"Connection passed", "TLS failed"}));
  // A copy, because Told is cleared before the second run.
  const Lines refused = Told.back().Lines;
  EXPECT_NE(std::find(refused.begin(), refused.end(), "Trusted: no, self-signed certificate"),
            refused.end())
      << testing::PrintToString(refused);
  // The failure names the fingerprint, the same value that the second run puts into
  // TrustedFingerprints to be let in.
  EXPECT_NE(Check.Failure().find(Certs->Fingerprint("self")), std::string::npos);

  Told.clear();
  DoneCount = 0;
  LogOn.TrustedFingerprints = {Certs->Fingerprint("self")};
  RunCheck("localhost:" + std::to_string(server.Port));
  EXPECT_EQ(Outline(), (Lines{"Connection passed", "TLS passed", "Greeting passed", "EHLO passed",
                              "QUIT passed"}));
  const Lines facts = Told[1].Lines;
  ASSERT_EQ(facts.size(), 7u) << testing::PrintToString(facts);
  // The prefix leaves the minor version open, so TLSv1.2 and TLSv1.3 both match.
  EXPECT_EQ(facts[0].rfind("Protocol: TLSv1.", 0), 0u) << facts[0];
  EXPECT_EQ(facts[1].rfind("Cipher: ", 0), 0u);
  EXPECT_GT(facts[1].size(), std::string("Cipher: ").size());
  EXPECT_EQ(facts[2], "Subject: CN=localhost");
  EXPECT_EQ(facts[3], "Issuer: CN=localhost");
  // The date depends on the certificate, so only its century and the UTC ending are pinned.
  EXPECT_EQ(facts[4].rfind("Expires: 20", 0), 0u) << facts[4];
  EXPECT_TRUE(facts[4].ends_with(" UTC")) << facts[4];
  EXPECT_EQ(facts[5], "SHA-256 fingerprint: " + Certs->Fingerprint("self"));
  EXPECT_EQ(facts[6], "Trusted: yes, by its fingerprint (self-signed certificate)");
  // The extensions are those offered inside TLS: STARTTLS is not among them.
  EXPECT_EQ(Told[3].Title, "EHLO");
  // The refused run was the first connection, so the trusted one is in conn-2.
  EXPECT_EQ(server.File("conn-2.bin"), "EHLO client.test\r\nQUIT\r\n");
}

}  // namespace
