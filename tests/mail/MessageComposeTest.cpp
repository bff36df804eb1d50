// Composing a mail message: the header rows and their order, the letters the system sends, the
// store of a large letter, attached files, and reading the wire text back line by line.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <regex>
#include <vector>

#include "mail/LetterStream.h"
#include "mail/Message.h"
#include "platform/Files.h"
#include "tests/common/RunCommand.h"
#include "tests/common/TestData.h"

using namespace ip;

namespace {

using testutil::RandomBytes;

// Four groups of upper-case hex digits, 8, 8, 8 and 4 long. The tests check a boundary against
// this form first and then compare the letter with the boundary replaced or worked out.
const std::regex BoundaryForm("^_NextPart_[0-9A-F]{8}-[0-9A-F]{8}-[0-9A-F]{8}-[0-9A-F]{4}$");

// The exact bytes of the composed wire text.
std::string Wire(TIpMessage& Msg) {
  // MessageSize gives the length up front, so the whole text is read in one call. The position is
  // set to 0 first, because reading starts wherever the stream stands.
  std::string text(static_cast<std::size_t>(Msg.MessageSize()), '\0');
  Msg.SetMessagePosition(0);
  Msg.MessageStream().ReadBuffer(text.data(), static_cast<std::int64_t>(text.size()));
  return text;
}

// Composes first and reads afterwards; a caller that wants the text of an earlier compose uses
// Wire alone.
std::string Composed(TIpMessage& Msg) {
  Msg.ComposeMessage();
  return Wire(Msg);
}

// Steps over what it has just put in. Turning "\n" into "\r\n" would otherwise find the new LF
// again and never end. From must not be empty, for an empty string is found at every position.
std::string Replace(std::string S, const std::string& From, const std::string& To) {
  for (std::size_t p = 0; (p = S.find(From, p)) != std::string::npos; p += To.size()) {
    S.replace(p, From.size(), To);
  }
  return S;
}

// A letter as the Send command fills it.
void FillLetter(TIpMessage& Msg) {
  // No Date or Message-ID is set here, so the composed text holds nothing that changes from run to
  // run.
  Msg.NewMessage();
  Msg.ReplyTo = "reply@example.org";
  Msg.From = "Ann <ann@example.org>";
  Msg.MailTo = {"bob@example.org", "Carl <carl@example.org>"};
  Msg.Subject = "Minutes";
  Msg.CC = {"dora@example.org", "emil@example.org"};
  Msg.Sender = "ann@example.org";
  Msg.Keywords = "minutes, march";
  Msg.UserFields.push_back("X-Mailer: Only send mail v1.15");
}

// The rows FillLetter leads to, without the empty line that ends a header, so a test can go on
// with MIME rows. The To list puts each address on a line of its own, while CC stays on one line.
const char* const LetterHeader =
    "Reply-To: reply@example.org\r\n"
    "From: Ann <ann@example.org>\r\n"
    "To: bob@example.org,\r\n"
    "\tCarl <carl@example.org>\r\n"
    "Subject: Minutes\r\n"
    "CC: dora@example.org,emil@example.org\r\n"
    "Sender: ann@example.org\r\n"
    "Keywords: minutes, march\r\n"
    "X-Mailer: Only send mail v1.15\r\n";

// The last two bytes are not valid UTF-8, and two blanks stand before them; the tests expect all
// of these to arrive unchanged.
const TStringList LetterText = {"Dear all,", "the minutes are attached.  \xE4\xF6"};

}  // namespace

// ---- The letters the system sends ------------------------------------------------------------

TEST(MessageCompose, PlainLetter) {
  // Without a content type the letter gets no MIME rows: the header, an empty line, then the text.
  TIpMessage msg;
  FillLetter(msg);
  msg.EncodeBodyStrings(LetterText, "");
  EXPECT_EQ(Composed(msg), std::string(LetterHeader) +
                               "\r\n"
                               "Dear all,\r\n"
                               "the minutes are attached.  \xE4\xF6\r\n");
}

