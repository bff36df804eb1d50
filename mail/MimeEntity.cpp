// The MIME entity (RFC 2045, 2046): its parts, its body store, encoding content into the body and
// writing the entity with its parts as wire text. Reading an entity back is in MessageReader.cpp.

#include "mail/MimeEntity.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <random>
#include <string_view>

#include <openssl/evp.h>

#include "mail/Base64File.h"
#include "mail/HeaderWords.h"
#include "mail/LetterStream.h"
#include "mail/LineEnds.h"
#include "mail/MediaTypes.h"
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

std::string Quoted(const std::string& Value) { return '"' + Value + '"'; }

// The name= parameter: a quoted string, or for a name outside printable ASCII encoded words in
// quotes, which readers that know no extended parameters still show; the words may fold at the
// blanks between them.
TParamItem NameParam(const std::string& Name) {
  if (!NeedsEncodedWords(Name) && !std::any_of(Name.begin(), Name.end(), [](char C) {
        return static_cast<unsigned char>(C) < ' ' || C == 0x7F;
      }))
    return {"name=" + QuotedString(Name)};
  // Room for the first word on a continuation line: TAB, name=", and a closing quote and ";".
  TStringList words = EncodeWords(Name, FoldLength - 9);
  TParamItem item{"name=\"" + words.front()};
  item.More.assign(words.begin() + 1, words.end());
  (item.More.empty() ? item.Text : item.More.back()) += '"';
  return item;
}

void CheckContentSize(std::int64_t Size) {
  if (Size > MaxContentSize) {
    throw EIpBaseException("Content of " + std::to_string(Size) +
                           " bytes is too large for a letter (at most " +
                           std::to_string(MaxContentSize) + " bytes)");
  }
}

// Whether a text in this encoding can be written straight into the letter as CR LF lines: the
// text copy line end by line end, quoted-printable and base64 by their encoders.
bool EncodesIntoWireLines(TIpMimeEncodingMethod Method) {
  return Method == emQuoted || Method == emBase64 || IsTextCopy(Method);
}

// Whether a part in this encoding goes quoted-printable: 8bit lines unless the server takes them
// (RFC 6152), and binary always, since a server takes binary only with BINARYMIME, which the
// client does not speak.
bool GoesQuoted(TIpMimeEncodingMethod Method, bool EightBitOffered) {
  return Method == emBinary || (Method == em8Bit && !EightBitOffered);
}

bool EndsInLineBreak(std::string_view Text) {
  return !Text.empty() && (Text.back() == '\n' || Text.back() == '\r');
}

// The most bytes of a text copied at a time.
constexpr std::size_t TextPiece = 1 << 16;

// The type an attached file goes as. A message or multipart type would forbid base64 (RFC 2045
// 6.4, RFC 2046 5.2.1), and as 7bit or 8bit lines a reader may take the file apart as a letter of
// its own and not save it; as application/octet-stream every reader saves the same bytes under
// the same name.
TIpMediaType AttachedFileType(const std::string& Path) {
  TIpMediaType type = MediaTypeOfFile(Path);
  if (SameTextNoCase(type.Type, "message") || SameTextNoCase(type.Type, "multipart")) {
    return {"application", "octet-stream"};
  }
  return type;
}

// The charset parameter of text: "us-ascii" or "utf-8"; nullptr for content in neither, which a
// reader could only guess. One pass: the UTF-8 check starts where the ASCII ends.
const char* TextCharSet(const char* Data, std::size_t Len) {
  const std::size_t ascii = AsciiPrefixLength(Data, Len);
  if (ascii == Len) return "us-ascii";
  return FindInvalidUtf8(Data + ascii, Len - ascii) == Len - ascii ? "utf-8" : nullptr;
}

