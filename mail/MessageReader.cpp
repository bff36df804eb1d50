// Reading a message back from its wire text: the header block into Headers and the properties,
// the content headers into the entity fields, the body and the parts into the entity tree.
// Bodies are kept as read; nothing is decoded.

#include <cctype>
#include <charconv>
#include <memory>
#include <string>

#include "mail/HeaderWords.h"
#include "mail/Message.h"
#include "mail/MimeEntity.h"
#include "mail/Parameters.h"
#include "support/IpUtils.h"

namespace ip {

namespace {

bool StartsWith(const std::string& S, const std::string& Prefix) {
  return S.compare(0, Prefix.size(), Prefix) == 0;
}

// The value lines of a header item as one text, each line ended by CR LF, trimmed.
std::string ItemText(const TIpHeaderItem& Item) {
  std::string text;
  for (const std::string& line : Item.Value()) text += line + "\r\n";
  return Trim(text);
}

// Header text read back: each folding point, marked by a TAB, stands for the blank it was
// folded at.
std::string Unfolded(std::string Text) {
  for (char& c : Text) {
    if (c == '\t') c = ' ';
  }
  return Text;
}

// Unfolded, with its encoded words decoded.
std::string HeaderText(const std::string& Text) { return DecodeEncodedWords(Unfolded(Text)); }

// Addresses split at commas, each with its display name decoded.
// A comma inside a quoted display name ("Lee, Ann" <ann@example.org>) separates nothing.
void LoadAddresses(const std::string& Text, TStringList& List) {
  std::string item;
  bool inQuotes = false;
  const auto take = [&] {
    if (!item.empty()) List.push_back(DecodeAddress(Unfolded(Trim(item))));
    item.clear();
  };
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if (inQuotes && c == '\\' && i + 1 < Text.size()) {
      item += c;
      item += Text[++i];
      continue;
    }
    if (c == '"') {
      inQuotes = !inQuotes;
    } else if (c == ',' && !inQuotes) {
      take();
      continue;
    }
    item += c;
  }
  take();
}

// Splits at the first '/'; without one, everything is the first half.
void SplitAtSlash(const std::string& Text, std::string& First, std::string& Second) {
  const std::size_t slash = Text.find('/');
  First = Text.substr(0, slash);
  Second = slash == std::string::npos ? std::string() : Text.substr(slash + 1);
}

TIpMimeEncodingMethod EncodingByText(const std::string& Text) {
  for (int m = em7Bit; m < emUnknown; ++m) {
    const auto method = static_cast<TIpMimeEncodingMethod>(m);
    if (SameTextNoCase(Text, EncodingMethodText(method))) return method;
  }
  return emUnknown;
}

// A decimal size; 0 when the text is not a whole number that fits the 32-bit size.
std::int64_t SizeValue(const std::string& Text) {
  std::int32_t value = 0;
  const char* end = Text.data() + Text.size();
  const auto [Ptr, Error] = std::from_chars(Text.data(), end, value);
  return Error == std::errc() && Ptr == end ? value : 0;
}

// Scans the shape of a uuencode begin line: blanks, "begin" in any case, blanks, then a mode in
// digits, blanks and a file name, or a mode in braces and a quoted file name.
class TUUBeginLine {
 public:
  explicit TUUBeginLine(const std::string& Line) : FLine(Line) {}

  bool Matches() {
    SkipBlanks();
    if (!StartsWithNoCase(FLine.substr(FPos), "begin")) return false;
    FPos += 5;
    SkipBlanks();
    if (Accept('{')) {
      if (!Digits()) return false;
      SkipBlanks();
      if (!Accept('}')) return false;
      SkipBlanks();
      return QuotedName();
    }
    if (!Digits() || !SkipBlanks()) return false;
    return QuotedName() || UnquotedName();
  }

 private:
  bool Accept(char C) {
    if (FPos >= FLine.size() || FLine[FPos] != C) return false;
    ++FPos;
    return true;
  }
  // True when at least one blank was passed.
  bool SkipBlanks() {
    const std::size_t start = FPos;
    while (FPos < FLine.size() && (FLine[FPos] == ' ' || FLine[FPos] == '\t')) ++FPos;
    return FPos > start;
  }
  bool Digits() {
    const std::size_t start = FPos;
    while (FPos < FLine.size() && std::isdigit(static_cast<unsigned char>(FLine[FPos]))) ++FPos;
    return FPos > start;
  }
  static bool Printable(char C) { return C >= ' ' && C <= '~'; }
  static bool Visible(char C) { return C >= '!' && C <= '~'; }
  bool QuotedName() {
    if (FPos >= FLine.size() || (FLine[FPos] != '"' && FLine[FPos] != '\'')) return false;
    const char quote = FLine[FPos];
    std::size_t i = FPos + 1;
    while (i < FLine.size() && FLine[i] != quote && Printable(FLine[i])) ++i;
    return i > FPos + 1 && i < FLine.size() && FLine[i] == quote;
  }
  bool UnquotedName() const {
    return FPos + 2 <= FLine.size() && Visible(FLine[FPos]) && Visible(FLine[FPos + 1]);
  }