TEST(MessageCompose, LetterWithAnAttachedFile) {
  testutil::TempDir dir;
  const std::string path = dir.File("figures.unknownext");
  const std::string content = RandomBytes(200, 7);
  testutil::WriteFile(path, content);
  // An outside tool makes the expected encoding, so the test does not check the encoder against
  // itself. Its lines end in LF and are turned into CR LF for the comparison.
  const testutil::CommandResult base64 = testutil::RunCommand("base64 -w 76", content);
  ASSERT_EQ(base64.ExitCode, 0);

  TIpMessage msg;
  FillLetter(msg);
  msg.ContentType = "multipart";
  msg.ContentSubtype = "mixed";
  // In a multipart letter the message's own body comes before the first delimiter, as a note for
  // readers that do not know MIME.
  msg.EncodeBodyStrings({"This message is in MIME format. Since your mail reader does not",
                         "understand this format, some or all of this message may not be legible."},
                        "");
  // Made before AttachFile so that the text becomes the first part.
  msg.GetTextPart(true)->EncodeBodyStrings(LetterText, "");
  msg.AttachFile(path);

  std::string text = Composed(msg);
  // The boundary is not known beforehand, so its form is checked here and a fixed word then takes
  // its place. The rest of the letter can be compared byte for byte.
  ASSERT_TRUE(std::regex_match(msg.Boundary, BoundaryForm)) << msg.Boundary;
  text = Replace(text, msg.Boundary, "{boundary}");
  EXPECT_EQ(text, std::string(LetterHeader) +
                      "MIME-Version: 1.0\r\n"
                      "Content-Type: multipart/mixed;\r\n"
                      "\tboundary=\"{boundary}\"\r\n"
                      "\r\n"
                      "This message is in MIME format. Since your mail reader does not\r\n"
                      "understand this format, some or all of this message may not be legible.\r\n"
                      "--{boundary}\r\n"
                      "Content-Type: text/plain\r\n"
                      "Content-Transfer-Encoding: 7bit\r\n"
                      "\r\n"
                      "Dear all,\r\n"
                      "the minutes are attached.  \xE4\xF6\r\n"
                      "--{boundary}\r\n"
                      "Content-Type: application/octet-stream;name=\"figures.unknownext\"\r\n"
                      "Content-Transfer-Encoding: base64\r\n"
                      "Content-Disposition: attachment;filename=\"figures.unknownext\";size=200\r\n"
                      "\r\n" +
                      Replace(base64.Output, "\n", "\r\n") + "--{boundary}--\r\n");
  EXPECT_EQ(Composed(msg), Wire(msg)) << "composing again gives the same text";
}

// ---- Header rows ------------------------------------------------------------------------------

