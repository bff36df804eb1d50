// Reading a message back: header rows into properties, content headers into entity fields, body
// lines and part trees, uuencode counting, and a composed letter read back through Assign.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/RunCommand.h"
#include "mail/Message.h"
#include "support/IpUtils.h"

using namespace ip;

namespace {

// A fresh message holding exactly these wire lines.
void Feed(TIpMessage& M, const TStringList& Lines) {
  M.NewMessage();
  for (const std::string& Line : Lines) M.WriteLine(Line);
}

TStringList BodyLines(TIpMimeEntity& E) {
  TStringList Lines;
  E.Body->SetPosition(0);
  while (!E.Body->AtEndOfStream()) Lines.push_back(E.Body->ReadLine());
  return Lines;
}

TStringList WireLines(TIpMessage& M) {
  TStringList Lines;
  M.SetMessagePosition(0);
  while (!M.AtEndOfMessage()) {
    std::string Line;
    M.ReadLine(Line);
    Lines.push_back(Line);
  }
  return Lines;
}

std::string Joined(const TStringList& Lines) {
  std::string Text;
  for (std::size_t I = 0; I < Lines.size(); ++I) Text += (I ? "|" : "") + Lines[I];
  return Text;
}

// Every part below E, each before its own parts: one space per level, type/subtype, [body].
void Flatten(TIpMimeEntity& E, const std::string& Indent, TStringList& Out) {
  for (int I = 0; I < E.MimeParts.Count(); ++I) {
    TIpMimeEntity& Part = *E.MimeParts.Items(I);
    Out.push_back(Indent + Part.ContentType + "/" + Part.ContentSubtype + " [" +
                  Joined(BodyLines(Part)) + "]");
    Flatten(Part, Indent + " ", Out);
  }
}

bool IsPropertyOf(const TIpMessage& M, const std::string& Line) {
  for (int I = 0; I < M.Headers.Count(); ++I) {
    const TIpHeaderItem& Item = M.Headers.Items(I);
    if (Item.Name() + ": " + Item.Value().at(0) == Line) return Item.IsProperty;
  }
  ADD_FAILURE() << "no header item for " << Line;
  return false;
}

}  // namespace

// ---- Header rows ---------------------------------------------------------------------------------

