// onlysend send as a user's script meets it: against a real server (Debian's aiosmtpd) and, for
// refusals a real server does not give on demand, against a scripted one.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "tests/cli/SendRunner.h"
#include "tests/common/RunCommand.h"
#include "tests/common/TestData.h"
#include "tests/smtp/AiosmtpdServer.h"
#include "tests/smtp/SmtpTestSupport.h"

namespace {

using testutil::RunCommand;

using clitest::Cli;
using clitest::Quote;
using clitest::Send;
using clitest::SendResult;

// The lines with the server's own words after "Text=" left out.
std::vector<std::string> Shapes(const std::vector<std::string>& Lines) {
  std::vector<std::string> out;
  // A line without "; Text=" stays whole, because find then gives npos. "Response: Code=235;
  // Text=ok" becomes "Response: Code=235", so tests do not depend on how the server words its
  // replies.
  for (const auto& l : Lines) out.push_back(l.substr(0, l.find("; Text=")));
  return out;
}

// True if some line contains Text anywhere in it, so callers can leave out prefixes and parts that
// vary.
bool HasLine(const SendResult& R, const std::string& Text) {
  for (const auto& l : R.Lines) {
    if (l.find(Text) != std::string::npos) return true;
  }
  return false;
}

// The servers here speak plain text; TLS has tests of its own.
const std::string Letter =
    " --tls none --domain client.test --from '\"Ann\" <ann@x.test>'"
    " --to bob@x.test --cc cy@x.test --subject Hi";

TEST(SendCommand, ReportsLikeTheWindowLogAndTheServerGetsTheLetter) {
  smtptest::AiosmtpdServer server;
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("password"), std::string(server.Password) + "\n");
  // The date and Message-ID are fixed so that the header lines can be compared exactly below. The
  // text starts a line with a dot to show that it survives the SMTP transfer.
  const auto r = Send("--server " + server.Address() + " --user tester --password-file " +
                          Quote(dir.File("password")) + Letter + " --text -" +
                          " --date 'Tue, 15 Dec 2026 23:59:01 +0100' --message-id '<s.1@x.test>'",
                      "Hello\n.dot\n");
  ASSERT_EQ(r.ExitCode, 0);
  // The 2 matches the letter's two recipients, one from --to and one from --cc.
  EXPECT_EQ(Shapes(r.Lines), smtptest::LoggedOnSendLog(2, "onlysend send: "));
  // The envelope holds bare addresses: the display name "Ann" from the --from option must not
  // appear here.
  EXPECT_EQ(server.File("mail-1.json"),
            "{\"connection\": 1, \"mail_from\": \"ann@x.test\", \"rcpt_tos\": [\"bob@x.test\", "
            "\"cy@x.test\"]}");
  EXPECT_NE(server.File("mail-1.eml").find("\r\n\r\nHello\r\n.dot\r\n"), std::string::npos);
  // The match is tied to position 0, so Message-ID must be the first header line.
  EXPECT_EQ(server.File("mail-1.eml").rfind("Message-ID: <s.1@x.test>\r\n", 0), 0u);
  EXPECT_NE(server.File("mail-1.eml").find("\r\nDate: Tue, 15 Dec 2026 23:59:01 +0100\r\n"),
            std::string::npos);
}