TEST(MessageCompose, HeaderRows) {
  // Set fills an empty message with just the fields a row is about; a header row that Expected
  // does not list must not appear.
  struct Case {
    const char* What;
    std::function<void(TIpMessage&)> Set;
    std::string Expected;  // the header block without its closing empty line
  };
  // "CC: ", the 995 characters and the comma make a line of 1000 characters, and the next item no
  // longer joins it.
  const std::string longItem(995, 'x');
  const std::vector<Case> cases = {
      {"one To item has no comma", [](TIpMessage& M) { M.MailTo = {"a"}; }, "To: a\r\n"},
      {"three To items, one per line",
       [](TIpMessage& M) {
         M.MailTo = {"a", "b", "c"};
       },
       "To: a,\r\n\tb,\r\n\tc\r\n"},
      {"CC on one line without spaces",
       [](TIpMessage& M) {
         M.CC = {"a", "b"};
       },
       "CC: a,b\r\n"},
      {"a long CC item pushes the next one to a TAB line",
       [&](TIpMessage& M) {
         M.CC = {longItem, "b"};
       },
       "CC: " + longItem + ",\r\n\tb\r\n"},
      {"References joined with nothing",
       [](TIpMessage& M) {
         M.References = {"<a>", "<b>"};
       },
       "References: <a><b>\r\n"},
      {"Received split at TABs, one header per item",
       [](TIpMessage& M) {
         // Each TAB becomes a line break followed by a TAB, and the blank after the first TAB is
         // dropped: "from a\t by b ;" comes out as "from a" and a second line "by b ;". The second
         // item starts a header of its own.
         M.Received = {"from a\t by b ;\tdate", "from c"};
       },
       "Received: from a\r\n\tby b ;\r\n\tdate\r\nReceived: from c\r\n"},
      {"user fields unchanged, empty ones too",
       [](TIpMessage& M) {
         M.UserFields = {"x-lower:no space", "", "X-Two: 2"};
       },
       "x-lower:no space\r\n\r\nX-Two: 2\r\n"},
      {"Date and Message-ID only when set",
       [](TIpMessage& M) {
         // Set in the opposite order to the one expected, since the place of a row does not depend
         // on when its field was set.
         M.SetDate("Tue, 1 Apr 2025 10:00:00 +0200");
         M.SetMessageID("<1@x>");
       },
       "Message-ID: <1@x>\r\nDate: Tue, 1 Apr 2025 10:00:00 +0200\r\n"},
      {"other headers after Followup-To, in collection order, taken ones left out",
       [](TIpMessage& M) {
         M.FollowupTo = "poster";
         TIpHeaderItem& a = M.Headers.Add();
         a.SetName("X-Taken");
         a.SetValue({"1"});
         // Marks the header as taken, so it is left out of the letter although it stays in the
         // collection.
         a.IsProperty = true;
         TIpHeaderItem& b = M.Headers.Add();
         b.SetName("Comments");
         b.SetValue({"one line"});
         TIpHeaderItem& c = M.Headers.Add();
         c.SetName("Resent-From");
         // A header with two values is written twice under the same name, and a TAB inside a value
         // folds the line as it does in Received.
         c.SetValue({"a\tb", "c"});
       },
       "Followup-To: poster\r\nComments: one line\r\nResent-From: a\r\n\tb\r\nResent-From: c\r\n"},
      {"every row in its place",
       [](TIpMessage& M) {
         M.ReturnPath = "<rp>";
         M.Received = {"r"};
         M.Path = {"p1", "p2"};
         M.Newsgroups = {"n1", "n2"};
         M.SetMessageID("<id>");
         M.DispositionNotificationTo = "dnt";
         M.ReplyTo = "rt";
         M.From = "f";
         M.MailTo = {"t"};
         M.Subject = "s";
         M.SetDate("d");
         M.Organization = "o";
         M.CC = {"c"};
         M.BCC = {"b1", "b2"};
         M.InReplyTo = "irt";
         M.References = {"ref"};
         M.Sender = "se";
         M.Keywords = "k";
         M.UserFields = {"X-U: u"};
         M.Control = "ctl";
         M.FollowupTo = "fu";
         // These two fields have no row in the expected text, even though they are set.
         M.NNTPPostingHost = "never";
         M.PostingHost = "never";
         M.Headers.Add().SetName("H");
         M.Headers.Items(0).SetValue({"h"});
         // The content type brings three rows at the end: MIME-Version, Content-Type and the
         // transfer encoding, which is 7bit unless it is changed.
         M.ContentType = "text";
         M.ContentSubtype = "plain";
       },
       "Return-Path: <rp>\r\nReceived: r\r\nPath: p1,\r\n\tp2\r\nNewsgroups: n1,n2\r\n"
       "Message-ID: <id>\r\nDisposition-Notification-To: dnt\r\nReply-To: rt\r\nFrom: f\r\n"
       "To: t\r\nSubject: s\r\nDate: d\r\nOrganization: o\r\nCC: c\r\nBCC: b1,b2\r\n"
       "In-Reply-To: irt\r\nReferences: ref\r\nSender: se\r\nKeywords: k\r\nX-U: u\r\n"
       "Control: ctl\r\nFollowup-To: fu\r\nH: h\r\nMIME-Version: 1.0\r\n"
       "Content-Type: text/plain\r\nContent-Transfer-Encoding: 7bit\r\n"},
      {"a line break inside a value continues on a TAB line",
       [](TIpMessage& M) {
         // The TAB makes the second line a continuation of Subject, so "Bcc:" does not become a
         // header of its own. CR, LF and CR LF each count as one break, and a break at the very
         // end of a value leaves a line holding only a TAB.
         M.Subject = "hi\r\nBcc: victim@example.org";
         M.From = "a\rb\nc\r\n";
         M.UserFields = {"X-A: 1\n\nX-B: 2"};
       },
       "From: a\r\n\tb\r\n\tc\r\n\t\r\nSubject: hi\r\n\tBcc: victim@example.org\r\n"
       "X-A: 1\r\n\t\r\n\tX-B: 2\r\n"},
  };
  for (const Case& c : cases) {
    // A new message for each case, so that no field carries over. The "\r\n" added to Expected is
    // the empty line that closes the header.
    TIpMessage msg;
    c.Set(msg);
    EXPECT_EQ(Composed(msg), c.Expected + "\r\n") << c.What;
  }
}

// A body alone makes no letter: when not a single header row is due, nothing is written, and the
// end is reached at once.
TEST(MessageCompose, NoHeaderLinesComposeNothingEvenWithABody) {
  TIpMessage msg;
  msg.EncodeBodyStrings({"body line"}, "");
  EXPECT_EQ(Composed(msg), "");
  EXPECT_EQ(msg.MessageSize(), 0);
  EXPECT_TRUE(msg.AtEndOfMessage());
}

// ---- The store of a letter ------------------------------------------------------------------

TStream* Store(TIpMessage& Msg) {
  // The stream below the letter stream, where the composed text is kept. It belongs to the message
  // and is replaced on each compose, so the pointer must be fetched again afterwards. The cast to
  // a reference throws when the message's stream is of another type.
  return dynamic_cast<TIpLetterStream&>(*Msg.MessageStream().Stream()).Store();
}