TEST(LoadKnownHeaders, EveryRowFillsItsProperty) {
  TIpMessage M;
  Feed(M, {"Return-Path: <bounce@example.org>",
           "Received: from a.example.org by b.example.org;",
           "\tMon, 1 Jan 2001 10:00:00 +0000",
           "Path: news.example.org!not-for-mail",
           "Newsgroups: comp.mail.misc, comp.mail.mime",
           "Message-ID: <1@example.org>",
           "Disposition-Notification-To: ann@example.org",
           "Reply-To: replies@example.org",
           "FROM: Ann <ann@example.org>",
           "To: bob@example.org,",
           "\tcarl@example.org",
           "Subject:   Figures  ",
           "Date: Mon, 1 Jan 2001 10:00:00 +0000",
           "Organization: Example",
           "Cc: dora@example.org, eve@example.org",
           "BCC: frank@example.org",
           "In-Reply-To: <0@example.org>",
           "References: <a@example.org> <b@example.org>",
           "Sender: ann@example.org",
           "Keywords: figures",
           "X-Mailer: Mailer 1.0",
           "Received: from c.example.org",
           "Control: cancel <x@example.org>",
           "Followup-To: comp.mail.misc",
           "NNTP-Posting-Host: nntp.example.org",
           "Posting-Host: post.example.org",
           "x-priority: 3",
           "X-Dero: d",
           "",
           "body"});
  M.ParseMessage();

  EXPECT_EQ(M.ReturnPath, "<bounce@example.org>");
  EXPECT_EQ(M.Received, (TStringList{"from a.example.org by b.example.org;\tMon, 1 Jan 2001 10:00:00 +0000",
                                     "from c.example.org"}));
  EXPECT_EQ(M.Path, TStringList{"news.example.org!not-for-mail"});
  EXPECT_EQ(M.Newsgroups, (TStringList{"comp.mail.misc", "comp.mail.mime"}));
  EXPECT_EQ(M.MessageID(), "<1@example.org>");
  EXPECT_EQ(M.DispositionNotificationTo, "ann@example.org");
  EXPECT_EQ(M.ReplyTo, "replies@example.org");
  EXPECT_EQ(M.From, "Ann <ann@example.org>");
  EXPECT_EQ(M.MailTo, (TStringList{"bob@example.org", "carl@example.org"}));
  EXPECT_EQ(M.Subject, "Figures");
  EXPECT_EQ(M.Date(), "Mon, 1 Jan 2001 10:00:00 +0000");
  EXPECT_EQ(M.Organization, "Example");
  EXPECT_EQ(M.CC, (TStringList{"dora@example.org", "eve@example.org"}));
  EXPECT_EQ(M.BCC, TStringList{"frank@example.org"});
  EXPECT_EQ(M.InReplyTo, "<0@example.org>");
  EXPECT_EQ(M.References, TStringList{"<a@example.org> <b@example.org>"});
  EXPECT_EQ(M.Sender, "ann@example.org");
  EXPECT_EQ(M.Keywords, "figures");
  EXPECT_EQ(M.UserFields, (TStringList{"X-Mailer: Mailer 1.0", "x-priority: 3", "X-Dero: d"}));
  EXPECT_EQ(M.Control, "cancel <x@example.org>");
  EXPECT_EQ(M.FollowupTo, "comp.mail.misc");
  EXPECT_EQ(M.NNTPPostingHost, "nntp.example.org");
  EXPECT_EQ(M.PostingHost, "post.example.org");
  ASSERT_EQ(M.Headers.Count(), 26);
  for (int I = 0; I < M.Headers.Count(); ++I)
    EXPECT_TRUE(M.Headers.Items(I).IsProperty) << M.Headers.Items(I).Name();
  EXPECT_EQ(BodyLines(M), TStringList{"body"});
}

TEST(LoadKnownHeaders, UntakenHeadersAreComposedAfterFollowupTo) {
  TIpMessage M;
  Feed(M, {"From: ann@example.org", "To: first@example.org", "Comments: kept as read",
           "To: second@example.org", "To: third@example.org", "Followup-To: comp.mail.misc", "",
           "body"});
  M.ParseMessage();

  EXPECT_EQ(M.MailTo, TStringList{"first@example.org"});
  EXPECT_TRUE(IsPropertyOf(M, "To: first@example.org"));
  EXPECT_FALSE(IsPropertyOf(M, "Comments: kept as read"));
  EXPECT_FALSE(IsPropertyOf(M, "To: second@example.org"));
  EXPECT_FALSE(IsPropertyOf(M, "To: third@example.org"));

  M.ComposeMessage();
  EXPECT_EQ(WireLines(M),
            (TStringList{"From: ann@example.org", "To: first@example.org",
                         "Followup-To: comp.mail.misc", "Comments: kept as read",
                         "To: second@example.org", "To: third@example.org", "", "body"}));
}

// ---- Content headers of one entity ------------------------------------------------------------