// An address whose local part is UTF-8 goes to a server that offers SMTPUTF8, its domain as
// A-labels; one that does not gets nothing, and the sentence names the address as the window's
// does.
TEST(SendCommand, LocalPartInUtf8NeedsSmtpUtf8) {
  // The literal is split after \xBC because the "c" of "cher" is a hex digit and would be taken
  // into the escape.
  const std::string options =
      " --tls none --domain client.test --from ann@x.test --to 'zo\xC3\xAB@b\xC3\xBC"
      "cher.test' --subject Hi --text -";
  smtptest::AiosmtpdServer offering({"--smtputf8"});
  const auto sent = Send("--server " + offering.Address() + options, "Hello\n");
  ASSERT_EQ(sent.ExitCode, 0);
  EXPECT_EQ(offering.File("mail-1.options"), "SMTPUTF8");
  EXPECT_EQ(offering.File("mail-1.json"),
            "{\"connection\": 1, \"mail_from\": \"ann@x.test\", \"rcpt_tos\": "
            "[\"zo\\u00eb@xn--bcher-kva.test\"]}");

  smtptest::AiosmtpdServer plain;
  const auto refused = Send("--server " + plain.Address() + options, "Hello\n");
  EXPECT_EQ(refused.ExitCode, 1);
  // The sentence shows the address as the user typed it, with the domain in UTF-8 and not as
  // xn--bcher-kva.
  EXPECT_EQ(refused.Lines.back(),
            "onlysend send: The letter was not sent: The server does not offer SMTPUTF8, which "
            "the address zo\xC3\xAB@b\xC3\xBC"
            "cher.test needs for its part before the @; nothing was sent");
  // The client learns from the EHLO reply that the extension is missing and leaves with QUIT,
  // before any MAIL or RCPT command.
  EXPECT_EQ(plain.File("conn-1.bin"), "EHLO client.test\r\nQUIT\r\n");
}

TEST(SendCommand, LetterOverTheServersSizeLimitIsNotSent) {
  // The header lines alone are longer than 100 bytes, so even this short text goes over the limit.
  smtptest::AiosmtpdServer server({"--size-limit", "100"});
  const auto r = Send("--server " + server.Address() + Letter + " --text -", "Hello\n");
  EXPECT_EQ(r.ExitCode, 1);
  // The letter's own size is left out of the comparison, so the test does not break when a header
  // changes its length.
  EXPECT_TRUE(HasLine(r, " bytes, the server takes at most 100")) << r.Lines.back();
  EXPECT_FALSE(server.Has("mail-1.eml"));
  // The letter is refused on the limit the server states in its EHLO reply: no MAIL command is
  // sent.
  EXPECT_EQ(server.File("conn-1.bin"), "EHLO client.test\r\nQUIT\r\n");
}

TEST(SendCommand, PasswordFromStandardInputAndNoQuit) {
  smtptest::AiosmtpdServer server;
  // There is no --text here, because standard input already carries the password and only one
  // option may read it.
  const auto r = Send(
      "--server " + server.Address() + " --user tester --password-file -" + Letter + " --no-quit",
      std::string(server.Password) + "\n");
  ASSERT_EQ(r.ExitCode, 0);
  EXPECT_TRUE(HasLine(r, "Response: Code=235"));
  EXPECT_FALSE(HasLine(r, "State change: Quit"));
  // The letter must arrive even though the session ends without QUIT. The assertion also makes
  // sure there was a connection, so that the missing QUIT below means something.
  ASSERT_TRUE(server.Has("mail-1.json"));
  EXPECT_EQ(server.File("conn-1.bin").find("QUIT"), std::string::npos);
}

TEST(SendCommand, RefusalExitsNonZeroWithTheServersReason) {
  // The handler answers RCPT with a refusal of its own; for other commands it returns nullopt,
  // which leaves the reply to the scripted server.
  smtptest::ScriptedServer server(
      [](const smtptest::Command& C) -> std::optional<smtptest::Action> {
        if (C.Line.rfind("RCPT", 0) == 0) return smtptest::Action{"550 no such user here\r\n"};
        return std::nullopt;
      });
  const auto r = Send("--server " + server.Address() + Letter);
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_TRUE(HasLine(r, "Response: Code=550; Text=no such user here"));
  // The letter has two recipients, bob and cy, and the handler refuses both; the sentence names
  // the first.
  EXPECT_EQ(r.Lines.back(),
            "onlysend send: The letter was not sent: the server refused the recipient "
            "<bob@x.test>: 550 no such user here");
  // A refusal still ends the session properly: the last command is QUIT, not a dropped connection.
  EXPECT_EQ(server.Commands().back(), "QUIT");
}

