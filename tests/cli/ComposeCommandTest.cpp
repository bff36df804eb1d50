// onlysend compose as a user's script meets it, and its letters as a mail reader nobody here
// wrote (Python's email package) sees them.

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <sstream>

#include "tests/common/RunCommand.h"
#include "tests/common/TestData.h"

namespace {

using testutil::RandomBytes;

using testutil::RunCommand;

// Both paths come from macros that the build must define as string literals. Reader is the script
// that turns a letter on its standard input into one line for each part.
const std::string Cli = ONLYSEND_CLI;
const std::string Reader = std::string(ONLYSEND_SOURCE_DIR) + "/tests/cli/read_letter.py";

// md5sum prints 32 hex digits before the file name, and the cut to 32 characters also drops the
// line end. The path goes between single quotes, so it must not contain one. When md5sum prints no
// sum, the result is an empty string.
std::string Md5(const std::string& Path) {
  return RunCommand("md5sum '" + Path + "' | cut -d' ' -f1").Output.substr(0, 32);
}

// Feeds the bytes through standard input, so text that exists only in the test, such as one with
// its line ends turned into CRLF, is hashed without a file.
std::string Md5OfBytes(const std::string& Bytes) {
  return RunCommand("md5sum | cut -d' ' -f1", Bytes).Output.substr(0, 32);
}

// Between single quotes the shell takes every character as it is, which keeps the space of "my
// photo.jpg" in one argument. S itself must hold no single quote, because that would end the
// quoting.
std::string Quote(const std::string& S) { return "'" + S + "'"; }

TEST(ComposeCommand, PythonReadsTheSamePartsNamesAndBytes) {
  testutil::TempDir dir;
  const std::string text = dir.File("text.txt"), notes = dir.File("notes.txt");
  const std::string data = dir.File("data.bin"), photo = dir.File("my photo.jpg");
  testutil::WriteFile(text, "Hello,\nthe files are attached.\n");
  testutil::WriteFile(notes, "first line\nsecond line\n");
  testutil::WriteFile(data, RandomBytes(150000, 1));  // above the in-memory limit
  testutil::WriteFile(photo, RandomBytes(3000, 2));

  const auto letter = RunCommand(Quote(Cli) +
                                 " compose --from '\"Ann\" <ann@example.com>' --to bob@example.com"
                                 " --subject Files --text " +
                                 Quote(text) + " --attach " + Quote(notes) + " --attach " +
                                 Quote(data) + " --attach " + Quote(photo));
  ASSERT_EQ(letter.ExitCode, 0);

  // The letter goes in on standard input exactly as compose wrote it. The absolute path picks the
  // system's interpreter whatever PATH says.
  const auto seen = RunCommand("/usr/bin/python3 " + Quote(Reader), letter.Output);
  ASSERT_EQ(seen.ExitCode, 0);
  std::istringstream lines(seen.Output);
  std::string line;
  std::vector<std::string> parts;
  while (std::getline(lines, line)) parts.push_back(line);
  // One line for the container, one for the text and three for the attachments. The assertion has
  // to stop the test here, since the lines below index up to parts[4].
  ASSERT_EQ(parts.size(), 5u) << seen.Output;
  EXPECT_EQ(parts[0], "multipart multipart/mixed");
  // The text keeps its last line break: the one before the delimiter is the delimiter's.
  EXPECT_EQ(parts[1], "text/plain|||" + Md5OfBytes("Hello,\r\nthe files are attached.\r\n"));
  // Every attachment goes base64, so none can lose or gain a line end.
  EXPECT_EQ(parts[2], "text/plain|notes.txt|attachment|" + Md5(notes));
  // Attachments are compared with the files as they lie on disk. The text was written with LF and
  // is expected with CRLF, while notes.txt, also text/plain, must keep its bare LF.
  EXPECT_EQ(parts[3], "application/octet-stream|data.bin|attachment|" + Md5(data));
  EXPECT_EQ(parts[4], "image/jpeg|my photo.jpg|attachment|" + Md5(photo));
}

TEST(ComposeCommand, PlainLetterIsTheTextAlone) {
  const auto r = RunCommand(Quote(Cli) +
                                " compose --from f@x --to a@x --to b@x --cc c@x --bcc d@x"
                                " --subject S --keywords 'k1;k2;' --reply-to r@x --text -"
                                " --date 'Tue, 15 Dec 2026 23:59:01 +0100' --message-id '<1.2@x>'",
                            "line one\nline two\n");
  ASSERT_EQ(r.ExitCode, 0);
  // With the date and identifier fixed, the whole letter can be compared byte for byte. The d@x
  // given as BCC appears nowhere in it, a second To address goes on a folded line that starts with
  // a tab, and the semicolon that ends 'k1;k2;' adds no empty keyword.
  EXPECT_EQ(r.Output,
            "Message-ID: <1.2@x>\r\n"
            "Reply-To: r@x\r\n"
            "From: f@x\r\n"
            "To: a@x,\r\n"
            "\tb@x\r\n"
            "Subject: S\r\n"
            "Date: Tue, 15 Dec 2026 23:59:01 +0100\r\n"
            "CC: c@x\r\n"
            "Keywords: k1, k2\r\n"
            "X-Mailer: Only send mail " ONLYSEND_VERSION
            "\r\n"
            "\r\n"
            "line one\r\n"
            "line two\r\n");
}

// Splits at LF only, so a CR before it would stay in the line. A line end at the very end adds no
// empty last element, and empty text gives an empty vector.
std::vector<std::string> Lines(const std::string& Text) {
  std::istringstream in(Text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Gives the first line of a header's value, or an empty string when the header is not found. The
// name must follow a CRLF, so the letter's very first header is found only if the caller puts
// "\r\n" in front, as is done for Message-ID.
std::string HeaderValue(const std::string& Letter, const std::string& Name) {
  const std::size_t start = Letter.find("\r\n" + Name + ": ");
  if (start == std::string::npos) return {};
  // The 4 covers the CRLF before the name and the colon and space after it: for "\r\nA: b\r\n" and
  // the name A, start is 0 and the value begins at 0 + 1 + 4 = 5, the b.
  const std::size_t value = start + Name.size() + 4;
  return Letter.substr(value, Letter.find("\r\n", value) - value);
}

// The From text as a person types it, with the comma of "Last, First" unquoted: one sender for
// every reader, and no Sender line when --sender names the same address.
TEST(ComposeCommand, FromWithAnUnquotedCommaIsOneSender) {
  const std::string reader = std::string(ONLYSEND_SOURCE_DIR) + "/tests/mail/read_headers.py";
  const auto letter = RunCommand(Quote(Cli) +
                                 " compose --from 'Lee, Ann <ann@example.com>'"
                                 " --sender 'ann@example.com' --to 'Bob, Jr. <bob@example.com>'"
                                 " --keywords 'a;b, c'");
  ASSERT_EQ(letter.ExitCode, 0) << letter.Output;
  // HeaderValue gives an empty string for a header that is not there. The From text and the
  // --sender option differ as text but hold the same address, and it is the address that decides.
  EXPECT_EQ(HeaderValue(letter.Output, "Sender"), "");
  // compat32 is the older behaviour of Python's email package and default the newer one, which
  // parses address headers by itself. The letter has to read the same under both.
  for (const std::string policy : {"compat32", "default"}) {
    const auto seen = RunCommand("/usr/bin/python3 " + Quote(reader) + " " + policy, letter.Output);
    ASSERT_EQ(seen.ExitCode, 0) << seen.Output;
    // Both the semicolon and the comma separate keywords, so 'a;b, c' comes out as three. The
    // commas inside the two names separate nothing.
    EXPECT_EQ(seen.Output,
              "Keywords=a, b, c\nFrom=Lee, Ann=ann@example.com\nTo=Bob, Jr.=bob@example.com\n")
        << policy;
  }
}

// With --date and --message-id the boundary derives from the Message-ID: the same options give
// the same bytes. A text holding that very boundary gets another, and the letter still reads right.
TEST(ComposeCommand, FixedDateAndMessageIdGiveTheSameBytesWithAttachments) {
  testutil::TempDir dir;
  const std::string notes = dir.File("notes.txt"), data = dir.File("data.bin");
  // The literal is split before the e because a \x escape takes in every hex digit that follows:
  // "\x9Fe" would be read as one number too large for a char.
  testutil::WriteFile(notes,
                      "Gr\xC3\xBC\xC3\x9F"
                      "e\n");
  testutil::WriteFile(data, RandomBytes(150000, 4));
  // Each call overwrites the same text.txt and passes the same options, so two letters can differ
  // only through Text.
  const auto compose = [&](const std::string& Text) {
    testutil::WriteFile(dir.File("text.txt"), Text);
    return RunCommand(
        Quote(Cli) +
        " compose --from ann@example.com --to bob@example.com --subject Files"
        " --date 'Tue, 15 Dec 2026 23:59:01 +0100' --message-id '<fixed.1@example.com>'"
        " --text " +
        Quote(dir.File("text.txt")) + " --attach " + Quote(notes) + " --attach " + Quote(data));
  };
  // When nothing matches, the expectation records the failure, the lambda goes on and found[1]
  // gives an empty string. The match points into Letter, so the result is copied out with str()
  // before returning.
  const auto boundaryOf = [](const std::string& Letter) {
    std::smatch found;
    EXPECT_TRUE(
        std::regex_search(Letter, found, std::regex("boundary=\"(_NextPart_[-0-9A-F]+)\"")));
    return found[1].str();
  };

  const auto first = compose("Hello");
  ASSERT_EQ(first.ExitCode, 0);
  // Compared inside EXPECT_TRUE rather than EXPECT_EQ, so that a failure does not print two
  // letters of some 200,000 characters each.
  EXPECT_TRUE(first.Output == compose("Hello").Output);
  const std::string boundary = boundaryOf(first.Output);

  // The options would lead to this same boundary again, and the text now holds both its delimiter
  // line and its closing line. Used unchanged, it would end the text part after "Hello" and the
  // whole multipart before "end".
  const std::string text = "Hello\n--" + boundary + "\n--" + boundary + "--\nend";
  const auto holding = compose(text);
  ASSERT_EQ(holding.ExitCode, 0);
  // The replacement boundary must be repeatable too, not picked at random.
  EXPECT_TRUE(holding.Output == compose(text).Output);
  EXPECT_NE(boundaryOf(holding.Output), boundary);
  const auto seen = RunCommand("/usr/bin/python3 " + Quote(Reader), holding.Output);
  ASSERT_EQ(seen.ExitCode, 0);
  EXPECT_EQ(Lines(seen.Output), (std::vector<std::string>{
                                    "multipart multipart/mixed",
                                    "text/plain|||" + Md5OfBytes("Hello\r\n--" + boundary +
                                                                 "\r\n--" + boundary + "--\r\nend"),
                                    "text/plain|notes.txt|attachment|" + Md5(notes),
                                    "application/octet-stream|data.bin|attachment|" + Md5(data)}));
}

TEST(ComposeCommand, DateAndMessageIdAsGivenReadBackInPython) {
  const std::string reader = std::string(ONLYSEND_SOURCE_DIR) + "/tests/cli/read_date_and_id.py";
  const auto letter = RunCommand(Quote(Cli) +
                                 " compose --from a@example.org --to b@example.org"
                                 " --date 'Sat, 5 Dec 2026 07:08:09 -0330'"
                                 " --message-id '<given.1@example.org>'");
  ASSERT_EQ(letter.ExitCode, 0);
  const auto seen = RunCommand("/usr/bin/python3 " + Quote(reader), letter.Output);
  ASSERT_EQ(seen.ExitCode, 0);
  // 07:08:09 at -03:30 is 10:38:09 UTC, which is second 1796467089 of the Unix clock. The offset
  // must survive as given and not be turned into UTC or the local zone.
  EXPECT_EQ(Lines(seen.Output),
            (std::vector<std::string>{"2026-12-05T07:08:09-03:30", "1796467089",
                                      "<given.1@example.org>", "2026-12-05T07:08:09-03:30",
                                      "<given.1@example.org>", "defects: none"}));
}

// Without the options the letter is stamped now, in the local zone, with a new identifier at the
// From address's domain.
TEST(ComposeCommand, DateAndMessageIdAreMadeUpWhenNotGiven) {
  const std::string reader = std::string(ONLYSEND_SOURCE_DIR) + "/tests/cli/read_date_and_id.py";
  // In a POSIX TZ value the sign counts westward, so -5:30 means five and a half hours ahead of
  // UTC and the letter must show +05:30. An offset with a half hour also checks the minutes.
  const std::string compose = "TZ='<+0530>-5:30' " + Quote(Cli) +
                              " compose --from '\"Ann\" <ann@Mail.Example.com>' --to b@x";
  // The two readings of the clock enclose both runs of compose. They count whole seconds, as a
  // Date header does, so the bounds below include equality.
  const long before = std::stol(RunCommand("date +%s").Output);
  const auto first = RunCommand(compose);
  const auto second = RunCommand(compose);
  const long after = std::stol(RunCommand("date +%s").Output);
  ASSERT_EQ(first.ExitCode, 0);
  ASSERT_EQ(second.ExitCode, 0);

  const auto seen = RunCommand("/usr/bin/python3 " + Quote(reader), first.Output);
  ASSERT_EQ(seen.ExitCode, 0);
  const std::vector<std::string> lines = Lines(seen.Output);
  ASSERT_EQ(lines.size(), 6u) << seen.Output;
  EXPECT_EQ(lines[0].substr(lines[0].size() - 6), "+05:30") << lines[0];
  EXPECT_GE(std::stol(lines[1]), before);
  EXPECT_LE(std::stol(lines[1]), after);
  EXPECT_EQ(lines[3], lines[0]);
  EXPECT_EQ(lines[5], "defects: none");

  // Message-ID is the letter's first header, so the CRLF that HeaderValue looks for is put in
  // front of it.
  const std::string id = HeaderValue("\r\n" + first.Output, "Message-ID");
  EXPECT_EQ(lines[2], id);
  EXPECT_EQ(lines[4], id);
  EXPECT_EQ(id.front(), '<');
  // The domain keeps the capitals it was typed with in the From address.
  EXPECT_NE(id.find("@Mail.Example.com>"), std::string::npos) << id;
  EXPECT_NE(HeaderValue("\r\n" + second.Output, "Message-ID"), id);
}

// A line break inside a value would start a header of its own, here a Bcc or an X-Evil line. The
// shell's printf makes real CR and LF characters, and command substitution strips line ends only
// at the end of its output, so these reach the program. The error shows them as \x0d and \x0a and
// so stays on one line.
TEST(ComposeCommand, LineBreakInDateOrMessageIdIsRefused) {
  const struct {
    std::string Option, Error;
  } rows[] = {
      {"--date \"$(printf 'Mon, 1 Jan 2001 10:00:00 +0000\\r\\nBcc: eve@x')\"",
       "onlysend compose: The Date header value holds a CR, LF or NUL character: "
       "\"Mon, 1 Jan 2001 10:00:00 +0000\\x0d\\x0aBcc: eve@x\"\n"},
      {"--message-id \"$(printf '<a@x>\\nX-Evil: 1')\"",
       "onlysend compose: The Message-ID header value holds a CR, LF or NUL character: "
       "\"<a@x>\\x0aX-Evil: 1\"\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Option);
    testutil::TempDir dir;
    // Standard error goes to a file of its own, so the empty Output below proves that no part of a
    // letter was written before the refusal.
    const auto r = RunCommand(Quote(Cli) + " compose --from f@x --to a@x " + row.Option + " 2>" +
                              Quote(dir.File("err")));
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Output, "");
    EXPECT_EQ(testutil::ReadFile(dir.File("err")), row.Error);
  }
}

// The device rows need the check on the kind of file, since both devices can be opened: /dev/null
// would read as an empty attachment, and /dev/zero never ends, so reading it as the text would not
// finish.
TEST(ComposeCommand, UnreadableFileFailsWithoutWritingALetter) {
  testutil::TempDir dir;
  const std::string missing = dir.File("missing.pdf");
  const struct {
    std::string Option, File, Error;
  } rows[] = {
      {"--attach", missing, "onlysend compose: Attachment not found: " + missing + "\n"},
      {"--attach", "/dev/null",
       "onlysend compose: Attachment is not a regular file: /dev/null (a character device)\n"},
      {"--text", missing, "onlysend compose: Text file not found: " + missing + "\n"},
      {"--text", "/dev/zero",
       "onlysend compose: Text file is not a regular file: /dev/zero (a character device)\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Option + " " + row.File);
    const auto r = RunCommand(Quote(Cli) + " compose --from f@x --to a@x " + row.Option + " " +
                              Quote(row.File) + " 2>" + Quote(dir.File("err")));
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Output, "");
    const std::string err = testutil::ReadFile(dir.File("err"));
    EXPECT_NE(err.find(row.Error), std::string::npos) << err;
  }
}

// A large letter lies in a temporary file that the system sends on by itself where the output
// takes it that way; a file opened for appending does not, and gets the same bytes all the same.
TEST(ComposeCommand, LargeLetterIsTheSameThroughAPipeIntoAFileAndAppended) {
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("big.bin"), RandomBytes(300000, 3));
  const std::string compose =
      Quote(Cli) + " compose --from f@x --to a@x --date D --message-id '<i@x>' --attach " +
      Quote(dir.File("big.bin"));
  // A pipeline exits with the status of its last command, here cat. It is the size that shows the
  // letter came through: 300000 bytes make 300000 / 3 * 4 = 400000 base64 characters, and line
  // ends and headers come on top.
  const auto piped = RunCommand(compose + " | cat");
  ASSERT_EQ(piped.ExitCode, 0);
  ASSERT_GT(piped.Output.size(), 400000u);

  const std::string file = dir.File("letter.eml");
  const auto written = RunCommand(compose + " > " + Quote(file) + " && cat " + Quote(file));
  ASSERT_EQ(written.ExitCode, 0);
  EXPECT_TRUE(written.Output == piped.Output);

  // The file already has content, so the comparison shows both that "before" is kept and that the
  // letter starts right after it.
  testutil::WriteFile(file, "before\n");
  const auto appended = RunCommand(compose + " >> " + Quote(file) + " && cat " + Quote(file));
  ASSERT_EQ(appended.ExitCode, 0);
  EXPECT_TRUE(appended.Output == "before\n" + piped.Output);
}

// A long text read from standard input, a file or a pipe, makes the letter its file makes.
TEST(ComposeCommand, LongTextFromStandardInputIsTheSameAsFromItsFile) {
  testutil::TempDir dir;
  std::string text;
  // 3 << 19 is 1572864 bytes, or 1.5 MiB. Each line has 18 bytes, so the loop stops after 87382
  // lines with 1572876 bytes. Here too the literal is split so that the e is not taken into the
  // \x9f escape.
  while (text.size() < (std::size_t{3} << 19))
    text +=
        "Gr\xc3\xbc\xc3\x9f"
        "e aus K\xc3\xb6ln\n";
  const std::string file = dir.File("text.txt");
  testutil::WriteFile(file, text);
  const std::string compose =
      Quote(Cli) + " compose --from f@x --to a@x --date D --message-id '<i@x>' --text ";
  const auto named = RunCommand(compose + Quote(file));
  ASSERT_EQ(named.ExitCode, 0);
  // Makes sure the text really went through the encoder, so the comparisons below cover encoded
  // output and not text passed on as it was.
  ASSERT_NE(named.Output.find("Content-Transfer-Encoding: quoted-printable\r\n"),
            std::string::npos);
  // Here standard input is the file itself, with a size and a position that can be moved. Through
  // the pipe further down neither can be had, and the letter must not depend on that.
  const auto redirected = RunCommand(compose + "- < " + Quote(file));
  EXPECT_EQ(redirected.ExitCode, 0);
  EXPECT_TRUE(redirected.Output == named.Output);
  const auto piped = RunCommand("cat " + Quote(file) + " | " + compose + "-");
  EXPECT_EQ(piped.ExitCode, 0);
  EXPECT_TRUE(piped.Output == named.Output);
}

// Repeated options: count times "--option NAMEi@x".
std::string Addresses(const std::string& Option, int Count) {
  // The name is the option without its two dashes: "--to" with a count of 2 gives " --to to1@x
  // --to to2@x". The leading space lets results be joined to each other and to a command as they
  // are.
  std::string args;
  for (int i = 1; i <= Count; ++i) {
    args += " " + Option + " " + Option.substr(2) + std::to_string(i) + "@x";
  }
  return args;
}

TEST(ComposeCommand, MoreAddressesThanALetterCarriesIsAnErrorThatSaysSo) {
  // Exactly at all three limits the letter is still made. The rows below then go over one limit at
  // a time.
  const auto full = RunCommand(Quote(Cli) + " compose --from f@x" + Addresses("--to", 20) +
                               Addresses("--cc", 5) + Addresses("--bcc", 5));
  ASSERT_EQ(full.ExitCode, 0);
  // The last address of each list shows that none was dropped. To puts each further address on a
  // folded line of its own, while CC joins them with a bare comma.
  EXPECT_NE(full.Output.find("\tto20@x\r\n"), std::string::npos) << full.Output;
  EXPECT_NE(full.Output.find(",cc5@x\r\n"), std::string::npos) << full.Output;

  const struct {
    std::string Args, Error;
  } rows[] = {
      {Addresses("--to", 21), "at most 20 To addresses (21 given)"},
      {Addresses("--to", 1) + Addresses("--cc", 6), "at most 5 CC addresses (6 given)"},
      {Addresses("--to", 1) + Addresses("--bcc", 9), "at most 5 BCC addresses (9 given)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Error);
    const auto r = RunCommand(Quote(Cli) + " compose --from f@x" + row.Args + " 2>&1");
    EXPECT_EQ(r.ExitCode, 2);
    // Only the first line is compared, so the program may print more after the error.
    EXPECT_EQ(r.Output.substr(0, r.Output.find('\n')), "onlysend compose: " + row.Error);
  }
}

TEST(ComposeCommand, MissingSenderOrMalformedAddressIsAUsageErrorWithNoOutput) {
  const std::pair<std::string, std::string> rows[] = {
      {"--to b@x.test", "--from is required"},
      {"--from ann@x.test --to 'a@b.test>, <c@d.test'",
       "The To address 'a@b.test>, <c@d.test' has text after the address"},
  };
  for (const auto& [args, error] : rows) {
    SCOPED_TRACE(args);
    testutil::TempDir dir;
    const auto r = RunCommand(Quote(Cli) + " compose " + args + " 2>" + Quote(dir.File("err")));
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.Output, "");
    const std::string err = testutil::ReadFile(dir.File("err"));
    EXPECT_EQ(err.substr(0, err.find('\n')), "onlysend compose: " + error);
  }
}

// A '<' inside a comment or a quoted local part is no address: the header names the mailbox
// the envelope goes to, and the Message-ID takes the sender's own domain.
TEST(ComposeCommand, HeadersNameTheAddressThatIsReadNotOneInsideAComment) {
  const auto r = RunCommand(Quote(Cli) +
                            " compose --date 'Fri, 18 Dec 2026 00:00:00 +0000'"
                            " --from 'J\xC3\xBCrgen <j@x.test> (c <boss@corp.test>)'"
                            " --reply-to 'r@x.test (x <boss@corp.test>)'"
                            " --to 'j@x.test (J\xC3\xBCrgen <boss@corp.test>)' --to b@x.test"
                            " --cc '\"\xC3\xBC<boss@corp.test>\"@x.test' --subject s");
  ASSERT_EQ(r.ExitCode, 0);
  // The 2 keeps the CRLF that ends the last header, so that searches ending in "\r\n" can match
  // that header as well.
  const std::string headers = r.Output.substr(0, r.Output.find("\r\n\r\n") + 2);
  EXPECT_NE(headers.find("\r\nFrom: =?utf-8?B?SsO8cmdlbg==?= <j@x.test>\r\n"), std::string::npos)
      << headers;
  EXPECT_NE(headers.find("\r\nReply-To: <r@x.test>\r\n"), std::string::npos) << headers;
  EXPECT_NE(headers.find("\r\nTo: <j@x.test>,\r\n\tb@x.test\r\n"), std::string::npos) << headers;
  // This quoted local part contains what looks like an address in brackets. It belongs to the
  // mailbox at x.test and must come out unchanged, with its UTF-8 letter as it is.
  EXPECT_NE(headers.find("\r\nCC: \"\xC3\xBC<boss@corp.test>\"@x.test\r\n"), std::string::npos)
      << headers;
  EXPECT_NE(headers.find("@x.test>\r\n"), std::string::npos);  // the Message-ID's domain
  // No header may end in the address from a comment, and a Message-ID made with that domain would
  // be caught here too. The CC line does not match, because its bracket is followed by the closing
  // quote and @x.test.
  EXPECT_EQ(headers.find("corp.test>\r\n"), std::string::npos) << headers;
  EXPECT_EQ(headers.find("<boss@corp.test>)"), std::string::npos) << headers;
}

// A letter without recipients is a well-formed command that cannot be carried out and exits with
// 1. An option without its value or one that compose does not take is wrong usage and exits with
// 2.
TEST(ComposeCommand, NoRecipientsAndWrongUsage) {
  const auto none = RunCommand(Quote(Cli) + " compose --from f@x 2>&1");
  EXPECT_EQ(none.ExitCode, 1);
  EXPECT_NE(none.Output.find("No recipients specified"), std::string::npos);
  for (const std::string args : {"--to", "--bogus x", "--to a@x --include-bcc"}) {
    SCOPED_TRACE(args);
    const auto r = RunCommand(Quote(Cli) + " compose " + args + " 2>/dev/null");
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.Output, "");
  }
}

}  // namespace
