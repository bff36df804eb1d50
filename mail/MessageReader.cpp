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

char LowerChar(char C) { return static_cast<char>(std::tolower(static_cast<unsigned char>(C))); }

bool StartsWithNoCase(const std::string& S, const std::string& Prefix) {
  if (S.size() < Prefix.size()) return false;
  for (std::size_t I = 0; I < Prefix.size(); ++I) {
    if (LowerChar(S[I]) != LowerChar(Prefix[I])) return false;
  }
  return true;
}

bool EqualsNoCase(const std::string& A, const std::string& B) {
  return A.size() == B.size() && StartsWithNoCase(A, B);
}

bool StartsWith(const std::string& S, const std::string& Prefix) {
  return S.compare(0, Prefix.size(), Prefix) == 0;
}

bool IsBlankOrControl(char C) { return static_cast<unsigned char>(C) <= ' '; }

std::string Trimmed(const std::string& S) {
  std::size_t B = 0, E = S.size();
  while (B < E && IsBlankOrControl(S[B])) ++B;
  while (E > B && IsBlankOrControl(S[E - 1])) --E;
  return S.substr(B, E - B);
}

// The value lines of a header item as one text, each line ended by CR LF, trimmed.
std::string ItemText(const TIpHeaderItem& Item) {
  std::string Text;
  for (const std::string& Line : Item.Value()) Text += Line + "\r\n";
  return Trimmed(Text);
}

// Header text read back: each folding point, marked by a TAB, stands for the blank it was
// folded at.
std::string Unfolded(std::string Text) {
  for (char& C : Text) {
    if (C == '\t') C = ' ';
  }
  return Text;
}

// Unfolded, with its encoded words decoded.
std::string HeaderText(const std::string& Text) { return DecodeEncodedWords(Unfolded(Text)); }

// Addresses split at commas, each with its display name decoded.
// A comma inside a quoted display name ("Lee, Ann" <ann@example.org>) separates nothing.
void LoadAddresses(const std::string& Text, TStringList& List) {
  std::string Item;
  bool InQuotes = false;
  const auto Take = [&] {
    if (!Item.empty()) List.push_back(DecodeAddress(Unfolded(Trim(Item))));
    Item.clear();
  };
  for (std::size_t I = 0; I < Text.size(); ++I) {
    const char C = Text[I];
    if (InQuotes && C == '\\' && I + 1 < Text.size()) {
      Item += C;
      Item += Text[++I];
      continue;
    }
    if (C == '"') {
      InQuotes = !InQuotes;
    } else if (C == ',' && !InQuotes) {
      Take();
      continue;
    }
    Item += C;
  }
  Take();
}

// Splits at the first '/'; without one, everything is the first half.
void SplitAtSlash(const std::string& Text, std::string& First, std::string& Second) {
  const std::size_t Slash = Text.find('/');
  First = Text.substr(0, Slash);
  Second = Slash == std::string::npos ? std::string() : Text.substr(Slash + 1);
}

TIpMimeEncodingMethod EncodingByText(const std::string& Text) {
  for (int M = em7Bit; M < emUnknown; ++M) {
    const auto Method = static_cast<TIpMimeEncodingMethod>(M);
    if (EqualsNoCase(Text, EncodingMethodText(Method))) return Method;
  }
  return emUnknown;
}

// A decimal size; 0 when the text is not a whole number that fits the 32-bit size.
std::int64_t SizeValue(const std::string& Text) {
  std::int32_t Value = 0;
  const char* End = Text.data() + Text.size();
  const auto [Ptr, Error] = std::from_chars(Text.data(), End, Value);
  return Error == std::errc() && Ptr == End ? Value : 0;
}

// Scans the shape of a uuencode begin line: blanks, "begin" in any case, blanks, then a mode in
// digits, blanks and a file name, or a mode in braces and a quoted file name.
class TUUBeginLine {
 public:
  explicit TUUBeginLine(const std::string& ALine) : Line(ALine) {}

  bool Matches() {
    SkipBlanks();
    if (!StartsWithNoCase(Line.substr(Pos), "begin")) return false;
    Pos += 5;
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
    if (Pos >= Line.size() || Line[Pos] != C) return false;
    ++Pos;
    return true;
  }
  // True when at least one blank was passed.
  bool SkipBlanks() {
    const std::size_t Start = Pos;
    while (Pos < Line.size() && (Line[Pos] == ' ' || Line[Pos] == '\t')) ++Pos;
    return Pos > Start;
  }
  bool Digits() {
    const std::size_t Start = Pos;
    while (Pos < Line.size() && std::isdigit(static_cast<unsigned char>(Line[Pos]))) ++Pos;
    return Pos > Start;
  }
  static bool Printable(char C) { return C >= ' ' && C <= '~'; }
  static bool Visible(char C) { return C >= '!' && C <= '~'; }
  bool QuotedName() {
    if (Pos >= Line.size() || (Line[Pos] != '"' && Line[Pos] != '\'')) return false;
    const char Quote = Line[Pos];
    std::size_t I = Pos + 1;
    while (I < Line.size() && Line[I] != Quote && Printable(Line[I])) ++I;
    return I > Pos + 1 && I < Line.size() && Line[I] == Quote;
  }
  bool UnquotedName() const {
    return Pos + 2 <= Line.size() && Visible(Line[Pos]) && Visible(Line[Pos + 1]);
  }