TEST(ParseContentType, Rows) {
  struct Row {
    const char* Value;
    const char* Type;
    const char* Subtype;
    bool Multipart;
    const char* Name;
    const char* Boundary;
    const char* CharSet;
    const char* Related[4];  // type, subtype, start, start-info
  };
  const Row Rows[] = {
      {"text/plain; charset=\"iso-8859-1\"", "text", "plain", false, "", "", "iso-8859-1", {}},
      {"Multipart/Mixed;boundary=\"_NextPart_1\"", "Multipart", "Mixed", true, "", "_NextPart_1",
       "", {}},
      {"application/octet-stream; name=\"my file.bin\"", "application", "octet-stream", false,
       "my file.bin", "", "", {}},
      {"text", "text", "", false, "", "", "", {}},
      {"multipart/related; boundary=b; type=\"text/html\"; start=\"<a@b>\"; start-info=-o ps",
       "multipart", "related", true, "", "b", "", {"text", "html", "<a@b>", "-o ps"}},
      {"multipart/related; boundary=b; type=application/x/y", "multipart", "related", true, "",
       "b", "", {"application", "x/y", "", ""}},
      // A type= without a value still brings its start= and start-info= along.
      {"multipart/related; boundary=b; type=\"\"; start=<s>; start-info=i", "multipart",
       "related", true, "", "b", "", {"", "", "<s>", "i"}},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Value);
    TIpMimeEntity E;
    E.ParseContentType(R.Value);
    EXPECT_EQ(E.ContentType, R.Type);
    EXPECT_EQ(E.ContentSubtype, R.Subtype);
    EXPECT_EQ(E.IsMultipart, R.Multipart);
    EXPECT_EQ(E.ContentName, R.Name);
    EXPECT_EQ(E.Boundary, R.Boundary);
    EXPECT_EQ(E.CharSet, R.CharSet);
    EXPECT_EQ(E.RelatedType, R.Related[0] ? R.Related[0] : "");
    EXPECT_EQ(E.RelatedSubtype, R.Related[1] ? R.Related[1] : "");
    EXPECT_EQ(E.RelatedStart, R.Related[2] ? R.Related[2] : "");
    EXPECT_EQ(E.RelatedStartInfo, R.Related[3] ? R.Related[3] : "");
  }
}

TEST(ParseDisposition, Rows) {
  struct Row {
    const char* Value;
    const char* Disposition;
    const char* FileName;
    const char* Dates[3];  // creation, modification, read
    std::int64_t Size;
  };
  const Row Rows[] = {
      {"attachment;filename=report.pdf;size=1234", "attachment", "report.pdf", {"", "", ""}, 1234},
      {"attachment; filename=\"my file.txt\"; creation-date=\"Mon, 1 Jan 2001\"; "
       "modification-date=m; read-date=r",
       "attachment", "my file.txt", {"Mon, 1 Jan 2001", "m", "r"}, 0},
      {"attachment; size=\"77\"", "attachment", "", {"", "", ""}, 77},
      {"attachment; size=12kB", "attachment", "", {"", "", ""}, 0},
      {"attachment; size=", "attachment", "", {"", "", ""}, 0},
      {"attachment; size=2147483647", "attachment", "", {"", "", ""}, 2147483647},
      {"attachment; size=2147483648", "attachment", "", {"", "", ""}, 0},  // past 32 bits
      // Without parameters nothing but the disposition is read; the old size stays.
      {"inline", "inline", "", {"", "", ""}, 99},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Value);
    TIpMimeEntity E;
    E.Size = 99;
    E.ParseDisposition(R.Value);
    EXPECT_EQ(E.ContentDisposition, R.Disposition);
    EXPECT_EQ(E.FileName, R.FileName);
    EXPECT_EQ(E.CreationDate, R.Dates[0]);
    EXPECT_EQ(E.ModificationDate, R.Dates[1]);
    EXPECT_EQ(E.ReadDate, R.Dates[2]);
    EXPECT_EQ(E.Size, R.Size);
  }
}

TEST(ParseMimeHeaders, Rows) {
  struct Row {
    const char* Name;
    TStringList Lines;
    bool Mime;
    TIpMimeEncodingMethod Encoding;
    int ParentAttachments;
  };
  const Row Rows[] = {
      {"attachment counts at the parent",
       {"Content-Type: text/plain", "Content-Disposition: attachment; filename=a.txt"},
       true, emUnknown, 1},
      {"Attachment in another case counts nothing",
       {"Content-Type: text/plain", "Content-Disposition: Attachment"}, true, emUnknown, 0},
      {"inline counts nothing",
       {"Content-Type: text/plain", "Content-Disposition: inline"}, true, emUnknown, 0},
      {"encoding in any case",
       {"content-type: text/plain", "CONTENT-TRANSFER-ENCODING: BASE64"}, true, emBase64, 0},
      {"quoted-printable", {"Content-Type: text/plain", "Content-Transfer-Encoding: quoted-printable"},
       true, emQuoted, 0},
      {"unknown encoding", {"Content-Type: text/plain", "Content-Transfer-Encoding: x-gzip"},
       true, emUnknown, 0},
      {"no Content-Type is not MIME",
       {"Content-Transfer-Encoding: base64", "Content-Disposition: attachment"}, false, em7Bit, 0},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Name);
    TIpMimeEntity Parent;
    TIpMimeEntity E(&Parent);
    E.ParseMimeHeaders(R.Lines);
    EXPECT_EQ(E.IsMime, R.Mime);
    EXPECT_EQ(E.ContentTransferEncoding, R.Encoding);
    EXPECT_EQ(Parent.AttachmentCount, R.ParentAttachments);
  }
}

