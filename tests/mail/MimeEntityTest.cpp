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

const std::regex BoundaryForm("^_NextPart_[0-9A-F]{8}-[0-9A-F]{8}-[0-9A-F]{8}-[0-9A-F]{4}$");

std::string BodyText(TIpMimeEntity& E) {
  std::string Text(static_cast<std::size_t>(E.Body->StreamSize()), '\0');
  E.Body->Seek(0, soFromBeginning);
  E.Body->ReadBuffer(Text.data(), static_cast<std::int64_t>(Text.size()));
  return Text;
}

std::string Written(TIpMimeEntity& E) {
  TMemoryStream Out;
  {
    TIpAnsiTextStream Stream(&Out);
    std::string Delimiter;
    E.WriteEntity(Stream, Delimiter);
  }
  return std::string(reinterpret_cast<const char*>(Out.Memory()),
                     static_cast<std::size_t>(Out.Size()));
}

TStringList Headers(const TIpMimeEntity& E) {
  TStringList Lines;
  E.BuildMimeHeaders(Lines);
  return Lines;
}

void SetBodyBytes(TIpMimeEntity& E, const std::string& Bytes) {
  E.ResetBody();
  E.Body->Write(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
  E.Body->FlushBuffer();
}

std::string Source(std::size_t N) {
  std::string S;
  while (S.size() < N) S += "line " + std::to_string(S.size()) + " of the source text\r\n";
  S.resize(N);
  return S;
}

// Counts how many were freed, so that ownership can be seen.
struct TCountedEntity : TIpMimeEntity {
  TCountedEntity(TIpMimeEntity* AParent, int& AFreed) : TIpMimeEntity(AParent), Freed(AFreed) {}
  ~TCountedEntity() override { ++Freed; }
  int& Freed;
};

}  // namespace

// ---- Ownership --------------------------------------------------------------------------------

TEST(MimeParts, DeleteFreesAndRemoveHandsThePartBack) {
  TIpMimeEntity Top;
  int Freed = 0;
  auto A = std::make_unique<TCountedEntity>(&Top, Freed);
  auto* B = new TCountedEntity(&Top, Freed);
  auto C = std::make_unique<TCountedEntity>(&Top, Freed);
  TIpMimeEntity* const CAt = C.get();
  EXPECT_EQ(Top.MimeParts.Count(), 0) << "creating a child does not add it";
  EXPECT_EQ(Top.MimeParts.Add(std::move(A)), 0);
  EXPECT_EQ(Top.MimeParts.Add(std::unique_ptr<TIpMimeEntity>(B)), 1);
  EXPECT_EQ(Top.MimeParts.Add(std::move(C)), 2);

  Top.MimeParts.Delete(5);
  Top.MimeParts.Delete(-1);
  EXPECT_EQ(Top.MimeParts.Count(), 3);
  EXPECT_EQ(Top.MimeParts.Items(3), nullptr);
  EXPECT_EQ(Top.MimeParts.Items(-1), nullptr);

  Top.MimeParts.Delete(1);
  EXPECT_EQ(Freed, 1);
  ASSERT_EQ(Top.MimeParts.Count(), 2);
  EXPECT_EQ(Top.MimeParts.Items(1), CAt);

  std::unique_ptr<TIpMimeEntity> Taken = Top.MimeParts.Remove(CAt);
  EXPECT_EQ(Taken.get(), CAt);
  EXPECT_EQ(Top.MimeParts.Count(), 1);
  EXPECT_EQ(Freed, 1) << "Remove does not free";
  EXPECT_EQ(Top.MimeParts.Remove(CAt), nullptr) << "no longer in the list";
  Taken.reset();
  EXPECT_EQ(Freed, 2);
}

TEST(MimeParts, ParentFreesItsWholeTree) {
  int Freed = 0;
  {
    TIpMimeEntity Top;
    auto Mid = std::make_unique<TCountedEntity>(&Top, Freed);
    Mid->MimeParts.Add(std::make_unique<TCountedEntity>(Mid.get(), Freed));
    Mid->MimeParts.Add(std::make_unique<TCountedEntity>(Mid.get(), Freed));
    Top.MimeParts.Add(std::move(Mid));
    // A part whose parent is not this list's owner is freed too.
    Top.MimeParts.Add(std::make_unique<TCountedEntity>(nullptr, Freed));
  }
  EXPECT_EQ(Freed, 4);
}

// ---- Building ---------------------------------------------------------------------------------

