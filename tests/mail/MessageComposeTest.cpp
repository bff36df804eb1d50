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

const std::regex BoundaryForm("^_NextPart_[0-9A-F]{8}-[0-9A-F]{8}-[0-9A-F]{8}-[0-9A-F]{4}$");

// The exact bytes of the composed wire text.
std::string Wire(TIpMessage& Msg) {
  std::string Text(static_cast<std::size_t>(Msg.MessageSize()), '\0');
  Msg.SetMessagePosition(0);
  Msg.MessageStream().ReadBuffer(Text.data(), static_cast<std::int64_t>(Text.size()));
  return Text;
}

std::string Composed(TIpMessage& Msg) {
  Msg.ComposeMessage();
  return Wire(Msg);
}

std::string Replace(std::string S, const std::string& From, const std::string& To) {
  for (std::size_t P = 0; (P = S.find(From, P)) != std::string::npos; P += To.size()) {
    S.replace(P, From.size(), To);
  }
  return S;
}

// A letter as the Send command fills it.
void FillLetter(TIpMessage& Msg) {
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

const TStringList LetterText = {"Dear all,", "the minutes are attached.  \xE4\xF6"};

}  // namespace

// ---- The letters the system sends ------------------------------------------------------------

TEST(MessageCompose, PlainLetter) {
  TIpMessage Msg;
  FillLetter(Msg);
  Msg.EncodeBodyStrings(LetterText, "");
  EXPECT_EQ(Composed(Msg), std::string(LetterHeader) +
                               "\r\n"
                               "Dear all,\r\n"
                               "the minutes are attached.  \xE4\xF6\r\n");
}

TEST(MessageCompose, LetterWithAnAttachedFile) {
  testutil::TempDir Dir;
  const std::string Path = Dir.File("figures.xyz");
  const std::string Content = RandomBytes(200, 7);
  testutil::WriteFile(Path, Content);
  const testutil::CommandResult Base64 = testutil::RunCommand("base64 -w 76", Content);
  ASSERT_EQ(Base64.ExitCode, 0);

  TIpMessage Msg;
  FillLetter(Msg);
  Msg.ContentType = "multipart";
  Msg.ContentSubtype = "mixed";
  Msg.EncodeBodyStrings({"This message is in MIME format. Since your mail reader does not",
                         "understand this format, some or all of this message may not be legible."},
                        "");
  Msg.GetTextPart(true)->EncodeBodyStrings(LetterText, "");
  Msg.AttachFile(Path);

  std::string Text = Composed(Msg);
  ASSERT_TRUE(std::regex_match(Msg.Boundary, BoundaryForm)) << Msg.Boundary;
  Text = Replace(Text, Msg.Boundary, "{boundary}");
  EXPECT_EQ(Text, std::string(LetterHeader) +
                      "MIME-Version: 1.0\r\n"
                      "Content-Type: multipart/mixed;boundary=\"{boundary}\"\r\n"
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
                      "Content-Type: application/octet-stream;name=\"figures.xyz\"\r\n"
                      "Content-Transfer-Encoding: base64\r\n"
                      "Content-Disposition: attachment;filename=figures.xyz;size=200\r\n"
                      "\r\n" +
                      Replace(Base64.Output, "\n", "\r\n") + "--{boundary}--\r\n");
  EXPECT_EQ(Composed(Msg), Wire(Msg)) << "composing again gives the same text";
}

// ---- Header rows ------------------------------------------------------------------------------

TEST(MessageCompose, HeaderRows) {
  struct Case {
    const char* What;
    std::function<void(TIpMessage&)> Set;
    std::string Expected;  // the header block without its closing empty line
  };
  const std::string Long(995, 'x');
  const std::vector<Case> Cases = {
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
         M.CC = {Long, "b"};
       },
       "CC: " + Long + ",\r\n\tb\r\n"},
      {"References joined with nothing",
       [](TIpMessage& M) {
         M.References = {"<a>", "<b>"};
       },
       "References: <a><b>\r\n"},
      {"Received split at TABs, one header per item",
       [](TIpMessage& M) {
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
         M.SetDate("Tue, 1 Apr 2025 10:00:00 +0200");
         M.SetMessageID("<1@x>");
       },
       "Message-ID: <1@x>\r\nDate: Tue, 1 Apr 2025 10:00:00 +0200\r\n"},
      {"other headers after Followup-To, in collection order, taken ones left out",
       [](TIpMessage& M) {
         M.FollowupTo = "poster";
         TIpHeaderItem& A = M.Headers.Add();
         A.SetName("X-Taken");
         A.SetValue({"1"});
         A.IsProperty = true;
         TIpHeaderItem& B = M.Headers.Add();
         B.SetName("Comments");
         B.SetValue({"one line"});
         TIpHeaderItem& C = M.Headers.Add();
         C.SetName("Resent-From");
         C.SetValue({"a\tb", "c"});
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
         M.NNTPPostingHost = "never";
         M.PostingHost = "never";
         M.Headers.Add().SetName("H");
         M.Headers.Items(0).SetValue({"h"});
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
         M.Subject = "hi\r\nBcc: victim@example.org";
         M.From = "a\rb\nc\r\n";
         M.UserFields = {"X-A: 1\n\nX-B: 2"};
       },
       "From: a\r\n\tb\r\n\tc\r\n\t\r\nSubject: hi\r\n\tBcc: victim@example.org\r\n"
       "X-A: 1\r\n\t\r\n\tX-B: 2\r\n"},
  };
  for (const Case& C : Cases) {
    TIpMessage Msg;
    C.Set(Msg);
    EXPECT_EQ(Composed(Msg), C.Expected + "\r\n") << C.What;
  }
}