// The size of a file that can be opened for reading. Raises the system's message and the file
// name otherwise, as the mapped stream does, without creating a missing file as it would.
std::int64_t ReadableFileSize(const std::string& Path) {
  const int fd = platform::OpenFile(Path, platform::FileAccess::ReadOnly, false);
  if (fd < 0) throw EIpBaseException(platform::LastErrorText() + " Filename: " + Path);
  const std::int64_t bytes = platform::FileSize(fd);
  platform::CloseFile(fd);
  return bytes;
}

// Days since 30 December 1899 of a local civil date (the proleptic Gregorian calendar).
std::int64_t DayCount(int Year, unsigned Month, unsigned Day) {
  const auto days = [](int Y, unsigned M, unsigned D) {
    return std::chrono::sys_days{std::chrono::year{Y} / std::chrono::month{M} / std::chrono::day{D}}
        .time_since_epoch()
        .count();
  };
  return days(Year, Month, Day) - days(1899, 12, 30);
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
  const auto it = std::find_if(FItems.begin(), FItems.end(),
                               [Entity](const auto& Item) { return Item.get() == Entity; });
  if (it == FItems.end()) return nullptr;
  std::unique_ptr<TIpMimeEntity> taken = std::move(*it);
  FItems.erase(it);
  return taken;
}