TEST(MimeEntity, CreateCopiesTheParentsBoundaryAndStartsEmpty) {
  TIpMimeEntity Top;
  EXPECT_EQ(Top.ContentTransferEncoding, em7Bit);
  EXPECT_EQ(Top.Body->StreamSize(), 0);
  EXPECT_EQ(Top.Parent, nullptr);
  Top.Boundary = "b1";
  TIpMimeEntity Child(&Top);
  EXPECT_EQ(Child.ParentBoundary, "b1");
  EXPECT_EQ(Child.Parent, &Top);
}

TEST(MimeEntity, ClearEmptiesContentButKeepsDatesSizeAndParent) {
  TIpMimeEntity Top;
  Top.Boundary = "b";
  TIpMimeEntity* Part = Top.AddPart();
  Part->ContentType = "text";
  Part->ContentSubtype = "plain";
  Part->CharSet = "us-ascii";
  Part->ContentName = "n";
  Part->FileName = "f";
  Part->ContentDisposition = "attachment";
  Part->RelatedType = "t";
  Part->CreationDate = "c";
  Part->Size = 12;
  Part->AddPart();
  Part->EncodeBodyStrings({"body"}, "");
  Part->Clear();
  EXPECT_EQ(Part->ContentTransferEncoding, emUnknown);
  EXPECT_FALSE(Part->IsMime);
  EXPECT_FALSE(Part->IsMultipart);
  EXPECT_EQ(Part->MimeParts.Count(), 0);
  EXPECT_EQ(Part->Body->StreamSize(), 0);
  for (const std::string* Field :
       {&Part->ContentType, &Part->ContentSubtype, &Part->CharSet, &Part->ContentName,
        &Part->FileName, &Part->Boundary, &Part->ContentDisposition, &Part->RelatedType}) {
    EXPECT_TRUE(Field->empty()) << *Field;
  }
  EXPECT_EQ(Part->CreationDate, "c");
  EXPECT_EQ(Part->Size, 4 + 2);
  EXPECT_EQ(Part->ParentBoundary, "b");
  EXPECT_EQ(Part->Parent, &Top);
}

TEST(MimeEntity, AddPartKeepsAnExistingBoundary) {
  TIpMimeEntity Top;
  Top.ContentSubtype = "mixed";
  TIpMimeEntity* First = Top.AddPart();
  EXPECT_TRUE(Top.IsMime);
  EXPECT_TRUE(Top.IsMultipart);
  EXPECT_EQ(Top.ContentType, "multipart");
  EXPECT_EQ(Top.ContentSubtype, "mixed");
  EXPECT_TRUE(std::regex_match(Top.Boundary, BoundaryForm)) << Top.Boundary;
  const std::string Boundary = Top.Boundary;
  TIpMimeEntity* Second = Top.AddPart();
  EXPECT_EQ(Top.Boundary, Boundary);
  EXPECT_EQ(First->ParentBoundary, Boundary);
  EXPECT_EQ(Second->ParentBoundary, Boundary);
  EXPECT_EQ(Top.MimeParts.Count(), 2);

  TIpMimeEntity Given;
  Given.Boundary = "given";
  Given.AddPart();
  EXPECT_EQ(Given.Boundary, "given");
}

TEST(MimeEntity, BoundaryCarriesTodaysDayCountAndTheTickCount) {
  platform::SetTickCount(0x00ABCDEF);
  const std::string Boundary = GenerateBoundary();
  ASSERT_TRUE(std::regex_match(Boundary, BoundaryForm)) << Boundary;
  const testutil::CommandResult Today = testutil::RunCommand(
      "/usr/bin/python3 -c 'import datetime; "
      "print((datetime.date.today() - datetime.date(1899, 12, 30)).days)'");
  ASSERT_EQ(Today.ExitCode, 0);
  EXPECT_EQ(std::stoul(Boundary.substr(10, 8), nullptr, 16), std::stoul(Today.Output));
  EXPECT_LE(std::stoul(Boundary.substr(19, 8), nullptr, 16), 9999u);
  const unsigned long Tick = std::stoul(Boundary.substr(28, 8), nullptr, 16);
  EXPECT_GE(Tick, 0x00ABCDEFul);
  EXPECT_LT(Tick, 0x00ABCDEFul + 60000);
  EXPECT_LE(std::stoul(Boundary.substr(37, 4), nullptr, 16), 65534u);
}