TEST(MessageCompose, NoHeaderLinesComposeNothingEvenWithABody) {
  TIpMessage Msg;
  Msg.EncodeBodyStrings({"body line"}, "");
  EXPECT_EQ(Composed(Msg), "");
  EXPECT_EQ(Msg.MessageSize(), 0);
  EXPECT_TRUE(Msg.AtEndOfMessage());
}

// ---- The store of a letter ------------------------------------------------------------------

TStream* Store(TIpMessage& Msg) {
  return dynamic_cast<TIpLetterStream&>(*Msg.MessageStream().Stream()).Store();
}

TEST(MessageCompose, PartsAbove102400BytesComposeIntoATemporaryFile) {
  for (const std::int64_t Second : {51200, 51201}) {
    SCOPED_TRACE(Second);
    auto Msg = std::make_unique<TIpMessage>();
    Msg->From = "f";
    Msg->AddPart()->Size = 51200;
    Msg->AddPart()->Size = Second;
    Msg->ComposeMessage();
    auto* File = dynamic_cast<TIpMemMapStream*>(Store(*Msg));
    ASSERT_EQ(File != nullptr, Second == 51201);
    EXPECT_NE(Wire(*Msg).find("From: f\r\n"), std::string::npos);
    if (File == nullptr) continue;
    EXPECT_EQ(File->Capacity(), 153601);
    const auto TemporaryName = [&] {
      return dynamic_cast<TIpMemMapStream&>(*Store(*Msg)).FileName();
    };
    std::string Name = TemporaryName();
    EXPECT_FALSE(platform::FileExists(Name)) << "nothing is left in the folder, even while in use";
    EXPECT_TRUE(testutil::IsMapped(Name));
    Msg->ResetMessageStream();
    EXPECT_FALSE(testutil::IsMapped(Name)) << "replaced";

    Msg->ComposeMessage();
    Name = TemporaryName();
    Msg->ComposeMessage();
    EXPECT_FALSE(testutil::IsMapped(Name)) << "composed again";

    Name = TemporaryName();
    Msg->Clear();
    EXPECT_FALSE(testutil::IsMapped(Name)) << "Clear";

    Msg->AddPart()->Size = 200000;
    Msg->ComposeMessage();
    Name = TemporaryName();
    EXPECT_TRUE(testutil::IsMapped(Name));
    Msg.reset();
    EXPECT_FALSE(testutil::IsMapped(Name)) << "freed with the message";
  }
}

TEST(MessageCompose, PartsAbove32BitSizeFailNamingTheSum) {
  TIpMessage Msg;
  Msg.From = "f";
  Msg.AddPart()->Size = 2147483647;
  Msg.AddPart()->Size = 1;
  try {
    Msg.ComposeMessage();
    ADD_FAILURE() << "no error";
  } catch (const EIpBaseException& E) {
    EXPECT_NE(E.Message().find("2147483648 bytes"), std::string::npos) << E.Message();
  }
}

