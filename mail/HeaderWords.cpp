// Encoded words (RFC 2047) in header lines: written for text that is not plain ASCII, folded at
// 78 characters (RFC 5322 section 2.2.3), and decoded again when a message is read back.

#include "mail/HeaderWords.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "mail/Encoders.h"

namespace ip {

namespace {

// An encoded word may be at most this long.
constexpr std::size_t MaxWordLength = 75;
// "=?utf-8?B?" and "?=".
constexpr std::size_t WordFrame = 12;

bool IsBlank(char C) { return C == ' ' || C == '\t'; }
bool IsBlankOrControl(char C) { return static_cast<unsigned char>(C) <= ' '; }
bool Is8Bit(char C) { return static_cast<unsigned char>(C) >= 0x80; }

std::string Lower(std::string S) {
  for (char& C : S) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return S;
}

// Bytes of content an encoded word fitting Room characters can carry (base64: 3 bytes a group).
std::size_t BytesFor(std::size_t Room) {
  Room = std::min(Room, MaxWordLength);
  return Room < WordFrame + 4 ? 0 : 3 * ((Room - WordFrame) / 4);
}

// Length of the UTF-8 character at I; a byte that starts no valid sequence counts alone, so that
// text which is not UTF-8 is still cut somewhere.
std::size_t CharLength(const std::string& Text, std::size_t I) {
  const auto Lead = static_cast<unsigned char>(Text[I]);
  const std::size_t Length = Lead >= 0xF0 && Lead <= 0xF7   ? 4
                             : Lead >= 0xE0 && Lead <= 0xEF ? 3
                             : Lead >= 0xC0 && Lead <= 0xDF ? 2
                                                            : 1;
  if (I + Length > Text.size()) return 1;
  for (std::size_t K = 1; K < Length; ++K) {
    if ((static_cast<unsigned char>(Text[I + K]) & 0xC0) != 0x80) return 1;
  }
  return Length;
}

int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}

bool DecodeBase64Text(const std::string& Text, std::string& Out) {
  std::uint32_t Bits = 0;
  int Count = 0;
  std::size_t I = 0;
  for (; I < Text.size() && Text[I] != '='; ++I) {
    const char* Found = std::find(Base64Alphabet, Base64Alphabet + 64, Text[I]);
    if (Found == Base64Alphabet + 64) return false;
    Bits = (Bits << 6) | static_cast<std::uint32_t>(Found - Base64Alphabet);
    if (++Count == 4) {
      Out += static_cast<char>(Bits >> 16);
      Out += static_cast<char>(Bits >> 8);
      Out += static_cast<char>(Bits);
      Bits = 0;
      Count = 0;
    }
  }
  for (; I < Text.size(); ++I) {
    if (Text[I] != '=') return false;
  }
  if (Count == 1) return false;
  if (Count == 2) Out += static_cast<char>(Bits >> 4);
  if (Count == 3) {
    Out += static_cast<char>(Bits >> 10);
    Out += static_cast<char>(Bits >> 2);
  }
  return true;
}

bool DecodeQText(const std::string& Text, std::string& Out) {
  for (std::size_t I = 0; I < Text.size(); ++I) {
    if (Text[I] == '_') {
      Out += ' ';
    } else if (Text[I] == '=') {
      if (I + 2 >= Text.size()) return false;
      const int High = HexValue(Text[I + 1]), Low = HexValue(Text[I + 2]);
      if (High < 0 || Low < 0) return false;
      Out += static_cast<char>(High * 16 + Low);
      I += 2;
    } else {
      Out += Text[I];
    }
  }
  return true;
}

// Decodes Token when the whole of it is one encoded word in a charset this system can show.
bool DecodeWord(const std::string& Token, std::string& Out) {
  if (Token.size() < 8 || Token.compare(0, 2, "=?") != 0 ||
      Token.compare(Token.size() - 2, 2, "?=") != 0)
    return false;
  const std::size_t CharsetEnd = Token.find('?', 2);
  if (CharsetEnd == std::string::npos || CharsetEnd + 3 > Token.size() - 2 ||
      Token[CharsetEnd + 2] != '?')
    return false;
  const std::string Text = Token.substr(CharsetEnd + 3, Token.size() - 2 - (CharsetEnd + 3));
  if (Text.find('?') != std::string::npos) return false;
  // A language may follow the charset after "*" (RFC 2231).
  std::string Charset = Lower(Token.substr(2, CharsetEnd - 2));
  Charset = Charset.substr(0, Charset.find('*'));
  const bool Utf8 = Charset == "utf-8" || Charset == "us-ascii";
  const bool Latin1 = Charset == "iso-8859-1" || Charset == "latin1";
  if (!Utf8 && !Latin1) return false;

  std::string Bytes;
  const char Encoding = static_cast<char>(std::toupper(static_cast<unsigned char>(Token[CharsetEnd + 1])));
  if (Encoding == 'B') {
    if (!DecodeBase64Text(Text, Bytes)) return false;
  } else if (Encoding == 'Q') {
    if (!DecodeQText(Text, Bytes)) return false;
  } else {
    return false;
  }
  Out = Latin1 ? Latin1ToUtf8(Bytes) : Bytes;
  return true;
}

// Pieces of Text cut at every single blank that stands between two other characters, so that
// joining them with one blank gives Text again.
TStringList FoldPieces(const std::string& Text) {
  TStringList Pieces;
  std::size_t Start = 0;
  for (std::size_t I = 1; I + 1 < Text.size(); ++I) {
    if (Text[I] == ' ' && !IsBlankOrControl(Text[I - 1]) && !IsBlankOrControl(Text[I + 1])) {
      Pieces.push_back(Text.substr(Start, I - Start));
      Start = I + 1;
    }
  }
  Pieces.push_back(Text.substr(Start));
  return Pieces;
}

// Builds one header from words joined by one blank, folding before a word that would take the
// line past FoldLength.
class TFoldedHeader {
 public:
  TFoldedHeader(TStringList& ALines, std::string Start) : Lines(ALines), Line(std::move(Start)) {}
  void Add(const std::string& Word) {
    if (Bare) {
      Line += Word;
      Bare = false;
    } else if (Line.size() + 1 + Word.size() > FoldLength) {
      Lines.push_back(std::move(Line));
      Line = " " + Word;
    } else {
      Line += ' ';
      Line += Word;
    }
  }
  void Finish() { Lines.push_back(std::move(Line)); }

