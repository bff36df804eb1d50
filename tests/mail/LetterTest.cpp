// The rules that turn a person's letter into a message and its wire text.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>

#include "mail/Letter.h"
#include "tests/common/RunCommand.h"
#include "tests/common/TestData.h"

namespace {

using ip::TStringList;

TEST(Letter, JoinKeywords) {
  struct Row {
    TStringList Lines;
    std::string Expected;
  };
  const Row rows[] = {
      {{}, ""},
      {{""}, ""},
      {{"x;", "   ", "y"}, "x, y"},
      {{"", "b"}, "b"},
      {{" a ;", "\tb;;", "c"}, "a, b, c"},  // ";" as the window takes it, empty ones dropped
      {{"a, b,c", " ,d"}, "a, b, c, d"},    // "," as the header writes it
      {{"a\tb", "c\t;\t"}, "a b, c"},       // no tab reaches the header
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ip::JoinKeywords(row.Lines), row.Expected);
  }
}

TEST(Letter, MailFromText) {
  EXPECT_EQ(ip::MailFromText("Ann Lee", "ann@x"), "\"Ann Lee\" <ann@x>");
  // No name: a bare address, not `"" <solo@x>`.
  EXPECT_EQ(ip::MailFromText("", "solo@x"), "solo@x");
  EXPECT_EQ(ip::MailFromText("", ""), "");
  // A quote or backslash in the name stays inside the name.
  const std::string from = ip::MailFromText(R"(Ann "Q" Lee \ Co)", "ann@x.test");
  EXPECT_EQ(from, R"("Ann \"Q\" Lee \\ Co" <ann@x.test>)");
  EXPECT_EQ(ip::ParseMailbox(from).DisplayName, R"(Ann "Q" Lee \ Co)");
  EXPECT_EQ(ip::ParseMailbox(from).Address, "ann@x.test");
  // A name typed with its quotes is not quoted a second time.
  EXPECT_EQ(ip::MailFromText(R"("Lee, Ann")", "ann@x"), R"("Lee, Ann" <ann@x>)");
  EXPECT_EQ(ip::MailFromText(R"("a \" b")", "ann@x"), R"("a \" b" <ann@x>)");
  EXPECT_EQ(ip::MailFromText(R"("a" b")", "ann@x"), R"("\"a\" b\"" <ann@x>)");
}

// RFC 5322 3.6.2: a Sender line only when someone other than the author sends the letter.
TEST(Letter, SenderIsWrittenOnlyWhenItIsNotTheFromAddress) {
  const struct {
    std::string From, Sender, Written;
  } rows[] = {
      {"Ann <ann@x.test>", "", ""},
      {"Ann <ann@x.test>", "Ann <ann@x.test>", ""},  // the window sends From as Sender
      {"Ann <ann@x.test>", "ann@X.TEST", ""},
      {"Ann <ann@x.test>", "Bob <bob@x.test>", "Bob <bob@x.test>"},
      {"Ann <ann@x.test>", "ANN@x.test", "ANN@x.test"},  // the local part is the mailbox's own
  };
  for (const auto& row : rows) {
    ip::TLetter letter;
    letter.From = row.From;
    letter.Sender = row.Sender;
    letter.MailTo = {"b@x"};
    ip::TIpMailMessage message;
    message.NewMessage();
    ip::FillMessage(letter, message);
    EXPECT_EQ(message.Sender, row.Written) << row.Sender;
  }
}

// The text CheckAttachments raises for a list of files, empty when it accepts them all.
std::string AttachmentError(const TStringList& Files) {
  try {
    ip::CheckAttachments(Files);
  } catch (const ip::EIpAttachmentError& e) {
    return e.what();
  }
  return {};
}

TEST(Letter, CheckAttachmentsAcceptsOnlyReadableRegularFilesAndNamesTheFirstOther) {
  testutil::TempDir dir;
  const std::string file = dir.File("notes.txt"), fifo = dir.File("fifo"),
                    socketName = dir.File("socket"), locked = dir.File("locked.txt");
  testutil::WriteFile(file, "words");
  testutil::WriteFile(dir.File("empty.txt"), "");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socketName.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  struct Row {
    TStringList Files;
    std::string Error;
  };
  const Row rows[] = {
      {{}, ""},
      {{file, dir.File("empty.txt"), file}, ""},
      {{file, dir.File("missing.pdf")}, "Attachment not found: " + dir.File("missing.pdf")},
      {{dir.Path}, "Attachment is not a regular file: " + dir.Path + " (a directory)"},
      // Rejected without being opened: an open of a FIFO without a writer would wait forever.
      {{fifo}, "Attachment is not a regular file: " + fifo + " (a FIFO)"},
      {{"/dev/null"}, "Attachment is not a regular file: /dev/null (a character device)"},
      {{socketName}, "Attachment is not a regular file: " + socketName + " (a socket)"},
      {{file + "/x"}, "Attachment cannot be read: " + file + "/x (Not a directory)"},
      {{""}, "Attachment has an empty file name"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.Files));
    EXPECT_EQ(AttachmentError(row.Files), row.Error);
  }
  close(listener);

  // The superuser reads any file, so the refused open is only seen by an ordinary user.
  if (geteuid() != 0) {
    testutil::WriteFile(locked, "secret");
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    EXPECT_EQ(AttachmentError({locked}),
              "Attachment cannot be read: " + locked + " (Permission denied)");
  }
}

TEST(Letter, EveryAddressIsReadWholeAndTheFirstBadOneIsNamedWithItsField) {
  const auto error = [](const std::function<void(ip::TLetter&)>& Change) -> std::string {
    ip::TLetter letter;
    letter.From = "\"Ann\" <ann@x.test>";
    letter.MailTo = {"bob@x.test"};
    Change(letter);
    try {
      ip::CheckLetterAddresses(letter);
      return {};
    } catch (const ip::EIpAddressError& e) {
      return e.what();
    }
  };
  EXPECT_EQ(error([](ip::TLetter&) {}), "");
  EXPECT_EQ(error([](ip::TLetter& L) {
              L.Sender = "Ann <ann@x.test>";
              L.ReplyTo = "reply@x.test";
            }),
            "");
  const struct {
    const char* Case;
    std::function<void(ip::TLetter&)> Change;
    std::string Error;
  } rows[] = {
      {"no From", [](ip::TLetter& L) { L.From.clear(); },
       "The letter has no sender: the From address is empty"},
      // The window's From text when only a name was typed.
      {"name only", [](ip::TLetter& L) { L.From = ip::MailFromText("Ann", ""); },
       "The letter has no sender: the From address is empty"},
      {"From", [](ip::TLetter& L) { L.From = "a@b.test> SIZE=1 AUTH=<x@y"; },
       "The From address 'a@b.test> SIZE=1 AUTH=<x@y' has text after the address"},
      {"Sender", [](ip::TLetter& L) { L.Sender = "ann"; }, "The Sender address 'ann' has no @"},
      {"Reply-To", [](ip::TLetter& L) { L.ReplyTo = "a@x.test, b@x.test"; },
       "The Reply-To address 'a@x.test, b@x.test' holds more than one address"},
      {"To", [](ip::TLetter& L) { L.MailTo.push_back("a@b.test>, <c@d.test"); },
       "The To address 'a@b.test>, <c@d.test' has text after the address"},
      {"CC",
       [](ip::TLetter& L) {
         L.CC = {"cy@x.test", "team: a@x.test;"};
       },
       "The CC address 'team: a@x.test;' is a group, and a group is not a single address"},
      {"BCC", [](ip::TLetter& L) { L.BCC = {"dee@x.test\r\nDATA"}; },
       "The BCC address 'dee@x.test\\x0d\\x0aDATA' holds a CR, LF or NUL character"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Case);
    EXPECT_EQ(error(row.Change), row.Error);
  }
}

TEST(Letter, AttachmentsMakeAMultipartLetterWithThePreamble) {
  ip::TLetter letter;
  letter.From = "F";
  letter.MailTo = {"a@x"};
  letter.Text = ip::TLetterText::FromLines({"Hello"});
  letter.Attachments = {"unused.bin"};
  ip::TIpMailMessage message;
  message.NewMessage();
  ip::FillMessage(letter, message);
  EXPECT_EQ(message.ContentType, "multipart");
  EXPECT_EQ(message.ContentSubtype, "mixed");
  ASSERT_EQ(message.MimeParts.Count(), 1);
  ip::TIpMimeEntity* text = message.MimeParts.Items(0);
  EXPECT_EQ(text->ContentType, "text");
  EXPECT_EQ(text->ContentSubtype, "plain");
  text->Body->SetPosition(0);
  EXPECT_EQ(text->Body->ReadLine(), "Hello");
  message.Body->SetPosition(0);
  EXPECT_EQ(message.Body->ReadLine(), ip::MimePreambleLines[0]);
  EXPECT_EQ(message.Body->ReadLine(), ip::MimePreambleLines[1]);
}

// Only a letter whose Date and Message-ID are both given is meant to come out the same each time.
TEST(Letter, BoundariesDeriveFromTheMessageIdOnlyWhenDateAndIdAreGiven) {
  struct Case {
    const char* Date;
    const char* MessageID;
    const char* Seed;
  };
  for (const Case& c : {Case{"Tue, 15 Dec 2026 23:59:01 +0100", "<1@x>", "<1@x>"},
                        Case{"", "<1@x>", ""}, Case{"Tue, 15 Dec 2026 23:59:01 +0100", "", ""}}) {
    ip::TLetter letter;
    letter.From = "a@x";
    letter.MailTo = {"b@x"};
    letter.Date = c.Date;
    letter.MessageID = c.MessageID;
    letter.Attachments = {"unused.bin"};
    ip::TIpMailMessage message;
    message.NewMessage();
    ip::FillMessage(letter, message);
    EXPECT_EQ(message.BoundarySeed, c.Seed) << c.Date << " " << c.MessageID;
  }
}

std::string WireText(ip::TIpMessage& Message) {
  std::string all, line;
  Message.SetMessagePosition(0);
  while (!Message.AtEndOfMessage()) {
    Message.ReadLineCRLF(line);
    all += line;
  }
  return all;
}

// The wire text of a letter with the text (and one attachment when given), at a fixed date.
std::string ComposedLetter(const ip::TLetterText& Text, const std::string& Attachment) {
  ip::TLetter letter;
  letter.From = "a@x";
  letter.MailTo = {"b@x"};
  letter.Text = Text;
  letter.Date = "Tue, 15 Dec 2026 23:59:01 +0100";
  letter.MessageID = "<1@x>";
  if (!Attachment.empty()) letter.Attachments = {Attachment};
  ip::TIpMailMessage message;
  message.NewMessage();
  ip::FillMessage(letter, message);
  ip::ComposeLetter(message, letter.Attachments, "", false);
  return testutil::SameBoundary(WireText(message));
}

// CR LF, LF and a CR alone are each one line end, in the text alone and as the first part, in
// 7bit and in quoted-printable: the letter is the one the same text with CR LF line ends makes.
TEST(Letter, TextLineEndsOfEveryKindComposeAsCrLf) {
  struct Case {
    const char* Name;
    std::string Bytes;
    std::string CrLf;
    bool Plain;
  };
  const std::string utf8 =
      "Gr\xc3\xbc\xc3\x9f"
      "e ";
  const Case cases[] = {
      {"LF", "one\ntwo\n", "one\r\ntwo\r\n", true},
      {"LF, no last line end", "one\ntwo", "one\r\ntwo", true},
      {"CR alone", "one\rtwo\r", "one\r\ntwo\r\n", true},
      {"all three", "one\rtwo\nthree\r\n", "one\r\ntwo\r\nthree\r\n", true},
      {"a CR before CR LF", "one\r\r\n", "one\r\n\r\n", true},
      {"empty lines", "\n\r\r\n", "\r\n\r\n\r\n", true},
      {"a blank before CR", "trailing \r", "trailing \r\n", true},
      {"UTF-8 with LF", utf8 + "\nK\xc3\xb6ln", utf8 + "\r\nK\xc3\xb6ln", false},
      {"UTF-8 with CR", utf8 + "\rK\xc3\xb6ln\r", utf8 + "\r\nK\xc3\xb6ln\r\n", false},
      {"a line of 999 octets", std::string(999, 'y') + "\r", std::string(999, 'y') + "\r\n", false},
  };
  testutil::TempDir dir;
  const std::string attachment = dir.File("a.bin");
  testutil::WriteFile(attachment, "\x01\x02");
  for (const Case& c : cases) {
    for (const std::string& file : {std::string(), attachment}) {
      SCOPED_TRACE(std::string(c.Name) + (file.empty() ? "" : ", with an attachment"));
      const std::string wire = ComposedLetter(ip::TLetterText::FromBytes(c.Bytes), file);
      EXPECT_EQ(wire, ComposedLetter(ip::TLetterText::FromBytes(c.CrLf), file));
      EXPECT_EQ(wire.find("quoted-printable") == std::string::npos, c.Plain) << wire;
      EXPECT_EQ(wire.find("=0D"), std::string::npos) << wire;
    }
  }
}

std::string Hex(const std::string& Bytes) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : Bytes) {
    hex += Digits[static_cast<unsigned char>(c) >> 4];
    hex += Digits[static_cast<unsigned char>(c) & 15];
  }
  return hex;
}