TEST(SendCommand, RefusedConnectionExitsNonZero) {
  std::string address;
  {
    // The server exists only to get a port. It is destroyed at the end of this block, so its
    // address is left with nobody listening and the connection is refused.
    smtptest::ScriptedServer closed;
    address = closed.Address();
  }
  const auto r = Send("--server " + address + Letter);
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_TRUE(HasLine(r, "OnConnectError: 10061"));
  // The sixteen spaces are the indent with which the second line of the connection error is
  // printed.
  EXPECT_TRUE(HasLine(r, std::string(16, ' ') + "WinSock Error (10061)"));
}

// A server text that names no server stops the send before anything connects: the login and
// the letter must not reach a listener on this machine (0.0.0.0, the port's leading digits, or
// the dotted address a longer name begins with, would lead to the one below). The proxy's name
// takes the same road.
TEST(SendCommand, ServerTextThatNamesNoServerConnectsNowhere) {
  // This listener is the trap: each row uses its port, so a wrongly read server text would reach
  // it and be counted.
  smtptest::ScriptedServer server;
  const std::string port = std::to_string(server.Port);
  // Names under .invalid are reserved and never resolve. In the second row the port ends in "x": a
  // reader that stopped at the last digit would take the listener's real port. The last row has a
  // good server address, so only the proxy's name can stop it.
  const std::pair<std::string, std::string> rows[] = {
      {"--server nowhere.invalid:" + port, "Host not found: nowhere.invalid"},
      {"--server 127.0.0.1:" + port + "x", "Invalid port '" + port + "x' in address '127.0.0.1:" +
                                               port + "x' (a port is a number from 1 to 65535)"},
      {"--server 127.0.0.1.mail.example.invalid:" + port,
       "Host not found: 127.0.0.1.mail.example.invalid"},
      {"--server 127.0.0.1:" + port + " --proxy socks5://127.0.0.1.proxy.invalid:" + port,
       "Host not found: 127.0.0.1.proxy.invalid"},
  };
  for (const auto& [where, message] : rows) {
    SCOPED_TRACE(where);
    // Each send has a user and a password, so a connection to the wrong place would have had a
    // login to give away.
    const auto r = Send(where + " --user me --password-file -" + Letter, "secret\n");
    EXPECT_EQ(r.ExitCode, 1);
    ASSERT_FALSE(r.Lines.empty());
    EXPECT_EQ(r.Lines.back(), "onlysend send: The letter was not sent: " + message);
  }
  // Checked once after the loop, so it covers all rows together.
  EXPECT_EQ(server.Connections(), 0);
  EXPECT_TRUE(server.Commands().empty());
}