  const std::string& Line;
  std::size_t Pos = 0;
};

bool IsUUBeginLine(const std::string& Line) { return TUUBeginLine(Line).Matches(); }

}  // namespace

// ---- The entity ----------------------------------------------------------------------------------

void TIpMimeEntity::ParseMimeHeaders(const TStringList& Lines) {
  std::string Value;
  GetHeaderValue("Content-Type: ", Lines, Value);
  if (Value.empty()) {
    IsMime = false;
    return;
  }
  IsMime = true;
  ParseContentType(Value);
  if (IsMultipart && Boundary.empty()) throw EIpBaseException("No Mime boundary");

  GetHeaderValue("MIME-Version: ", Lines, MimeVersion);
  GetHeaderValue("Content-Transfer-Encoding: ", Lines, Value);
  ContentTransferEncoding = EncodingByText(Value);
  GetHeaderValue("Content-Description: ", Lines, ContentDescription);
  GetHeaderValue("Content-ID: ", Lines, ContentID);
  GetHeaderValue("Content-Disposition: ", Lines, Value);
  if (!Value.empty()) ParseDisposition(Value);

  if (ContentDisposition == "attachment" && Parent != nullptr) ++Parent->AttachmentCount;
}

void TIpMimeEntity::ParseContentType(const std::string& Value) {
  const TParamValue Params = ParseParamValue(Value);
  SplitAtSlash(Params.First, ContentType, ContentSubtype);
  IsMultipart = EqualsNoCase(ContentType, "multipart");
  ContentName = Params.GetText("name");
  Boundary = Params.Get("boundary");
  CharSet = Params.Get("charset");
  if (Params.Has("type")) {
    SplitAtSlash(Params.Get("type"), RelatedType, RelatedSubtype);
    RelatedStart = Params.Get("start");
    RelatedStartInfo = Params.Get("start-info");
  }
}

void TIpMimeEntity::ParseDisposition(const std::string& Value) {
  const TParamValue Params = ParseParamValue(Value);
  ContentDisposition = Params.First;
  TStringList Items;
  SplitTrimmed(Value, ';', Items);
  if (Items.size() < 2) return;
  FileName = Params.GetText("filename");
  CreationDate = Params.Get("creation-date");
  ModificationDate = Params.Get("modification-date");
  ReadDate = Params.Get("read-date");
  Size = SizeValue(Params.Get("size"));
}

void TIpMimeEntity::ParseEntity(TIpAnsiTextStream& Stream, std::string& Line) {
  int EmptyLines = 0;
  Line = Stream.ReadLine();
  while (Line.empty() && !Stream.AtEndOfStream()) {
    ++EmptyLines;
    Line = Stream.ReadLine();
  }

  if (StartsWithNoCase(Line, "Content-") || StartsWithNoCase(Line, "MIME-Version: ")) {
    TStringList Block;
    while (!Line.empty()) {
      Block.push_back(Line);
      Line = Stream.ReadLine();
    }
    ParseMimeHeaders(Block);
    do {
      Line = Stream.ReadLine();
    } while (Line.empty() && !Stream.AtEndOfStream());
  }

  const bool UnderParent = !ParentBoundary.empty();
  const std::string Delimiter = "--" + ParentBoundary;
  const std::string ClosingDelimiter = Delimiter + "--";
  // A letter nested without limit would otherwise recurse once per level; parts past the
  // limit stay body lines of the deepest part read.
  const bool ReadsParts = IsMultipart && !Boundary.empty() && Depth() < MaxPartDepth;
  const std::string PartDelimiter = "--" + Boundary;

  if (UnderParent && Line == Delimiter) return;  // a part without a body
  if (Stream.AtEndOfStream()) {
    Body->WriteLine(Line);
    return;
  }
  for (;;) {
    if (UnderParent && StartsWith(Line, ClosingDelimiter)) {
      Line = Stream.ReadLine();
      return;
    }
    if (ReadsParts && StartsWith(Line, PartDelimiter)) {
      auto Part = std::make_unique<TIpMimeEntity>(this);
      Part->ParseEntity(Stream, Line);
      MimeParts.Add(std::move(Part));
    } else {
      for (; EmptyLines > 0; --EmptyLines) Body->WriteLine("");
      Body->WriteLine(Line);
      Line = Stream.ReadLine();
    }
    if (Stream.AtEndOfStream()) break;
    EmptyLines = 0;
    if (UnderParent && Line == Delimiter) break;
  }
  if (!StartsWith(Line, Delimiter)) Body->WriteLine(Line);
}