TEST(MessageCompose, PartsAbove102400BytesComposeIntoATemporaryFile) {
  // 51200 + 51200 is 102400, exactly the limit, and stays in memory; one byte more goes to a file.
  for (const std::int64_t second : {51200, 51201}) {
    SCOPED_TRACE(second);
    // On the heap so that the test can destroy the message halfway and look at what becomes of its
    // file.
    auto msg = std::make_unique<TIpMessage>();
    msg->From = "f";
    // Only the stated size counts here; the parts have no content.
    msg->AddPart()->Size = 51200;
    msg->AddPart()->Size = second;
    msg->ComposeMessage();
    // Null when the store is not a mapped file, which is what the smaller sum must give.
    auto* file = dynamic_cast<TIpMemMapStream*>(Store(*msg));
    ASSERT_EQ(file != nullptr, second == 51201);
    EXPECT_NE(Wire(*msg).find("From: f\r\n"), std::string::npos);
    if (file == nullptr) continue;
    EXPECT_EQ(file->Capacity(), 153601);
    // Asks the message for its store each time, because the pointer in file is out of date once
    // the letter is composed again or reset.
    const auto temporaryName = [&] {
      return dynamic_cast<TIpMemMapStream&>(*Store(*msg)).FileName();
    };
    std::string name = temporaryName();
    // The name is already gone from the folder while the memory stays mapped, so the file's space
    // is given back with the mapping.
    EXPECT_FALSE(platform::FileExists(name)) << "nothing is left in the folder, even while in use";
    EXPECT_TRUE(testutil::IsMapped(name));
    msg->ResetMessageStream();
    EXPECT_FALSE(testutil::IsMapped(name)) << "replaced";

    msg->ComposeMessage();
    // The name is taken before the second compose, since after it the store is a new file with a
    // name of its own.
    name = temporaryName();
    msg->ComposeMessage();
    EXPECT_FALSE(testutil::IsMapped(name)) << "composed again";

    name = temporaryName();
    msg->Clear();
    EXPECT_FALSE(testutil::IsMapped(name)) << "Clear";

    // Clear took the earlier parts away; 200000 bytes in one part are over the limit by
    // themselves.
    msg->AddPart()->Size = 200000;
    msg->ComposeMessage();
    name = temporaryName();
    EXPECT_TRUE(testutil::IsMapped(name));
    msg.reset();
    EXPECT_FALSE(testutil::IsMapped(name)) << "freed with the message";
  }
}

TEST(MessageCompose, PartsAbove32BitSizeFailNamingTheSum) {
  TIpMessage msg;
  msg.From = "f";
  // 2147483647 is the largest signed 32-bit number, so one more byte takes the sum past it.
  // Neither size is too large alone, which is why the error has to name the sum, 2147483648.
  msg.AddPart()->Size = 2147483647;
  msg.AddPart()->Size = 1;
  try {
    msg.ComposeMessage();
    ADD_FAILURE() << "no error";
  } catch (const EIpBaseException& e) {
    EXPECT_NE(e.Message().find("2147483648 bytes"), std::string::npos) << e.Message();
  }
}

TEST(MessageCompose, LargeLetterReadsBackWithPythonsEmailPackage) {
  testutil::TempDir dir;
  const std::string content = RandomBytes(300000, 11);
  testutil::WriteFile(dir.File("big.bin"), content);
  TIpMessage msg;
  FillLetter(msg);
  msg.ContentSubtype = "mixed";
  msg.GetTextPart(true)->EncodeBodyStrings(LetterText, "");
  std::vector<int> events;
  // Must be in place before AttachFile, as the progress is reported during that call. The sender
  // is the message itself and not the part that holds the file.
  msg.OnCodingProgress = [&](TIpMimeEntity* Sender, std::uint8_t Percent, bool&) {
    EXPECT_EQ(Sender, &msg);
    events.push_back(Percent);
  };
  msg.AttachFile(dir.File("big.bin"));
  // The file's base64 form is made as the letter is read: its encoding is done at once.
  EXPECT_EQ(events, std::vector<int>{100});
  ASSERT_TRUE(msg.MimeParts.Items(1)->BodyIsSpliced());
  msg.ComposeMessage();
  // The attachment alone is far above the 102400 bytes that send a letter to a temporary file. The
  // store stays in memory all the same, because a spliced body is not copied into it.
  EXPECT_NE(dynamic_cast<TMemoryStream*>(Store(msg)), nullptr)
      << "the letter's own store holds the headers and the text, not the attachment";

  // Read back as the SMTP client does.
  std::string sent;
  std::string line;
  msg.SetMessagePosition(0);
  while (!msg.AtEndOfMessage()) {
    msg.ReadLineCRLF(line);
    sent += line;
    // The position moves by exactly the bytes handed out, line ends included, with nothing read
    // ahead showing in it.
    EXPECT_EQ(msg.MessagePosition(), static_cast<std::int64_t>(sent.size()));
  }
  // Reading by lines and reading in one block must give the same bytes, also where the spliced
  // attachment begins and ends.
  EXPECT_EQ(sent, Wire(msg));
  testutil::WriteFile(dir.File("letter.eml"), sent);

  // A parser that shares no code with the composer reads the letter and prints its type, the text,
  // the file's name and size, and a digest of the decoded attachment.
  const testutil::CommandResult parsed = testutil::RunCommand(
      "/usr/bin/python3 -c '"
      "import email, hashlib, sys\n"
      "m = email.message_from_binary_file(open(sys.argv[1], \"rb\"))\n"
      "parts = m.get_payload()\n"
      "print(m.get_content_type(), len(parts), \" \".join(m[\"To\"].split()))\n"
      "print(parts[0].get_payload(decode=True))\n"
      "a = parts[1]\n"
      "print(a.get_filename(), a.get_param(\"size\", header=\"content-disposition\"))\n"
      "print(hashlib.sha256(a.get_payload(decode=True)).hexdigest())\n"
      "' " +
      dir.File("letter.eml"));
  ASSERT_EQ(parsed.ExitCode, 0);
  // sha256sum prints a name after the digest; the first 64 characters are the digest in hex.
  const testutil::CommandResult digest = testutil::RunCommand("sha256sum | cut -c1-64", content);
  EXPECT_EQ(parsed.Output,
            "multipart/mixed 2 bob@example.org, Carl <carl@example.org>\n"
            "b'Dear all,\\nthe minutes are attached.  \\xe4\\xf6'\n"
            "big.bin 300000\n" +
                digest.Output);
}

