// Reading a message back: header rows into properties, content headers into entity fields, body
// lines and part trees, uuencode counting, and a composed letter read back through Assign.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail/Message.h"
#include "support/IpUtils.h"
#include "tests/common/RunCommand.h"

using namespace ip;

namespace {

// A fresh message holding exactly these wire lines.
void Feed(TIpMessage& M, const TStringList& Lines) {
  // NewMessage has to come before the first WriteLine, so that nothing from earlier use of the
  // message stays in front of these lines. Nothing is parsed here; a test that wants the fields
  // filled calls ParseMessage afterwards.
  M.NewMessage();
  for (const std::string& line : Lines) M.WriteLine(line);
}

// Rewinds before reading and leaves the position at the end, so it can be called repeatedly on one
// entity. The entity can't be const because reading moves the position of its body.
TStringList BodyLines(TIpMimeEntity& E) {
  TStringList lines;
  E.Body->SetPosition(0);
  while (!E.Body->AtEndOfStream()) lines.push_back(E.Body->ReadLine());
  return lines;
}

// Returns the whole letter, header rows included, where BodyLines returns only the body of one
// entity. It moves the message position to the end, so a test that checks MessagePosition must do
// that first.
TStringList WireLines(TIpMessage& M) {
  TStringList lines;
  M.SetMessagePosition(0);
  while (!M.AtEndOfMessage()) {
    std::string line;
    M.ReadLine(line);
    lines.push_back(line);
  }
  return lines;
}

// Puts the separator before each line but the first, so empty lines stay visible: {"", "", "two",
// ""} becomes "||two|". An empty list and a list holding one empty line both give an empty string.
std::string Joined(const TStringList& Lines) {
  std::string text;
  for (std::size_t i = 0; i < Lines.size(); ++i) text += (i ? "|" : "") + Lines[i];
  return text;
}

// Every part below E, each before its own parts: one space per level, type/subtype, [body].
void Flatten(TIpMimeEntity& E, const std::string& Indent, TStringList& Out) {
  for (int i = 0; i < E.MimeParts.Count(); ++i) {
    TIpMimeEntity& part = *E.MimeParts.Items(i);
    Out.push_back(Indent + part.ContentType + "/" + part.ContentSubtype + " [" +
                  Joined(BodyLines(part)) + "]");
    // The recursion comes after the push, which lists a multipart directly above its own parts. E
    // itself is not listed, so callers check its body separately.
    Flatten(part, Indent + " ", Out);
  }
}

// Finds a header by its name and the first line of its value and tells whether a field of the
// message has taken it. With several headers of one name, the value picks out the right one.
bool IsPropertyOf(const TIpMessage& M, const std::string& Line) {
  for (int i = 0; i < M.Headers.Count(); ++i) {
    const TIpHeaderItem& item = M.Headers.Items(i);
    if (item.Name() + ": " + item.Value().at(0) == Line) return item.IsProperty;
  }
  // A missing header is reported as a failure of its own, because the false returned below would
  // otherwise satisfy an EXPECT_FALSE without any such header being there.
  ADD_FAILURE() << "no header item for " << Line;
  return false;
}

}  // namespace

// ---- Header rows
// ---------------------------------------------------------------------------------