TEST(ParseMimeHeaders, FoldedBoundaryAndOtherValues) {
  TIpMimeEntity E;
  E.ParseMimeHeaders({"MIME-Version: 1.0", "Content-Type: multipart/mixed;",
                      "\tboundary=\"xyz\"", "Content-Description: Figures",
                      "Content-ID: <part1@example.org>", "Content-Disposition: attachment"});
  EXPECT_TRUE(E.IsMultipart);
  EXPECT_EQ(E.Boundary, "xyz");
  EXPECT_EQ(E.MimeVersion, "1.0");
  EXPECT_EQ(E.ContentDescription, "Figures");
  EXPECT_EQ(E.ContentID, "<part1@example.org>");
  EXPECT_EQ(E.AttachmentCount, 0);  // a top entity has nobody to count at
}

TEST(ParseMimeHeaders, MultipartWithoutBoundaryRaises) {
  TIpMimeEntity E;
  try {
    E.ParseMimeHeaders({"Content-Type: multipart/mixed; charset=us-ascii"});
    FAIL() << "no exception";
  } catch (const EIpBaseException& Error) {
    EXPECT_EQ(Error.Message(), "No Mime boundary");
  }
}

// ---- Bodies and part trees ------------------------------------------------------------------

TEST(ParseMessage, PlainBodyLines) {
  struct Row {
    const char* Name;
    TStringList Wire;
    const char* Subject;
    TStringList Body;
  };
  const Row Rows[] = {
      {"empty lines before the body skipped, inner ones kept",
       {"Subject: s", "", "", "", "Hello", "", "World"}, "s", {"Hello", "", "World"}},
      {"a last empty line is dropped", {"Subject: s", "", "Hello", ""}, "s", {"Hello"}},
      {"no empty line after the headers: all headers", {"Subject: s", "From: f"}, "s", {}},
      {"one empty line before the headers skipped", {"", "Subject: s", "", "x"}, "s", {"x"}},
      {"two empty lines: no headers at all",
       {"", "", "Subject: s", "", "x"}, "", {"Subject: s", "", "x"}},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Name);
    TIpMessage M;
    Feed(M, R.Wire);
    M.ParseMessage();
    EXPECT_FALSE(M.IsMime);
    EXPECT_EQ(M.Subject, R.Subject);
    EXPECT_EQ(BodyLines(M), R.Body);
    EXPECT_EQ(M.MimeParts.Count(), 0);
  }
}

TEST(ParseMessage, UuencodedFilesInPlainBody) {
  struct Row {
    TStringList Body;
    int Attachments;
  };
  // Each body ends in a further line: the very last line of a letter is not examined.
  const Row Rows[] = {
      {{"begin 644 report.txt", "M86)C", "end", "begin 644 chart.gif", "M86)C", "tail"}, 2},
      {{"begin 644 report.txt", "M86)C", "begin 644 chart.gif", "tail"}, 1},
      {{"end", "begin 644 ab", "tail"}, 1},
      {{"begin 644 ab", "Endless", "begin 644 cd", "tail"}, 2},
      {{"text", "begin 644 ab"}, 0},
      {{"begin 644 ab", "tail"}, 1},
      {{"begin 644 a", "tail"}, 0},
      {{"  BEGIN\t644  file.txt", "tail"}, 1},
      {{"begin644 file", "tail"}, 1},
      {{"begin file.txt", "tail"}, 0},
      {{"begin 644file", "tail"}, 0},
      {{"begins 644 ab", "tail"}, 0},
      {{"xbegin 644 ab", "tail"}, 0},
      {{"begin 644 \"my file.txt\"", "tail"}, 1},
      {{"begin 644 'x'", "tail"}, 1},
      {{"begin 644 \"unterminated", "tail"}, 1},  // taken as an unquoted name
      {{"begin {644} \"unterminated", "tail"}, 0},
      {{"begin {644} \"a b\"", "tail"}, 1},
      {{"begin{644 } 'a'", "tail"}, 1},
      {{"begin {644} name", "tail"}, 0},
      {{"begin {644 \"a\"", "tail"}, 0},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(Joined(R.Body));
    TStringList Wire{"Subject: files", ""};
    Wire.insert(Wire.end(), R.Body.begin(), R.Body.end());
    TIpMessage M;
    Feed(M, Wire);
    M.ParseMessage();
    EXPECT_EQ(M.AttachmentCount, R.Attachments);
    EXPECT_EQ(BodyLines(M), R.Body);
  }
}