// What Python's email package reads back as the text is the text given, each line end as one
// "\n", its last line end too, in a letter of text alone and as the part before an attachment,
// with the character set declared wherever the text is labelled. A text over 100 KiB is encoded
// as the letter is written; it must read the same.
TEST(Letter, PythonReadsTheTextBackWithEveryLineEnd) {
  const std::string reader =
      "/usr/bin/python3 -c '\n"
      "import email, email.policy, sys\n"
      "data = sys.stdin.buffer.read()\n"
      "for policy in (email.policy.compat32, email.policy.default):\n"
      "    m = email.message_from_bytes(data, policy=policy)\n"
      "    part = next(p for p in m.walk() if not p.is_multipart())\n"
      "    defects = sum(len(p.defects) for p in m.walk())\n"
      "    charset = part.get_content_charset() or \"\"\n"
      "    text = part.get_payload(decode=True).decode(charset or \"ascii\")\n"
      "    if policy is email.policy.default: assert part.get_content() == text\n"
      "    print(defects, charset, text.replace(\"\\r\\n\", \"\\n\").encode().hex())\n"
      "'";
  const std::string utf8 =
      "Gr\xc3\xbc\xc3\x9f"
      "e aus K\xc3\xb6ln";
  struct Case {
    const char* Name;
    std::string Text;
    bool Ascii;
  };
  std::string big, bigAscii;
  while (big.size() < 150000) big += utf8 + "\r";
  while (bigAscii.size() < 150000) bigAscii += "a line of text\r";
  const Case cases[] = {
      {"ASCII, CR alone", "one\rtwo\r\rthree\r", true},
      {"ASCII, CR LF", "one\r\ntwo\r\n\r\nthree\r\n", true},
      {"ASCII, LF", "one\ntwo\n\nthree\n", true},
      {"ASCII, no last line end", "one\ntwo", true},
      {"UTF-8, CR alone", utf8 + "\r" + utf8 + "\r\r", false},
      {"UTF-8, CR LF", utf8 + "\r\n" + utf8 + "\r\n", false},
      {"UTF-8, LF", utf8 + "\n\n" + utf8 + "\n", false},
      {"ASCII over 100 KiB, CR alone", bigAscii, true},
      {"UTF-8 over 100 KiB, CR alone", big, false},
  };
  testutil::TempDir dir;
  const std::string attachment = dir.File("a.bin");
  testutil::WriteFile(attachment, "\x01\x02");
  for (const Case& c : cases) {
    for (const bool attached : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (attached ? ", with an attachment" : ""));
      const std::string wire =
          ComposedLetter(ip::TLetterText::FromBytes(c.Text), attached ? attachment : "");
      EXPECT_EQ(wire.find("=0D"), std::string::npos);
      std::string expected;
      for (std::size_t i = 0; i < c.Text.size(); ++i) {
        if (c.Text[i] == '\r' && i + 1 < c.Text.size() && c.Text[i + 1] == '\n') continue;
        expected += c.Text[i] == '\r' ? '\n' : c.Text[i];
      }
      // Only a part can end without a line end: a letter's last line has one.
      if (!attached && expected.back() != '\n') expected += '\n';
      const std::string charset = !attached && c.Ascii ? "" : c.Ascii ? "us-ascii" : "utf-8";
      const std::string line = "0 " + charset + " " + Hex(expected) + "\n";
      const testutil::CommandResult seen = testutil::RunCommand(reader, wire);
      ASSERT_EQ(seen.ExitCode, 0);
      EXPECT_TRUE(seen.Output == line + line) << seen.Output.substr(0, 300);
    }
  }
}