// ---- Boundaries -------------------------------------------------------------------------------

// A letter of two parts, the first of them multipart itself, with BoundarySeed set to Seed.
struct NestedLetter {
  // Builds the same letter for each Seed, so that differences between two of them come from the
  // seed alone.
  explicit NestedLetter(const std::string& Seed) {
    Msg.NewMessage();
    Msg.From = "f";
    Msg.ContentType = "multipart";
    Msg.ContentSubtype = "mixed";
    Inner = Msg.AddPart();
    Inner->ContentType = "multipart";
    Inner->ContentSubtype = "alternative";
    TIpMimeEntity* text = Inner->AddPart();
    text->ContentType = "text";
    text->ContentSubtype = "plain";
    text->EncodeBodyStrings({"inner"}, "");
    Msg.AddPart()->EncodeBodyStrings({"outer"}, "");
    // Set after the parts were added and still decisive: composing derives the boundaries from it.
    Msg.BoundarySeed = Seed;
  }
  TIpMessage Msg;
  // Points to a part that Msg owns and is valid as long as Msg keeps that part.
  TIpMimeEntity* Inner;
};

TEST(MessageCompose, SameSeedGivesTheSameBytesAndEachMultipartItsOwnBoundary) {
  NestedLetter first("<1@example.org>"), second("<1@example.org>"), other("<2@example.org>");
  const std::string text = Composed(first.Msg);
  EXPECT_EQ(text, Composed(second.Msg));
  // The number tells the multiparts of one letter apart: 0 for the letter itself, 1 for the
  // multipart inside it.
  EXPECT_EQ(first.Msg.Boundary, DerivedBoundary("<1@example.org>", 0));
  EXPECT_EQ(first.Inner->Boundary, DerivedBoundary("<1@example.org>", 1));
  EXPECT_NE(first.Msg.Boundary, first.Inner->Boundary);
  for (const std::string& b : {first.Msg.Boundary, first.Inner->Boundary}) {
    EXPECT_TRUE(std::regex_match(b, BoundaryForm)) << b;
    // Both boundaries must really close their multipart in the text, not just stand in the fields.
    EXPECT_NE(text.find("\r\n--" + b + "--\r\n"), std::string::npos) << b;
  }
  Composed(other.Msg);
  EXPECT_NE(other.Msg.Boundary, first.Msg.Boundary);
  EXPECT_NE(other.Inner->Boundary, first.Inner->Boundary);
}