TEST(MimeEntity, FindPartSearchesDepthFirstIgnoringCaseAndRewinds) {
  TIpMimeEntity Top;
  EXPECT_EQ(Top.FindPart("text", "plain", ""), nullptr);

  TIpMimeEntity* Alternative = Top.AddPart();
  Alternative->ContentSubtype = "alternative";
  TIpMimeEntity* Inner = Alternative->AddPart();
  Inner->ContentType = "TEXT";
  Inner->ContentSubtype = "Plain";
  Inner->EncodeBodyStrings({"inner"}, "");
  Inner->Body->ReadLine();
  TIpMimeEntity* Later = Top.AddPart();
  Later->ContentType = "text";
  Later->ContentSubtype = "plain";
  Later->ContentID = "<Id@Here>";

  EXPECT_EQ(Top.FindPart("text", "plain", ""), Inner);
  EXPECT_EQ(Inner->Body->Position(), 0);
  EXPECT_EQ(Top.FindPart("multipart", "ALTERNATIVE", ""), Alternative);
  EXPECT_EQ(Top.FindPart("", "", "<id@here>"), Later);
  EXPECT_EQ(Top.FindPart("image", "gif", ""), nullptr);
}

// ---- Body store -------------------------------------------------------------------------------

TEST(MimeEntity, SourcesUpTo102400BytesStayInMemoryLargerGoToATemporaryFile) {
  struct Case {
    std::size_t Bytes;
    TIpMimeEncodingMethod Method;
    bool InFile;
    char Fill;  // 0: lines of text; else this byte throughout
  };
  // Bytes above 127 grow threefold in quoted-printable, past the file's first size.
  for (const Case& C : {Case{102400, em7Bit, false, 0}, Case{102401, em7Bit, true, 0},
                        Case{102401, emBase64, true, 0}, Case{300000, emQuoted, true, 0},
                        Case{300000, emQuoted, true, '\xE9'}}) {
    SCOPED_TRACE(testing::Message() << C.Bytes << " bytes, method " << int{C.Method});
    const std::string Text = C.Fill ? std::string(C.Bytes, C.Fill) : Source(C.Bytes);
    TMemoryStream In;
    In.WriteBuffer(Text.data(), static_cast<std::int64_t>(Text.size()));
    In.Seek(0, soFromEnd);
    TIpMimeEntity Part;
    Part.ContentTransferEncoding = C.Method;
    Part.EncodeBodyStream(In, "dir/name.txt");
    EXPECT_EQ(Part.Size, static_cast<std::int64_t>(C.Bytes));
    EXPECT_EQ(Part.FileName, "name.txt");

    // The same encoding into memory is the reference for the file store.
    TMemoryStream Expected;
    {
      TIpAnsiTextStream Target(&Expected);
      In.Seek(0, soFromBeginning);
      EncodeWith(C.Method, In, Target, "", nullptr);
    }
    const std::string Encoded(reinterpret_cast<const char*>(Expected.Memory()),
                              static_cast<std::size_t>(Expected.Size()));
    const std::string Body = BodyText(Part);
    EXPECT_EQ(Body.size(), Encoded.size());
    EXPECT_TRUE(Body == Encoded) << "first difference at "
                                 << std::mismatch(Body.begin(), Body.end(), Encoded.begin(),
                                                  Encoded.end()).first - Body.begin();

    auto* File = dynamic_cast<TIpMemMapStream*>(Part.Body->Stream());
    ASSERT_EQ(File != nullptr, C.InFile);
    if (!File) continue;
    const std::string Name = File->FileName();
    EXPECT_EQ(File->Capacity(), static_cast<std::int64_t>(Encoded.size()))
        << "shrunk to what was written";
    EXPECT_TRUE(testutil::IsMapped(Name));
    Part.ResetBody();
    EXPECT_FALSE(testutil::IsMapped(Name)) << "replaced store is released";
  }
}

TEST(MimeEntity, TemporaryBodyFileLeavesNothingBehind) {
  std::string Name;
  {
    TIpMimeEntity Part;
    Part.AllocateBodyFile(1000);
    auto* File = dynamic_cast<TIpMemMapStream*>(Part.Body->Stream());
    ASSERT_NE(File, nullptr);
    Name = File->FileName();
    EXPECT_EQ(File->Capacity(), 1500);
    EXPECT_EQ(Name.rfind(TempPath() + "IP_", 0), 0u) << Name;
    // Gone from the folder at once, so not even a killed program leaves it there.
    EXPECT_FALSE(platform::FileExists(Name));
    EXPECT_TRUE(testutil::IsMapped(Name));
    Part.Body->WriteLine("kept in the mapping");
    Part.Body->SetPosition(0);
    EXPECT_EQ(Part.Body->ReadLine(), "kept in the mapping");
  }
  EXPECT_FALSE(testutil::IsMapped(Name));
}