  const std::string& FLine;
  std::size_t FPos = 0;
};

bool IsUUBeginLine(const std::string& Line) { return TUUBeginLine(Line).Matches(); }

}  // namespace

// ---- The entity
// ----------------------------------------------------------------------------------

void TIpMimeEntity::ParseMimeHeaders(const TStringList& Lines) {
  std::string value;
  GetHeaderValue("Content-Type: ", Lines, value);
  if (value.empty()) {
    IsMime = false;
    return;
  }
  IsMime = true;
  ParseContentType(value);
  if (IsMultipart && Boundary.empty()) throw EIpBaseException("No Mime boundary");

  GetHeaderValue("MIME-Version: ", Lines, MimeVersion);
  GetHeaderValue("Content-Transfer-Encoding: ", Lines, value);
  ContentTransferEncoding = EncodingByText(value);
  GetHeaderValue("Content-Description: ", Lines, ContentDescription);
  GetHeaderValue("Content-ID: ", Lines, ContentID);
  GetHeaderValue("Content-Disposition: ", Lines, value);
  if (!value.empty()) ParseDisposition(value);

  if (ContentDisposition == "attachment" && Parent != nullptr) ++Parent->AttachmentCount;
}

void TIpMimeEntity::ParseContentType(const std::string& Value) {
  const TParamValue params = ParseParamValue(Value);
  SplitAtSlash(params.First, ContentType, ContentSubtype);
  IsMultipart = SameTextNoCase(ContentType, "multipart");
  ContentName = params.GetText("name");
  Boundary = params.Get("boundary");
  CharSet = params.Get("charset");
  if (params.Has("type")) {
    SplitAtSlash(params.Get("type"), RelatedType, RelatedSubtype);
    RelatedStart = params.Get("start");
    RelatedStartInfo = params.Get("start-info");
  }
}

void TIpMimeEntity::ParseDisposition(const std::string& Value) {
  const TParamValue params = ParseParamValue(Value);
  ContentDisposition = params.First;
  TStringList items;
  SplitTrimmed(Value, ';', items);
  if (items.size() < 2) return;
  FileName = params.GetText("filename");
  CreationDate = params.Get("creation-date");
  ModificationDate = params.Get("modification-date");
  ReadDate = params.Get("read-date");
  Size = SizeValue(params.Get("size"));
}

void TIpMimeEntity::ParseEntity(TIpAnsiTextStream& Stream, std::string& Line) {
  int emptyLines = 0;
  Line = Stream.ReadLine();
  while (Line.empty() && !Stream.AtEndOfStream()) {
    ++emptyLines;
    Line = Stream.ReadLine();
  }

  if (StartsWithNoCase(Line, "Content-") || StartsWithNoCase(Line, "MIME-Version: ")) {
    TStringList block;
    while (!Line.empty()) {
      block.push_back(Line);
      Line = Stream.ReadLine();
    }
    ParseMimeHeaders(block);
    do {
      Line = Stream.ReadLine();
    } while (Line.empty() && !Stream.AtEndOfStream());
  }

  const bool underParent = !ParentBoundary.empty();
  const std::string delimiter = "--" + ParentBoundary;
  const std::string closingDelimiter = delimiter + "--";
  // A letter nested without limit would otherwise recurse once per level; parts past the
  // limit stay body lines of the deepest part read.
  const bool readsParts = IsMultipart && !Boundary.empty() && Depth() < MaxPartDepth;
  const std::string partDelimiter = "--" + Boundary;

  if (underParent && Line == delimiter) return;  // a part without a body
  if (Stream.AtEndOfStream()) {
    Body->WriteLine(Line);
    return;
  }
  for (;;) {
    if (underParent && StartsWith(Line, closingDelimiter)) {
      Line = Stream.ReadLine();
      return;
    }
    if (readsParts && StartsWith(Line, partDelimiter)) {
      auto part = std::make_unique<TIpMimeEntity>(this);
      part->ParseEntity(Stream, Line);
      MimeParts.Add(std::move(part));
    } else {
      for (; emptyLines > 0; --emptyLines) Body->WriteLine("");
      Body->WriteLine(Line);
      Line = Stream.ReadLine();
    }
    if (Stream.AtEndOfStream()) break;
    emptyLines = 0;
    if (underParent && Line == delimiter) break;
  }
  if (!StartsWith(Line, delimiter)) Body->WriteLine(Line);
}