 private:
  TStringList& Lines;
  std::string Line;
  bool Bare = true;
};

// A display name without its quotes and escapes.
std::string Unquoted(const std::string& Name) {
  if (Name.size() < 2 || Name.front() != '"' || Name.back() != '"') return Name;
  std::string Out;
  for (std::size_t I = 1; I + 1 < Name.size(); ++I) {
    if (Name[I] == '\\' && I + 2 < Name.size()) ++I;
    Out += Name[I];
  }
  return Out;
}

// Splits "Name <addr>" into the display name as written and the address with its brackets.
bool SplitDisplayName(const std::string& Address, std::string& Name, std::string& Rest) {
  const std::size_t Open = Address.rfind('<');
  if (Open == std::string::npos || Address.find('>', Open) == std::string::npos) return false;
  Name = Trim(Address.substr(0, Open));
  Rest = Trim(Address.substr(Open));
  return !Name.empty();
}

// The words an address goes out as: itself alone, or the encoded display name and the address.
TStringList AddressWords(const std::string& Address) {
  std::string Name, Rest;
  if (!SplitDisplayName(Address, Name, Rest)) return {Address};
  Name = Unquoted(Name);
  if (!NeedsEncodedWords(Name)) return {Address};
  // One word however long: readers that keep the blank between two encoded words of a display
  // name would otherwise show a blank that is not in the name.
  return {"=?utf-8?B?" + EncodeBase64String(Name) + "?=", Rest};
}

// A character a display name can only hold inside quotes (RFC 5322 specials and controls).
bool NeedsQuotesInPhrase(const std::string& Name) {
  return std::any_of(Name.begin(), Name.end(), [](char C) {
    return (static_cast<unsigned char>(C) < ' ' && C != '\t') ||
           std::string_view("()<>[]:;@\\,.\"").find(C) != std::string_view::npos;
  });
}

std::string QuotedPhrase(const std::string& Name) {
  std::string Out = "\"";
  for (const char C : Name) {
    if (C == '"' || C == '\\') Out += '\\';
    Out += C;
  }
  return Out + '"';
}

}  // namespace

std::string Latin1ToUtf8(const std::string& Text) {
  std::string Out;
  for (const char C : Text) {
    const auto B = static_cast<unsigned char>(C);
    if (B < 0x80) {
      Out += C;
    } else {
      Out += static_cast<char>(0xC0 | (B >> 6));
      Out += static_cast<char>(0x80 | (B & 0x3F));
    }
  }
  return Out;
}

bool NeedsEncodedWords(const std::string& Text) {
  return std::any_of(Text.begin(), Text.end(), Is8Bit) || DecodeEncodedWords(Text) != Text;
}

