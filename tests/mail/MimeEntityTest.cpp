// The MIME entity: ownership of parts, boundaries, the body store, encoding content, the content
// headers and the wire form of an entity tree.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <vector>

#include "mail/MimeEntity.h"
#include "platform/Files.h"
#include "platform/MessageQueue.h"
#include "tests/common/RunCommand.h"

using namespace ip;

namespace {

// The prefix takes 10 characters and each of the first three groups takes 8 digits and a dash, so
// the groups begin at offsets 10, 19, 28 and 37. The boundary test cuts the string at those
// offsets, so a change of form here must be followed there.
const std::regex BoundaryForm("^_NextPart_[0-9A-F]{8}-[0-9A-F]{8}-[0-9A-F]{8}-[0-9A-F]{4}$");

// Gives the stored, already encoded body, not the source text. The seek makes the result
// independent of where an earlier read or write left the stream; afterwards the stream stands at
// its end.
std::string BodyText(TIpMimeEntity& E) {
  std::string text(static_cast<std::size_t>(E.Body->StreamSize()), '\0');
  E.Body->Seek(0, soFromBeginning);
  E.Body->ReadBuffer(text.data(), static_cast<std::int64_t>(text.size()));
  return text;
}

// The text stream lives in an inner block so that it is gone before the memory is turned into a
// string; nothing can be written through it after that. The delimiter that WriteEntity hands back
// is dropped here.
std::string Written(TIpMimeEntity& E) {
  TMemoryStream out;
  {
    TIpAnsiTextStream stream(&out);
    std::string delimiter;
    E.WriteEntity(stream, delimiter);
  }
  return std::string(reinterpret_cast<const char*>(out.Memory()),
                     static_cast<std::size_t>(out.Size()));
}

TStringList Headers(const TIpMimeEntity& E) {
  TStringList lines;
  E.BuildMimeHeaders(lines);
  return lines;
}

// Puts the bytes straight into the store and past the encoders, so bare CR or LF bytes get there
// unchanged. The flush makes them part of the stream before anything reads it back.
void SetBodyBytes(TIpMimeEntity& E, const std::string& Bytes) {
  E.ResetBody();
  E.Body->Write(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
  E.Body->FlushBuffer();
}

std::string Source(std::size_t N) {
  std::string s;
  while (s.size() < N) s += "line " + std::to_string(s.size()) + " of the source text\r\n";
  s.resize(N);
  return s;
}

// Counts how many were freed, so that ownership can be seen.
struct TCountedEntity : TIpMimeEntity {
  TCountedEntity(TIpMimeEntity* ParentEntity, int& FreedCount)
      : TIpMimeEntity(ParentEntity), Freed(FreedCount) {}
  // Overrides a virtual destructor, so a part deleted by a list through a TIpMimeEntity pointer is
  // counted as well.
  ~TCountedEntity() override { ++Freed; }
  int& Freed;
};

}  // namespace

// ---- Ownership --------------------------------------------------------------------------------

TEST(MimeParts, DeleteFreesAndRemoveHandsThePartBack) {
  TIpMimeEntity top;
  int freed = 0;
  auto a = std::make_unique<TCountedEntity>(&top, freed);
  auto* b = new TCountedEntity(&top, freed);
  auto c = std::make_unique<TCountedEntity>(&top, freed);
  // The plain pointer is taken before c is moved into the list, because c is null after the move
  // and the later checks still need the address.
  TIpMimeEntity* const cAt = c.get();
  // Giving a parent to the constructor sets no ownership; a part belongs to the list from the
  // moment Add takes the unique_ptr. Add returns the index of the new part.
  EXPECT_EQ(top.MimeParts.Count(), 0) << "creating a child does not add it";
  EXPECT_EQ(top.MimeParts.Add(std::move(a)), 0);
  EXPECT_EQ(top.MimeParts.Add(std::unique_ptr<TIpMimeEntity>(b)), 1);
  EXPECT_EQ(top.MimeParts.Add(std::move(c)), 2);

  // With three parts the valid indexes are 0 to 2. Delete ignores others and Items answers them
  // with a null pointer, so a caller may probe without checking Count first.
  top.MimeParts.Delete(5);
  top.MimeParts.Delete(-1);
  EXPECT_EQ(top.MimeParts.Count(), 3);
  EXPECT_EQ(top.MimeParts.Items(3), nullptr);
  EXPECT_EQ(top.MimeParts.Items(-1), nullptr);

  // Deleting the middle part frees it and closes the gap, so the part that stood at index 2 is now
  // found at index 1.
  top.MimeParts.Delete(1);
  EXPECT_EQ(freed, 1);
  ASSERT_EQ(top.MimeParts.Count(), 2);
  EXPECT_EQ(top.MimeParts.Items(1), cAt);

  std::unique_ptr<TIpMimeEntity> taken = top.MimeParts.Remove(cAt);
  EXPECT_EQ(taken.get(), cAt);
  EXPECT_EQ(top.MimeParts.Count(), 1);
  EXPECT_EQ(freed, 1) << "Remove does not free";
  // The pointer is still valid here because taken owns the part. A part not found in the list
  // gives null, and the list stays as it is.
  EXPECT_EQ(top.MimeParts.Remove(cAt), nullptr) << "no longer in the list";
  taken.reset();
  EXPECT_EQ(freed, 2);
}

TEST(MimeParts, ParentFreesItsWholeTree) {
  int freed = 0;
  {
    TIpMimeEntity top;
    auto mid = std::make_unique<TCountedEntity>(&top, freed);
    // mid must still own the entity at this point, since both its list and its address are used;
    // the move into top comes last.
    mid->MimeParts.Add(std::make_unique<TCountedEntity>(mid.get(), freed));
    mid->MimeParts.Add(std::make_unique<TCountedEntity>(mid.get(), freed));
    top.MimeParts.Add(std::move(mid));
    // A part whose parent is not this list's owner is freed too.
    top.MimeParts.Add(std::make_unique<TCountedEntity>(nullptr, freed));
  }
  // Two inner parts, the middle one and the part without a parent make four. The list frees what
  // it holds and does not look at Parent.
  EXPECT_EQ(freed, 4);
}

// ---- Building ---------------------------------------------------------------------------------

TEST(MimeEntity, CreateCopiesTheParentsBoundaryAndStartsEmpty) {
  TIpMimeEntity top;
  EXPECT_EQ(top.ContentTransferEncoding, em7Bit);
  EXPECT_EQ(top.Body->StreamSize(), 0);
  EXPECT_EQ(top.Parent, nullptr);
  // Set before the child is built, because the constructor is what takes over the parent's
  // boundary.
  top.Boundary = "b1";
  TIpMimeEntity child(&top);
  EXPECT_EQ(child.ParentBoundary, "b1");
  EXPECT_EQ(child.Parent, &top);
}

TEST(MimeEntity, ClearEmptiesContentButKeepsDatesSizeAndParent) {
  TIpMimeEntity top;
  top.Boundary = "b";
  // top owns the new part and the returned pointer is borrowed, so it must not be deleted here.
  TIpMimeEntity* part = top.AddPart();
  part->ContentType = "text";
  part->ContentSubtype = "plain";
  part->CharSet = "us-ascii";
  part->ContentName = "n";
  part->FileName = "f";
  part->ContentDisposition = "attachment";
  part->RelatedType = "t";
  part->CreationDate = "c";
  part->Size = 12;
  // Adding a part makes this one a multipart with a boundary of its own, which gives Clear the two
  // flags, the boundary and the list to reset.
  part->AddPart();
  part->EncodeBodyStrings({"body"}, "");
  part->Clear();
  // A cleared entity is not the same as a new one: a new entity starts with em7Bit, a cleared one
  // has no known encoding.
  EXPECT_EQ(part->ContentTransferEncoding, emUnknown);
  EXPECT_FALSE(part->IsMime);
  EXPECT_FALSE(part->IsMultipart);
  EXPECT_EQ(part->MimeParts.Count(), 0);
  EXPECT_EQ(part->Body->StreamSize(), 0);
  for (const std::string* field :
       {&part->ContentType, &part->ContentSubtype, &part->CharSet, &part->ContentName,
        &part->FileName, &part->Boundary, &part->ContentDisposition, &part->RelatedType}) {
    EXPECT_TRUE(field->empty()) << *field;
  }
  EXPECT_EQ(part->CreationDate, "c");
  // Encoding the string "body" replaced the 12 set above with 4 characters plus CR LF, which is 6.
  // Clear then leaves that number alone, although the body is empty.
  EXPECT_EQ(part->Size, 4 + 2);
  EXPECT_EQ(part->ParentBoundary, "b");
  EXPECT_EQ(part->Parent, &top);
}

TEST(MimeEntity, AddPartKeepsAnExistingBoundary) {
  TIpMimeEntity top;
  top.ContentSubtype = "mixed";
  // The first AddPart turns the entity into a multipart: it sets both flags and the type and makes
  // up a boundary, since none was set. The subtype chosen by the caller is kept.
  TIpMimeEntity* first = top.AddPart();
  EXPECT_TRUE(top.IsMime);
  EXPECT_TRUE(top.IsMultipart);
  EXPECT_EQ(top.ContentType, "multipart");
  EXPECT_EQ(top.ContentSubtype, "mixed");
  EXPECT_TRUE(std::regex_match(top.Boundary, BoundaryForm)) << top.Boundary;
  const std::string boundary = top.Boundary;
  TIpMimeEntity* second = top.AddPart();
  EXPECT_EQ(top.Boundary, boundary);
  // Each part must carry the same boundary as its parent, or the delimiters written between the
  // parts would not match the one named in the parent's header.
  EXPECT_EQ(first->ParentBoundary, boundary);
  EXPECT_EQ(second->ParentBoundary, boundary);
  EXPECT_EQ(top.MimeParts.Count(), 2);

  TIpMimeEntity given;
  given.Boundary = "given";
  given.AddPart();
  EXPECT_EQ(given.Boundary, "given");
}

TEST(MimeEntity, BoundaryCarriesTodaysDayCountAndTheTickCount) {
  // A known starting value lets the third group be checked against a range. The 60000 allowed
  // above it covers the time that passes until the boundary is made.
  platform::SetTickCount(0x00ABCDEF);
  const std::string boundary = GenerateBoundary();
  ASSERT_TRUE(std::regex_match(boundary, BoundaryForm)) << boundary;
  // Python works out the day number on its own, as days since 30 December 1899. By that count 1
  // January 1900 is day 2.
  const testutil::CommandResult today = testutil::RunCommand(
      "/usr/bin/python3 -c 'import datetime; "
      "print((datetime.date.today() - datetime.date(1899, 12, 30)).days)'");
  ASSERT_EQ(today.ExitCode, 0);
  EXPECT_EQ(std::stoul(boundary.substr(10, 8), nullptr, 16), std::stoul(today.Output));
  // The second and fourth groups vary from call to call, so just their upper limits can be
  // checked, 9999 here and 65534 for the last.
  EXPECT_LE(std::stoul(boundary.substr(19, 8), nullptr, 16), 9999u);
  const unsigned long tick = std::stoul(boundary.substr(28, 8), nullptr, 16);
  EXPECT_GE(tick, 0x00ABCDEFul);
  EXPECT_LT(tick, 0x00ABCDEFul + 60000);
  EXPECT_LE(std::stoul(boundary.substr(37, 4), nullptr, 16), 65534u);
}

TEST(MimeEntity, FindPartSearchesDepthFirstIgnoringCaseAndRewinds) {
  TIpMimeEntity top;
  EXPECT_EQ(top.FindPart("text", "plain", ""), nullptr);

  TIpMimeEntity* alternative = top.AddPart();
  alternative->ContentSubtype = "alternative";
  TIpMimeEntity* inner = alternative->AddPart();
  inner->ContentType = "TEXT";
  inner->ContentSubtype = "Plain";
  inner->EncodeBodyStrings({"inner"}, "");
  // Reading a line moves the body away from its start; otherwise the check for position 0 further
  // down would pass without any rewind.
  inner->Body->ReadLine();
  TIpMimeEntity* later = top.AddPart();
  later->ContentType = "text";
  later->ContentSubtype = "plain";
  later->ContentID = "<Id@Here>";

  // Both inner and later are text/plain. The child of the first part is reached before the second
  // part, so inner is found. An empty ID puts no condition on the search.
  EXPECT_EQ(top.FindPart("text", "plain", ""), inner);
  EXPECT_EQ(inner->Body->Position(), 0);
  EXPECT_EQ(top.FindPart("multipart", "ALTERNATIVE", ""), alternative);
  // With type and subtype empty the ID alone decides. The parts that come earlier in the search
  // have no ID and are passed over.
  EXPECT_EQ(top.FindPart("", "", "<id@here>"), later);
  EXPECT_EQ(top.FindPart("image", "gif", ""), nullptr);
}

// ---- Body store -------------------------------------------------------------------------------

TEST(MimeEntity, SourcesUpTo102400BytesStayInMemoryLargerGoToATemporaryFile) {
  // One row for the text size, the method and the store expected. The first two rows stand on both
  // sides of the limit: 102400 bytes stay in memory, one byte more goes to a file.
  struct Case {
    std::size_t Bytes;
    TIpMimeEncodingMethod Method;
    bool InFile;
    char Fill;  // 0: lines of text; else this byte throughout
  };
  // Bytes above 127 grow threefold in quoted-printable, past the file's first size.
  for (const Case& c : {Case{102400, em7Bit, false, 0}, Case{102401, em7Bit, true, 0},
                        Case{102401, emBase64, true, 0}, Case{300000, emQuoted, true, 0},
                        Case{300000, emQuoted, true, '\xE9'}}) {
    SCOPED_TRACE(testing::Message() << c.Bytes << " bytes, method " << int{c.Method});
    const std::string text = c.Fill ? std::string(c.Bytes, c.Fill) : Source(c.Bytes);
    TMemoryStream in;
    in.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
    // The source is left at its end on purpose. The full size and body checked below show that
    // EncodeBodyStream goes back to the start by itself.
    in.Seek(0, soFromEnd);
    TIpMimeEntity part;
    part.ContentTransferEncoding = c.Method;
    part.EncodeBodyStream(in, "dir/name.txt");
    EXPECT_EQ(part.Size, static_cast<std::int64_t>(c.Bytes));
    EXPECT_EQ(part.FileName, "name.txt");

    // The same encoding into memory is the reference for the file store.
    TMemoryStream expected;
    {
      TIpAnsiTextStream target(&expected);
      // The entity has read the source by now, so it must be rewound before the same bytes are
      // encoded a second time.
      in.Seek(0, soFromBeginning);
      EncodeWith(c.Method, in, target, "", nullptr);
    }
    const std::string encoded(reinterpret_cast<const char*>(expected.Memory()),
                              static_cast<std::size_t>(expected.Size()));
    const std::string body = BodyText(part);
    EXPECT_EQ(body.size(), encoded.size());
    // Compared as a plain truth value so that a failure prints the first differing offset and not
    // two texts of several hundred thousand bytes.
    EXPECT_TRUE(body == encoded)
        << "first difference at "
        << std::mismatch(body.begin(), body.end(), encoded.begin(), encoded.end()).first -
               body.begin();

    // The type of the stream under the body tells which store was chosen; a null result of the
    // cast means the body is in memory.
    auto* file = dynamic_cast<TIpMemMapStream*>(part.Body->Stream());
    ASSERT_EQ(file != nullptr, c.InFile);
    if (!file) continue;
    // Copied, because ResetBody below destroys the stream that the name comes from.
    const std::string name = file->FileName();
    // The file is first made with a guessed size, so it must be cut to the written length in the
    // end. With 0xE9 throughout, each byte becomes the three characters "=E9", so 300000 bytes
    // give at least 900000 and the file has to grow first.
    EXPECT_EQ(file->Capacity(), static_cast<std::int64_t>(encoded.size()))
        << "shrunk to what was written";
    EXPECT_TRUE(testutil::IsMapped(name));
    part.ResetBody();
    EXPECT_FALSE(testutil::IsMapped(name)) << "replaced store is released";
  }
}

TEST(MimeEntity, TemporaryBodyFileLeavesNothingBehind) {
  // Declared outside the block so that the mapping can still be looked up by name once the entity
  // is gone.
  std::string name;
  {
    TIpMimeEntity part;
    part.AllocateBodyFile(1000);
    auto* file = dynamic_cast<TIpMemMapStream*>(part.Body->Stream());
    ASSERT_NE(file, nullptr);
    name = file->FileName();
    // The file gets half as much again as asked for: 1000 gives 1500. The extra leaves room for an
    // encoding that is longer than its source.
    EXPECT_EQ(file->Capacity(), 1500);
    // A search from the back that may match at position 0 alone is a test for the prefix.
    EXPECT_EQ(name.rfind(TempPath() + "IP_", 0), 0u) << name;
    // Gone from the folder at once, so not even a killed program leaves it there.
    EXPECT_FALSE(platform::FileExists(name));
    // On Linux the data of an unlinked file lives on for as long as it is mapped, so the body
    // stays usable without a name in the folder.
    EXPECT_TRUE(testutil::IsMapped(name));
    part.Body->WriteLine("kept in the mapping");
    part.Body->SetPosition(0);
    EXPECT_EQ(part.Body->ReadLine(), "kept in the mapping");
  }
  EXPECT_FALSE(testutil::IsMapped(name));
}

TEST(MimeEntity, EncodeBodyStringsWithNoLinesChangesNothing) {
  TIpMimeEntity part;
  part.EncodeBodyStrings({"first", "", "third"}, "/a/b.txt");
  EXPECT_EQ(BodyText(part), "first\r\n\r\nthird\r\n");
  // The lines with their CR LF make 7 + 2 + 7 = 16 bytes. Size counts the line ends too.
  EXPECT_EQ(part.Size, 16);
  EXPECT_EQ(part.FileName, "b.txt");
  // An empty list returns before anything is replaced: body, size and even the file name stay
  // those of the call before.
  part.EncodeBodyStrings({}, "other.txt");
  EXPECT_EQ(BodyText(part), "first\r\n\r\nthird\r\n");
  EXPECT_EQ(part.Size, 16);
  EXPECT_EQ(part.FileName, "b.txt");
}

// A long text in the text copy, quoted-printable or base64 is kept and encoded as it is written:
// the wire text is the one a body encoded at once gives, with the same progress reports.
TEST(MimeEntity, LongTextIsEncodedWhenWrittenWithTheSameResult) {
  struct Case {
    const char* Name;
    std::string Text;
    TIpMimeEncodingMethod Method;
    bool Kept;
    std::string Same = {};  // the text that, encoded at once, gives that wire text; empty: Text
  };
  const std::string lines = Source(102401);
  const Case cases[] = {
      {"at the limit", Source(102400), emQuoted, false},
      {"quoted-printable", std::string(60000, '\xE9') + "\n" + lines + "\r", emQuoted, true},
      {"base64", lines, emBase64, true},
      {"text copy with LF and CR LF", lines + "\nlast", em7Bit, true},
      {"text copy with a CR alone", lines + "a\rb\r\n", em7Bit, true},
      // A CR that ends the text is its last line end, as CR LF would be.
      {"text copy with a CR at the end", lines + "\r", em8Bit, true, lines + "\r\n"},
      {"uuencode", lines, emUUEncode, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The list of percentages is shared between the handler and the caller, so it outlives this
    // function for as long as either of them holds it.
    const auto percents = [](TIpMimeEntity& Top) {
      auto seen = std::make_shared<std::vector<int>>();
      Top.OnCodingProgress = [seen](TIpMimeEntity*, std::uint8_t Percent, bool&) {
        seen->push_back(Percent);
      };
      return seen;
    };
    TIpMimeEntity eager;
    const auto eagerPercents = percents(eager);
    eager.ContentTransferEncoding = c.Method;
    // Most rows compare with their own text. The row that ends in a lone CR names a different
    // text, because encoding at once would treat that last CR differently from CR LF.
    const std::string& same = c.Same.empty() ? c.Text : c.Same;
    TMemoryStream in;
    in.WriteBuffer(same.data(), static_cast<std::int64_t>(same.size()));
    eager.EncodeBodyStream(in, "dir/t.txt");
    const std::string expected = Written(eager);

    TIpMimeEntity part;
    // The handler is in place before the text is given, so reports are caught no matter whether
    // the encoding runs now or during the write.
    const auto partPercents = percents(part);
    part.ContentTransferEncoding = c.Method;
    part.EncodeBodyText(TLetterText::FromBytes(c.Text), "dir/t.txt");
    // A kept text is held beside the body, so the body stream stays empty until then. The rows at
    // the limit and with uuencode are encoded at once and have a body already.
    EXPECT_EQ(part.Body->StreamSize() == 0, c.Kept);
    EXPECT_EQ(part.Size, static_cast<std::int64_t>(c.Text.size()));
    EXPECT_EQ(part.FileName, "t.txt");
    // The encoding it had when given counts.
    part.ContentTransferEncoding = emBinHex;
    const std::string got = Written(part);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    // Checked before the text is written again, as any reports from a second write would be added
    // to the same list.
    EXPECT_EQ(*partPercents, *eagerPercents);
    // Writing does not use up the kept text, so an entity can be sent more than once.
    EXPECT_TRUE(Written(part) == expected) << "written again";
  }
}

// For a server without 8BITMIME: each part in 8-bit lines, kept, in memory or in a body file,
// goes quoted-printable and reads as the same content, as if it had been encoded so at once.
TEST(MimeEntity, EightBitPartsGoQuotedPrintableWithTheSameContent) {
  struct Part {
    TIpMimeEncodingMethod Method;
    std::string Text;
    bool Kept;  // EncodeBodyText, which keeps a long text; else EncodeBodyStream
  };
  const std::string utf8 =
      "Gr\xC3\xBC\xC3\x9F"
      "e aus K\xC3\xB6ln\r\nzweite Zeile\r\n";
  // Repeated to at least 150000 bytes, above the 102400 that stay in memory. The same text thus
  // serves as a long kept text and as a body in a file.
  std::string longText;
  while (longText.size() < 150000) longText += utf8;
  const Part parts[] = {
      {em8Bit, utf8, true},
      {emBinary, longText, true},
      {em8Bit, longText, false},
      {emBase64, utf8, true},
  };
  // Every part with the given encoding, or quoted-printable for those in 8-bit lines.
  const auto letter = [&](bool EightBit, TIpMimeEntity& Top) {
    // A fixed boundary, as generated ones would differ between the two letters and their wire
    // texts could then never be equal.
    Top.Boundary = "b";
    for (const Part& p : parts) {
      TIpMimeEntity* part = Top.AddPart();
      part->ContentType = "text";
      // The condition covers both tests before the question mark: the part keeps its method when
      // eight-bit lines are wanted or when it is base64 anyway. Otherwise it is encoded as
      // quoted-printable from the start.
      part->ContentTransferEncoding = EightBit || p.Method == emBase64 ? p.Method : emQuoted;
      if (p.Kept) {
        part->EncodeBodyText(TLetterText::FromBytes(p.Text), "t.txt");
      } else {
        TMemoryViewStream source(p.Text.data(), static_cast<std::int64_t>(p.Text.size()));
        part->EncodeBodyStream(source, "t.txt");
      }
    }
  };
  TIpMimeEntity sent, expected;
  letter(true, sent);
  letter(false, expected);
  EXPECT_TRUE(sent.HoldsEightBit());
  EXPECT_FALSE(expected.HoldsEightBit());

  // False stands for a server that takes no 8bit lines, so the em8Bit and emBinary parts both have
  // to change. The base64 part is already plain ASCII and stays.
  sent.EncodeEightBitAsQuoted(false);
  EXPECT_FALSE(sent.HoldsEightBit());
  for (int i = 0; i < sent.MimeParts.Count(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sent.MimeParts.Items(i)->ContentTransferEncoding,
              expected.MimeParts.Items(i)->ContentTransferEncoding);
    // Size still tells the length of the content before encoding, so changing the encoding must
    // not touch it.
    EXPECT_EQ(sent.MimeParts.Items(i)->Size, static_cast<std::int64_t>(parts[i].Text.size()));
    EXPECT_EQ(sent.MimeParts.Items(i)->FileName, "t.txt");
  }
  const std::string wire = Written(sent);
  EXPECT_EQ(wire.size(), Written(expected).size());
  EXPECT_TRUE(wire == Written(expected));

  // A part deeper down counts too.
  TIpMimeEntity top;
  // Two calls in a row give a grandchild of top. Its body is empty, yet its encoding alone makes
  // it count as eight-bit.
  TIpMimeEntity* inner = top.AddPart()->AddPart();
  inner->ContentTransferEncoding = em8Bit;
  EXPECT_TRUE(top.HoldsEightBit());
  top.EncodeEightBitAsQuoted(false);
  EXPECT_EQ(inner->ContentTransferEncoding, emQuoted);

  // A server that takes 8bit lines gets them as they are, but binary only with an extension the
  // client does not speak: that part goes quoted-printable all the same.
  TIpMimeEntity offered;
  letter(true, offered);
  offered.EncodeEightBitAsQuoted(true);
  EXPECT_EQ(offered.MimeParts.Items(0)->ContentTransferEncoding, em8Bit);
  EXPECT_EQ(offered.MimeParts.Items(1)->ContentTransferEncoding, emQuoted);
  EXPECT_EQ(offered.MimeParts.Items(2)->ContentTransferEncoding, em8Bit);
  // The first and third parts still go out in 8bit, so the letter as a whole holds eight-bit text
  // even after the call.
  EXPECT_TRUE(offered.HoldsEightBit());
}

TEST(MimeEntity, KeptTextGoesWhenTheBodyIsReplaced) {
  TIpMimeEntity part;
  part.ContentTransferEncoding = emQuoted;
  part.EncodeBodyText(TLetterText::FromBytes(Source(200000)), "");
  // Makes sure the 200000 bytes really are kept aside and not encoded yet; without that the
  // following lines would test nothing.
  ASSERT_EQ(part.Body->StreamSize(), 0);
  part.EncodeBodyStrings({"new"}, "");
  // Had the old text stayed, it would be written in place of the new body or along with it.
  EXPECT_EQ(Written(part), "new\r\n");
  part.EncodeBodyText(TLetterText::FromBytes(Source(200000)), "");
  part.Clear();
  EXPECT_EQ(Written(part), "");
  part.EncodeBodyText(TLetterText::FromBytes(Source(200000)), "");
  part.EncodeBodyText(TLetterText(), "");
  // An empty text is ignored just like an empty list of lines, so the text given before it is
  // still there to be written.
  EXPECT_NE(Written(part), "") << "an empty text changes nothing";
}

// ---- Attached files ---------------------------------------------------------------------------

// Whatever the name says, a file goes base64; only a caller that chose the type and the encoding
// keeps its encoding, and then the text copy only where it comes back byte for byte.
TEST(MimeEntity, FileGoesBase64UnlessTheCallerChoseTheEncoding) {
  struct Case {
    const char* Name;
    const char* Content;
    const char* ChosenType;  // nullptr: none chosen
    TIpMimeEncodingMethod Chosen;
    const char* Type;
    const char* CharSet;
    TIpMimeEncodingMethod Encoding;
    const char* Body;
  };
  testutil::TempDir dir;
  for (const Case& c : {
           Case{"a.txt", "abc\r\n", nullptr, em7Bit, "text/plain", "us-ascii", emBase64,
                "YWJjDQo=\r\n"},
           Case{"a.rtf", "{\\rtf1}", nullptr, em7Bit, "application/rtf", "", emBase64,
                "e1xydGYxfQ==\r\n"},
           Case{"b.txt", "abc\r\n", "text", em8Bit, "text", "us-ascii", em8Bit, "abc\r\n\r\n"},
           // A bare LF would come back as CR LF from a text copy.
           Case{"c.txt", "abc\n", "text", em8Bit, "text", "us-ascii", emBase64, "YWJjCg==\r\n"},
           // A chosen text type in no charset the content can be named in stays, unnamed.
           Case{"d.txt", "\xFC\r\n", "text", emUnknown, "text", "", emBase64, "/A0K\r\n"},
           Case{"p.gif", "GIF", "image/png", emUnknown, "image/png", "", emBase64, "R0lG\r\n"},
           Case{"q.gif", "GIF", "image/png", emQuoted, "image/png", "", emQuoted, "GIF\r\n"},
       }) {
    SCOPED_TRACE(c.Name);
    const std::string path = dir.File(c.Name);
    testutil::WriteFile(path, c.Content);
    TIpMimeEntity part;
    // Without a chosen type the content type stays empty, and this is how EncodeBodyFile learns
    // that the choice is its own to make. The encoding set in the row is then not used at all.
    if (c.ChosenType != nullptr) {
      const std::string chosen = c.ChosenType;
      // For "text" there is no slash, so the whole string becomes the type and the subtype stays
      // empty. "image/png" is split into "image" and "png".
      part.ContentType = chosen.substr(0, chosen.find('/'));
      if (chosen.find('/') != std::string::npos) {
        part.ContentSubtype = chosen.substr(chosen.find('/') + 1);
      }
      part.ContentTransferEncoding = c.Chosen;
    }
    part.EncodeBodyFile(path);
    EXPECT_EQ(part.ContentSubtype.empty() ? part.ContentType
                                          : part.ContentType + '/' + part.ContentSubtype,
              c.Type);
    EXPECT_EQ(part.CharSet, c.CharSet);
    EXPECT_EQ(part.ContentTransferEncoding, c.Encoding);
    EXPECT_EQ(part.Size, static_cast<std::int64_t>(std::strlen(c.Content)));
    EXPECT_EQ(part.FileName, c.Name);
    // The text copy of b.txt ends in two line ends: the one in the file and one added after it. In
    // a multipart the CR LF before a delimiter belongs to the delimiter, so the reader gets the
    // file's own 5 bytes back.
    EXPECT_EQ(BodyText(part), c.Body);
  }
}

TEST(MimeEntity, EmptyFileGivesAnEmptyBodyWithoutSize) {
  testutil::TempDir dir;
  const std::string path = dir.File("empty.wav");
  testutil::WriteFile(path, "");
  TIpMimeEntity part;
  // Needed for the last check, as without a disposition there would be no such header line.
  part.ContentDisposition = "attachment";
  part.EncodeBodyFile(path);
  EXPECT_EQ(part.ContentType, "audio");
  EXPECT_EQ(part.ContentSubtype, "x-wav");
  EXPECT_EQ(part.ContentTransferEncoding, emBase64);
  EXPECT_EQ(part.Size, 0);
  EXPECT_EQ(part.FileName, "empty.wav");
  // Base64 of nothing is nothing, not even a line end. A size of 0 is also left out of the header
  // below.
  EXPECT_EQ(part.Body->StreamSize(), 0);
  EXPECT_EQ(Headers(part).back(), "Content-Disposition: attachment;filename=\"empty.wav\"");
}

TEST(MimeEntity, UnreadableFileRaisesTheMappedStreamsError) {
  testutil::TempDir dir;
  // Two ways to fail: a file that is not there, and a folder, which can be opened but not mapped
  // and so gives ENODEV.
  struct Case {
    std::string Path;
    int Error;
    const char* Type;
  };
  for (const Case& c :
       {Case{dir.File("missing.txt"), ENOENT, "text"}, Case{dir.Path, ENODEV, "application"}}) {
    SCOPED_TRACE(c.Path);
    TIpMimeEntity part;
    try {
      part.EncodeBodyFile(c.Path);
      ADD_FAILURE() << "no error";
    } catch (const EIpBaseException& e) {
      // The message is the system's own text for the error followed by the path, so the user can
      // see which attachment failed.
      EXPECT_EQ(e.Message(), std::string(std::strerror(c.Error)) + " Filename: " + c.Path);
    }
    // The type is picked from the name before the file is opened, so it is already set when the
    // error comes. The body is not touched.
    EXPECT_EQ(part.ContentType, c.Type) << "the type chosen stays";
    EXPECT_EQ(part.Body->StreamSize(), 0);
  }
  EXPECT_FALSE(platform::FileExists(dir.File("missing.txt"))) << "no file is left behind";
}

// The file is cut short by another program between two reads of the encoder; the progress
// handler, called between blocks, plays that program. Each encoder reads its source its own way.
TEST(MimeEntity, FileCutShortWhileEncodedRaisesNamingIt) {
  testutil::TempDir dir;
  const std::string path = dir.File("shrinking.txt");
  for (const TIpMimeEncodingMethod method : {emBase64, emQuoted, em8Bit, emUUEncode}) {
    SCOPED_TRACE(static_cast<int>(method));
    // Written anew in each round, since the round before left the file at 1000 bytes. The full
    // length is 2097152 bytes, which takes many blocks to read.
    testutil::WriteFile(path, Source(2 << 20));
    TIpMimeEntity part;
    // Choosing a type and a method keeps EncodeBodyFile from turning to base64 on its own, so that
    // each encoder in the list is reached.
    part.ContentType = "text";
    part.ContentTransferEncoding = method;
    int calls = 0;
    part.OnCodingProgress = [&](TIpMimeEntity*, std::uint8_t, bool&) {
      // The file is cut in the first call alone; later calls just count. Reading a mapped page
      // beyond the new end would raise SIGBUS, so the change has to be noticed before the bytes
      // are touched.
      if (calls++ == 0) {
        ASSERT_EQ(truncate(path.c_str(), 1000), 0);
      }
    };
    try {
      part.EncodeBodyFile(path);
      // A large file's base64 form is made as it is read: reading it finds the change.
      std::string text(static_cast<std::size_t>(part.Body->StreamSize()), '\0');
      part.Body->Seek(0, soFromBeginning);
      part.Body->ReadBuffer(text.data(), part.Body->StreamSize());
      ADD_FAILURE() << "no error";
    } catch (const EIpBaseException& e) {
      // Both sizes are named, 1000 and 2097152. The error may come from the encoding or from
      // reading the body afterwards, so both are inside the try block.
      EXPECT_EQ(e.Message(), "File changed while being read (1000 bytes now, " +
                                 std::to_string(2 << 20) + " before) Filename: " + path);
    }
    // The one call is the one that cut the file. The next read must fail before another block is
    // reported as done.
    EXPECT_EQ(calls, 1) << "no progress after the error";
  }
}

TEST(MimeEntity, ContentAbove32BitSizeFailsNamingTheSize) {
  testutil::TempDir dir;
  const std::string path = dir.File("huge.bin");
  testutil::WriteFile(path, "");
  // Makes the file longer without writing data, so it takes hardly any disk space. The size is 2
  // to the power of 31, one more than the largest signed 32-bit number, 2147483647.
  ASSERT_EQ(truncate(path.c_str(), 2147483648LL), 0);
  TIpMimeEntity part;
  try {
    part.EncodeBodyFile(path);
    ADD_FAILURE() << "no error";
  } catch (const EIpBaseException& e) {
    EXPECT_NE(e.Message().find("2147483648 bytes"), std::string::npos) << e.Message();
  }
  // The size is checked before anything is stored, so the entity is left without content.
  EXPECT_EQ(part.Size, 0);
  EXPECT_EQ(part.Body->StreamSize(), 0);
}

// ---- Progress ---------------------------------------------------------------------------------

TEST(MimeEntity, ProgressReachesTheTopEntityOncePerTenPercent) {
  TIpMimeEntity top;
  std::vector<int> seen;
  top.OnCodingProgress = [&](TIpMimeEntity* Sender, std::uint8_t Percent, bool&) {
    EXPECT_EQ(Sender, &top);
    seen.push_back(Percent);
  };
  // The part being encoded is two levels down, while the handler sits on top. Reports climb the
  // parents and name top as the sender.
  TIpMimeEntity* part = top.AddPart()->AddPart();
  part->ContentTransferEncoding = emBase64;
  const std::string text = Source(450000);
  TMemoryStream in;
  in.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
  // The second round shows that the counting starts afresh: the first blocks are below 10 percent,
  // which clears the last report left at 100.
  for (int round = 0; round < 2; ++round) {
    seen.clear();
    part->EncodeBodyStream(in, "");
    ASSERT_EQ(seen.size(), 10u) << "round " << round;
    // The exact percentage depends on where the blocks end, so just the tens are compared: the
    // first report lies in 10 to 19, the last is 100.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(seen[i] / 10, i + 1);
    EXPECT_EQ(top.Progress, 100);
    EXPECT_EQ(part->Progress, 0) << "only the top entity counts";
  }
}

// Whatever a handler does to the two fields, every call gives what the plain rule gives: the
// percentage into Progress, LastProgress cleared below 10, a report when the tens move up.
TEST(MimeEntity, ProgressCallsFollowThePlainRuleWhateverTheHandlerChanges) {
  // The handler works on two references, so the same function can change the entity's fields and
  // the fields of the model below. Call counts the reports from 0.
  struct Case {
    const char* Name;
    std::function<void(std::uint8_t&, std::uint8_t&, int Call)> Handler;
  };
  const Case cases[] = {
      {"leaves them", [](std::uint8_t&, std::uint8_t&, int) {}},
      {"clears both once",
       [](std::uint8_t& P, std::uint8_t& L, int Call) {
         if (Call == 0) P = L = 0;
       }},
      {"moves Progress into the tens below",
       [](std::uint8_t& P, std::uint8_t& L, int Call) {
         if (Call == 1) P = 20, L = 25;
       }},
      {"sets Progress within the same tens", [](std::uint8_t& P, std::uint8_t&, int) { P += 3; }},
      {"forgets the last report each time", [](std::uint8_t&, std::uint8_t& L, int) { L = 0; }},
  };
  for (const Case& c : cases) {
    TIpMimeEntity entity;
    std::vector<std::pair<std::int64_t, int>> seen;
    // The handler reads this variable by reference, which ties each report to the position that
    // caused it.
    std::int64_t position = 0;
    entity.OnCodingProgress = [&](TIpMimeEntity*, std::uint8_t Percent, bool&) {
      seen.emplace_back(position, Percent);
      c.Handler(entity.Progress, entity.LastProgress, static_cast<int>(seen.size()) - 1);
    };
    std::uint8_t progress = 0, lastProgress = 0;
    std::vector<std::pair<std::int64_t, int>> expected;
    // Steps of 7 out of 1000 give position / 10 percent. Position 98 is 9 percent and reports
    // nothing; 105 is 10 percent and is the first report. The last step is 994, so 100 percent is
    // not reached.
    for (; position <= 1000; position += 7) {
      bool abort = false;
      entity.DoCodingProgress(position, 1000, abort);
      progress = static_cast<std::uint8_t>(position / 10);
      if (progress < 10) lastProgress = 0;
      // Only a rise in the tens counts. When the handler clears both fields at 105, the next step,
      // 112, is 11 percent against a last report of 0, and so it reports again.
      if (progress / 10 > lastProgress / 10) {
        // Stored before the handler runs, so that whatever the handler puts there wins. In the
        // other order its change would be lost.
        lastProgress = progress;
        expected.emplace_back(position, progress);
        c.Handler(progress, lastProgress, static_cast<int>(expected.size()) - 1);
      }
      // Checked after each step and not just at the end, so a failure names the first position
      // where entity and model part ways.
      ASSERT_EQ(entity.Progress, progress) << c.Name << " at " << position;
      ASSERT_EQ(entity.LastProgress, lastProgress) << c.Name << " at " << position;
    }
    EXPECT_EQ(seen, expected) << c.Name;
  }
}

TEST(MimeEntity, ProgressFieldsChangedByTheHandlerCountAtTheNextBlock) {
  TIpMimeEntity top;
  std::vector<int> seen;
  top.OnCodingProgress = [&](TIpMimeEntity*, std::uint8_t Percent, bool&) {
    seen.push_back(Percent);
    // Forgetting the last report once makes the very next block report again.
    if (seen.size() == 1) top.LastProgress = 0;
  };
  top.ContentTransferEncoding = emBase64;
  const std::string text = Source(450000);
  TMemoryStream in;
  in.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
  top.EncodeBodyStream(in, "");
  // Ten regular reports and one repeat. The second block is still in the tens of 10, so the first
  // two entries are both 10; from index 2 on, the index equals the tens again, up to 100 at index
  // 10.
  ASSERT_EQ(seen.size(), 11u);
  EXPECT_EQ(seen[0], 10);
  EXPECT_EQ(seen[1], 10);
  for (std::size_t i = 2; i < seen.size(); ++i) EXPECT_EQ(seen[i] / 10, static_cast<int>(i));
}

TEST(MimeEntity, AbortStopsTheEncoderAndKeepsWhatWasWritten) {
  TIpMimeEntity part;
  int calls = 0;
  part.OnCodingProgress = [&](TIpMimeEntity*, std::uint8_t Percent, bool& Abort) {
    ++calls;
    // The flag stays false for the reports in the tens of 10 and 20 and is set at the third, which
    // explains the three calls expected below.
    Abort = Percent >= 30;
  };
  part.ContentTransferEncoding = emBase64;
  const std::string text = Source(200000);
  TMemoryStream in;
  in.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
  part.EncodeBodyStream(in, "x.bin");
  EXPECT_EQ(calls, 3);
  // The length of the complete base64 text: 66667 groups of 4 characters and 3509 line ends of 2,
  // together 273686. Each line holds 57 source bytes. Stopping in the thirties must leave between
  // 82005 and 109474 bytes.
  const std::int64_t full = (200000 + 2) / 3 * 4 + (200000 + 56) / 57 * 2;
  EXPECT_GT(part.Body->StreamSize(), full * 3 / 10 - 100);
  EXPECT_LT(part.Body->StreamSize(), full * 4 / 10);
  // Size and file name describe the source as a whole, so an abort does not shorten or drop them.
  EXPECT_EQ(part.Size, 200000);
  EXPECT_EQ(part.FileName, "x.bin");
}

// ---- Content headers --------------------------------------------------------------------------

TEST(MimeEntity, ExtractFileNameTakesTheTextAfterTheLastSlash) {
  // A backslash is an ordinary character here, so a path written with backslashes comes back
  // whole. A path that ends in a slash gives an empty name.
  for (const auto& [Path, Name] :
       std::vector<std::pair<std::string, std::string>>{{"/home/u/my file.txt", "my file.txt"},
                                                        {"plain", "plain"},
                                                        {"dir/", ""},
                                                        {"C:\\x\\y.txt", "C:\\x\\y.txt"}}) {
    EXPECT_EQ(ExtractFileName(Path), Name);
  }
}

TEST(MimeEntity, ContentHeaderLines) {
  struct Case {
    const char* What;
    std::function<void(TIpMimeEntity&)> Set;
    TStringList Expected;
  };
  const std::vector<Case> cases = {
      {"no type, no lines", [](TIpMimeEntity& E) { E.ContentDescription = "d"; }, {}},
      {"plain text",
       [](TIpMimeEntity& E) {
         E.ContentType = "text";
         E.ContentSubtype = "plain";
         E.CharSet = "iso-8859-1";
       },
       {"Content-Type: text/plain;charset=iso-8859-1", "Content-Transfer-Encoding: 7bit"}},
      {"empty boundary is still written, unknown encoding is not",
       [](TIpMimeEntity& E) {
         // The flag, not the text of the boundary, decides whether the parameter is written. That
         // is why it appears here with nothing between the quotes.
         E.ContentType = "multipart";
         E.IsMultipart = true;
         E.ContentTransferEncoding = emUnknown;
         E.MimeVersion = "1.0";
       },
       {"MIME-Version: 1.0", "Content-Type: multipart;boundary=\"\""}},
      {"attachment: name and filename always quoted, size when above 0",
       [](TIpMimeEntity& E) {
         E.ContentType = "application";
         E.ContentSubtype = "pdf";
         E.ContentName = "report.pdf";
         E.ContentTransferEncoding = emBase64;
         E.ContentDisposition = "attachment";
         E.FileName = "report.pdf";
         E.Size = 1234;
       },
       {"Content-Type: application/pdf;name=\"report.pdf\"", "Content-Transfer-Encoding: base64",
        "Content-Disposition: attachment;filename=\"report.pdf\";size=1234"}},
      {"file name with a space, the dates, no size",
       [](TIpMimeEntity& E) {
         // Size is left at 0 and so does not appear. The first disposition line has 71 characters;
         // the modification date would bring it to 91, so it moves to a new line that begins with
         // a tab.
         E.ContentType = "text";
         E.ContentTransferEncoding = emQuoted;
         E.ContentDisposition = "attachment";
         E.FileName = "my file.txt";
         E.CreationDate = "c";
         E.ModificationDate = "m";
         E.ReadDate = "r";
       },
       {"Content-Type: text", "Content-Transfer-Encoding: quoted-printable",
        "Content-Disposition: attachment;filename=\"my file.txt\";creation-date=c;",
        "\tmodification-date=m;read-date=r"}},
      {"related parameters, description and ID",
       [](TIpMimeEntity& E) {
         // The related type and subtype are joined into one quoted value. The first line reaches
         // 74 characters, and start-info would make it 88, so that goes on the next line.
         E.ContentType = "multipart";
         E.ContentSubtype = "related";
         E.IsMultipart = true;
         E.Boundary = "B";
         E.RelatedType = "text";
         E.RelatedSubtype = "html";
         E.RelatedStart = "<s>";
         E.RelatedStartInfo = "i";
         E.ContentDescription = "desc";
         E.ContentID = "<id>";
         E.ContentTransferEncoding = emUUEncode;
       },
       {"Content-Type: multipart/related;boundary=\"B\";type=\"text/html\";start=\"<s>\";",
        "\tstart-info=\"i\"", "Content-Description: desc", "Content-ID: <id>",
        "Content-Transfer-Encoding: uuencoded"}},
      {"start without a related type is left out",
       [](TIpMimeEntity& E) {
         E.ContentType = "x";
         E.RelatedStart = "s";
         E.ContentTransferEncoding = emBinHex;
       },
       {"Content-Type: x", "Content-Transfer-Encoding: binhex"}},
  };
  for (const Case& c : cases) {
    // A fresh entity for each row, so a row that sets no encoding shows the default, 7bit.
    TIpMimeEntity e;
    c.Set(e);
    EXPECT_EQ(Headers(e), c.Expected) << c.What;
  }
  // The methods without a header row of their own, and the unknown one. Its text is empty, which
  // goes with the header line being left out.
  const std::pair<TIpMimeEncodingMethod, const char*> texts[] = {
      {em7Bit, "7bit"}, {em8Bit, "8bit"}, {emBinary, "binary"}, {emUnknown, ""}};
  for (const auto& [Method, Text] : texts) EXPECT_EQ(EncodingMethodText(Method), Text);
}

TEST(MimeEntity, LongParameterListGoesOnATabContinuationLine) {
  TIpMimeEntity e;
  e.ContentType = "application";
  // Keeps the encoding line out, so that the result is the folded type header and nothing else.
  e.ContentTransferEncoding = emUnknown;
  // Too long to share a line with anything. A parameter is never split: the name stands whole on
  // its own line, and the charset moves on to the next.
  e.ContentName = std::string(960, 'n');
  e.CharSet = "utf-8";
  EXPECT_EQ(Headers(e), (TStringList{"Content-Type: application;",
                                     "\tname=\"" + e.ContentName + "\";", "\tcharset=utf-8"}));
}

// ---- Wire form --------------------------------------------------------------------------------

TEST(MimeEntity, MultipartTreeIsWrittenWithoutBlankLinesAroundDelimiters) {
  TIpMimeEntity top;
  top.Boundary = "outer";
  // The body of a multipart is written before the first delimiter, where mail readers skip it.
  top.EncodeBodyStrings({"preamble"}, "");
  TIpMimeEntity* text = top.AddPart();
  text->ContentType = "text";
  text->ContentSubtype = "plain";
  text->EncodeBodyStrings({"hello", "world"}, "");
  // Without a type there are no header lines, but the empty line that ends the headers is still
  // written; otherwise the text would be read as headers.
  TIpMimeEntity* bare = top.AddPart();
  bare->EncodeBodyStrings({"no headers"}, "");
  TIpMimeEntity* inner = top.AddPart();
  inner->ContentSubtype = "alternative";
  inner->Boundary = "inner";
  // This part has headers and no body, so the closing delimiter follows the empty line at once,
  // with no extra line end.
  inner->AddPart()->ContentType = "text";
  TIpMimeEntity* empty = top.AddPart();
  empty->ContentType = "image";
  empty->ContentTransferEncoding = emBase64;

  const std::string expected =
      "preamble\r\n"
      "--outer\r\n"
      "Content-Type: text/plain\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
      "hello\r\nworld\r\n"
      "--outer\r\n"
      "\r\n"
      "no headers\r\n"
      "--outer\r\n"
      "Content-Type: multipart/alternative;boundary=\"inner\"\r\n"
      "Content-Transfer-Encoding: 7bit\r\n\r\n"
      "--inner\r\n"
      "Content-Type: text\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
      "--inner--\r\n"
      "--outer\r\n"
      "Content-Type: image\r\nContent-Transfer-Encoding: base64\r\n\r\n"
      "--outer--\r\n";
  // top has a content type but no parent, and its own headers are not part of this text, which
  // begins with the preamble. The parts do write theirs.
  EXPECT_EQ(Written(top), expected);
  EXPECT_EQ(Written(top), expected) << "a second write gives the same text";

  std::string delimiter = "unchanged?";
  TMemoryStream sink;
  TIpAnsiTextStream stream(&sink);
  // The part fills in the boundary of its parent, replacing what the variable held, so the caller
  // knows which delimiter has to follow.
  top.MimeParts.Items(1)->WriteEntity(stream, delimiter);
  EXPECT_EQ(delimiter, "outer");
}

TEST(MimeEntity, BodyIsCopiedAsCrLfLinesWhateverItsLineEnds) {
  // The long rows are built around blocks of 65536 bytes. 70000 + 1 + 61070 puts the CR at offset
  // 131071, the last byte of the second block, and its LF at the start of the third. With 65535
  // letters the CR is the last byte of the first block.
  const std::pair<std::string, std::string> cases[] = {
      {"a\r\nb\r\n", "a\r\nb\r\n"},
      {"a\nb", "a\r\nb\r\n"},
      {"\n\n", "\r\n\r\n"},
      {"lone\rcr\r\n", "lone\r\ncr\r\n"},
      {"ends in cr\r", "ends in cr\r\n"},
      {"cr\r\r\n", "cr\r\n\r\n"},
      // The CR ends one copied block and its LF begins the next.
      {std::string(70000, 'x') + "\n" + std::string(61070, 'y') + "\r\nz",
       std::string(70000, 'x') + "\r\n" + std::string(61070, 'y') + "\r\nz\r\n"},
      // A CR alone ends one copied block, or the whole body.
      {std::string(65535, 'x') + "\ry", std::string(65535, 'x') + "\r\ny\r\n"},
      {std::string(65535, 'x') + "\r", std::string(65535, 'x') + "\r\n"},
  };
  for (const auto& [Body, Expected] : cases) {
    TIpMimeEntity e;
    SetBodyBytes(e, Body);
    EXPECT_EQ(Written(e), Expected) << Body.substr(0, 20);
    // Without a CR alone, the same as reading the body line by line.
    bool loneCr = false;
    // A CR is alone when it ends the body or when something other than LF follows. In "cr\r\r\n"
    // the first CR is alone and the second belongs to the LF.
    for (std::size_t i = 0; i < Body.size(); ++i)
      loneCr = loneCr || (Body[i] == '\r' && (i + 1 == Body.size() || Body[i + 1] != '\n'));
    if (loneCr) continue;
    std::string byLine;
    // Writing the entity has moved the stream, so it must go back to the start before it is read
    // line by line.
    e.Body->Seek(0, soFromBeginning);
    while (!e.Body->AtEndOfStream()) byLine += e.Body->ReadLine() + "\r\n";
    EXPECT_EQ(byLine, Expected);
  }
}

TEST(MimeEntity, LineBreakInAHeaderValueIsFolded) {
  // The part needs a parent here, because an entity without one is written without its headers.
  TIpMimeEntity top;
  TIpMimeEntity* part = top.AddPart();
  part->ContentType = "text";
  // Holds all three kinds of line break. Each must become CR LF and a tab, so that "Bcc: x" stays
  // part of the description and does not become a header of its own.
  part->ContentDescription = "one\r\nBcc: x\ntwo\rthree";
  // Leaves out the encoding line, so the empty line follows the description directly and the
  // search text can include it.
  part->ContentTransferEncoding = emUnknown;
  const std::string text = Written(*part);
  EXPECT_NE(text.find("Content-Description: one\r\n\tBcc: x\r\n\ttwo\r\n\tthree\r\n\r\n"),
            std::string::npos)
      << text;
}