TEST(MessageCompose, LargeLetterReadsBackWithPythonsEmailPackage) {
  testutil::TempDir Dir;
  const std::string Content = RandomBytes(300000, 11);
  testutil::WriteFile(Dir.File("big.bin"), Content);
  TIpMessage Msg;
  FillLetter(Msg);
  Msg.ContentSubtype = "mixed";
  Msg.GetTextPart(true)->EncodeBodyStrings(LetterText, "");
  std::vector<int> Events;
  Msg.OnCodingProgress = [&](TIpMimeEntity* Sender, std::uint8_t Percent, bool&) {
    EXPECT_EQ(Sender, &Msg);
    Events.push_back(Percent);
  };
  Msg.AttachFile(Dir.File("big.bin"));
  // The file's base64 form is made as the letter is read: its encoding is done at once.
  EXPECT_EQ(Events, std::vector<int>{100});
  ASSERT_TRUE(Msg.MimeParts.Items(1)->BodyIsSpliced());
  Msg.ComposeMessage();
  EXPECT_NE(dynamic_cast<TMemoryStream*>(Store(Msg)), nullptr)
      << "the letter's own store holds the headers and the text, not the attachment";

  // Read back as the SMTP client does.
  std::string Sent;
  std::string Line;
  Msg.SetMessagePosition(0);
  while (!Msg.AtEndOfMessage()) {
    Msg.ReadLineCRLF(Line);
    Sent += Line;
    EXPECT_EQ(Msg.MessagePosition(), static_cast<std::int64_t>(Sent.size()));
  }
  EXPECT_EQ(Sent, Wire(Msg));
  testutil::WriteFile(Dir.File("letter.eml"), Sent);

  const testutil::CommandResult Parsed = testutil::RunCommand(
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
      Dir.File("letter.eml"));
  ASSERT_EQ(Parsed.ExitCode, 0);
  const testutil::CommandResult Digest = testutil::RunCommand("sha256sum | cut -c1-64", Content);
  EXPECT_EQ(Parsed.Output,
            "multipart/mixed 2 bob@example.org, Carl <carl@example.org>\n"
            "b'Dear all,\\nthe minutes are attached.  \\xe4\\xf6'\n"
            "big.bin 300000\n" +
                Digest.Output);
}

// ---- Attached files ---------------------------------------------------------------------------

TEST(MessageCompose, AttachmentPartsByExtension) {
  struct Case {
    const char* Name;
    std::string Content;
    std::string Part;  // the part after its delimiter line
  };
  const std::vector<Case> Cases = {
      {"notes.txt", "one\r\ntwo",
       "Content-Type: text/plain;name=\"notes.txt\"\r\nContent-Transfer-Encoding: 8bit\r\n"
       "Content-Disposition: attachment;filename=notes.txt;size=8\r\n\r\none\r\ntwo\r\n"},
      // Its own last line end stays in the part: the next one belongs to the delimiter.
      {"ends.txt", "one\r\n",
       "Content-Type: text/plain;name=\"ends.txt\"\r\nContent-Transfer-Encoding: 8bit\r\n"
       "Content-Disposition: attachment;filename=ends.txt;size=5\r\n\r\none\r\n\r\n"},
      {"unix.txt", "one\ntwo",
       "Content-Type: text/plain;name=\"unix.txt\"\r\nContent-Transfer-Encoding: base64\r\n"
       "Content-Disposition: attachment;filename=unix.txt;size=7\r\n\r\nb25lCnR3bw==\r\n"},
      {"NOTES.TXT", "one\ntwo",
       "Content-Type: application/octet-stream;name=\"NOTES.TXT\"\r\n"
       "Content-Transfer-Encoding: base64\r\n"
       "Content-Disposition: attachment;filename=NOTES.TXT;size=7\r\n\r\nb25lCnR3bw==\r\n"},
      {"a sound.wav", "RIFF",
       "Content-Type: video/wave;name=\"a sound.wav\"\r\nContent-Transfer-Encoding: base64\r\n"
       "Content-Disposition: attachment;filename=\"a sound.wav\";size=4\r\n\r\nUklGRg==\r\n"},
      {"empty.txt", "",
       "Content-Type: text/plain;name=\"empty.txt\"\r\nContent-Transfer-Encoding: 8bit\r\n"
       "Content-Disposition: attachment;filename=empty.txt\r\n\r\n"},
  };
  testutil::TempDir Dir;
  for (const Case& C : Cases) {
    const std::string Path = Dir.File(C.Name);
    testutil::WriteFile(Path, C.Content);
    TIpMessage Msg;
    Msg.NewMessage();
    Msg.From = "f";
    Msg.AttachFile(Path);
    const std::string Text = Replace(Composed(Msg), Msg.Boundary, "B");
    EXPECT_EQ(Text,
              "From: f\r\nMIME-Version: 1.0\r\nContent-Type: multipart;boundary=\"B\"\r\n\r\n"
              "--B\r\n" +
                  C.Part + "--B--\r\n")
        << C.Name;
  }
}