TStringList EncodeWords(const std::string& Text, std::size_t FirstRoom) {
  TStringList Words;
  std::size_t I = 0;
  while (I < Text.size()) {
    std::size_t Limit = BytesFor(Words.empty() ? FirstRoom : MaxWordLength);
    if (Limit < CharLength(Text, I)) Limit = BytesFor(MaxWordLength);
    const std::size_t Start = I;
    do {
      I += CharLength(Text, I);
    } while (I < Text.size() && I - Start + CharLength(Text, I) <= Limit);
    Words.push_back("=?utf-8?B?" + EncodeBase64String(Text.substr(Start, I - Start)) + "?=");
  }
  return Words;
}

void AddTextHeader(const std::string& Name, TStringList& Lines, const std::string& Text) {
  if (Text.empty()) return;
  TFoldedHeader Header(Lines, Name);
  const TStringList Pieces = FoldPieces(Text);
  // A piece that no line can hold is cut into encoded words instead.
  const bool Overlong = std::any_of(Pieces.begin(), Pieces.end(), [&](const std::string& P) {
    return Name.size() + P.size() > MaxHeaderLine;
  });
  if (NeedsEncodedWords(Text) || Overlong) {
    for (const std::string& Word : EncodeWords(Text, FoldLength - Name.size())) Header.Add(Word);
  } else if (Name.size() + Text.size() <= FoldLength) {
    Header.Add(Text);
  } else {
    for (const std::string& Piece : Pieces) Header.Add(Piece);
  }
  Header.Finish();
}

void AddAddressHeader(const std::string& Name, TStringList& Lines, const std::string& Address) {
  if (Address.empty()) return;
  TFoldedHeader Header(Lines, Name);
  for (const std::string& Word : AddressWords(Address)) Header.Add(Word);
  Header.Finish();
}

void AddAddressListHeader(const std::string& Name, TStringList& Lines, const TStringList& Items,
                          bool OnePerLine) {
  const bool AnyEncoded = std::any_of(Items.begin(), Items.end(), [](const std::string& Item) {
    return AddressWords(Item).size() > 1;
  });
  if (!AnyEncoded) {
    AddListHeader(Name, Lines, Items, OnePerLine, ',');
    return;
  }
  std::string Line = Name;
  bool HoldsItem = false;
  const auto Continue = [&] {
    Lines.push_back(std::move(Line));
    Line.assign(1, '\t');
    HoldsItem = false;
  };
  for (std::size_t I = 0; I < Items.size(); ++I) {
    const std::string Separator = I + 1 < Items.size() ? "," : "";
    const TStringList Words = AddressWords(Items[I]);
    if (Words.size() == 1) {
      if (HoldsItem && Line.size() + Words[0].size() + Separator.size() > MaxHeaderLine) Continue();
      Line += Words[0];
    } else {
      if (HoldsItem && Line.size() + Words[0].size() > FoldLength) Continue();
      Line += Words[0];
      for (std::size_t W = 1; W < Words.size(); ++W) {
        const std::size_t Tail = W + 1 == Words.size() ? Separator.size() : 0;
        if (Line.size() + 1 + Words[W].size() + Tail > FoldLength) {
          Lines.push_back(std::move(Line));
          Line = " " + Words[W];
        } else {
          Line += " " + Words[W];
        }
      }
    }
    Line += Separator;
    HoldsItem = true;
    if (!Separator.empty() && OnePerLine) Continue();
  }
  Lines.push_back(std::move(Line));
}

std::string DecodeEncodedWords(const std::string& Text) {
  if (Text.find("=?") == std::string::npos) return Text;
  std::string Out, Blanks, Decoded;
  bool AfterWord = false;
  std::size_t I = 0;
  while (I < Text.size()) {
    const std::size_t Start = I;
    if (IsBlank(Text[I])) {
      while (I < Text.size() && IsBlank(Text[I])) ++I;
      Blanks = Text.substr(Start, I - Start);
      continue;
    }
    while (I < Text.size() && !IsBlank(Text[I])) ++I;
    const std::string Token = Text.substr(Start, I - Start);
    Decoded.clear();
    const bool IsWord = DecodeWord(Token, Decoded);
    // Blanks between two encoded words only separate them.
    if (!(IsWord && AfterWord)) Out += Blanks;
    Out += IsWord ? Decoded : Token;
    AfterWord = IsWord;
    Blanks.clear();
  }
  return Out + Blanks;
}

std::string DecodeAddress(const std::string& Address) {
  std::string Name, Rest;
  if (!SplitDisplayName(Address, Name, Rest)) return Address;
  const std::string Decoded = DecodeEncodedWords(Name);
  if (Decoded == Name) return Address;
  return (NeedsQuotesInPhrase(Decoded) ? QuotedPhrase(Decoded) : Decoded) + " " + Rest;
}

}  // namespace ip