void TIpMimeEntity::ParseAttachment(TIpAnsiTextStream& Stream, std::string& Line) {
  auto Part = std::make_unique<TIpMimeEntity>(this);
  Part->ContentType = ContentType;
  Part->ContentSubtype = ContentSubtype;
  Part->ContentDisposition = ContentDisposition;
  Part->ContentDescription = ContentDescription;
  Part->ContentTransferEncoding = ContentTransferEncoding;
  Part->CharSet = CharSet;
  Part->CreationDate = CreationDate;
  Part->FileName = FileName;
  Part->ContentName = ContentName;
  Part->ModificationDate = ModificationDate;
  Part->MimeVersion = MimeVersion;
  Part->Size = Size;
  Part->ReadDate = ReadDate;
  Part->IsMime = true;
  Part->IsMultipart = false;
  Part->ParseEntity(Stream, Line);
  MimeParts.Add(std::move(Part));
  Body->SetPosition(0);
}

// ---- The message ---------------------------------------------------------------------------------

void TIpMessage::Assign(TIpMessage& Source) {
  NewMessage();
  SetMessagePosition(0);
  const std::int64_t SourcePosition = Source.MessagePosition();
  Source.SetMessagePosition(0);
  MessageStream().CopyFrom(Source.MessageStream(), 0);
  SetMessagePosition(0);
  Source.SetMessagePosition(SourcePosition);
  try {
    ParseMessage();
  } catch (...) {
    // The message keeps what was read before the failure.
  }
}

void TIpMessage::ParseMessage() {
  SetMessagePosition(0);
  std::string Line;
  ReadLine(Line);
  if (Line.empty()) ReadLine(Line);
  TStringList Block;
  while (!Line.empty()) {
    Block.push_back(Line);
    ReadLine(Line);
  }

  Headers.Clear();
  Headers.LoadHeaders(Block, false);
  LoadKnownHeaders();

  ParseMimeHeaders(Block);
  if (IsMime) {
    // These are written from the entity fields, so they must not be written again as headers.
    for (const char* Name : MimeHeaderNames) {
      const int Index = Headers.IndexOfHeader(Name);
      if (Index >= 0) Headers.Items(Index).IsProperty = true;
    }
    if (ContentDisposition != "attachment")
      ParseEntity(MessageStream(), Line);
    else
      ParseAttachment(MessageStream(), Line);
  } else {
    ReadLine(Line);
    while (Line.empty() && !AtEndOfMessage()) ReadLine(Line);
    int OpenFiles = 0;
    while (!AtEndOfMessage()) {
      Body->WriteLine(Line);
      if (IsUUBeginLine(Line)) {
        if (OpenFiles == 0) ++AttachmentCount;
        ++OpenFiles;
      } else if (StartsWithNoCase(Line, "end") && AttachmentCount > 0) {
        --OpenFiles;
      }
      ReadLine(Line);
    }
    if (!Line.empty()) Body->WriteLine(Line);
  }
  Body->SetPosition(0);
}

void TIpMessage::LoadKnownHeaders() {
  AttachmentCount = 0;
  const auto Load = [this](int Kind, TIpHeaderItem& Item) {
    Item.IsProperty = true;
    const std::string Text = ItemText(Item);
    switch (Kind) {
      case 0: LoadAddresses(Text, BCC); break;
      case 1: LoadAddresses(Text, CC); break;
      case 2: Control = Text; break;
      case 3: FDate = Text; break;
      case 4: DispositionNotificationTo = Text; break;
      case 5: FollowupTo = Text; break;
      case 6: From = DecodeAddress(Unfolded(Text)); break;
      case 7: InReplyTo = Text; break;
      case 8: Keywords = HeaderText(Text); break;
      case 9: FMessageID = Text; break;
      case 10: SplitTrimmed(Text, ',', Newsgroups); break;
      case 11: NNTPPostingHost = Text; break;
      case 12: Organization = Text; break;
      case 13: Path = Item.Value(); break;
      case 14: PostingHost = Text; break;
      case 15: Received.insert(Received.end(), Item.Value().begin(), Item.Value().end()); break;
      case 16: References = Item.Value(); break;
      case 17: ReplyTo = DecodeAddress(Unfolded(Text)); break;
      case 18: ReturnPath = Text; break;
      case 19: Sender = DecodeAddress(Unfolded(Text)); break;
      case 20: Subject = HeaderText(Text); break;
      case 21: LoadAddresses(Text, MailTo); break;
      case 22:
        for (const std::string& Line : Item.Value()) UserFields.push_back(Item.Name() + ": " + Line);
        break;
      default: break;
    }
  };

  for (const TIpHeaderInfo& Row : HeaderInfo) {
    switch (Row.Kind) {
      case 15:
      case 22:  // every header whose name begins with the row's name
        for (int I = 0; I < Headers.Count(); ++I) {
          if (StartsWithNoCase(Headers.Items(I).Name(), Row.Name)) Load(Row.Kind, Headers.Items(I));
        }
        break;
      case 23:  // X-Dero headers were taken by the X- row
        break;
      default: {
        const int Index = Headers.IndexOfHeader(Row.Name);
        if (Index >= 0) Load(Row.Kind, Headers.Items(Index));
      }
    }
  }
}

}  // namespace ip