TEST(SendCommand, UnusableAttachmentFailsBeforeAnyConnection) {
  smtptest::ScriptedServer server;
  testutil::TempDir dir;
  // A FIFO is made for real because opening one for reading normally waits for a writer; the
  // command has to look at the file type first.
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  testutil::WriteFile(dir.File("password"), "pw\n");
  const struct {
    std::string File, Error;
  } rows[] = {
      {"/nonexistent/a.pdf", "Attachment not found: /nonexistent/a.pdf"},
      {dir.Path, "Attachment is not a regular file: " + dir.Path + " (a directory)"},
      // Read through, a FIFO without a writer would hang the command.
      {fifo, "Attachment is not a regular file: " + fifo + " (a FIFO)"},
      {"/dev/null", "Attachment is not a regular file: /dev/null (a character device)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.File);
    const auto r = Send("--server " + server.Address() + " --user tester --password-file " +
                        Quote(dir.File("password")) + Letter + " --attach " + Quote(row.File));
    EXPECT_EQ(r.ExitCode, 1);
    // The comparison is with the whole output: one line, with no log of a connection before it.
    EXPECT_EQ(r.Lines,
              std::vector<std::string>{"onlysend send: The letter was not sent: " + row.Error});
  }
  EXPECT_EQ(server.Connections(), 0);
}

TEST(SendCommand, AddressThatIsNotOneMailboxIsAUsageErrorAndNothingConnects) {
  smtptest::ScriptedServer server;
  // Options are written as the shell sees them. The $(printf ...) row makes a real CR and LF
  // inside the address, which the expected message shows escaped as \x0d\x0a, so the error stays
  // on one line.
  const struct {
    std::string Options, Error;
  } rows[] = {
      {"--from ann@x.test --to 'a@b.test>, <c@d.test'",
       "The To address 'a@b.test>, <c@d.test' has text after the address"},
      {"--from 'a@b.test> SIZE=1 AUTH=<x@y' --to bob@x.test",
       "The From address 'a@b.test> SIZE=1 AUTH=<x@y' has text after the address"},
      {"--to bob@x.test", "--from is required"},
      {"--from '\"Ann\" <>' --to bob@x.test",
       "The letter has no sender: the From address is empty"},
      {"--from \"$(printf 'ann@x.test\\r\\nRCPT TO:<eve@x.test>')\" --to bob@x.test",
       "The From address 'ann@x.test\\x0d\\x0aRCPT TO:<eve@x.test>' holds a CR, LF or NUL "
       "character"},
      {"--from ann@x.test --to 'bob@x.test, cy@x.test'",
       "The To address 'bob@x.test, cy@x.test' holds more than one address"},
      {"--from ann@x.test --to bob@x.test --cc 'team: cy@x.test;'",
       "The CC address 'team: cy@x.test;' is a group, and a group is not a single address"},
      {"--from ann@x.test --to bob@x.test --bcc dee", "The BCC address 'dee' has no @"},
      {"--from ann@x.test --to 'b@b\xC3\xBC-.test'",
       "The To address 'b@b\xC3\xBC-.test' has a domain that is not a valid international "
       "domain name (string start/ends with forbidden hyphen)"},
      {"--from ann@x.test --to 'Bob <bob@x.test'",
       "The To address 'Bob <bob@x.test' has no closing >"},
      {"--from ann@x.test --sender 'Ann <ann@x.test> x' --to bob@x.test",
       "The Sender address 'Ann <ann@x.test> x' has text after the address"},
      {"--from ann@x.test --reply-to '@x.test' --to bob@x.test",
       "The Reply-To address '@x.test' has nothing before the @"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Options);
    // Letter is not used because it brings its own --from, --to and --cc, and these rows need to
    // choose or leave out the addresses themselves.
    const auto r = Send("--server " + server.Address() + " --tls none --subject Hi " + row.Options);
    EXPECT_EQ(r.ExitCode, 2);
    // Guards the two index reads below; with fewer lines they would reach past the end of the
    // vector.
    ASSERT_GE(r.Lines.size(), 2u);
    EXPECT_EQ(r.Lines[0], "onlysend send: " + row.Error);
    // The usage text follows the error, unlike a failed send, which ends with exit code 1 and a
    // sentence about the letter.
    EXPECT_EQ(r.Lines[1], "Usage:");
  }
  EXPECT_EQ(server.Connections(), 0);
}

TEST(SendCommand, TextThatIsNoRegularFileOrPassesTheBoundFailsBeforeAnyConnection) {
  smtptest::ScriptedServer server;
  testutil::TempDir dir;
  const std::string locked = dir.File("locked.txt");
  testutil::WriteFile(locked, "secret words\n");
  // With no permission bits the file exists but cannot be opened by an ordinary user, which gives
  // a different error from a missing file.
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  const std::string tooLong =
      "Text from standard input is longer than 64 MiB; name a file with --text FILE instead";
  // The command line is built here instead of by Send, because some rows need a redirection or a
  // pipe of their own.
  const std::string send = Quote(Cli) + " send --server " + server.Address() + Letter;
  struct Row {
    std::string Command, Error;
  };
  // A vector, so that the row for the locked file can be added only when it can fail. The pipe row
  // sends (64 << 20) + 1 = 67108865 bytes, one more than 64 MiB, so it checks the bound exactly,
  // while /dev/zero checks that reading stops at all.
  std::vector<Row> rows = {
      {send + " --text /dev/zero",
       "Text file is not a regular file: /dev/zero (a character device)"},
      {send + " --text " + Quote(dir.Path),
       "Text file is not a regular file: " + dir.Path + " (a directory)"},
      {send + " --text " + Quote(dir.File("missing.txt")),
       "Text file not found: " + dir.File("missing.txt")},
      {send + " --text - < /dev/zero", tooLong},
      // One byte over the bound, from a pipe.
      {"head -c " + std::to_string((64 << 20) + 1) + " /dev/zero | " + send + " --text -", tooLong},
      // A regular file that tells a size of 0 and gives without end.
      {send + " --text /proc/self/pagemap",
       "Text file /proc/self/pagemap is still growing past 64 MiB"},
  };
  // The superuser reads any file, so only an ordinary user sees the refused open.
  if (geteuid() != 0)
    rows.push_back({send + " --text " + Quote(locked),
                    "Text file cannot be read: " + locked + " (Permission denied)"});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Command);
    // The redirection applies to the last command of the line, which is the send in the pipe row
    // too, and the shell gives back that command's exit code.
    const auto r = RunCommand(row.Command + " 2>&1");
    EXPECT_EQ(r.ExitCode, 1);
    // The whole output must be this one sentence, so nothing was logged before the text was
    // refused.
    EXPECT_EQ(r.Output, "onlysend send: The letter was not sent: " + row.Error + "\n");
  }
  EXPECT_EQ(server.Connections(), 0);
}