void TIpMimeParts::Delete(int Index) {
  if (Index < 0 || Index >= Count()) return;
  // Out of the list before it is freed, so the list never holds a part being destroyed.
  std::unique_ptr<TIpMimeEntity> freed = std::move(FItems[static_cast<std::size_t>(Index)]);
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

TIpMimeEntity::TIpMimeEntity(TIpMimeEntity* ParentEntity)
    : Body(std::make_unique<TIpAnsiTextStream>(std::make_unique<TMemoryStream>())),
      Parent(ParentEntity) {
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

void TIpMimeEntity::ResetBody() { ReplaceBodyStream(std::make_unique<TMemoryStream>()); }

void TIpMimeEntity::ReplaceBodyStream(std::unique_ptr<TStream> NewStream) {
  FKeptText = {};
  Body->FreeStream();
  Body->AssignStream(std::move(NewStream));
}

void TIpMimeEntity::AllocateBodyFile(std::int64_t Bytes) {
  Body->FreeStream();
  // Without a store the body reads as empty until one is given.
  Body->ResetStream();
  ReplaceBodyStream(
      OpenTemporaryMemMapStream(static_cast<std::int64_t>(static_cast<double>(Bytes) * 1.5)));
}

TIpMimeEntity* TIpMimeEntity::AddPart() {
  IsMime = true;
  IsMultipart = true;
  ContentType = "multipart";
  if (Boundary.empty()) Boundary = GenerateBoundary();
  auto part = std::make_unique<TIpMimeEntity>(this);
  TIpMimeEntity* added = part.get();
  MimeParts.Add(std::move(part));
  return added;
}

TIpMimeEntity* TIpMimeEntity::FindPart(const std::string& Type, const std::string& Subtype,
                                       const std::string& ID) {
  for (int i = 0; i < MimeParts.Count(); ++i) {
    TIpMimeEntity* part = MimeParts.Items(i);
    const bool matches =
        (!ID.empty() && SameTextNoCase(ID, part->ContentID)) ||
        (SameTextNoCase(Type, part->ContentType) && SameTextNoCase(Subtype, part->ContentSubtype));
    if (matches) {
      part->Body->Seek(0, soFromBeginning);
      return part;
    }
    if (TIpMimeEntity* found = part->FindPart(Type, Subtype, ID)) {
      return found;
    }
  }
  return nullptr;
}

int TIpMimeEntity::Depth() const {
  int result = 0;
  for (const TIpMimeEntity* e = Parent; e != nullptr; e = e->Parent) ++result;
  return result;
}

// ---- Encoding content into the body --------------------------------------------------------

void TIpMimeEntity::EncodeBodyStream(TStream& Source, const std::string& SourceName) {
  EncodeInto(Source, SourceName, false);
}

void TIpMimeEntity::EncodeInto(TStream& Source, const std::string& SourceName, bool ExtraLineEnd) {
  const std::int64_t sourceSize = Source.Size();
  CheckContentSize(sourceSize);
  if (sourceSize > 0) {
    Source.SetPosition(0);
    if (sourceSize <= MaxInMemoryBody) {
      ResetBody();
    } else {
      AllocateBodyFile(sourceSize);
    }
    EncodeWith(ContentTransferEncoding, Source, *Body, SourceName,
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
    if (auto* file = dynamic_cast<TIpMemMapStream*>(Body->Stream())) {
      const std::int64_t written = std::min(file->DataSize(), Body->StreamSize());
      if (written > 0) {
        file->SetSize(written);
        Body->ResetStream();
      } else {
        ResetBody();
      }
    }
  }
  Size = sourceSize;
  FileName = ExtractFileName(SourceName);
}

void TIpMimeEntity::EncodeBodyStrings(const TStringList& Lines, const std::string& SourceName) {
  if (Lines.empty()) return;
  const TLetterText text = TLetterText::FromLines(Lines);
  TMemoryViewStream source(text.View().data(), static_cast<std::int64_t>(text.View().size()));
  Size = source.Size();
  FileName = ExtractFileName(SourceName);
  EncodeBodyStream(source, SourceName);
}

void TIpMimeEntity::EncodeBodyText(const TLetterText& Text, const std::string& SourceName) {
  const std::string_view bytes = Text.View();
  const auto bytes64 = static_cast<std::int64_t>(bytes.size());
  if (bytes.empty()) return;
  if (bytes64 > MaxInMemoryBody && EncodesIntoWireLines(ContentTransferEncoding)) {
    CheckContentSize(bytes64);
    ResetBody();
    FKeptText = Text;
    FKeptTextEncoding = ContentTransferEncoding;
    Size = bytes64;
    FileName = ExtractFileName(SourceName);
    return;
  }
  const bool extraLineEnd = Parent != nullptr && EndsInLineBreak(bytes);
  if (!IsTextCopy(ContentTransferEncoding)) {
    TMemoryViewStream source(bytes.data(), bytes64);
    EncodeInto(source, SourceName, extraLineEnd);
    return;
  }
  ResetBody();
  WriteTextLines(bytes, *Body);
  if (extraLineEnd) Body->WriteLine(std::string());
  Body->FlushBuffer();
  Size = bytes64;
  FileName = ExtractFileName(SourceName);
}

void TIpMimeEntity::WriteTextLines(std::string_view Text, TIpAnsiTextStream& Target) {
  TCrLfWriter lines(Target);
  const auto total = static_cast<std::int64_t>(Text.size());
  bool abort = false;
  const std::size_t size = Text.size();
  for (std::size_t done = 0; done < size && !abort;) {
    // Up to where the next percent begins, so that each tenth is reported where it begins.
    const std::size_t nextPercent = ((done * 100 / size + 1) * size + 99) / 100;
    const std::size_t piece = std::clamp<std::size_t>(nextPercent - done, 1, TextPiece);
    lines.Add(Text.data() + done, Text.data() + done + piece);
    done += piece;
    DoCodingProgress(static_cast<std::int64_t>(done), total, abort);
  }
  lines.Finish();
}

bool TIpMimeEntity::HoldsEightBit() const {
  if (ContentTransferEncoding == em8Bit) return true;
  for (int i = 0; i < MimeParts.Count(); ++i) {
    if (MimeParts.Items(i)->HoldsEightBit()) return true;
  }
  return false;
}

void TIpMimeEntity::EncodeEightBitAsQuoted(bool EightBitOffered) {
  for (int i = 0; i < MimeParts.Count(); ++i)
    MimeParts.Items(i)->EncodeEightBitAsQuoted(EightBitOffered);
  if (!GoesQuoted(ContentTransferEncoding, EightBitOffered)) return;
  ContentTransferEncoding = emQuoted;
  if (!FKeptText.Empty()) {
    FKeptTextEncoding = emQuoted;
    return;
  }
  // The body holds the content as CR LF lines already (with the extra line end a part may
  // carry); those lines are the text that quoted-printable encodes.
  const std::int64_t size = Size;
  const std::string fileName = FileName;
  std::unique_ptr<TIpAnsiTextStream> lines = std::move(Body);
  Body = std::make_unique<TIpAnsiTextStream>(std::make_unique<TMemoryStream>());
  lines->FlushBuffer();
  if (lines->Stream() != nullptr) EncodeInto(*lines->Stream(), fileName, false);
  Size = size;
  FileName = fileName;
}

void TIpMimeEntity::EncodeBodyFile(const std::string& FilePath) {
  const bool typeChosen = !ContentType.empty();
  if (!typeChosen) {
    const TIpMediaType type = AttachedFileType(FilePath);
    ContentType = type.Type;
    ContentSubtype = type.Subtype;
    ContentTransferEncoding = emBase64;
  } else if (ContentTransferEncoding == emUnknown) {
    ContentTransferEncoding = emBase64;
  }
  // Text names its character set: a reader that has to guess shows anything else as mojibake.
  const auto declareCharSet = [&](const char* Data, std::size_t Len) {
    if (!SameTextNoCase(ContentType, "text") || !CharSet.empty()) return;
    const char* const set = TextCharSet(Data, Len);
    if (set != nullptr) {
      CharSet = set;
    } else if (!typeChosen) {
      ContentType = "application";
      ContentSubtype = "octet-stream";
    }
  };

  // A file of 0 bytes cannot be mapped, yet it is a legitimate attachment.
  const std::int64_t bytes = ReadableFileSize(FilePath);
  CheckContentSize(bytes);
  std::error_code error;
  if (bytes == 0 && std::filesystem::is_regular_file(FilePath, error)) {
    ResetBody();
    Size = 0;
    FileName = ExtractFileName(FilePath);
    declareCharSet(nullptr, 0);
    return;
  }
  const auto file = std::make_shared<TIpMemMapStream>(FilePath, true, false);
  file->Open();
  Size = file->Size();
  FileName = ExtractFileName(FilePath);
  declareCharSet(reinterpret_cast<const char*>(file->Memory()), static_cast<std::size_t>(Size));
  // Copied as text lines a file comes back byte for byte only when it already is in the form a
  // letter carries; anything else goes base64, whatever its name says.
  bool endsInLineBreak = false;
  if (IsTextCopy(ContentTransferEncoding)) {
    const char* data = reinterpret_cast<const char*>(file->Memory());
    const auto len = static_cast<std::size_t>(Size);
    if (IsWireText(data, len)) {
      endsInLineBreak = len >= 2 && data[len - 1] == '\n';
    } else {
      ContentTransferEncoding = emBase64;
    }
  }
  if (ContentTransferEncoding == emBase64 && Size > MaxInMemoryBody) {
    // Encoded as the letter is read; composing is done with it at once.
    ReplaceBodyStream(std::make_unique<TIpBase64FileStream>(file, Size));
    // Its encoding starts and ends here, as far as the progress goes.
    bool abort = false;
    DoCodingProgress(0, Size, abort);
    DoCodingProgress(Size, Size, abort);
    return;
  }
  EncodeInto(*file, FileName, endsInLineBreak);
}

bool TIpMimeEntity::BodyIsSpliced() const {
  return dynamic_cast<const TIpBase64FileStream*>(Body->Stream()) != nullptr;
}

void TIpMimeEntity::DoCodingProgress(std::int64_t Position, std::int64_t Total, bool& Abort) {
  if (Parent != nullptr) {
    Parent->DoCodingProgress(Position, Total, Abort);
    return;
  }
  if (Total == FStretch.Size && Position >= FStretch.From && Position < FStretch.To &&
      Progress == FStretch.Progress && LastProgress == FStretch.LastProgress) {
    return;
  }
  const std::int64_t percent = Total > 0 ? Position * 100 / Total : 100;
  Progress = static_cast<std::uint8_t>(std::clamp<std::int64_t>(percent, 0, 100));
  if (Progress < 10) LastProgress = 0;
  if (Progress / 10 > LastProgress / 10) {
    LastProgress = Progress;
    if (OnCodingProgress) OnCodingProgress(this, Progress, Abort);
  }
  // Every position from the first with this percentage to the last one before the next gives
  // the same result and raises nothing, as long as the fields hold what such a call leaves in
  // them: a handler may have changed them, and then the next call must set them again.
  FStretch = {};
  const bool settled =
      Progress == percent && (percent < 10 ? LastProgress == 0 : percent / 10 <= LastProgress / 10);
  if (settled && Total > 0 && percent < 100) {
    FStretch = {Total, (percent * Total + 99) / 100, ((percent + 1) * Total + 99) / 100, Progress,
                LastProgress};
  }
}

// ---- Writing -------------------------------------------------------------------------------

void TIpMimeEntity::BuildMimeHeaders(TStringList& Lines) const {
  if (ContentType.empty()) return;
  AddHeaderLine("MIME-Version: ", Lines, MimeVersion);

  TParamItems items;
  items.push_back({ContentSubtype.empty() ? ContentType : ContentType + '/' + ContentSubtype});
  if (IsMultipart) items.push_back({"boundary=" + Quoted(Boundary)});
  if (!ContentName.empty()) items.push_back(NameParam(ContentName));
  if (!CharSet.empty()) items.push_back({"charset=" + CharSet});
  if (!RelatedType.empty()) {
    items.push_back(
        {"type=" +
         Quoted(RelatedSubtype.empty() ? RelatedType : RelatedType + '/' + RelatedSubtype)});
    if (!RelatedStart.empty()) items.push_back({"start=" + Quoted(RelatedStart)});
    if (!RelatedStartInfo.empty()) items.push_back({"start-info=" + Quoted(RelatedStartInfo)});
  }
  AddParamHeader("Content-Type: ", Lines, items);

  AddHeaderLine("Content-Description: ", Lines, ContentDescription);
  AddHeaderLine("Content-ID: ", Lines, ContentID);
  AddHeaderLine("Content-Transfer-Encoding: ", Lines, EncodingMethodText(ContentTransferEncoding));

  if (ContentDisposition.empty()) return;
  items.assign(1, {ContentDisposition});
  if (NeedsExtendedValue(FileName)) {
    AddExtendedParam("filename", FileName, items);
  } else if (!FileName.empty()) {
    // Quoted even without a special: some readers run a bare name into the parameter after it.
    items.push_back({"filename=" + QuotedString(FileName)});
  }
  if (!CreationDate.empty()) items.push_back({"creation-date=" + CreationDate});
  if (!ModificationDate.empty()) items.push_back({"modification-date=" + ModificationDate});
  if (!ReadDate.empty()) items.push_back({"read-date=" + ReadDate});
  if (Size > 0) items.push_back({"size=" + std::to_string(Size)});
  AddParamHeader("Content-Disposition: ", Lines, items);
}

void TIpMimeEntity::SettleBoundaries() {
  if (IsMultipart && !Boundary.empty()) {
    const auto clashes = [this] {
      // The delimiters of the entities this one is nested in are lines inside them too.
      for (const TIpMimeEntity* outer = Parent; outer != nullptr; outer = outer->Parent) {
        if (outer->IsMultipart && !outer->Boundary.empty() &&
            Boundary.starts_with(outer->Boundary)) {
          return true;
        }
      }
      return InsideMayHold("--" + Boundary);
    };
    const std::string first = Boundary;
    for (int attempt = 1; clashes(); ++attempt) Boundary = DerivedBoundary(first, attempt);
    if (Boundary != first) {
      for (int i = 0; i < MimeParts.Count(); ++i) MimeParts.Items(i)->ParentBoundary = Boundary;
    }
  }
  for (int i = 0; i < MimeParts.Count(); ++i) MimeParts.Items(i)->SettleBoundaries();
}

bool TIpMimeEntity::InsideMayHold(std::string_view Delimiter) const {
  if (ContentMayHold(Delimiter)) return true;
  for (int i = 0; i < MimeParts.Count(); ++i) {
    const TIpMimeEntity* part = MimeParts.Items(i);
    if (part->IsMultipart && ("--" + part->Boundary).starts_with(Delimiter)) return true;
    if (part->InsideMayHold(Delimiter)) return true;
  }
  return false;
}

bool TIpMimeEntity::ContentMayHold(std::string_view Delimiter) const {
  const auto holds = [Delimiter](const char* Data, std::size_t Len) {
    return memmem(Data, Len, Delimiter.data(), Delimiter.size()) != nullptr;
  };
  // Quoted-printable writes '-', '_' and the letters and digits of a boundary as they are, and
  // escapes every '=', so a delimiter at the start of one of its lines, after a soft line break
  // too, stands in the text it came from; in the text copy every line is a line of its source.
  if (!FKeptText.Empty()) {
    return FKeptTextEncoding != emBase64 && holds(FKeptText.View().data(), FKeptText.View().size());
  }
  if (BodyIsSpliced() || Body->StreamSize() == 0 || Delimiter.empty()) return false;
  // Block by block, each after the last bytes of the one before, where a delimiter may begin.
  const std::size_t overlap = Delimiter.size() - 1;
  const auto blockSize = std::min(CopyBlockSize, Body->StreamSize());
  std::string window(static_cast<std::size_t>(blockSize) + overlap, '\0');
  std::size_t held = 0;
  Body->Seek(0, soFromBeginning);
  for (;;) {
    const std::int64_t got = Body->Read(window.data() + held, blockSize);
    if (got <= 0) return false;
    const std::size_t have = held + static_cast<std::size_t>(got);
    if (holds(window.data(), have)) return true;
    held = std::min(overlap, have);
    std::memmove(window.data(), window.data() + have - held, held);
  }
}

void TIpMimeEntity::WriteEntity(TIpAnsiTextStream& Stream, std::string& Delimiter) {
  Delimiter = ParentBoundary;
  if (!ParentBoundary.empty()) {
    Stream.WriteLine("--" + ParentBoundary);
    TStringList lines;
    BuildMimeHeaders(lines);
    WriteHeaderLines(Stream, lines);
    Stream.WriteLine(std::string());
  }
  WriteContent(Stream);
  if (MimeParts.Count() > 0) {
    std::string last;
    for (int i = 0; i < MimeParts.Count(); ++i) MimeParts.Items(i)->WriteEntity(Stream, last);
    Stream.WriteLine("--" + last + "--");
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
  const std::string_view bytes = FKeptText.View();
  if (IsTextCopy(FKeptTextEncoding)) {
    WriteTextLines(bytes, Stream);
  } else {
    TMemoryViewStream source(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    EncodeWith(FKeptTextEncoding, source, Stream, FileName,
               [this](std::int64_t Position, std::int64_t Total, bool& Abort) {
                 DoCodingProgress(Position, Total, Abort);
               });
  }
  // The line end before a delimiter belongs to the delimiter (RFC 2046 5.1.1).
  if (Parent != nullptr && EndsInLineBreak(bytes)) Stream.WriteLine(std::string());
}

void TIpMimeEntity::WriteBody(TIpAnsiTextStream& Stream) {
  const auto* encoded = dynamic_cast<const TIpBase64FileStream*>(Body->Stream());
  if (auto* letter = dynamic_cast<TIpLetterStream*>(Stream.Stream()); encoded && letter) {
    Stream.FlushBuffer();
    letter->Splice(encoded->NewReader());
    Stream.ResetStream();
    Stream.Seek(0, soFromEnd);
    return;
  }
  Body->Seek(0, soFromBeginning);
  if (Body->LineTerminator != ltCRLF || Stream.LineTerminator != ltCRLF) {
    while (!Body->AtEndOfStream()) {
      const std::string line = Body->ReadLine();
      std::size_t start = 0;
      for (std::size_t cr; (cr = line.find('\r', start)) != std::string::npos; start = cr + 1) {
        Stream.WriteLineArray(line.data() + start, static_cast<std::int64_t>(cr - start));
      }
      Stream.WriteLineArray(line.data() + start, static_cast<std::int64_t>(line.size() - start));
    }
    return;
  }
  // Block by block with the same result as copying line by line: a bare LF and a CR alone each
  // leave as CR LF, so no line end of another kind reaches the wire, and a last line without an
  // end gets CR LF. An encoded body is already in that form, so it passes unchanged.
  const std::int64_t blockSize = std::min(CopyBlockSize, Body->StreamSize());
  const auto block = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(blockSize));
  TCrLfWriter lines(Stream);
  for (std::int64_t got; (got = Body->Read(block.get(), blockSize)) > 0;) {
    lines.Add(block.get(), block.get() + got);
  }
  lines.Finish();
}

void TIpMimeEntity::WriteHeaderLines(TIpAnsiTextStream& Stream, const TStringList& Lines) {
  for (const std::string& line : Lines) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t lineBreak = line.find_first_of("\r\n", start);
      if (lineBreak == std::string::npos) break;
      Stream.WriteLineArray(line.data() + start, static_cast<std::int64_t>(lineBreak - start));
      Stream.Write("\t", 1);
      start = lineBreak + (line.compare(lineBreak, 2, "\r\n") == 0 ? 2 : 1);
    }
    Stream.WriteLineArray(line.data() + start, static_cast<std::int64_t>(line.size() - start));
  }
}

// ---- Unit functions ------------------------------------------------------------------------

std::string GenerateBoundary() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const std::int64_t days = DayCount(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                     static_cast<unsigned>(local.tm_mday));
  const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  const double dayFraction =
      (local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + millis / 1000.0) / 86400.0;
  const auto fraction =
      std::min<std::int64_t>(static_cast<std::int64_t>(dayFraction * 10000), 9999);

  std::mt19937 random(static_cast<std::uint32_t>(now.time_since_epoch().count()));
  const auto number = std::uniform_int_distribution<std::uint32_t>(0, 65534)(random);

  char text[48];
  std::snprintf(text, sizeof text, "_NextPart_%08X-%08X-%08X-%04X",
                static_cast<std::uint32_t>(days), static_cast<std::uint32_t>(fraction),
                static_cast<std::uint32_t>(platform::GetTickCount()), number);
  return text;
}

std::string DerivedBoundary(std::string_view Seed, int Position) {
  const std::string input = std::string(Seed) + '\0' + std::to_string(Position);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  if (EVP_Digest(input.data(), input.size(), digest, &digestLength, EVP_sha256(), nullptr) != 1) {
    throw EIpBaseException("SHA-256 failed while making a MIME boundary");
  }
  const auto word = [&digest](int At) {
    return static_cast<std::uint32_t>(digest[At]) << 24 |
           static_cast<std::uint32_t>(digest[At + 1]) << 16 |
           static_cast<std::uint32_t>(digest[At + 2]) << 8 | digest[At + 3];
  };
  char text[48];
  std::snprintf(text, sizeof text, "_NextPart_%08X-%08X-%08X-%04X", word(0), word(4), word(8),
                word(12) >> 16);
  return text;
}

std::string ExtractFileName(const std::string& Path) {
  const auto slash = Path.rfind('/');
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

}  // namespace ip