TEST(MimeEntity, EncodeBodyStringsWithNoLinesChangesNothing) {
  TIpMimeEntity Part;
  Part.EncodeBodyStrings({"first", "", "third"}, "/a/b.txt");
  EXPECT_EQ(BodyText(Part), "first\r\n\r\nthird\r\n");
  EXPECT_EQ(Part.Size, 16);
  EXPECT_EQ(Part.FileName, "b.txt");
  Part.EncodeBodyStrings({}, "other.txt");
  EXPECT_EQ(BodyText(Part), "first\r\n\r\nthird\r\n");
  EXPECT_EQ(Part.Size, 16);
  EXPECT_EQ(Part.FileName, "b.txt");
}

// A long text whose encoding makes CR LF lines by itself is kept and encoded as it is written:
// the wire text is the one a body encoded at once gives, with the same progress reports.
TEST(MimeEntity, LongTextIsEncodedWhenWrittenWithTheSameResult) {
  struct Case {
    const char* Name;
    std::string Text;
    TIpMimeEncodingMethod Method;
    bool Kept;
  };
  const std::string Lines = Source(102401);
  const Case Cases[] = {
      {"at the limit", Source(102400), emQuoted, false},
      {"quoted-printable", std::string(60000, '\xE9') + "\n" + Lines + "\r", emQuoted, true},
      {"base64", Lines, emBase64, true},
      {"text copy with LF and CR LF", Lines + "\nlast", em7Bit, true},
      // The text copy keeps a CR alone in its line; copying the body makes it a line end.
      {"text copy with a CR alone", Lines + "a\rb\r\n", em7Bit, false},
      {"text copy with a CR at the end", Lines + "\r", em8Bit, false},
      {"uuencode", Lines, emUUEncode, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const auto Percents = [](TIpMimeEntity& Top) {
      auto Seen = std::make_shared<std::vector<int>>();
      Top.OnCodingProgress = [Seen](TIpMimeEntity*, std::uint8_t Percent, bool&) {
        Seen->push_back(Percent);
      };
      return Seen;
    };
    TIpMimeEntity Eager;
    const auto EagerPercents = Percents(Eager);
    Eager.ContentTransferEncoding = C.Method;
    TMemoryStream In;
    In.WriteBuffer(C.Text.data(), static_cast<std::int64_t>(C.Text.size()));
    Eager.EncodeBodyStream(In, "dir/t.txt");
    const std::string Expected = Written(Eager);

    TIpMimeEntity Part;
    const auto PartPercents = Percents(Part);
    Part.ContentTransferEncoding = C.Method;
    Part.EncodeBodyText(TLetterText::FromBytes(C.Text), "dir/t.txt");
    EXPECT_EQ(Part.Body->StreamSize() == 0, C.Kept);
    EXPECT_EQ(Part.Size, static_cast<std::int64_t>(C.Text.size()));
    EXPECT_EQ(Part.FileName, "t.txt");
    // The encoding it had when given counts.
    Part.ContentTransferEncoding = emBinHex;
    const std::string Got = Written(Part);
    EXPECT_EQ(Got.size(), Expected.size());
    EXPECT_TRUE(Got == Expected);
    EXPECT_EQ(*PartPercents, *EagerPercents);
    EXPECT_TRUE(Written(Part) == Expected) << "written again";
  }
}

TEST(MimeEntity, KeptTextGoesWhenTheBodyIsReplaced) {
  TIpMimeEntity Part;
  Part.ContentTransferEncoding = emQuoted;
  Part.EncodeBodyText(TLetterText::FromBytes(Source(200000)), "");
  ASSERT_EQ(Part.Body->StreamSize(), 0);
  Part.EncodeBodyStrings({"new"}, "");
  EXPECT_EQ(Written(Part), "new\r\n");
  Part.EncodeBodyText(TLetterText::FromBytes(Source(200000)), "");
  Part.Clear();
  EXPECT_EQ(Written(Part), "");
  Part.EncodeBodyText(TLetterText::FromBytes(Source(200000)), "");
  Part.EncodeBodyText(TLetterText(), "");
  EXPECT_NE(Written(Part), "") << "an empty text changes nothing";
}

// ---- Attached files ---------------------------------------------------------------------------

TEST(MimeEntity, FileContentComesFromTheCaseSensitiveExtensionTable) {
  struct Case {
    const char* Name;
    const char* Type;
    const char* Subtype;
    TIpMimeEncodingMethod Encoding;
  };
  testutil::TempDir Dir;
  for (const Case& C :
       {Case{"a.txt", "text", "plain", em8Bit},
        Case{"a.TXT", "application", "octet-stream", emBase64},
        Case{"a.wav", "video", "wave", emBase64}, Case{"a.rtf", "application", "msword", em8Bit},
        Case{"a.zip", "application", "x-zip-compressed", emBase64},
        Case{"a.PDF", "application", "octet-stream", emBase64},
        Case{"noextension", "application", "octet-stream", emBase64}}) {
    SCOPED_TRACE(C.Name);
    const std::string Path = Dir.File(C.Name);
    testutil::WriteFile(Path, "abc\r\n");
    TIpMimeEntity Part;
    Part.EncodeBodyFile(Path);
    EXPECT_EQ(Part.ContentType, C.Type);
    EXPECT_EQ(Part.ContentSubtype, C.Subtype);
    EXPECT_EQ(Part.ContentTransferEncoding, C.Encoding);
    EXPECT_EQ(Part.Size, 5);
    EXPECT_EQ(Part.FileName, C.Name);
    EXPECT_EQ(BodyText(Part), C.Encoding == em8Bit ? "abc\r\n\r\n" : "YWJjDQo=\r\n");
  }

  // A type already chosen stays; only an unknown encoding is taken from the table.
  const std::string Gif = Dir.File("p.gif");
  testutil::WriteFile(Gif, "GIF");
  TIpMimeEntity Chosen;
  Chosen.ContentType = "image";
  Chosen.ContentSubtype = "png";
  Chosen.ContentTransferEncoding = emUnknown;
  Chosen.EncodeBodyFile(Gif);
  EXPECT_EQ(Chosen.ContentSubtype, "png");
  EXPECT_EQ(Chosen.ContentTransferEncoding, emBase64);
  Chosen.ContentTransferEncoding = emQuoted;
  Chosen.EncodeBodyFile(Gif);
  EXPECT_EQ(Chosen.ContentTransferEncoding, emQuoted);
}

TEST(MimeEntity, EmptyFileGivesAnEmptyBodyWithoutSize) {
  testutil::TempDir Dir;
  const std::string Path = Dir.File("empty.wav");
  testutil::WriteFile(Path, "");
  TIpMimeEntity Part;
  Part.ContentDisposition = "attachment";
  Part.EncodeBodyFile(Path);
  EXPECT_EQ(Part.ContentType, "video");
  EXPECT_EQ(Part.ContentSubtype, "wave");
  EXPECT_EQ(Part.ContentTransferEncoding, emBase64);
  EXPECT_EQ(Part.Size, 0);
  EXPECT_EQ(Part.FileName, "empty.wav");
  EXPECT_EQ(Part.Body->StreamSize(), 0);
  EXPECT_EQ(Headers(Part).back(), "Content-Disposition: attachment;filename=empty.wav");
}

TEST(MimeEntity, UnreadableFileRaisesTheMappedStreamsError) {
  testutil::TempDir Dir;
  struct Case {
    std::string Path;
    int Error;
    const char* Type;
  };
  for (const Case& C :
       {Case{Dir.File("missing.txt"), ENOENT, "text"}, Case{Dir.Path, ENODEV, "application"}}) {
    SCOPED_TRACE(C.Path);
    TIpMimeEntity Part;
    try {
      Part.EncodeBodyFile(C.Path);
      ADD_FAILURE() << "no error";
    } catch (const EIpBaseException& E) {
      EXPECT_EQ(E.Message(), std::string(std::strerror(C.Error)) + " Filename: " + C.Path);
    }
    EXPECT_EQ(Part.ContentType, C.Type) << "the type chosen stays";
    EXPECT_EQ(Part.Body->StreamSize(), 0);
  }
  EXPECT_FALSE(platform::FileExists(Dir.File("missing.txt"))) << "no file is left behind";
}

// The file is cut short by another program between two reads of the encoder; the progress
// handler, called between blocks, plays that program. Each encoder reads its source its own way.
TEST(MimeEntity, FileCutShortWhileEncodedRaisesNamingIt) {
  testutil::TempDir Dir;
  const std::string Path = Dir.File("shrinking.txt");
  for (const TIpMimeEncodingMethod Method : {emBase64, emQuoted, em8Bit, emUUEncode}) {
    SCOPED_TRACE(static_cast<int>(Method));
    testutil::WriteFile(Path, Source(2 << 20));
    TIpMimeEntity Part;
    Part.ContentType = "text";
    Part.ContentTransferEncoding = Method;
    int Calls = 0;
    Part.OnCodingProgress = [&](TIpMimeEntity*, std::uint8_t, bool&) {
      if (Calls++ == 0) {
        ASSERT_EQ(truncate(Path.c_str(), 1000), 0);
      }
    };
    try {
      Part.EncodeBodyFile(Path);
      // A large file's base64 form is made as it is read: reading it finds the change.
      std::string Text(static_cast<std::size_t>(Part.Body->StreamSize()), '\0');
      Part.Body->Seek(0, soFromBeginning);
      Part.Body->ReadBuffer(Text.data(), Part.Body->StreamSize());
      ADD_FAILURE() << "no error";
    } catch (const EIpBaseException& E) {
      EXPECT_EQ(E.Message(), "File changed while being read (1000 bytes now, " +
                                 std::to_string(2 << 20) + " before) Filename: " + Path);
    }
    EXPECT_EQ(Calls, 1) << "no progress after the error";
  }
}

TEST(MimeEntity, ContentAbove32BitSizeFailsNamingTheSize) {
  testutil::TempDir Dir;
  const std::string Path = Dir.File("huge.bin");
  testutil::WriteFile(Path, "");
  ASSERT_EQ(truncate(Path.c_str(), 2147483648LL), 0);
  TIpMimeEntity Part;
  try {
    Part.EncodeBodyFile(Path);
    ADD_FAILURE() << "no error";
  } catch (const EIpBaseException& E) {
    EXPECT_NE(E.Message().find("2147483648 bytes"), std::string::npos) << E.Message();
  }
  EXPECT_EQ(Part.Size, 0);
  EXPECT_EQ(Part.Body->StreamSize(), 0);
}

// ---- Progress ---------------------------------------------------------------------------------

TEST(MimeEntity, ProgressReachesTheTopEntityOncePerTenPercent) {
  TIpMimeEntity Top;
  std::vector<int> Seen;
  Top.OnCodingProgress = [&](TIpMimeEntity* Sender, std::uint8_t Percent, bool&) {
    EXPECT_EQ(Sender, &Top);
    Seen.push_back(Percent);
  };
  TIpMimeEntity* Part = Top.AddPart()->AddPart();
  Part->ContentTransferEncoding = emBase64;
  const std::string Text = Source(450000);
  TMemoryStream In;
  In.WriteBuffer(Text.data(), static_cast<std::int64_t>(Text.size()));
  for (int Round = 0; Round < 2; ++Round) {
    Seen.clear();
    Part->EncodeBodyStream(In, "");
    ASSERT_EQ(Seen.size(), 10u) << "round " << Round;
    for (int I = 0; I < 10; ++I) EXPECT_EQ(Seen[I] / 10, I + 1);
    EXPECT_EQ(Top.Progress, 100);
    EXPECT_EQ(Part->Progress, 0) << "only the top entity counts";
  }
}

// Whatever a handler does to the two fields, every call gives what the plain rule gives: the
// percentage into Progress, LastProgress cleared below 10, a report when the tens move up.
TEST(MimeEntity, ProgressCallsFollowThePlainRuleWhateverTheHandlerChanges) {
  struct Case {
    const char* Name;
    std::function<void(std::uint8_t&, std::uint8_t&, int Call)> Handler;
  };
  const Case Cases[] = {
      {"leaves them", [](std::uint8_t&, std::uint8_t&, int) {}},
      {"clears both once", [](std::uint8_t& P, std::uint8_t& L, int Call) {
         if (Call == 0) P = L = 0;
       }},
      {"moves Progress into the tens below", [](std::uint8_t& P, std::uint8_t& L, int Call) {
         if (Call == 1) P = 20, L = 25;
       }},
      {"sets Progress within the same tens", [](std::uint8_t& P, std::uint8_t&, int) { P += 3; }},
      {"forgets the last report each time", [](std::uint8_t&, std::uint8_t& L, int) { L = 0; }},
  };
  for (const Case& C : Cases) {
    TIpMimeEntity Entity;
    std::vector<std::pair<std::int64_t, int>> Seen;
    std::int64_t Position = 0;
    Entity.OnCodingProgress = [&](TIpMimeEntity*, std::uint8_t Percent, bool&) {
      Seen.emplace_back(Position, Percent);
      C.Handler(Entity.Progress, Entity.LastProgress, static_cast<int>(Seen.size()) - 1);
    };
    std::uint8_t Progress = 0, LastProgress = 0;
    std::vector<std::pair<std::int64_t, int>> Expected;
    for (; Position <= 1000; Position += 7) {
      bool Abort = false;
      Entity.DoCodingProgress(Position, 1000, Abort);
      Progress = static_cast<std::uint8_t>(Position / 10);
      if (Progress < 10) LastProgress = 0;
      if (Progress / 10 > LastProgress / 10) {
        LastProgress = Progress;
        Expected.emplace_back(Position, Progress);
        C.Handler(Progress, LastProgress, static_cast<int>(Expected.size()) - 1);
      }
      ASSERT_EQ(Entity.Progress, Progress) << C.Name << " at " << Position;
      ASSERT_EQ(Entity.LastProgress, LastProgress) << C.Name << " at " << Position;
    }
    EXPECT_EQ(Seen, Expected) << C.Name;
  }
}

TEST(MimeEntity, ProgressFieldsChangedByTheHandlerCountAtTheNextBlock) {
  TIpMimeEntity Top;
  std::vector<int> Seen;
  Top.OnCodingProgress = [&](TIpMimeEntity*, std::uint8_t Percent, bool&) {
    Seen.push_back(Percent);
    // Forgetting the last report once makes the very next block report again.
    if (Seen.size() == 1) Top.LastProgress = 0;
  };
  Top.ContentTransferEncoding = emBase64;
  const std::string Text = Source(450000);
  TMemoryStream In;
  In.WriteBuffer(Text.data(), static_cast<std::int64_t>(Text.size()));
  Top.EncodeBodyStream(In, "");
  ASSERT_EQ(Seen.size(), 11u);
  EXPECT_EQ(Seen[0], 10);
  EXPECT_EQ(Seen[1], 10);
  for (std::size_t I = 2; I < Seen.size(); ++I) EXPECT_EQ(Seen[I] / 10, static_cast<int>(I));
}

TEST(MimeEntity, AbortStopsTheEncoderAndKeepsWhatWasWritten) {
  TIpMimeEntity Part;
  int Calls = 0;
  Part.OnCodingProgress = [&](TIpMimeEntity*, std::uint8_t Percent, bool& Abort) {
    ++Calls;
    Abort = Percent >= 30;
  };
  Part.ContentTransferEncoding = emBase64;
  const std::string Text = Source(200000);
  TMemoryStream In;
  In.WriteBuffer(Text.data(), static_cast<std::int64_t>(Text.size()));
  Part.EncodeBodyStream(In, "x.bin");
  EXPECT_EQ(Calls, 3);
  const std::int64_t Full = (200000 + 2) / 3 * 4 + (200000 + 56) / 57 * 2;
  EXPECT_GT(Part.Body->StreamSize(), Full * 3 / 10 - 100);
  EXPECT_LT(Part.Body->StreamSize(), Full * 4 / 10);
  EXPECT_EQ(Part.Size, 200000);
  EXPECT_EQ(Part.FileName, "x.bin");
}

// ---- Content headers --------------------------------------------------------------------------

TEST(MimeEntity, NeedsQuotesForControlsSpaceAndTheFifteenSpecials) {
  for (const char* Plain : {"report.pdf", "a-b_c+d", "\xE4\xF6.txt", "~!#$%&'*{}|^`"}) {
    EXPECT_FALSE(NeedsQuotes(Plain)) << Plain;
  }
  for (const char C : std::string("()<>@,;:\\\"/[]?= \t\x01\x1F")) {
    EXPECT_TRUE(NeedsQuotes(std::string("a") + C + "b")) << int(C);
  }
}

TEST(MimeEntity, ExtractFileNameTakesTheTextAfterTheLastSlash) {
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
  const std::vector<Case> Cases = {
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
         E.ContentType = "multipart";
         E.IsMultipart = true;
         E.ContentTransferEncoding = emUnknown;
         E.MimeVersion = "1.0";
       },
       {"MIME-Version: 1.0", "Content-Type: multipart;boundary=\"\""}},
      {"attachment: name always quoted, filename only when needed, size when above 0",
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
        "Content-Disposition: attachment;filename=report.pdf;size=1234"}},
      {"file name with a space, the dates, no size",
       [](TIpMimeEntity& E) {
         E.ContentType = "text";
         E.ContentTransferEncoding = emQuoted;
         E.ContentDisposition = "attachment";
         E.FileName = "my file.txt";
         E.CreationDate = "c";
         E.ModificationDate = "m";
         E.ReadDate = "r";
       },
       {"Content-Type: text", "Content-Transfer-Encoding: quoted-printable",
        "Content-Disposition: attachment;filename=\"my file.txt\";creation-date=c;"
        "modification-date=m;read-date=r"}},
      {"related parameters, description and ID",
       [](TIpMimeEntity& E) {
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
       {"Content-Type: multipart/related;boundary=\"B\";type=\"text/html\";start=\"<s>\";"
        "start-info=\"i\"",
        "Content-Description: desc", "Content-ID: <id>", "Content-Transfer-Encoding: uuencoded"}},
      {"start without a related type is left out",
       [](TIpMimeEntity& E) {
         E.ContentType = "x";
         E.RelatedStart = "s";
         E.ContentTransferEncoding = emBinHex;
       },
       {"Content-Type: x", "Content-Transfer-Encoding: binhex"}},
  };
  for (const Case& C : Cases) {
    TIpMimeEntity E;
    C.Set(E);
    EXPECT_EQ(Headers(E), C.Expected) << C.What;
  }
  const std::pair<TIpMimeEncodingMethod, const char*> Texts[] = {
      {em7Bit, "7bit"}, {em8Bit, "8bit"}, {emBinary, "binary"}, {emUnknown, ""}};
  for (const auto& [Method, Text] : Texts) EXPECT_EQ(EncodingMethodText(Method), Text);
}

