// The MIME entity (RFC 2045, 2046): its parts, its body store, encoding content into the body and
// writing the entity with its parts as wire text. Reading an entity back is in MessageReader.cpp.

#include "mail/MimeEntity.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <random>
#include <string_view>

#include "mail/Base64File.h"
#include "mail/HeaderWords.h"
#include "mail/LetterStream.h"
#include "mail/LineEnds.h"
#include "mail/Message.h"
#include "mail/Parameters.h"
#include "mail/TextForm.h"
#include "platform/Files.h"
#include "platform/MessageQueue.h"

namespace ip {

namespace {

// Content above this many bytes is encoded into a temporary file rather than into memory.
constexpr std::int64_t MaxInMemoryBody = 102400;
// The size= parameter and the sizes a letter carries are 32-bit.
constexpr std::int64_t MaxContentSize = std::numeric_limits<std::int32_t>::max();
// Bytes moved at a time when a body is copied.
constexpr std::int64_t CopyBlockSize = 1 << 20;

bool IsTextCopy(TIpMimeEncodingMethod Method) {
  return Method == em7Bit || Method == em8Bit || Method == emBinary || Method == emUnknown;
}

bool SameText(const std::string& A, const std::string& B) {
  return std::equal(A.begin(), A.end(), B.begin(), B.end(), [](char X, char Y) {
    return std::tolower(static_cast<unsigned char>(X)) ==
           std::tolower(static_cast<unsigned char>(Y));
  });
}

std::string Quoted(const std::string& Value) { return '"' + Value + '"'; }

// The name= parameter: a quoted string, or for a name outside printable ASCII encoded words in
// quotes, which readers that know no extended parameters still show.
TParamItem NameParam(const std::string& Name) {
  if (!NeedsEncodedWords(Name) && !std::any_of(Name.begin(), Name.end(), [](char C) {
        return static_cast<unsigned char>(C) < ' ' || C == 0x7F;
      }))
    return {"name=" + QuotedString(Name)};
  std::string Words;
  // The item on a line of its own: TAB, name=", the words, "; and room to spare for neither.
  for (const std::string& Word : EncodeWords(Name, FoldLength - 9)) {
    if (!Words.empty()) Words += ' ';
    Words += Word;
  }
  return {"name=\"" + Words + '"', true};
}

void CheckContentSize(std::int64_t Size) {
  if (Size > MaxContentSize) {
    throw EIpBaseException("Content of " + std::to_string(Size) +
                           " bytes is too large for a letter (at most " +
                           std::to_string(MaxContentSize) + " bytes)");
  }
}

// Whether the encoder alone makes lines that all end in CR LF, as the letter carries them. The
// text copy keeps a CR that no LF follows inside its line; only copying the body mends that.
bool EncodesIntoWireLines(TIpMimeEncodingMethod Method, std::string_view Text) {
  if (Method == emQuoted || Method == emBase64) return true;
  if (!IsTextCopy(Method)) return false;
  for (std::size_t At = Text.find('\r'); At != std::string_view::npos;
       At = Text.find('\r', At + 1)) {
    if (At + 1 == Text.size() || Text[At + 1] != '\n') return false;
  }
  return true;
}

// The extension with its dot, taken from the file name only.
std::string ExtractFileExt(const std::string& Path) {
  const std::string Name = ExtractFileName(Path);
  const auto Dot = Name.rfind('.');
  return Dot == std::string::npos ? std::string() : Name.substr(Dot);
}

// The size of a file that can be opened for reading. Raises the system's message and the file
// name otherwise, as the mapped stream does, without creating a missing file as it would.
std::int64_t ReadableFileSize(const std::string& Path) {
  const int Fd = platform::OpenFile(Path, platform::FileAccess::ReadOnly, false);
  if (Fd < 0) throw EIpBaseException(platform::LastErrorText() + " Filename: " + Path);
  const std::int64_t Bytes = platform::FileSize(Fd);
  platform::CloseFile(Fd);
  return Bytes;
}

// Days since 30 December 1899 of a local civil date (the proleptic Gregorian calendar).
std::int64_t DayCount(int Year, unsigned Month, unsigned Day) {
  const auto Days = [](int Y, unsigned M, unsigned D) {
    return std::chrono::sys_days{std::chrono::year{Y} / std::chrono::month{M} / std::chrono::day{D}}
        .time_since_epoch()
        .count();
  };
  return Days(Year, Month, Day) - Days(1899, 12, 30);
}

}  // namespace

std::string EncodingMethodText(TIpMimeEncodingMethod Method) {
  switch (Method) {
    case em7Bit:
      return "7bit";
    case em8Bit:
      return "8bit";
    case emBase64:
      return "base64";
    case emBinary:
      return "binary";
    case emBinHex:
      return "binhex";
    case emQuoted:
      return "quoted-printable";
    case emUUEncode:
      return "uuencoded";
    case emUnknown:
      break;
  }
  return {};
}

// ---- TIpMimeParts -----------------------------------------------------------------------------

TIpMimeParts::~TIpMimeParts() { Clear(); }

int TIpMimeParts::Add(std::unique_ptr<TIpMimeEntity> Entity) {
  FItems.push_back(std::move(Entity));
  return Count() - 1;
}

std::unique_ptr<TIpMimeEntity> TIpMimeParts::Remove(TIpMimeEntity* Entity) {
  const auto It = std::find_if(FItems.begin(), FItems.end(),
                               [Entity](const auto& Item) { return Item.get() == Entity; });
  if (It == FItems.end()) return nullptr;
  std::unique_ptr<TIpMimeEntity> Taken = std::move(*It);
  FItems.erase(It);
  return Taken;
}

void TIpMimeParts::Delete(int Index) {
  if (Index < 0 || Index >= Count()) return;
  // Out of the list before it is freed, so the list never holds a part being destroyed.
  std::unique_ptr<TIpMimeEntity> Freed = std::move(FItems[static_cast<std::size_t>(Index)]);
  FItems.erase(FItems.begin() + Index);
}

void TIpMimeParts::Clear() {
  while (!FItems.empty()) Delete(Count() - 1);
}

TIpMimeEntity* TIpMimeParts::Items(int Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return FItems[static_cast<std::size_t>(Index)].get();
}

// ---- TIpMimeEntity: life and building ------------------------------------------------------

TIpMimeEntity::TIpMimeEntity(TIpMimeEntity* AParent)
    : Body(std::make_unique<TIpAnsiTextStream>(new TMemoryStream)), Parent(AParent) {
  if (Parent != nullptr) ParentBoundary = Parent->Boundary;
}

TIpMimeEntity::~TIpMimeEntity() {
  MimeParts.Clear();
  Body->FreeStream();
  Body.reset();
}

void TIpMimeEntity::Clear() {
  ResetBody();
  MimeParts.Clear();
  Boundary.clear();
  CharSet.clear();
  ContentDescription.clear();
  ContentDisposition.clear();
  ContentID.clear();
  ContentSubtype.clear();
  ContentType.clear();
  FileName.clear();
  MimeVersion.clear();
  ContentName.clear();
  RelatedType.clear();
  RelatedSubtype.clear();
  RelatedStart.clear();
  RelatedStartInfo.clear();
  ContentTransferEncoding = emUnknown;
  IsMime = false;
  IsMultipart = false;
}

void TIpMimeEntity::ResetBody() { ReplaceBodyStream(new TMemoryStream); }

void TIpMimeEntity::ReplaceBodyStream(TStream* NewStream) {
  FKeptText = {};
  Body->FreeStream();
  Body->AssignStream(NewStream);
}

void TIpMimeEntity::AllocateBodyFile(std::int64_t ASize) {
  Body->FreeStream();
  // Without a store the body reads as empty until one is given.
  Body->ResetStream();
  ReplaceBodyStream(
      OpenTemporaryMemMapStream(static_cast<std::int64_t>(static_cast<double>(ASize) * 1.5)).release());
}

TIpMimeEntity* TIpMimeEntity::AddPart() {
  IsMime = true;
  IsMultipart = true;
  ContentType = "multipart";
  if (Boundary.empty()) Boundary = GenerateBoundary();
  auto Part = std::make_unique<TIpMimeEntity>(this);
  TIpMimeEntity* Added = Part.get();
  MimeParts.Add(std::move(Part));
  return Added;
}

TIpMimeEntity* TIpMimeEntity::FindPart(const std::string& AContentType,
                                       const std::string& AContentSubtype,
                                       const std::string& AContentID) {
  for (int I = 0; I < MimeParts.Count(); ++I) {
    TIpMimeEntity* Part = MimeParts.Items(I);
    const bool Matches = (!AContentID.empty() && SameText(AContentID, Part->ContentID)) ||
                         (SameText(AContentType, Part->ContentType) &&
                          SameText(AContentSubtype, Part->ContentSubtype));
    if (Matches) {
      Part->Body->Seek(0, soFromBeginning);
      return Part;
    }
    if (TIpMimeEntity* Found = Part->FindPart(AContentType, AContentSubtype, AContentID)) {
      return Found;
    }
  }
  return nullptr;
}

int TIpMimeEntity::Depth() const {
  int Result = 0;
  for (const TIpMimeEntity* E = Parent; E != nullptr; E = E->Parent) ++Result;
  return Result;
}

// ---- Encoding content into the body --------------------------------------------------------

void TIpMimeEntity::EncodeBodyStream(TStream& Source, const std::string& AFileName) {
  EncodeInto(Source, AFileName, false);
}

void TIpMimeEntity::EncodeInto(TStream& Source, const std::string& AFileName, bool ExtraLineEnd) {
  const std::int64_t SourceSize = Source.Size();
  CheckContentSize(SourceSize);
  if (SourceSize > 0) {
    Source.SetPosition(0);
    if (SourceSize <= MaxInMemoryBody) {
      ResetBody();
    } else {
      AllocateBodyFile(SourceSize);
    }
    EncodeWith(ContentTransferEncoding, Source, *Body, AFileName,
               [this](std::int64_t Position, std::int64_t Total, bool& Abort) {
                 DoCodingProgress(Position, Total, Abort);
               });
    // The line end before a delimiter belongs to the delimiter (RFC 2046 5.1.1), so a file's own
    // last line end needs one more to survive.
    if (ExtraLineEnd) Body->WriteLine(std::string());
    Body->FlushBuffer();
    // The file was sized for the worst case; it keeps only what the encoder wrote. Once the file
    // has grown its data size is its whole capacity, so the end of the text the body wrote counts
    // then (before the first write that end is still the capacity, and the data size is 0).
    if (auto* File = dynamic_cast<TIpMemMapStream*>(Body->Stream())) {
      const std::int64_t Written = std::min(File->DataSize(), Body->StreamSize());
      if (Written > 0) {
        File->SetSize(Written);
        Body->ResetStream();
      } else {
        ResetBody();
      }
    }
  }
  Size = SourceSize;
  FileName = ExtractFileName(AFileName);
}

void TIpMimeEntity::EncodeBodyStrings(const TStringList& Lines, const std::string& AFileName) {
  if (Lines.empty()) return;
  TMemoryStream Text;
  // Sized once, so a long text is not copied again each time the store grows.
  std::int64_t Total = 0;
  for (const std::string& Line : Lines) Total += static_cast<std::int64_t>(Line.size()) + 2;
  Text.SetSize(Total);
  Text.SetPosition(0);
  for (const std::string& Line : Lines) {
    Text.WriteBuffer(Line.data(), static_cast<std::int64_t>(Line.size()));
    Text.WriteBuffer("\r\n", 2);
  }
  Size = Text.Size();
  FileName = ExtractFileName(AFileName);
  EncodeBodyStream(Text, AFileName);
}

void TIpMimeEntity::EncodeBodyText(const TLetterText& Text, const std::string& AFileName) {
  const std::string_view Bytes = Text.View();
  const auto Bytes64 = static_cast<std::int64_t>(Bytes.size());
  if (Bytes.empty()) return;
  if (Bytes64 > MaxInMemoryBody && EncodesIntoWireLines(ContentTransferEncoding, Bytes)) {
    CheckContentSize(Bytes64);
    ResetBody();
    FKeptText = Text;
    FKeptTextEncoding = ContentTransferEncoding;
    Size = Bytes64;
    FileName = ExtractFileName(AFileName);
    return;
  }
  TMemoryViewStream Source(Bytes.data(), Bytes64);
  EncodeBodyStream(Source, AFileName);
}

void TIpMimeEntity::EncodeBodyFile(const std::string& AFileName) {
  const std::string Ext = ExtractFileExt(AFileName);
  std::string Type = "application";
  std::string Subtype = "octet-stream";
  TIpMimeEncodingMethod Encoding = emBase64;
  for (int I = 0; I < DefContentCount; ++I) {
    if (Ext == DefContentExt[I]) {
      Type = DefContentInfo[I].ContentType;
      Subtype = DefContentInfo[I].ContentSubtype;
      Encoding = DefContentInfo[I].Encoding;
      break;
    }
  }
  if (ContentType.empty()) {
    ContentType = Type;
    ContentSubtype = Subtype;
    ContentTransferEncoding = Encoding;
  } else if (ContentTransferEncoding == emUnknown) {
    ContentTransferEncoding = Encoding;
  }

  // A file of 0 bytes cannot be mapped, yet it is a legitimate attachment.
  const std::int64_t Bytes = ReadableFileSize(AFileName);
  CheckContentSize(Bytes);
  std::error_code Error;
  if (Bytes == 0 && std::filesystem::is_regular_file(AFileName, Error)) {
    ResetBody();
    Size = 0;
    FileName = ExtractFileName(AFileName);
    return;
  }
  const auto File = std::make_shared<TIpMemMapStream>(AFileName, true, false);
  File->Open();
  Size = File->Size();
  FileName = ExtractFileName(AFileName);
  // Copied as text lines a file comes back byte for byte only when it already is in the form a
  // letter carries; anything else goes base64, whatever its name says.
  bool EndsInLineBreak = false;
  if (IsTextCopy(ContentTransferEncoding)) {
    const char* Data = reinterpret_cast<const char*>(File->Memory());
    const auto Len = static_cast<std::size_t>(Size);
    if (IsWireText(Data, Len)) {
      EndsInLineBreak = Len >= 2 && Data[Len - 1] == '\n';
    } else {
      ContentTransferEncoding = emBase64;
    }
  }
  if (ContentTransferEncoding == emBase64 && Size > MaxInMemoryBody) {
    // Encoded as the letter is read; composing is done with it at once.
    ReplaceBodyStream(new TIpBase64FileStream(File, Size));
    // Its encoding starts and ends here, as far as the progress goes.
    bool Abort = false;
    DoCodingProgress(0, Size, Abort);
    DoCodingProgress(Size, Size, Abort);
    return;
  }
  EncodeInto(*File, FileName, EndsInLineBreak);
}

bool TIpMimeEntity::BodyIsSpliced() const {
  return dynamic_cast<const TIpBase64FileStream*>(Body->Stream()) != nullptr;
}

void TIpMimeEntity::DoCodingProgress(std::int64_t Position, std::int64_t ASize, bool& Abort) {
  if (Parent != nullptr) {
    Parent->DoCodingProgress(Position, ASize, Abort);
    return;
  }
  if (ASize == Stretch.Size && Position >= Stretch.From && Position < Stretch.To &&
      Progress == Stretch.Progress && LastProgress == Stretch.LastProgress) {
    return;
  }
  const std::int64_t Percent = ASize > 0 ? Position * 100 / ASize : 100;
  Progress = static_cast<std::uint8_t>(std::clamp<std::int64_t>(Percent, 0, 100));
  if (Progress < 10) LastProgress = 0;
  if (Progress / 10 > LastProgress / 10) {
    LastProgress = Progress;
    if (OnCodingProgress) OnCodingProgress(this, Progress, Abort);
  }
  // Every position from the first with this percentage to the last one before the next gives
  // the same result and raises nothing, as long as the fields hold what such a call leaves in
  // them: a handler may have changed them, and then the next call must set them again.
  Stretch = {};
  const bool Settled = Progress == Percent && (Percent < 10 ? LastProgress == 0
                                                            : Percent / 10 <= LastProgress / 10);
  if (Settled && ASize > 0 && Percent < 100) {
    Stretch = {ASize, (Percent * ASize + 99) / 100, ((Percent + 1) * ASize + 99) / 100, Progress,
               LastProgress};
  }
}

// ---- Writing -------------------------------------------------------------------------------

void TIpMimeEntity::BuildMimeHeaders(TStringList& Lines) const {
  if (ContentType.empty()) return;
  AddHeaderLine("MIME-Version: ", Lines, MimeVersion);

  TParamItems Items;
  Items.push_back({ContentSubtype.empty() ? ContentType : ContentType + '/' + ContentSubtype});
  if (IsMultipart) Items.push_back({"boundary=" + Quoted(Boundary)});
  if (!ContentName.empty()) Items.push_back(NameParam(ContentName));
  if (!CharSet.empty()) Items.push_back({"charset=" + CharSet});
  if (!RelatedType.empty()) {
    Items.push_back({"type=" + Quoted(RelatedSubtype.empty() ? RelatedType
                                                             : RelatedType + '/' + RelatedSubtype)});
    if (!RelatedStart.empty()) Items.push_back({"start=" + Quoted(RelatedStart)});
    if (!RelatedStartInfo.empty()) Items.push_back({"start-info=" + Quoted(RelatedStartInfo)});
  }
  AddParamHeader("Content-Type: ", Lines, Items);

  AddHeaderLine("Content-Description: ", Lines, ContentDescription);
  AddHeaderLine("Content-ID: ", Lines, ContentID);
  AddHeaderLine("Content-Transfer-Encoding: ", Lines, EncodingMethodText(ContentTransferEncoding));

  if (ContentDisposition.empty()) return;
  Items.assign(1, {ContentDisposition});
  if (NeedsExtendedValue(FileName)) {
    AddExtendedParam("filename", FileName, Items);
  } else if (!FileName.empty()) {
    Items.push_back({"filename=" + (NeedsQuotes(FileName) ? QuotedString(FileName) : FileName)});
  }
  if (!CreationDate.empty()) Items.push_back({"creation-date=" + CreationDate});
  if (!ModificationDate.empty()) Items.push_back({"modification-date=" + ModificationDate});
  if (!ReadDate.empty()) Items.push_back({"read-date=" + ReadDate});
  if (Size > 0) Items.push_back({"size=" + std::to_string(Size)});
  AddParamHeader("Content-Disposition: ", Lines, Items);
}

void TIpMimeEntity::WriteEntity(TIpAnsiTextStream& Stream, std::string& Delimiter) {
  Delimiter = ParentBoundary;
  if (!ParentBoundary.empty()) {
    Stream.WriteLine("--" + ParentBoundary);
    TStringList Lines;
    BuildMimeHeaders(Lines);
    WriteHeaderLines(Stream, Lines);
    Stream.WriteLine(std::string());
  }
  WriteContent(Stream);
  if (MimeParts.Count() > 0) {
    std::string Last;
    for (int I = 0; I < MimeParts.Count(); ++I) MimeParts.Items(I)->WriteEntity(Stream, Last);
    Stream.WriteLine("--" + Last + "--");
  }
}

std::int64_t TIpMimeEntity::StoredSize() const {
  if (FKeptText.Empty()) return Body->StreamSize();
  return static_cast<std::int64_t>(FKeptText.View().size());
}

void TIpMimeEntity::WriteContent(TIpAnsiTextStream& Stream) {
  if (FKeptText.Empty()) {
    if (Body->StreamSize() > 0) WriteBody(Stream);
    return;
  }
  const std::string_view Bytes = FKeptText.View();
  TMemoryViewStream Source(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
  EncodeWith(FKeptTextEncoding, Source, Stream, FileName,
             [this](std::int64_t Position, std::int64_t Total, bool& Abort) {
               DoCodingProgress(Position, Total, Abort);
             });
}

void TIpMimeEntity::WriteBody(TIpAnsiTextStream& Stream) {
  const auto* Encoded = dynamic_cast<const TIpBase64FileStream*>(Body->Stream());
  if (auto* Letter = dynamic_cast<TIpLetterStream*>(Stream.Stream()); Encoded && Letter) {
    Stream.FlushBuffer();
    Letter->Splice(Encoded->NewReader());
    Stream.ResetStream();
    Stream.Seek(0, soFromEnd);
    return;
  }
  Body->Seek(0, soFromBeginning);
  if (Body->LineTerminator != ltCRLF || Stream.LineTerminator != ltCRLF) {
    while (!Body->AtEndOfStream()) {
      const std::string Line = Body->ReadLine();
      std::size_t Start = 0;
      for (std::size_t Cr; (Cr = Line.find('\r', Start)) != std::string::npos; Start = Cr + 1) {
        Stream.WriteLineArray(Line.data() + Start, static_cast<std::int64_t>(Cr - Start));
      }
      Stream.WriteLineArray(Line.data() + Start, static_cast<std::int64_t>(Line.size() - Start));
    }
    return;
  }
  // Block by block with the same result as copying line by line: a bare LF and a CR alone each
  // leave as CR LF, so no line end of another kind reaches the wire, and a last line without an
  // end gets CR LF. An encoded body is already in that form, so it passes unchanged.
  const std::int64_t BlockSize = std::min(CopyBlockSize, Body->StreamSize()) + 1;
  const auto Block = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(BlockSize));
  char Previous = 0;
  bool HeldReturn = false;  // a CR that ended the block before; its LF may begin this one
  bool Copied = false;
  for (;;) {
    if (HeldReturn) Block[0] = '\r';
    const std::int64_t Held = HeldReturn ? 1 : 0;
    const std::int64_t Got = Body->Read(Block.get() + Held, BlockSize - 1);
    if (Got <= 0) break;
    HeldReturn = false;
    const char* Run = Block.get();
    const char* const End = Run + Held + Got;
    // Runs of lines that already end in CR LF go out in one write.
    for (const char* Scan = FindBareLineEnd(Run, End, Previous); Scan < End;
         Scan = FindBareLineEnd(Scan + 1, End, '\n')) {
      Stream.Write(Run, Scan - Run);
      Run = Scan + 1;
      if (*Scan == '\r' && Run == End) {
        HeldReturn = true;
        break;
      }
      Stream.Write("\r\n", 2);
    }
    if (Run < End) Stream.Write(Run, End - Run);
    Previous = HeldReturn ? '\n' : End[-1];
    Copied = true;
  }
  if (HeldReturn || (Copied && Previous != '\n')) Stream.Write("\r\n", 2);
}

void TIpMimeEntity::WriteHeaderLines(TIpAnsiTextStream& Stream, const TStringList& Lines) {
  for (const std::string& Line : Lines) {
    std::size_t Start = 0;
    for (;;) {
      const std::size_t Break = Line.find_first_of("\r\n", Start);
      if (Break == std::string::npos) break;
      Stream.WriteLineArray(Line.data() + Start, static_cast<std::int64_t>(Break - Start));
      Stream.Write("\t", 1);
      Start = Break + (Line.compare(Break, 2, "\r\n") == 0 ? 2 : 1);
    }
    Stream.WriteLineArray(Line.data() + Start, static_cast<std::int64_t>(Line.size() - Start));
  }
}

// ---- Unit functions ------------------------------------------------------------------------

std::string GenerateBoundary() {
  using namespace std::chrono;
  const auto Now = system_clock::now();
  const std::time_t Seconds = system_clock::to_time_t(Now);
  std::tm Local{};
  localtime_r(&Seconds, &Local);
  const std::int64_t Days = DayCount(Local.tm_year + 1900, static_cast<unsigned>(Local.tm_mon + 1),
                                     static_cast<unsigned>(Local.tm_mday));
  const auto Millis = duration_cast<milliseconds>(Now.time_since_epoch()).count() % 1000;
  const double DayFraction =
      (Local.tm_hour * 3600.0 + Local.tm_min * 60.0 + Local.tm_sec + Millis / 1000.0) / 86400.0;
  const auto Fraction =
      std::min<std::int64_t>(static_cast<std::int64_t>(DayFraction * 10000), 9999);

  std::mt19937 Random(static_cast<std::uint32_t>(Now.time_since_epoch().count()));
  const auto Number = std::uniform_int_distribution<std::uint32_t>(0, 65534)(Random);

  char Text[48];
  std::snprintf(Text, sizeof Text, "_NextPart_%08X-%08X-%08X-%04X",
                static_cast<std::uint32_t>(Days), static_cast<std::uint32_t>(Fraction),
                static_cast<std::uint32_t>(platform::GetTickCount()), Number);
  return Text;
}

bool NeedsQuotes(const std::string& Value) {
  static constexpr std::string_view Specials = "()<>@,;:\\\"/[]?=";
  return std::any_of(Value.begin(), Value.end(), [](char C) {
    return static_cast<unsigned char>(C) <= ' ' || Specials.find(C) != std::string_view::npos;
  });
}

std::string ExtractFileName(const std::string& Path) {
  const auto Slash = Path.rfind('/');
  return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

}  // namespace ip