TEST(ParseEntity, PartTrees) {
  struct Row {
    const char* Name;
    TStringList Wire;  // after the letter's header block
    TStringList Body;  // the letter's own body (preamble and epilogue)
    TStringList Parts;
  };
  const Row Rows[] = {
      {"empty lines after content headers dropped, all others kept",
       {"", "pre", "--B", "Content-Type: text/plain", "", "", "one", "--B", "", "", "two", "",
        "--B--"},
       {"", "pre"},
       {"text/plain [one]", "/ [||two|]"}},
      {"part without body, headers from MIME-Version, epilogue",
       {"--B", "Content-Type: text/plain", "", "--B", "mime-version: 1.0",
        "Content-Type: text/html", "", "<p>x</p>", "--B--", "epilogue"},
       {"epilogue"},
       {"text/plain []", "text/html [<p>x</p>]"}},
      {"nested multipart",
       {"--B", "Content-Type: multipart/alternative; boundary=\"C\"", "", "--C",
        "Content-Type: text/plain", "", "plain", "--C", "Content-Type: text/html", "", "html",
        "--C--", "--B", "Content-Type: text/plain", "", "after", "--B--"},
       {},
       {"multipart/alternative []", " text/plain [plain]", " text/html [html]",
        "text/plain [after]"}},
      // The line a cut-short part stopped at is the letter's current line as well.
      {"cut short after the first body line",
       {"--B", "Content-Type: text/plain", "", "cut"}, {"cut"}, {"text/plain [cut]"}},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Name);
    TStringList Wire{"MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=\"B\"", ""};
    Wire.insert(Wire.end(), R.Wire.begin(), R.Wire.end());
    TIpMessage M;
    Feed(M, Wire);
    M.ParseMessage();
    EXPECT_TRUE(M.IsMultipart);
    EXPECT_EQ(BodyLines(M), R.Body);
    TStringList Parts;
    Flatten(M, "", Parts);
    EXPECT_EQ(Parts, R.Parts);
  }
}