TEST(SendCommand, FingerprintOrCaFileThatCannotServeIsRefusedBeforeConnecting) {
  smtptest::ScriptedServer server;
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("words.pem"), "not a certificate\n");
  // 64 digits would be a well-formed fingerprint; the row that uses substr(1) has 63 and is one
  // short.
  const std::string digits(64, 'a');
  const struct {
    std::string Option;
    // Differs by row: a fingerprint that cannot be read is a usage error (2), while a CA file that
    // cannot serve is a failed send (1).
    int ExitCode;
    std::string Error;
  } rows[] = {
      {"--fingerprint nonsense", 2,
       "--fingerprint takes a SHA-256 fingerprint: 64 hex digits, with or without colons, or the "
       "line that openssl x509 -fingerprint -sha256 prints, not 'nonsense'"},
      {"--fingerprint " + digits.substr(1), 2, "not '" + digits.substr(1) + "'"},
      {"--fingerprint 'sha1 Fingerprint=AB:CD'", 2, "not 'sha1 Fingerprint=AB:CD'"},
      {"--ca-file " + Quote(dir.File("missing.pem")), 1,
       "CA file not found: " + dir.File("missing.pem")},
      {"--ca-file " + Quote(dir.Path), 1,
       "CA file is not a regular file: " + dir.Path + " (a directory)"},
      {"--ca-file " + Quote(dir.File("words.pem")), 1,
       "CA file cannot be loaded: " + dir.File("words.pem") + " (no certificate or crl found)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Option);
    // Unlike Letter, this asks for STARTTLS, the setting for which a fingerprint or a CA file
    // matters.
    const auto r = Send("--server " + server.Address() + " --tls starttls --domain client.test" +
                        " --from ann@x.test --to bob@x.test " + row.Option);
    EXPECT_EQ(r.ExitCode, row.ExitCode);
    ASSERT_FALSE(r.Lines.empty());
    // A usage error is told as such; a CA file that cannot serve leaves the letter unsent.
    const std::string start =
        row.ExitCode == 1 ? "onlysend send: The letter was not sent: " : "onlysend send: ";
    EXPECT_EQ(r.Lines[0].rfind(start, 0), 0u) << r.Lines[0];
    // A search and not an equality, because two of the fingerprint rows give only the end of the
    // message.
    EXPECT_NE(r.Lines[0].find(row.Error), std::string::npos) << r.Lines[0];
  }
  EXPECT_EQ(server.Connections(), 0);
}