TEST(MimeEntity, LongParameterListGoesOnATabContinuationLine) {
  TIpMimeEntity E;
  E.ContentType = "application";
  E.ContentTransferEncoding = emUnknown;
  E.ContentName = std::string(960, 'n');
  E.CharSet = "utf-8";
  EXPECT_EQ(Headers(E), (TStringList{"Content-Type: application;name=\"" + E.ContentName + "\";",
                                     "\tcharset=utf-8"}));
}

// ---- Wire form --------------------------------------------------------------------------------

TEST(MimeEntity, MultipartTreeIsWrittenWithoutBlankLinesAroundDelimiters) {
  TIpMimeEntity Top;
  Top.Boundary = "outer";
  Top.EncodeBodyStrings({"preamble"}, "");
  TIpMimeEntity* Text = Top.AddPart();
  Text->ContentType = "text";
  Text->ContentSubtype = "plain";
  Text->EncodeBodyStrings({"hello", "world"}, "");
  TIpMimeEntity* Bare = Top.AddPart();
  Bare->EncodeBodyStrings({"no headers"}, "");
  TIpMimeEntity* Inner = Top.AddPart();
  Inner->ContentSubtype = "alternative";
  Inner->Boundary = "inner";
  Inner->AddPart()->ContentType = "text";
  TIpMimeEntity* Empty = Top.AddPart();
  Empty->ContentType = "image";
  Empty->ContentTransferEncoding = emBase64;

  const std::string Expected =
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
  EXPECT_EQ(Written(Top), Expected);
  EXPECT_EQ(Written(Top), Expected) << "a second write gives the same text";

  std::string Delimiter = "unchanged?";
  TMemoryStream Sink;
  TIpAnsiTextStream Stream(&Sink);
  Top.MimeParts.Items(1)->WriteEntity(Stream, Delimiter);
  EXPECT_EQ(Delimiter, "outer");
}