TEST(ParseEntity, NestingPastTheLimitStaysBodyLines) {
  constexpr int Levels = 100000;
  const auto Boundary = [](int Level) { return "n" + std::to_string(Level) + "x"; };
  TIpMessage M;
  M.NewMessage();
  M.WriteLine("Subject: deep");
  M.WriteLine("Content-Type: multipart/mixed; boundary=\"" + Boundary(0) + "\"");
  M.WriteLine("");
  for (int Level = 1; Level < Levels; ++Level) {
    M.WriteLine("--" + Boundary(Level - 1));
    M.WriteLine("Content-Type: multipart/mixed; boundary=\"" + Boundary(Level) + "\"");
    M.WriteLine("");
  }
  M.WriteLine("--" + Boundary(Levels - 1));
  M.WriteLine("Content-Type: text/plain");
  M.WriteLine("");
  M.WriteLine("deep");
  for (int Level = Levels - 1; Level >= 0; --Level) M.WriteLine("--" + Boundary(Level) + "--");

  M.ParseMessage();

  EXPECT_EQ(M.Subject, "deep");
  EXPECT_TRUE(BodyLines(M).empty());
  TIpMimeEntity* Deepest = &M;
  int Depth = 0;
  while (Deepest->MimeParts.Count() > 0) {
    ASSERT_EQ(Deepest->MimeParts.Count(), 1) << "at depth " << Depth;
    Deepest = Deepest->MimeParts.Items(0);
    ++Depth;
  }
  EXPECT_EQ(Depth, TIpMimeEntity::MaxPartDepth);
  EXPECT_EQ(Deepest->Boundary, Boundary(TIpMimeEntity::MaxPartDepth));
  // Everything between its own header block and its parent's closing delimiter.
  const TStringList Body = BodyLines(*Deepest);
  const int Nested = Levels - 1 - TIpMimeEntity::MaxPartDepth;
  ASSERT_EQ(Body.size(), static_cast<std::size_t>(3 * Nested + 4 + (Nested + 1)));
  EXPECT_EQ(Body.front(), "--" + Boundary(TIpMimeEntity::MaxPartDepth));
  EXPECT_EQ(Body[3 * Nested + 3], "deep");
  EXPECT_EQ(Body.back(), "--" + Boundary(TIpMimeEntity::MaxPartDepth) + "--");
}