TEST(LoadKnownHeaders, EveryRowFillsItsProperty) {
  // Feeds known headers in mixed case, with folded rows and a repeated Received, so matching by
  // name, unfolding and collecting are exercised in one letter.
  TIpMessage m;
  Feed(m, {"Return-Path: <bounce@example.org>",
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
  m.ParseMessage();

  EXPECT_EQ(m.ReturnPath, "<bounce@example.org>");
  // Both Received rows are kept, in wire order. The continuation line is appended to its first
  // line with the leading tab intact, which is why a tab stands before "Mon".
  EXPECT_EQ(m.Received,
            (TStringList{"from a.example.org by b.example.org;\tMon, 1 Jan 2001 10:00:00 +0000",
                         "from c.example.org"}));
  EXPECT_EQ(m.Path, TStringList{"news.example.org!not-for-mail"});
  EXPECT_EQ(m.Newsgroups, (TStringList{"comp.mail.misc", "comp.mail.mime"}));
  EXPECT_EQ(m.MessageID(), "<1@example.org>");
  EXPECT_EQ(m.DispositionNotificationTo, "ann@example.org");
  EXPECT_EQ(m.ReplyTo, "replies@example.org");
  EXPECT_EQ(m.From, "Ann <ann@example.org>");
  // The list is split at commas after unfolding, so the tab that began the continuation line is
  // gone from the second address. References, by contrast, stays one entry, since its ids are
  // separated by a space only.
  EXPECT_EQ(m.MailTo, (TStringList{"bob@example.org", "carl@example.org"}));
  EXPECT_EQ(m.Subject, "Figures");
  EXPECT_EQ(m.Date(), "Mon, 1 Jan 2001 10:00:00 +0000");
  EXPECT_EQ(m.Organization, "Example");
  EXPECT_EQ(m.CC, (TStringList{"dora@example.org", "eve@example.org"}));
  EXPECT_EQ(m.BCC, TStringList{"frank@example.org"});
  EXPECT_EQ(m.InReplyTo, "<0@example.org>");
  EXPECT_EQ(m.References, TStringList{"<a@example.org> <b@example.org>"});
  EXPECT_EQ(m.Sender, "ann@example.org");
  EXPECT_EQ(m.Keywords, "figures");
  // Headers starting with X- are collected whole, name included, in wire order and with the case
  // they were written in, so "x-priority" stays lower case.
  EXPECT_EQ(m.UserFields, (TStringList{"X-Mailer: Mailer 1.0", "x-priority: 3", "X-Dero: d"}));
  EXPECT_EQ(m.Control, "cancel <x@example.org>");
  EXPECT_EQ(m.FollowupTo, "comp.mail.misc");
  EXPECT_EQ(m.NNTPPostingHost, "nntp.example.org");
  EXPECT_EQ(m.PostingHost, "post.example.org");
  // The 28 header lines on the wire make 26 items, because two of them are continuations, one of
  // Received and one of To.
  ASSERT_EQ(m.Headers.Count(), 26);
  for (int i = 0; i < m.Headers.Count(); ++i)
    EXPECT_TRUE(m.Headers.Items(i).IsProperty) << m.Headers.Items(i).Name();
  EXPECT_EQ(BodyLines(m), TStringList{"body"});
}

// A single-valued slot such as To takes the first row only. Later rows of the same name and
// unknown names remain plain headers, which must survive composing without being merged into
// MailTo.
TEST(LoadKnownHeaders, UntakenHeadersAreComposedAfterFollowupTo) {
  TIpMessage m;
  Feed(m, {"From: ann@example.org", "To: first@example.org", "Comments: kept as read",
           "To: second@example.org", "To: third@example.org", "Followup-To: comp.mail.misc", "",
           "body"});
  m.ParseMessage();

  EXPECT_EQ(m.MailTo, TStringList{"first@example.org"});
  EXPECT_TRUE(IsPropertyOf(m, "To: first@example.org"));
  EXPECT_FALSE(IsPropertyOf(m, "Comments: kept as read"));
  EXPECT_FALSE(IsPropertyOf(m, "To: second@example.org"));
  EXPECT_FALSE(IsPropertyOf(m, "To: third@example.org"));

  // Composing rebuilds the wire text from the fields and then adds the headers whose IsProperty is
  // false, in their old order. "Comments" therefore moves from before Followup-To to behind it,
  // and the first To is not written twice.
  m.ComposeMessage();
  EXPECT_EQ(WireLines(m),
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
    // Rows that give {} leave four null pointers here, which the checks below turn into empty
    // strings before comparing.
    const char* Related[4];  // type, subtype, start, start-info
  };
  // Type and subtype keep the case they were written in, yet "Multipart" is still recognised as
  // multipart. The split is at the first slash, so "application/x/y" gives "application" and
  // "x/y", and "text" alone leaves the subtype empty. An unquoted value may contain a space, as in
  // "-o ps".
  const Row rows[] = {
      {"text/plain; charset=\"iso-8859-1\"", "text", "plain", false, "", "", "iso-8859-1", {}},
      {"Multipart/Mixed;boundary=\"_NextPart_1\"",
       "Multipart",
       "Mixed",
       true,
       "",
       "_NextPart_1",
       "",
       {}},
      {"application/octet-stream; name=\"my file.bin\"",
       "application",
       "octet-stream",
       false,
       "my file.bin",
       "",
       "",
       {}},
      {"text", "text", "", false, "", "", "", {}},
      {"multipart/related; boundary=b; type=\"text/html\"; start=\"<a@b>\"; start-info=-o ps",
       "multipart",
       "related",
       true,
       "",
       "b",
       "",
       {"text", "html", "<a@b>", "-o ps"}},
      {"multipart/related; boundary=b; type=application/x/y",
       "multipart",
       "related",
       true,
       "",
       "b",
       "",
       {"application", "x/y", "", ""}},
      // A type= without a value still brings its start= and start-info= along.
      {"multipart/related; boundary=b; type=\"\"; start=<s>; start-info=i",
       "multipart",
       "related",
       true,
       "",
       "b",
       "",
       {"", "", "<s>", "i"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Value);
    // A new entity for each row keeps a boundary or name read from one value from showing up in
    // the next.
    TIpMimeEntity e;
    e.ParseContentType(r.Value);
    EXPECT_EQ(e.ContentType, r.Type);
    EXPECT_EQ(e.ContentSubtype, r.Subtype);
    EXPECT_EQ(e.IsMultipart, r.Multipart);
    EXPECT_EQ(e.ContentName, r.Name);
    EXPECT_EQ(e.Boundary, r.Boundary);
    EXPECT_EQ(e.CharSet, r.CharSet);
    // A std::string must not be compared with a null char pointer, hence the fallback to "" for
    // rows without related values.
    EXPECT_EQ(e.RelatedType, r.Related[0] ? r.Related[0] : "");
    EXPECT_EQ(e.RelatedSubtype, r.Related[1] ? r.Related[1] : "");
    EXPECT_EQ(e.RelatedStart, r.Related[2] ? r.Related[2] : "");
    EXPECT_EQ(e.RelatedStartInfo, r.Related[3] ? r.Related[3] : "");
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
  // A size is taken only if the whole value is a number that fits 32 signed bits: "12kB" gives 0
  // rather than 12, and 2147483648, one more than the largest accepted value, gives 0 too. Quotes
  // around the number are allowed.
  const Row rows[] = {
      {"attachment;filename=report.pdf;size=1234", "attachment", "report.pdf", {"", "", ""}, 1234},
      {"attachment; filename=\"my file.txt\"; creation-date=\"Mon, 1 Jan 2001\"; "
       "modification-date=m; read-date=r",
       "attachment",
       "my file.txt",
       {"Mon, 1 Jan 2001", "m", "r"},
       0},
      {"attachment; size=\"77\"", "attachment", "", {"", "", ""}, 77},
      {"attachment; size=12kB", "attachment", "", {"", "", ""}, 0},
      {"attachment; size=", "attachment", "", {"", "", ""}, 0},
      {"attachment; size=2147483647", "attachment", "", {"", "", ""}, 2147483647},
      {"attachment; size=2147483648", "attachment", "", {"", "", ""}, 0},  // past 32 bits
      // Without parameters nothing but the disposition is read; the old size stays.
      {"inline", "inline", "", {"", "", ""}, 99},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Value);
    TIpMimeEntity e;
    // The odd starting value separates a size reset to 0 from one never touched. The row with a
    // file name and dates but no size ends at 0, while "inline", which has no parameters, keeps
    // 99.
    e.Size = 99;
    e.ParseDisposition(r.Value);
    EXPECT_EQ(e.ContentDisposition, r.Disposition);
    EXPECT_EQ(e.FileName, r.FileName);
    EXPECT_EQ(e.CreationDate, r.Dates[0]);
    EXPECT_EQ(e.ModificationDate, r.Dates[1]);
    EXPECT_EQ(e.ReadDate, r.Dates[2]);
    EXPECT_EQ(e.Size, r.Size);
  }
}

TEST(ParseMimeHeaders, Rows) {
  struct Row {
    const char* Name;
    TStringList Lines;
    bool Mime;
    TIpMimeEncodingMethod Encoding;
    // Expected count at the parent, since an entity reports its attachment upwards and not in its
    // own counter.
    int ParentAttachments;
  };
  // Encoding names match in any case, but the disposition must be exactly "attachment" to be
  // counted. With a Content-Type present, a missing or unfamiliar encoding gives emUnknown.
  // Without one the entity is not MIME: its encoding stays em7Bit although base64 is named, and
  // its attachment is not counted.
  const Row rows[] = {
      {"attachment counts at the parent",
       {"Content-Type: text/plain", "Content-Disposition: attachment; filename=a.txt"},
       true,
       emUnknown,
       1},
      {"Attachment in another case counts nothing",
       {"Content-Type: text/plain", "Content-Disposition: Attachment"},
       true,
       emUnknown,
       0},
      {"inline counts nothing",
       {"Content-Type: text/plain", "Content-Disposition: inline"},
       true,
       emUnknown,
       0},
      {"encoding in any case",
       {"content-type: text/plain", "CONTENT-TRANSFER-ENCODING: BASE64"},
       true,
       emBase64,
       0},
      {"quoted-printable",
       {"Content-Type: text/plain", "Content-Transfer-Encoding: quoted-printable"},
       true,
       emQuoted,
       0},
      {"unknown encoding",
       {"Content-Type: text/plain", "Content-Transfer-Encoding: x-gzip"},
       true,
       emUnknown,
       0},
      {"no Content-Type is not MIME",
       {"Content-Transfer-Encoding: base64", "Content-Disposition: attachment"},
       false,
       em7Bit,
       0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    // The parent is declared first so that it outlives the entity, which is constructed with its
    // address.
    TIpMimeEntity parent;
    TIpMimeEntity e(&parent);
    e.ParseMimeHeaders(r.Lines);
    EXPECT_EQ(e.IsMime, r.Mime);
    EXPECT_EQ(e.ContentTransferEncoding, r.Encoding);
    EXPECT_EQ(parent.AttachmentCount, r.ParentAttachments);
  }
}

TEST(ParseMimeHeaders, FoldedBoundaryAndOtherValues) {
  TIpMimeEntity e;
  // The boundary stands on the continuation line, so the header must be unfolded before its
  // parameters are read; otherwise the multipart would seem to have no boundary and the call would
  // raise.
  e.ParseMimeHeaders({"MIME-Version: 1.0", "Content-Type: multipart/mixed;", "\tboundary=\"xyz\"",
                      "Content-Description: Figures", "Content-ID: <part1@example.org>",
                      "Content-Disposition: attachment"});
  EXPECT_TRUE(e.IsMultipart);
  EXPECT_EQ(e.Boundary, "xyz");
  EXPECT_EQ(e.MimeVersion, "1.0");
  EXPECT_EQ(e.ContentDescription, "Figures");
  EXPECT_EQ(e.ContentID, "<part1@example.org>");
  EXPECT_EQ(e.AttachmentCount, 0);  // a top entity has nobody to count at
}

TEST(ParseMimeHeaders, MultipartWithoutBoundaryRaises) {
  TIpMimeEntity e;
  try {
    // The charset parameter shows that having some parameter is not enough: a multipart needs a
    // boundary, as its parts could not be told apart without one.
    e.ParseMimeHeaders({"Content-Type: multipart/mixed; charset=us-ascii"});
    // Reached only when the call returns normally, which makes a missing exception fail the test
    // instead of passing unnoticed.
    FAIL() << "no exception";
  } catch (const EIpBaseException& error) {
    EXPECT_EQ(error.Message(), "No Mime boundary");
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
  // One empty line ahead of the headers is tolerated, but a second one ends the header block
  // before it has begun, so "Subject: s" becomes body text and the Subject field stays empty. At
  // the other end of the letter, a final empty line does not count as a body line.
  const Row rows[] = {
      {"empty lines before the body skipped, inner ones kept",
       {"Subject: s", "", "", "", "Hello", "", "World"},
       "s",
       {"Hello", "", "World"}},
      {"a last empty line is dropped", {"Subject: s", "", "Hello", ""}, "s", {"Hello"}},
      {"no empty line after the headers: all headers", {"Subject: s", "From: f"}, "s", {}},
      {"one empty line before the headers skipped", {"", "Subject: s", "", "x"}, "s", {"x"}},
      {"two empty lines: no headers at all",
       {"", "", "Subject: s", "", "x"},
       "",
       {"Subject: s", "", "x"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    TIpMessage m;
    Feed(m, r.Wire);
    m.ParseMessage();
    // None of these letters has a Content-Type, so they take the plain path: no MIME, no parts,
    // and the body in the letter itself.
    EXPECT_FALSE(m.IsMime);
    EXPECT_EQ(m.Subject, r.Subject);
    EXPECT_EQ(BodyLines(m), r.Body);
    EXPECT_EQ(m.MimeParts.Count(), 0);
  }
}

// A begin line counts one file, and further begin lines are ignored until a line starting with
// "end" in any case. So "Endless" closes a block and the next begin counts again, giving 2, while
// two begins with no end between them give 1. An unquoted name needs at least two characters: "ab"
// counts, "a" does not.
TEST(ParseMessage, UuencodedFilesInPlainBody) {
  struct Row {
    TStringList Body;
    int Attachments;
  };
  // Each body ends in a further line: the very last line of a letter is not examined.
  const Row rows[] = {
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
  for (const Row& r : rows) {
    SCOPED_TRACE(Joined(r.Body));
    // The header block and its closing empty line are added here, so that a row lists body lines
    // only.
    TStringList wire{"Subject: files", ""};
    wire.insert(wire.end(), r.Body.begin(), r.Body.end());
    TIpMessage m;
    Feed(m, wire);
    m.ParseMessage();
    EXPECT_EQ(m.AttachmentCount, r.Attachments);
    // Counting leaves the text alone: the begin and end lines are still in the body after parsing.
    EXPECT_EQ(BodyLines(m), r.Body);
  }
}

TEST(ParseEntity, PartTrees) {
  struct Row {
    const char* Name;
    TStringList Wire;  // after the letter's header block
    TStringList Body;  // the letter's own body (preamble and epilogue)
    TStringList Parts;
  };
  // A part that opens with an empty line has no content headers, so it shows as "/" and keeps its
  // empty lines: "||two|" is four lines. The preamble likewise keeps its leading empty line,
  // unlike the body of a plain letter. Lines after the closing delimiter join the letter's own
  // body.
  const Row rows[] = {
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
       {"--B", "Content-Type: text/plain", "", "cut"},
       {"cut"},
       {"text/plain [cut]"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    // All rows share this header block with boundary B, so "--B" in a row always belongs to the
    // letter and any other boundary to a nested part.
    TStringList wire{"MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=\"B\"", ""};
    wire.insert(wire.end(), r.Wire.begin(), r.Wire.end());
    TIpMessage m;
    Feed(m, wire);
    m.ParseMessage();
    EXPECT_TRUE(m.IsMultipart);
    EXPECT_EQ(BodyLines(m), r.Body);
    TStringList parts;
    Flatten(m, "", parts);
    EXPECT_EQ(parts, r.Parts);
  }
}

TEST(ParseEntity, NestingPastTheLimitStaysBodyLines) {
  // Far deeper than the parser may follow, so a parser recursing once per level without a limit
  // would risk exhausting the stack here.
  constexpr int Levels = 100000;
  // The trailing x keeps one boundary from being the beginning of another: "n1" would be a prefix
  // of "n10", but "n1x" is not a prefix of "n10x".
  const auto boundary = [](int Level) { return "n" + std::to_string(Level) + "x"; };
  TIpMessage m;
  m.NewMessage();
  m.WriteLine("Subject: deep");
  m.WriteLine("Content-Type: multipart/mixed; boundary=\"" + boundary(0) + "\"");
  m.WriteLine("");
  // Each round opens a part with the delimiter of the level above and declares the boundary of its
  // own level, three lines in all. Level 0 is the letter's own header block.
  for (int level = 1; level < Levels; ++level) {
    m.WriteLine("--" + boundary(level - 1));
    m.WriteLine("Content-Type: multipart/mixed; boundary=\"" + boundary(level) + "\"");
    m.WriteLine("");
  }
  m.WriteLine("--" + boundary(Levels - 1));
  m.WriteLine("Content-Type: text/plain");
  m.WriteLine("");
  m.WriteLine("deep");
  // Delimiters are closed from the innermost level outwards, ending with the letter's own.
  for (int level = Levels - 1; level >= 0; --level) m.WriteLine("--" + boundary(level) + "--");

  m.ParseMessage();

  EXPECT_EQ(m.Subject, "deep");
  EXPECT_TRUE(BodyLines(m).empty());
  TIpMimeEntity* deepest = &m;
  int depth = 0;
  // Walks down the only child at each level. Depth 0 is the letter, so the entity at depth d
  // carries boundary(d), which the checks below rely on.
  while (deepest->MimeParts.Count() > 0) {
    ASSERT_EQ(deepest->MimeParts.Count(), 1) << "at depth " << depth;
    deepest = deepest->MimeParts.Items(0);
    ++depth;
  }
  EXPECT_EQ(depth, TIpMimeEntity::MaxPartDepth);
  EXPECT_EQ(deepest->Boundary, boundary(TIpMimeEntity::MaxPartDepth));
  // Everything between its own header block and its parent's closing delimiter.
  const TStringList body = BodyLines(*deepest);
  // Levels that were left as text. Each has three opening lines, the innermost text part adds
  // four, and the closing delimiters add one per such level plus the deepest entity's own. With 5
  // levels and a limit of 2, nested is 2 and the body has 6 + 4 + 3 = 13 lines, with "deep" at
  // index 9.
  const int nested = Levels - 1 - TIpMimeEntity::MaxPartDepth;
  // Must be an ASSERT, because the lookups below index into the body and would run past its end if
  // it were shorter.
  ASSERT_EQ(body.size(), static_cast<std::size_t>(3 * nested + 4 + (nested + 1)));
  EXPECT_EQ(body.front(), "--" + boundary(TIpMimeEntity::MaxPartDepth));
  EXPECT_EQ(body[3 * nested + 3], "deep");
  EXPECT_EQ(body.back(), "--" + boundary(TIpMimeEntity::MaxPartDepth) + "--");
}

// A letter that is itself an attachment, without being multipart, ends up with one part holding
// the content fields and the body, so callers find the file in MimeParts as they would in a
// multipart letter.
TEST(ParseAttachment, SinglePartAttachmentMovesIntoAPart) {
  TIpMessage m;
  Feed(m, {"Subject: file", "MIME-Version: 1.0",
           "Content-Type: application/octet-stream; name=\"a.bin\"",
           "Content-Transfer-Encoding: base64",
           "Content-Disposition: attachment; filename=a.bin; size=3", "", "AAEC"});
  m.ParseMessage();

  EXPECT_FALSE(m.IsMultipart);
  // Stays 0 despite the part found below: the disposition was read on the top entity, which has no
  // parent to count at.
  EXPECT_EQ(m.AttachmentCount, 0);
  EXPECT_TRUE(BodyLines(m).empty());
  ASSERT_EQ(m.MimeParts.Count(), 1);
  TIpMimeEntity& part = *m.MimeParts.Items(0);
  EXPECT_TRUE(part.IsMime);
  EXPECT_FALSE(part.IsMultipart);
  EXPECT_EQ(part.ContentType, "application");
  EXPECT_EQ(part.ContentSubtype, "octet-stream");
  EXPECT_EQ(part.ContentName, "a.bin");
  EXPECT_EQ(part.ContentDisposition, "attachment");
  EXPECT_EQ(part.FileName, "a.bin");
  EXPECT_EQ(part.MimeVersion, "1.0");
  EXPECT_EQ(part.Size, 3);
  EXPECT_EQ(part.ContentTransferEncoding, emBase64);
  EXPECT_EQ(BodyLines(part), TStringList{"AAEC"});

  // The content headers belong to the entity fields now and are not written twice.
  for (int i = 0; i < m.Headers.Count(); ++i) EXPECT_TRUE(m.Headers.Items(i).IsProperty);
  m.ComposeMessage();
  int contentTypeLines = 0;
  // The rfind with position 0 is a starts-with test. All wire lines are examined, so a
  // Content-Type written both from the fields and from the stored headers would make the count 2.
  for (const std::string& line : WireLines(m))
    contentTypeLines += line.rfind("Content-Type: ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(contentTypeLines, 1);
}

// ---- Assign ----------------------------------------------------------------------------------

TEST(Assign, SwallowsTheMissingBoundary) {
  TIpMessage source;
  Feed(source,
       {"Subject: broken", "MIME-Version: 1.0", "Content-Type: multipart/mixed", "", "text"});
  // Parsing directly lets the error through, which shows that the letter really is broken and that
  // it is Assign that holds the exception back below.
  try {
    source.ParseMessage();
    FAIL() << "no exception";
  } catch (const EIpBaseException& error) {
    EXPECT_EQ(error.Message(), "No Mime boundary");
  }

  // An arbitrary position away from the start, to show that Assign puts the source's position back
  // after reading it.
  source.SetMessagePosition(7);
  TIpMessage target;
  EXPECT_NO_THROW(target.Assign(source));
  // Has to be checked before WireLines(source) further down, which moves the position to the end.
  EXPECT_EQ(source.MessagePosition(), 7);
  EXPECT_EQ(target.Subject, "broken");  // read before the failure
  // The wire text is copied completely even though parsing it failed.
  EXPECT_EQ(WireLines(target), WireLines(source));
}

TEST(Assign, ComposedLetterReadsBackTheSame) {
  testutil::TempDir dir;
  const std::string textFile = dir.File("figures.txt");
  const std::string binFile = dir.File("chart.bin");
  testutil::WriteFile(textFile, "north 12\r\nsouth 7\r\n");
  std::string bytes;
  // Multiplying by 7 and keeping the low byte runs through all 256 byte values in the first 256
  // rounds, for example 37 * 7 = 259 gives 3. Zero bytes, line ends and bytes above 127 are thus
  // all in the file.
  for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i * 7);
  testutil::WriteFile(binFile, bytes);

  TIpMessage source;
  source.NewMessage();
  source.From = "Ann <ann@example.org>";
  source.MailTo = {"bob@example.org", "carl@example.org"};
  source.CC = {"dora@example.org"};
  source.Subject = "Quarterly figures";
  source.ReplyTo = "replies@example.org";
  source.Keywords = "figures";
  source.Received = {"from a.example.org;\tMon, 1 Jan 2001 10:00:00 +0000"};
  source.UserFields = {"X-Mailer: Only send mail"};
  // Creates the text part before the files are attached, so it becomes part 0. Its inner and final
  // empty lines must both survive the trip.
  source.GetTextPart(true)->EncodeBodyStrings({"Hello Bob,", "", "the figures.", ""}, "");
  source.ContentType = "multipart";
  source.ContentSubtype = "mixed";
  const TStringList preamble{"This message is in MIME format. Since your mail reader does not",
                             "understand this format, some or all of this message may not be "
                             "legible."};
  // For a multipart letter its own body is the preamble, so this text is separate from the text
  // part filled above.
  source.EncodeBodyStrings(preamble, "");
  source.AttachFile(textFile);
  source.AttachFile(binFile);
  // Assign reads the wire text, so the fields, parts and files set above must be composed into it
  // first.
  source.ComposeMessage();

  TIpMessage target;
  target.Assign(source);

  EXPECT_EQ(target.From, source.From);
  EXPECT_EQ(target.MailTo, source.MailTo);
  EXPECT_EQ(target.CC, source.CC);
  EXPECT_EQ(target.Subject, source.Subject);
  EXPECT_EQ(target.ReplyTo, source.ReplyTo);
  EXPECT_EQ(target.Keywords, source.Keywords);
  EXPECT_EQ(target.Received, source.Received);
  EXPECT_EQ(target.UserFields, source.UserFields);
  EXPECT_TRUE(target.IsMime);
  EXPECT_TRUE(target.IsMultipart);
  EXPECT_EQ(target.ContentType, "multipart");
  EXPECT_EQ(target.ContentSubtype, "mixed");
  EXPECT_EQ(target.Boundary, source.Boundary);
  EXPECT_EQ(target.MimeVersion, "1.0");
  // Only the two files count; the text part has no attachment disposition.
  EXPECT_EQ(target.AttachmentCount, 2);
  EXPECT_EQ(BodyLines(target), preamble);

  ASSERT_EQ(target.MimeParts.Count(), 3);
  for (int i = 0; i < 3; ++i) {
    TIpMimeEntity& want = *source.MimeParts.Items(i);
    TIpMimeEntity& got = *target.MimeParts.Items(i);
    SCOPED_TRACE(want.ContentType + "/" + want.ContentSubtype + " " + want.ContentName);
    EXPECT_EQ(got.ContentType, want.ContentType);
    EXPECT_EQ(got.ContentSubtype, want.ContentSubtype);
    EXPECT_EQ(got.ContentName, want.ContentName);
    EXPECT_EQ(got.ContentDisposition, want.ContentDisposition);
    EXPECT_EQ(got.FileName, want.FileName);
    EXPECT_EQ(got.ContentTransferEncoding, want.ContentTransferEncoding);
    // Only an attachment carries its size on the wire.
    EXPECT_EQ(got.Size, want.ContentDisposition.empty() ? 0 : want.Size);
    EXPECT_EQ(BodyLines(got), BodyLines(want));
  }
  EXPECT_EQ(target.MimeParts.Items(0)->ContentType, "text");
  EXPECT_EQ(target.MimeParts.Items(1)->ContentName, "figures.txt");
  // The number of raw bytes in the file, not the length of its encoded lines.
  EXPECT_EQ(target.MimeParts.Items(2)->Size, 300);

  // Nothing is lost or doubled: composing the copy gives the same wire text.
  const TStringList sourceWire = WireLines(source);
  // Replaces the wire text that was read with one built from the parsed fields and parts. Without
  // this call the comparison would only look at copied lines and would say nothing about what
  // parsing kept.
  target.ComposeMessage();
  EXPECT_EQ(WireLines(target), sourceWire);
}