// Wherever a line of the letter could begin with the delimiter, the boundary is replaced by its
// next variant; only the delimiters themselves then begin a line with it.
TEST(MessageCompose, BoundaryThatTheContentHoldsIsReplaced) {
  const std::string seed = "<s@example.org>";
  // Works out the boundary before the letter is composed, so that a case can put that very
  // delimiter into its content.
  const std::string derived = DerivedBoundary(seed, 0);
  testutil::TempDir dir;
  // Fill receives the delimiter line that the first boundary would make, "--" included, and hides
  // it somewhere in the letter.
  struct Case {
    const char* Name;
    std::string Preset;  // the boundary set before composing; empty: derived from the seed
    std::function<void(TIpMessage& Msg, const std::string& Delimiter)> Fill;
    int Variant;  // how many times the boundary changes
  };
  // Sets the encoding before the text goes in, so that the encoding call finds it there.
  const auto textPart = [](TIpMessage& Msg, TIpMimeEncodingMethod Encoding) {
    TIpMimeEntity* part = Msg.GetTextPart(true);
    part->ContentTransferEncoding = Encoding;
    return part;
  };
  const std::vector<Case> cases = {
      {"a line of a text copy", "",
       [&](TIpMessage& Msg, const std::string& D) {
         textPart(Msg, em7Bit)->EncodeBodyStrings({"before", D, "after"}, "");
       },
       1},
      {"the closing delimiter after a CR alone", "",
       [&](TIpMessage& Msg, const std::string& D) {
         // A CR alone also ends a line, so the delimiter after it stands at the start of one. The
         // "--" behind it makes no difference: the line still begins with the delimiter.
         textPart(Msg, em8Bit)->EncodeBodyText(TLetterText::FromBytes("x\r" + D + "--"), "");
       },
       1},
      // The delimiter begins the line after a soft line break.
      {"quoted-printable, after 75 characters", "",
       [&](TIpMessage& Msg, const std::string& D) {
         // The two UTF-8 bytes become "=C3=A4", 6 characters, and 69 letters make 75. The "=" of
         // the soft break is the 76th, the most a quoted-printable line may hold, so the delimiter
         // starts the next line although the source text has no break there.
         textPart(Msg, emQuoted)->EncodeBodyStrings({"\xC3\xA4" + std::string(69, 'a') + D}, "");
       },
       1},
      {"a text kept to be encoded as it is written", "",
       [&](TIpMessage& Msg, const std::string& D) {
         textPart(Msg, emQuoted)
             ->EncodeBodyText(TLetterText::FromBytes(std::string(150000, 'a') + "\n" + D + "\n"),
                              "");
       },
       1},
      {"the preamble", "",
       [&](TIpMessage& Msg, const std::string& D) {
         // The message's own body is searched too, not only its parts.
         Msg.EncodeBodyStrings({D}, "");
         textPart(Msg, em7Bit)->EncodeBodyStrings({"text"}, "");
       },
       1},
      {"a file its caller copies as text", "",
       [&](TIpMessage& Msg, const std::string& D) {
         const std::string path = dir.File("copied.txt");
         testutil::WriteFile(path, "one\r\n" + D + "\r\n");
         TIpMimeEntity* part = Msg.AddPart();
         // The type and the encoding are chosen by hand before EncodeBodyFile, so the file goes in
         // as it is. In base64 its text could not show up as a delimiter line.
         part->ContentType = "text";
         part->ContentTransferEncoding = em8Bit;
         part->EncodeBodyFile(path);
       },
       1},
      {"the first variant as well", "",
       [&](TIpMessage& Msg, const std::string& D) {
         // The text also holds the delimiter of the first replacement, so the search has to go on
         // to the second.
         textPart(Msg, em7Bit)->EncodeBodyStrings({D, "--" + DerivedBoundary(derived, 1)}, "");
       },
       2},
      {"a nested boundary that begins with it", "B",
       [&](TIpMessage& Msg, const std::string&) {
         TIpMimeEntity* inner = Msg.AddPart();
         // "--B2" begins with "--B", so a reader looking for the outer boundary could stop at the
         // inner one. It is the outer boundary that changes.
         inner->Boundary = "B2";
         inner->ContentType = "multipart";
         inner->AddPart()->EncodeBodyStrings({"inner"}, "");
       },
       1},
      {"nothing", "",
       [&](TIpMessage& Msg, const std::string& D) {
         // Only one dash is left before the boundary, so the line is no delimiter and the boundary
         // must stay as it was.
         textPart(Msg, em7Bit)->EncodeBodyStrings({"-" + D.substr(2)}, "");
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TIpMessage msg;
    msg.NewMessage();
    msg.From = "f";
    msg.ContentType = "multipart";
    msg.Boundary = c.Preset;
    if (c.Preset.empty()) msg.BoundarySeed = seed;
    const std::string first = c.Preset.empty() ? derived : c.Preset;
    c.Fill(msg, "--" + first);
    const std::string text = Composed(msg);
    std::string expected = first;
    // Each variant is derived from the first boundary and a count, not from the variant before it.
    // With a Variant of 0 the loop does not run and the first boundary is expected.
    for (int i = 1; i <= c.Variant; ++i) expected = DerivedBoundary(first, i);
    EXPECT_EQ(msg.Boundary, expected);
    int delimiters = 0;
    // Counts the lines that begin with the final boundary. There must be one ahead of each part
    // and one to close: a letter with a single part has two.
    for (std::size_t at = 0; (at = text.find("\n--" + msg.Boundary, at)) != std::string::npos;
         ++at) {
      ++delimiters;
    }
    EXPECT_EQ(delimiters, msg.MimeParts.Count() + 1) << text;
  }
}

// ---- Attached files ---------------------------------------------------------------------------

// Every attachment goes base64, its type from the system's table; text names its charset, and
// text in neither ASCII nor UTF-8 is no text a reader could show.
TEST(MessageCompose, AttachmentPartsByTypeAndContent) {
  // The sizes count the file's own bytes: "one\r\ntwo" is 8 and "one\ntwo" is 7, so line ends are
  // not changed before the encoding. The Latin-1 file loses its text type and gets no charset. For
  // an empty file the size is left out, and no body line follows.
  struct Case {
    const char* Name;
    std::string Content;
    std::string Part;  // the part after its delimiter line
  };
  const std::vector<Case> cases = {
      {"notes.txt", "one\r\ntwo",
       "Content-Type: text/plain;name=\"notes.txt\";charset=us-ascii\r\n"
       "Content-Transfer-Encoding: base64\r\n"
       "Content-Disposition: attachment;filename=\"notes.txt\";size=8\r\n\r\nb25lDQp0d28=\r\n"},
      {"NOTES.TXT", "one\ntwo",
       "Content-Type: text/plain;name=\"NOTES.TXT\";charset=us-ascii\r\n"
       "Content-Transfer-Encoding: base64\r\n"
       "Content-Disposition: attachment;filename=\"NOTES.TXT\";size=7\r\n\r\nb25lCnR3bw==\r\n"},
      {"gruss.txt",
       "Gr\xC3\xBC\xC3\x9F"
       "e\n",
       "Content-Type: text/plain;name=\"gruss.txt\";charset=utf-8\r\n"
       "Content-Transfer-Encoding: base64\r\n"
       "Content-Disposition: attachment;filename=\"gruss.txt\";size=8\r\n\r\nR3LDvMOfZQo=\r\n"},
      {"latin1.csv",
       "Gr\xFC\xDF"
       "e\n",
       "Content-Type: application/octet-stream;name=\"latin1.csv\"\r\n"
       "Content-Transfer-Encoding: base64\r\n"
       "Content-Disposition: attachment;filename=\"latin1.csv\";size=6\r\n\r\nR3L832UK\r\n"},
      {"a sound.wav", "RIFF",
       "Content-Type: audio/x-wav;name=\"a sound.wav\"\r\nContent-Transfer-Encoding: base64\r\n"
       "Content-Disposition: attachment;filename=\"a sound.wav\";size=4\r\n\r\nUklGRg==\r\n"},
      // A letter as a file: as message/rfc822 it could not be base64 and might not be saved.
      {"saved.eml", "From: a@b\r\n\r\nhi\r\n",
       "Content-Type: application/octet-stream;name=\"saved.eml\"\r\n"
       "Content-Transfer-Encoding: base64\r\n"
       "Content-Disposition: attachment;filename=\"saved.eml\";size=17\r\n\r\n"
       "RnJvbTogYUBiDQoNCmhpDQo=\r\n"},
      {"empty.txt", "",
       "Content-Type: text/plain;name=\"empty.txt\";charset=us-ascii\r\n"
       "Content-Transfer-Encoding: base64\r\n"
       "Content-Disposition: attachment;filename=\"empty.txt\"\r\n\r\n"},
  };
  testutil::TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.File(c.Name);
    testutil::WriteFile(path, c.Content);
    TIpMessage msg;
    msg.NewMessage();
    msg.From = "f";
    msg.AttachFile(path);
    // Replace takes the boundary by reference and reads it only after Composed has run, so it sees
    // the one the letter was really written with.
    const std::string text = Replace(Composed(msg), msg.Boundary, "B");
    EXPECT_EQ(text,
              "From: f\r\nMIME-Version: 1.0\r\nContent-Type: multipart;boundary=\"B\"\r\n\r\n"
              "--B\r\n" +
                  c.Part + "--B--\r\n")
        << c.Name;
  }
}

TEST(MessageCompose, AttachingAMissingFileRaisesAndKeepsThePart) {
  testutil::TempDir dir;
  const std::string path = dir.File("gone.gif");
  TIpMessage msg;
  msg.NewMessage();
  try {
    msg.AttachFile(path);
    ADD_FAILURE() << "no error";
  } catch (const EIpBaseException& e) {
    // The text is the system's own for a missing file, followed by the path that was asked for.
    EXPECT_EQ(e.Message(), std::string(std::strerror(ENOENT)) + " Filename: " + path);
  }
  // The part is added, typed and named from the path before the file is opened, so it stays in the
  // message with an empty body. A caller that goes on after the error still has it there.
  ASSERT_EQ(msg.MimeParts.Count(), 1);
  TIpMimeEntity* part = msg.MimeParts.Items(0);
  EXPECT_EQ(part->ContentType, "image");
  EXPECT_EQ(part->ContentSubtype, "gif");
  EXPECT_EQ(part->ContentName, "gone.gif");
  EXPECT_EQ(part->Body->StreamSize(), 0);
}

TEST(MessageCompose, GetTextPart) {
  TIpMessage msg;
  msg.NewMessage();
  // With false nothing is created: a message without a text part gives null and still has no
  // parts.
  EXPECT_EQ(msg.GetTextPart(false), nullptr);
  EXPECT_EQ(msg.MimeParts.Count(), 0);
  TIpMimeEntity* created = msg.GetTextPart(true);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->ContentType, "text");
  EXPECT_EQ(created->ContentSubtype, "plain");
  EXPECT_EQ(created->Parent, &msg);
  EXPECT_TRUE(msg.IsMultipart);
  // Creating the part makes the message multipart at once and gives it a boundary, before anything
  // is composed.
  EXPECT_TRUE(std::regex_match(msg.Boundary, BoundaryForm));
  // A second call finds the part made by the first and adds no other.
  EXPECT_EQ(msg.GetTextPart(true), created);

  // A text part inside multipart/alternative comes before a plain sibling.
  TIpMimeEntity* alternative = msg.AddPart();
  alternative->ContentSubtype = "alternative";
  TIpMimeEntity* inner = alternative->AddPart();
  inner->ContentType = "text";
  inner->ContentSubtype = "plain";
  // The plain part was added first, yet the one inside the alternative is returned, so the order
  // of the parts does not decide here.
  EXPECT_EQ(msg.GetTextPart(false), inner);
}