TEST(SendCommand, BccAddressGetsTheLetterButNoHeaderNamesIt) {
  smtptest::ScriptedServer server;
  const auto r = Send("--server " + server.Address() + Letter + " --bcc hidden@x.test");
  ASSERT_EQ(r.ExitCode, 0);
  const auto commands = server.Commands();
  // The hidden address has to be in the envelope, or the letter would not reach it.
  EXPECT_NE(std::find(commands.begin(), commands.end(), "RCPT TO:<hidden@x.test>"), commands.end());
  // Must hold before the letter is read by index below.
  ASSERT_EQ(server.Letters().size(), 1u);
  // The whole letter is searched, body included, so the address may not turn up in any header, Bcc
  // or other.
  EXPECT_EQ(server.Letters()[0].find("hidden@x.test"), std::string::npos) << server.Letters()[0];
}

TEST(SendCommand, PasswordFileWithoutAPasswordFailsBeforeAnyConnection) {
  smtptest::ScriptedServer server;
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("empty"), "");
  // The second line has text, yet the file counts as having no password: only the first line is
  // read as one.
  testutil::WriteFile(dir.File("blank"), "\nsecond line\n");
  // The CR belongs to the line end, so this first line is empty and not a password of one
  // character.
  testutil::WriteFile(dir.File("crlf"), "\r\n");
  // /dev/zero never gives a newline, so only the limit of 16384 bytes ends the reading. For "-"
  // the sends below pass no input, so standard input is empty.
  const struct {
    std::string File, Error;
  } rows[] = {
      {dir.File("empty"), "Password file is empty: " + dir.File("empty")},
      {dir.File("blank"), "Password file has an empty first line: " + dir.File("blank")},
      {dir.File("crlf"), "Password file has an empty first line: " + dir.File("crlf")},
      {dir.Path, "Password file is a directory: " + dir.Path},
      {dir.File("missing"),
       "Password file cannot be read: " + dir.File("missing") + " (No such file or directory)"},
      {"/dev/zero", "Password file has a first line of more than 16384 bytes: /dev/zero"},
      {"-", "Password file is empty: standard input"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.File);
    const auto r = Send("--server " + server.Address() + " --user tester --password-file " +
                        Quote(row.File) + Letter);
    EXPECT_EQ(r.ExitCode, 1);
    // One line and nothing else: the password is read before the connection, so no log lines come
    // first.
    EXPECT_EQ(r.Lines,
              std::vector<std::string>{"onlysend send: The letter was not sent: " + row.Error});
  }
  EXPECT_EQ(server.Connections(), 0);
}

TEST(SendCommand, PasswordFromAPipeIsReadWithoutATemporaryFile) {
  smtptest::AiosmtpdServer server;
  // The folder named in TMPDIR is never created. The input is the password ended by CRLF and then
  // a second line, so the login works only if the CR is dropped and the rest is ignored.
  testutil::TempDir dir;
  // With no usable temporary folder, copying standard input to a file would fail.
  const auto r =
      RunCommand("printf '%s\\r\\nnot the password\\n' " + Quote(server.Password) +
                 " | TMPDIR=" + Quote(dir.File("none")) + " " + Quote(Cli) + " send --server " +
                 server.Address() + " --user tester --password-file -" + Letter + " 2>&1");
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  // Code 235 is the server's reply to a successful login, which shows that the right password was
  // read from the pipe.
  EXPECT_NE(r.Output.find("Response: Code=235"), std::string::npos) << r.Output;
}