TEST(Letter, TextIsReadWholeFromAFileFromItsPositionAndFromAPipe) {
  testutil::TempDir dir;
  // Below and above the size from which a text gets memory of its own.
  for (const std::size_t size : {std::size_t{100000}, std::size_t{3} << 20}) {
    SCOPED_TRACE(size);
    const std::string bytes = std::string(size, 'x') + "\r\nend";
    testutil::WriteFile(dir.File("text"), bytes);
    ip::TFileStream file(dir.File("text"), ip::TFileStream::fmOpenRead);
    EXPECT_TRUE(ip::TLetterText::Read(file).View() == bytes);
    file.SetPosition(99990);
    EXPECT_TRUE(ip::TLetterText::Read(file).View() == bytes.substr(99990));
    EXPECT_TRUE(ip::TLetterText::Read(file).Empty()) << "at the end";
  }

  // A pipe tells no size: everything up to its end is read all the same.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], "from a pipe\n", 12), 12);
  close(ends[1]);
  ip::TFileStream pipeEnd(ends[0], true);
  EXPECT_EQ(ip::TLetterText::Read(pipeEnd).View(), "from a pipe\n");
}

TEST(Letter, ComposeNamesBccOnlyWhenAskedAndKeepsAnXMailerOfItsOwn) {
  ip::TIpMailMessage message;
  message.NewMessage();
  message.From = "F";
  message.MailTo = {"a@x"};
  message.BCC = {"hidden@x"};
  message.UserFields = {"x-mailer: mine"};
  const TStringList recipients = ip::ComposeLetter(message, {}, "Quorix software", false);
  EXPECT_EQ(recipients, (TStringList{"a@x", "hidden@x"}));
  EXPECT_EQ(WireText(message), "From: F\r\nTo: a@x\r\nx-mailer: mine\r\n\r\n");
  EXPECT_EQ(message.BCC, TStringList{"hidden@x"});  // given back for RCPT TO

  message.UserFields.clear();
  ip::ComposeLetter(message, {}, "Quorix software", true);
  EXPECT_EQ(WireText(message),
            "From: F\r\nTo: a@x\r\nBCC: hidden@x\r\nX-Mailer: Quorix software\r\n\r\n");
}

TEST(Letter, ComposeRefusesALetterWithoutRecipientsAndKeepsBccAfterAFailure) {
  ip::TIpMailMessage message;
  message.NewMessage();
  try {
    ip::ComposeLetter(message, {}, "X", false);
    FAIL() << "composed a letter without recipients";
  } catch (const ip::EIpBaseException& e) {
    EXPECT_STREQ(e.what(), "No recipients specified");
  }

  testutil::TempDir dir;
  message.BCC = {"hidden@x"};
  EXPECT_THROW(ip::ComposeLetter(message, {dir.File("missing.bin")}, "X", false),
               ip::EIpBaseException);
  EXPECT_EQ(message.BCC, TStringList{"hidden@x"});
}

}  // namespace