// ---- Life and reading -------------------------------------------------------------------------

TEST(MessageCompose, DefaultsClearAndNewMessage) {
  TIpMessage msg;
  // A new message starts with 7bit and with a stream. Clear leaves it in another state, with an
  // unknown encoding and no stream, and NewMessage is what makes it ready for writing again.
  EXPECT_EQ(msg.ContentTransferEncoding, em7Bit);
  EXPECT_NE(msg.MessageStream().Stream(), nullptr);
  msg.From = "f";
  msg.MailTo = {"t"};
  msg.Headers.Add().SetName("X");
  msg.AttachmentCount = 3;
  msg.NNTPPostingHost = "n";
  msg.WriteLine("left over");
  msg.Clear();
  EXPECT_EQ(msg.ContentTransferEncoding, emUnknown);
  EXPECT_TRUE(msg.From.empty());
  EXPECT_TRUE(msg.MailTo.empty());
  EXPECT_TRUE(msg.NNTPPostingHost.empty());
  EXPECT_EQ(msg.Headers.Count(), 0);
  EXPECT_EQ(msg.AttachmentCount, 0);
  EXPECT_EQ(msg.MessageStream().Stream(), nullptr);
  EXPECT_EQ(msg.MessageSize(), 0);
  EXPECT_EQ(msg.MessagePosition(), 0);
  EXPECT_TRUE(msg.AtEndOfMessage());
  // Filled beforehand to show that reading without a stream empties the string and does not leave
  // the old text in it.
  std::string line = "x";
  msg.ReadLine(line);
  EXPECT_EQ(line, "");
  msg.NewMessage();
  ASSERT_NE(msg.MessageStream().Stream(), nullptr);
  EXPECT_EQ(msg.MessageSize(), 0);
}