TEST(MessageCompose, AttachingAMissingFileRaisesAndKeepsThePart) {
  testutil::TempDir Dir;
  const std::string Path = Dir.File("gone.gif");
  TIpMessage Msg;
  Msg.NewMessage();
  try {
    Msg.AttachFile(Path);
    ADD_FAILURE() << "no error";
  } catch (const EIpBaseException& E) {
    EXPECT_EQ(E.Message(), std::string(std::strerror(ENOENT)) + " Filename: " + Path);
  }
  ASSERT_EQ(Msg.MimeParts.Count(), 1);
  TIpMimeEntity* Part = Msg.MimeParts.Items(0);
  EXPECT_EQ(Part->ContentType, "image");
  EXPECT_EQ(Part->ContentSubtype, "gif");
  EXPECT_EQ(Part->ContentName, "gone.gif");
  EXPECT_EQ(Part->Body->StreamSize(), 0);
}

TEST(MessageCompose, GetTextPart) {
  TIpMessage Msg;
  Msg.NewMessage();
  EXPECT_EQ(Msg.GetTextPart(false), nullptr);
  EXPECT_EQ(Msg.MimeParts.Count(), 0);
  TIpMimeEntity* Created = Msg.GetTextPart(true);
  ASSERT_NE(Created, nullptr);
  EXPECT_EQ(Created->ContentType, "text");
  EXPECT_EQ(Created->ContentSubtype, "plain");
  EXPECT_EQ(Created->Parent, &Msg);
  EXPECT_TRUE(Msg.IsMultipart);
  EXPECT_TRUE(std::regex_match(Msg.Boundary, BoundaryForm));
  EXPECT_EQ(Msg.GetTextPart(true), Created);

  // A text part inside multipart/alternative comes before a plain sibling.
  TIpMimeEntity* Alternative = Msg.AddPart();
  Alternative->ContentSubtype = "alternative";
  TIpMimeEntity* Inner = Alternative->AddPart();
  Inner->ContentType = "text";
  Inner->ContentSubtype = "plain";
  EXPECT_EQ(Msg.GetTextPart(false), Inner);
}

// ---- Life and reading -------------------------------------------------------------------------

TEST(MessageCompose, DefaultsClearAndNewMessage) {
  TIpMessage Msg;
  EXPECT_EQ(Msg.ContentTransferEncoding, em7Bit);
  EXPECT_NE(Msg.MessageStream().Stream(), nullptr);
  Msg.From = "f";
  Msg.MailTo = {"t"};
  Msg.Headers.Add().SetName("X");
  Msg.AttachmentCount = 3;
  Msg.NNTPPostingHost = "n";
  Msg.WriteLine("left over");
  Msg.Clear();
  EXPECT_EQ(Msg.ContentTransferEncoding, emUnknown);
  EXPECT_TRUE(Msg.From.empty());
  EXPECT_TRUE(Msg.MailTo.empty());
  EXPECT_TRUE(Msg.NNTPPostingHost.empty());
  EXPECT_EQ(Msg.Headers.Count(), 0);
  EXPECT_EQ(Msg.AttachmentCount, 0);
  EXPECT_EQ(Msg.MessageStream().Stream(), nullptr);
  EXPECT_EQ(Msg.MessageSize(), 0);
  EXPECT_EQ(Msg.MessagePosition(), 0);
  EXPECT_TRUE(Msg.AtEndOfMessage());
  std::string Line = "x";
  Msg.ReadLine(Line);
  EXPECT_EQ(Line, "");
  Msg.NewMessage();
  ASSERT_NE(Msg.MessageStream().Stream(), nullptr);
  EXPECT_EQ(Msg.MessageSize(), 0);
}

TEST(MessageCompose, ReadingTheWireTextLineByLine) {
  TIpMessage Msg;
  const std::string Long(5000, 'L');
  Msg.WriteLine("first");
  Msg.WriteLine(Long);
  Msg.WriteLine("");
  Msg.WriteLine("last");
  EXPECT_EQ(Msg.MessageSize(), 5 + 5000 + 4 + 4 * 2);
  Msg.SetMessagePosition(0);
  std::string Line;
  Msg.ReadLine(Line);
  EXPECT_EQ(Line, "first");
  EXPECT_EQ(Msg.MessagePosition(), 7);
  Msg.ReadLineCRLF(Line);
  EXPECT_EQ(Line, Long + "\r\n");
  Msg.ReadLine(Line);
  EXPECT_EQ(Line, "");
  EXPECT_FALSE(Msg.AtEndOfMessage());
  Msg.ReadLineCRLF(Line);
  EXPECT_EQ(Line, "last\r\n");
  EXPECT_TRUE(Msg.AtEndOfMessage());
  Msg.ReadLine(Line);
  EXPECT_EQ(Line, "");
  Msg.SetMessagePosition(2);
  Msg.ReadLine(Line);
  EXPECT_EQ(Line, "rst");
}