TEST(MimeEntity, BodyIsCopiedAsCrLfLinesWhateverItsLineEnds) {
  const std::pair<std::string, std::string> Cases[] = {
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
  for (const auto& [Body, Expected] : Cases) {
    TIpMimeEntity E;
    SetBodyBytes(E, Body);
    EXPECT_EQ(Written(E), Expected) << Body.substr(0, 20);
    // Without a CR alone, the same as reading the body line by line.
    bool LoneCr = false;
    for (std::size_t I = 0; I < Body.size(); ++I)
      LoneCr = LoneCr || (Body[I] == '\r' && (I + 1 == Body.size() || Body[I + 1] != '\n'));
    if (LoneCr) continue;
    std::string ByLine;
    E.Body->Seek(0, soFromBeginning);
    while (!E.Body->AtEndOfStream()) ByLine += E.Body->ReadLine() + "\r\n";
    EXPECT_EQ(ByLine, Expected);
  }
}

TEST(MimeEntity, LineBreakInAHeaderValueIsFolded) {
  TIpMimeEntity Top;
  TIpMimeEntity* Part = Top.AddPart();
  Part->ContentType = "text";
  Part->ContentDescription = "one\r\nBcc: x\ntwo\rthree";
  Part->ContentTransferEncoding = emUnknown;
  const std::string Text = Written(*Part);
  EXPECT_NE(Text.find("Content-Description: one\r\n\tBcc: x\r\n\ttwo\r\n\tthree\r\n\r\n"),
            std::string::npos)
      << Text;
}