TEST(SendCommand, MoreAddressesThanALetterCarriesIsAUsageError) {
  smtptest::ScriptedServer server;
  std::string to;
  for (int i = 1; i <= 25; ++i) to += " --to r" + std::to_string(i) + "@x.test";
  const auto r = Send("--server " + server.Address() + to);
  EXPECT_EQ(r.ExitCode, 2);
  ASSERT_FALSE(r.Lines.empty());
  // The command also lacks --from, yet the number of addresses is the error that is told first.
  EXPECT_EQ(r.Lines[0], "onlysend send: at most 20 To addresses (25 given)");
  EXPECT_EQ(server.Connections(), 0);
}

TEST(SendCommand, WrongUsage) {
  // Each entry is wrong in its own way, such as no server, a user without a password, a password
  // without a user, an unknown option, or two readers of standard input. Only the exit code is
  // checked, not the message.
  for (const char* args :
       {"--to a@x", "--server h --password x", "--server h --user u",
        "--server h --password-file f", "--server h --bogus", "--server h --to a@x --include-bcc",
        "--server h --user u --password-file - --text -"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(Send(args).ExitCode, 2);
  }
}

}  // namespace

namespace {

// Undoes the dot-stuffing of RFC 5321 4.5.2: a line that begins with a dot lost one.
std::string Unstuffed(const std::string& Data) {
  std::string out;
  // Each round handles one line and moves start to the beginning of the next, so start is below
  // Data.size() when Data[start] is read. Empty data gives an empty result.
  for (std::size_t start = 0; start < Data.size();) {
    const std::size_t end = Data.find("\r\n", start);
    // The line end is kept as part of the line. A last line without CRLF runs to the end of the
    // data, which also ends the loop.
    const std::size_t next = end == std::string::npos ? Data.size() : end + 2;
    // Drops one dot at most: "..dot" becomes ".dot" and "...two" becomes "..two".
    const std::size_t from = Data[start] == '.' ? start + 1 : start;
    out.append(Data, from, next - from);
    start = next;
  }
  return out;
}

}  // namespace

TEST(SendCommand, TheServerReceivesExactlyWhatComposePrints) {
  testutil::TempDir dir;
  // The text mixes the cases that could change on the way: lines that begin with one or two dots,
  // UTF-8 letters and a lone CR. The literal is split so that the "e" is not read as part of the
  // \x9f escape.
  testutil::WriteFile(dir.File("text"),
                      ".dot\nGr\xc3\xbc\xc3\x9f"
                      "e\rCR\n..two\n");
  testutil::WriteFile(dir.File("crlf.txt"), ".first\r\nsecond\r\n");
  // A lone CR and a last line without a newline, so that an attachment whose line ends were tidied
  // up would show as a difference.
  testutil::WriteFile(dir.File("cr.txt"), "a\rb\n.c");
  // Both commands get the same options. Without a fixed date and Message-ID, the two letters could
  // differ in those headers.
  const std::string letter = " --from a@x.test --to b@x.test --subject S --text " +
                             Quote(dir.File("text")) + " --attach " + Quote(dir.File("crlf.txt")) +
                             " --attach " + Quote(dir.File("cr.txt")) +
                             " --date 'Wed, 16 Dec 2026 00:30:00 +0000'"
                             " --message-id '<fixed.1@x.test>'";
  const auto composed = RunCommand(Quote(Cli) + " compose" + letter);
  ASSERT_EQ(composed.ExitCode, 0);

  // The scripted server keeps the letter as it came over the wire, so the test has to undo the
  // dot-stuffing itself.
  smtptest::ScriptedServer server;
  const auto r = Send("--server " + server.Address() + " --tls none --domain client.test" + letter);
  ASSERT_EQ(r.ExitCode, 0);
  ASSERT_EQ(server.Letters().size(), 1u);
  // compose and send are separate runs and may choose different MIME boundaries, so both sides go
  // through SameBoundary before they are compared; all the rest must be equal byte for byte.
  EXPECT_EQ(testutil::SameBoundary(Unstuffed(server.Letters()[0])),
            testutil::SameBoundary(composed.Output));
}