TEST(ParseAttachment, SinglePartAttachmentMovesIntoAPart) {
  TIpMessage M;
  Feed(M, {"Subject: file", "MIME-Version: 1.0",
           "Content-Type: application/octet-stream; name=\"a.bin\"",
           "Content-Transfer-Encoding: base64",
           "Content-Disposition: attachment; filename=a.bin; size=3", "", "AAEC"});
  M.ParseMessage();

  EXPECT_FALSE(M.IsMultipart);
  EXPECT_EQ(M.AttachmentCount, 0);
  EXPECT_TRUE(BodyLines(M).empty());
  ASSERT_EQ(M.MimeParts.Count(), 1);
  TIpMimeEntity& Part = *M.MimeParts.Items(0);
  EXPECT_TRUE(Part.IsMime);
  EXPECT_FALSE(Part.IsMultipart);
  EXPECT_EQ(Part.ContentType, "application");
  EXPECT_EQ(Part.ContentSubtype, "octet-stream");
  EXPECT_EQ(Part.ContentName, "a.bin");
  EXPECT_EQ(Part.ContentDisposition, "attachment");
  EXPECT_EQ(Part.FileName, "a.bin");
  EXPECT_EQ(Part.MimeVersion, "1.0");
  EXPECT_EQ(Part.Size, 3);
  EXPECT_EQ(Part.ContentTransferEncoding, emBase64);
  EXPECT_EQ(BodyLines(Part), TStringList{"AAEC"});

  // The content headers belong to the entity fields now and are not written twice.
  for (int I = 0; I < M.Headers.Count(); ++I) EXPECT_TRUE(M.Headers.Items(I).IsProperty);
  M.ComposeMessage();
  int ContentTypeLines = 0;
  for (const std::string& Line : WireLines(M))
    ContentTypeLines += Line.rfind("Content-Type: ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(ContentTypeLines, 1);
}

// ---- Assign ----------------------------------------------------------------------------------

TEST(Assign, SwallowsTheMissingBoundary) {
  TIpMessage Source;
  Feed(Source, {"Subject: broken", "MIME-Version: 1.0", "Content-Type: multipart/mixed", "",
                "text"});
  try {
    Source.ParseMessage();
    FAIL() << "no exception";
  } catch (const EIpBaseException& Error) {
    EXPECT_EQ(Error.Message(), "No Mime boundary");
  }

  Source.SetMessagePosition(7);
  TIpMessage Target;
  EXPECT_NO_THROW(Target.Assign(Source));
  EXPECT_EQ(Source.MessagePosition(), 7);
  EXPECT_EQ(Target.Subject, "broken");  // read before the failure
  EXPECT_EQ(WireLines(Target), WireLines(Source));
}

TEST(Assign, ComposedLetterReadsBackTheSame) {
  testutil::TempDir Dir;
  const std::string TextFile = Dir.File("figures.txt");
  const std::string BinFile = Dir.File("chart.bin");
  testutil::WriteFile(TextFile, "north 12\r\nsouth 7\r\n");
  std::string Bytes;
  for (int I = 0; I < 300; ++I) Bytes += static_cast<char>(I * 7);
  testutil::WriteFile(BinFile, Bytes);

  TIpMessage Source;
  Source.NewMessage();
  Source.From = "Ann <ann@example.org>";
  Source.MailTo = {"bob@example.org", "carl@example.org"};
  Source.CC = {"dora@example.org"};
  Source.Subject = "Quarterly figures";
  Source.ReplyTo = "replies@example.org";
  Source.Keywords = "figures";
  Source.Received = {"from a.example.org;\tMon, 1 Jan 2001 10:00:00 +0000"};
  Source.UserFields = {"X-Mailer: Only send mail"};
  Source.GetTextPart(true)->EncodeBodyStrings({"Hello Bob,", "", "the figures.", ""}, "");
  Source.ContentType = "multipart";
  Source.ContentSubtype = "mixed";
  const TStringList Preamble{"This message is in MIME format. Since your mail reader does not",
                             "understand this format, some or all of this message may not be "
                             "legible."};
  Source.EncodeBodyStrings(Preamble, "");
  Source.AttachFile(TextFile);
  Source.AttachFile(BinFile);
  Source.ComposeMessage();

  TIpMessage Target;
  Target.Assign(Source);

  EXPECT_EQ(Target.From, Source.From);
  EXPECT_EQ(Target.MailTo, Source.MailTo);
  EXPECT_EQ(Target.CC, Source.CC);
  EXPECT_EQ(Target.Subject, Source.Subject);
  EXPECT_EQ(Target.ReplyTo, Source.ReplyTo);
  EXPECT_EQ(Target.Keywords, Source.Keywords);
  EXPECT_EQ(Target.Received, Source.Received);
  EXPECT_EQ(Target.UserFields, Source.UserFields);
  EXPECT_TRUE(Target.IsMime);
  EXPECT_TRUE(Target.IsMultipart);
  EXPECT_EQ(Target.ContentType, "multipart");
  EXPECT_EQ(Target.ContentSubtype, "mixed");
  EXPECT_EQ(Target.Boundary, Source.Boundary);
  EXPECT_EQ(Target.MimeVersion, "1.0");
  EXPECT_EQ(Target.AttachmentCount, 2);
  EXPECT_EQ(BodyLines(Target), Preamble);

  ASSERT_EQ(Target.MimeParts.Count(), 3);
  for (int I = 0; I < 3; ++I) {
    TIpMimeEntity& Want = *Source.MimeParts.Items(I);
    TIpMimeEntity& Got = *Target.MimeParts.Items(I);
    SCOPED_TRACE(Want.ContentType + "/" + Want.ContentSubtype + " " + Want.ContentName);
    EXPECT_EQ(Got.ContentType, Want.ContentType);
    EXPECT_EQ(Got.ContentSubtype, Want.ContentSubtype);
    EXPECT_EQ(Got.ContentName, Want.ContentName);
    EXPECT_EQ(Got.ContentDisposition, Want.ContentDisposition);
    EXPECT_EQ(Got.FileName, Want.FileName);
    EXPECT_EQ(Got.ContentTransferEncoding, Want.ContentTransferEncoding);
    // Only an attachment carries its size on the wire.
    EXPECT_EQ(Got.Size, Want.ContentDisposition.empty() ? 0 : Want.Size);
    EXPECT_EQ(BodyLines(Got), BodyLines(Want));
  }
  EXPECT_EQ(Target.MimeParts.Items(0)->ContentType, "text");
  EXPECT_EQ(Target.MimeParts.Items(1)->ContentName, "figures.txt");
  EXPECT_EQ(Target.MimeParts.Items(2)->Size, 300);

  // Nothing is lost or doubled: composing the copy gives the same wire text.
  const TStringList SourceWire = WireLines(Source);
  Target.ComposeMessage();
  EXPECT_EQ(WireLines(Target), SourceWire);
}