TEST(MessageCompose, ReadingTheWireTextLineByLine) {
  TIpMessage msg;
  // Much longer than the other lines, to show that a line comes back whole whatever its length.
  const std::string longLine(5000, 'L');
  msg.WriteLine("first");
  msg.WriteLine(longLine);
  msg.WriteLine("");
  msg.WriteLine("last");
  // 5 + 5000 + 0 + 4 characters and a CR LF for each of the four lines: 5017 bytes.
  EXPECT_EQ(msg.MessageSize(), 5 + 5000 + 4 + 4 * 2);
  msg.SetMessagePosition(0);
  std::string line;
  msg.ReadLine(line);
  EXPECT_EQ(line, "first");
  // ReadLine leaves the CR LF out of the string but moves past it: 5 + 2 is 7.
  EXPECT_EQ(msg.MessagePosition(), 7);
  msg.ReadLineCRLF(line);
  EXPECT_EQ(line, longLine + "\r\n");
  msg.ReadLine(line);
  EXPECT_EQ(line, "");
  // An empty line also gives an empty string, so only AtEndOfMessage can tell it from the end of
  // the text.
  EXPECT_FALSE(msg.AtEndOfMessage());
  msg.ReadLineCRLF(line);
  EXPECT_EQ(line, "last\r\n");
  EXPECT_TRUE(msg.AtEndOfMessage());
  msg.ReadLine(line);
  EXPECT_EQ(line, "");
  // The position may lie inside a line; reading then gives the rest of it, here "first" without
  // its first two letters.
  msg.SetMessagePosition(2);
  msg.ReadLine(line);
  EXPECT_EQ(line, "rst");
}