void TIpMimeEntity::ParseAttachment(TIpAnsiTextStream& Stream, std::string& Line) {
  auto part = std::make_unique<TIpMimeEntity>(this);
  part->ContentType = ContentType;
  part->ContentSubtype = ContentSubtype;
  part->ContentDisposition = ContentDisposition;
  part->ContentDescription = ContentDescription;
  part->ContentTransferEncoding = ContentTransferEncoding;
  part->CharSet = CharSet;
  part->CreationDate = CreationDate;
  part->FileName = FileName;
  part->ContentName = ContentName;
  part->ModificationDate = ModificationDate;
  part->MimeVersion = MimeVersion;
  part->Size = Size;
  part->ReadDate = ReadDate;
  part->IsMime = true;
  part->IsMultipart = false;
  part->ParseEntity(Stream, Line);
  MimeParts.Add(std::move(part));
  Body->SetPosition(0);
}

// ---- The message
// ---------------------------------------------------------------------------------

void TIpMessage::Assign(TIpMessage& Source) {
  NewMessage();
  SetMessagePosition(0);
  const std::int64_t sourcePosition = Source.MessagePosition();
  Source.SetMessagePosition(0);
  MessageStream().CopyFrom(Source.MessageStream(), 0);
  SetMessagePosition(0);
  Source.SetMessagePosition(sourcePosition);
  try {
    ParseMessage();
  } catch (...) {
    // The message keeps what was read before the failure.
  }
}

void TIpMessage::ParseMessage() {
  SetMessagePosition(0);
  std::string line;
  ReadLine(line);
  if (line.empty()) ReadLine(line);
  TStringList block;
  while (!line.empty()) {
    block.push_back(line);
    ReadLine(line);
  }

  Headers.Clear();
  Headers.LoadHeaders(block, false);
  LoadKnownHeaders();

  ParseMimeHeaders(block);
  if (IsMime) {
    // These are written from the entity fields, so they must not be written again as headers.
    for (const char* name : MimeHeaderNames) {
      const int index = Headers.IndexOfHeader(name);
      if (index >= 0) Headers.Items(index).IsProperty = true;
    }
    if (ContentDisposition != "attachment")
      ParseEntity(MessageStream(), line);
    else
      ParseAttachment(MessageStream(), line);
  } else {
    ReadLine(line);
    while (line.empty() && !AtEndOfMessage()) ReadLine(line);
    int openFiles = 0;
    while (!AtEndOfMessage()) {
      Body->WriteLine(line);
      if (IsUUBeginLine(line)) {
        if (openFiles == 0) ++AttachmentCount;
        ++openFiles;
      } else if (StartsWithNoCase(line, "end") && AttachmentCount > 0) {
        --openFiles;
      }
      ReadLine(line);
    }
    if (!line.empty()) Body->WriteLine(line);
  }
  Body->SetPosition(0);
}

void TIpMessage::LoadKnownHeaders() {
  AttachmentCount = 0;
  const auto load = [this](int Kind, TIpHeaderItem& Item) {
    Item.IsProperty = true;
    const std::string text = ItemText(Item);
    switch (Kind) {
      case 0:
        LoadAddresses(text, BCC);
        break;
      case 1:
        LoadAddresses(text, CC);
        break;
      case 2:
        Control = text;
        break;
      case 3:
        FDate = text;
        break;
      case 4:
        DispositionNotificationTo = text;
        break;
      case 5:
        FollowupTo = text;
        break;
      case 6:
        From = DecodeAddress(Unfolded(text));
        break;
      case 7:
        InReplyTo = text;
        break;
      case 8:
        Keywords = HeaderText(text);
        break;
      case 9:
        FMessageID = text;
        break;
      case 10:
        SplitTrimmed(text, ',', Newsgroups);
        break;
      case 11:
        NNTPPostingHost = text;
        break;
      case 12:
        Organization = text;
        break;
      case 13:
        Path = Item.Value();
        break;
      case 14:
        PostingHost = text;
        break;
      case 15:
        Received.insert(Received.end(), Item.Value().begin(), Item.Value().end());
        break;
      case 16:
        References = Item.Value();
        break;
      case 17:
        ReplyTo = DecodeAddress(Unfolded(text));
        break;
      case 18:
        ReturnPath = text;
        break;
      case 19:
        Sender = DecodeAddress(Unfolded(text));
        break;
      case 20:
        Subject = HeaderText(text);
        break;
      case 21:
        LoadAddresses(text, MailTo);
        break;
      case 22:
        for (const std::string& line : Item.Value())
          UserFields.push_back(Item.Name() + ": " + line);
        break;
      default:
        break;
    }
  };

  for (const TIpHeaderInfo& row : HeaderInfo) {
    switch (row.Kind) {
      case 15:
      case 22:  // every header whose name begins with the row's name
        for (int i = 0; i < Headers.Count(); ++i) {
          if (StartsWithNoCase(Headers.Items(i).Name(), row.Name)) load(row.Kind, Headers.Items(i));
        }
        break;
      case 23:  // X-Dero headers were taken by the X- row
        break;
      default: {
        const int index = Headers.IndexOfHeader(row.Name);
        if (index >= 0) load(row.Kind, Headers.Items(index));
      }
    }
  }
}

}  // namespace ip
