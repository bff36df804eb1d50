// Encoded words (RFC 2047) in header lines: written for text that is not plain ASCII, folded at
// 78 characters (RFC 5322 section 2.2.3), and decoded again when a message is read back.

#include "mail/HeaderWords.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "mail/Addresses.h"
#include "mail/Encoders.h"
#include "mail/Parameters.h"

namespace ip {

namespace {

// An encoded word may be at most this long.
constexpr std::size_t MaxWordLength = 75;
// "=?utf-8?B?" and "?=".
constexpr std::size_t WordFrame = 12;

bool Is8Bit(char C) { return static_cast<unsigned char>(C) >= 0x80; }

// Bytes of content a B-encoded word fitting Room characters can carry (3 bytes a group of 4).
std::size_t BytesFor(std::size_t Room) {
  Room = std::min(Room, MaxWordLength);
  return Room < WordFrame + 4 ? 0 : 3 * ((Room - WordFrame) / 4);
}

// Length of the UTF-8 character at I; a byte that starts no valid sequence counts alone, so that
// text which is not UTF-8 is still cut somewhere.
std::size_t CharLength(const std::string& Text, std::size_t I) {
  const auto lead = static_cast<unsigned char>(Text[I]);
  const std::size_t length = lead >= 0xF0 && lead <= 0xF7   ? 4
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xC0 && lead <= 0xDF ? 2
                                                            : 1;
  if (I + length > Text.size()) return 1;
  for (std::size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(Text[I + k]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

// Characters a Q-encoded word carries as they are, in a phrase as well as in text (RFC 2047
// section 5 (3)); the rest go as =XX, a blank as '_'.
bool IsQSafe(char C) {
  return std::isalnum(static_cast<unsigned char>(C)) ||
         std::string_view("!*+-/").find(C) != std::string_view::npos;
}

std::string QEncoded(std::string_view Bytes) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : Bytes) {
    if (IsQSafe(c)) {
      out += c;
    } else if (c == ' ') {
      out += '_';
    } else {
      const auto b = static_cast<unsigned char>(c);
      out += '=';
      out += Hex[b >> 4];
      out += Hex[b & 15];
    }
  }
  return out;
}

// True when "=?", a charset, "?", B or Q, "?" and later "?=" stand in Text: readers decode that
// whatever the charset, so such text cannot go out as it is.
bool HoldsEncodedWordForm(const std::string& Text) {
  for (std::size_t open = Text.find("=?"); open != std::string::npos;
       open = Text.find("=?", open + 1)) {
    const std::size_t mark = Text.find('?', open + 2);
    if (mark == std::string::npos) return false;
    if (mark + 2 < Text.size() &&
        std::string_view("bBqQ").find(Text[mark + 1]) != std::string_view::npos &&
        Text[mark + 2] == '?' && Text.find("?=", mark + 3) != std::string::npos)
      return true;
  }
  return false;
}

bool DecodeBase64Text(const std::string& Text, std::string& Out) {
  std::uint32_t bits = 0;
  int count = 0;
  std::size_t i = 0;
  for (; i < Text.size() && Text[i] != '='; ++i) {
    const char* found = std::find(Base64Alphabet, Base64Alphabet + 64, Text[i]);
    if (found == Base64Alphabet + 64) return false;
    bits = (bits << 6) | static_cast<std::uint32_t>(found - Base64Alphabet);
    if (++count == 4) {
      Out += static_cast<char>(bits >> 16);
      Out += static_cast<char>(bits >> 8);
      Out += static_cast<char>(bits);
      bits = 0;
      count = 0;
    }
  }
  for (; i < Text.size(); ++i) {
    if (Text[i] != '=') return false;
  }
  if (count == 1) return false;
  if (count == 2) Out += static_cast<char>(bits >> 4);
  if (count == 3) {
    Out += static_cast<char>(bits >> 10);
    Out += static_cast<char>(bits >> 2);
  }
  return true;
}

bool DecodeQText(const std::string& Text, std::string& Out) {
  for (std::size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '_') {
      Out += ' ';
    } else if (Text[i] == '=') {
      if (i + 2 >= Text.size()) return false;
      const int high = HexDigitValue(Text[i + 1]), low = HexDigitValue(Text[i + 2]);
      if (high < 0 || low < 0) return false;
      Out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      Out += Text[i];
    }
  }
  return true;
}

// Decodes Token when the whole of it is one encoded word in a charset this system can show.
bool DecodeWord(const std::string& Token, std::string& Out) {
  if (Token.size() < 8 || Token.compare(0, 2, "=?") != 0 ||
      Token.compare(Token.size() - 2, 2, "?=") != 0)
    return false;
  const std::size_t charsetEnd = Token.find('?', 2);
  if (charsetEnd == std::string::npos || charsetEnd + 3 > Token.size() - 2 ||
      Token[charsetEnd + 2] != '?')
    return false;
  const std::string text = Token.substr(charsetEnd + 3, Token.size() - 2 - (charsetEnd + 3));
  if (text.find('?') != std::string::npos) return false;
  // A language may follow the charset after "*" (RFC 2231).
  std::string charset = LowerCase(Token.substr(2, charsetEnd - 2));
  charset = charset.substr(0, charset.find('*'));
  const bool utf8 = charset == "utf-8" || charset == "us-ascii";
  const bool latin1 = charset == "iso-8859-1" || charset == "latin1";
  if (!utf8 && !latin1) return false;

  std::string bytes;
  const char encoding =
      static_cast<char>(std::toupper(static_cast<unsigned char>(Token[charsetEnd + 1])));
  if (encoding == 'B') {
    if (!DecodeBase64Text(text, bytes)) return false;
  } else if (encoding == 'Q') {
    if (!DecodeQText(text, bytes)) return false;
  } else {
    return false;
  }
  Out = latin1 ? Latin1ToUtf8(bytes) : bytes;
  return true;
}

// Pieces of Text cut at every single blank that stands between two other characters, so that
// joining them with one blank gives Text again.
TStringList FoldPieces(const std::string& Text) {
  TStringList pieces;
  std::size_t start = 0;
  for (std::size_t i = 1; i + 1 < Text.size(); ++i) {
    if (Text[i] == ' ' && !IsBlankOrControl(Text[i - 1]) && !IsBlankOrControl(Text[i + 1])) {
      pieces.push_back(Text.substr(start, i - start));
      start = i + 1;
    }
  }
  pieces.push_back(Text.substr(start));
  return pieces;
}

// Builds one header from words joined by one blank, folding before a word that would take the
// line past FoldLength.
class TFoldedHeader {
 public:
  TFoldedHeader(TStringList& Lines, std::string Start) : FLines(Lines), FLine(std::move(Start)) {}
  void Add(const std::string& Word) {
    if (FBare) {
      FLine += Word;
      FBare = false;
    } else if (FLine.size() + 1 + Word.size() > FoldLength) {
      FLines.push_back(std::move(FLine));
      FLine = " " + Word;
    } else {
      FLine += ' ';
      FLine += Word;
    }
  }
  void Finish() { FLines.push_back(std::move(FLine)); }

 private:
  TStringList& FLines;
  std::string FLine;
  bool FBare = true;
};

// A display name without its quotes and escapes.
std::string Unquoted(const std::string& Name) {
  if (Name.size() < 2 || Name.front() != '"' || Name.back() != '"') return Name;
  std::string out;
  for (std::size_t i = 1; i + 1 < Name.size(); ++i) {
    if (Name[i] == '\\' && i + 2 < Name.size()) ++i;
    out += Name[i];
  }
  return out;
}

// Splits "Name <addr>" into the display name as written and the address with its brackets.
bool SplitDisplayName(const std::string& Address, std::string& Name, std::string& Rest) {
  const std::size_t open = Address.rfind('<');
  if (open == std::string::npos || Address.find('>', open) == std::string::npos) return false;
  Name = Trim(Address.substr(0, open));
  Rest = Trim(Address.substr(open));
  return !Name.empty();
}

// A character a display name can only hold inside quotes (RFC 5322 specials and controls).
bool NeedsQuotesInPhrase(const std::string& Name) {
  return std::any_of(Name.begin(), Name.end(), [](char C) {
    return (static_cast<unsigned char>(C) < ' ' && C != '\t') ||
           std::string_view("()<>[]:;@\\,.\"").find(C) != std::string_view::npos;
  });
}

// Atoms with single blanks between them: a name that goes bare (RFC 5322 3.2.5 phrase) and comes
// back as it was.
bool IsAtomPhrase(const std::string& Name) {
  if (Name.empty() || Name.front() == ' ' || Name.back() == ' ' ||
      Name.find("  ") != std::string::npos)
    return false;
  return std::all_of(Name.begin(), Name.end(), [](char C) {
    return std::isalnum(static_cast<unsigned char>(C)) ||
           std::string_view(" !#$%&'*+-/=?^_`{|}~").find(C) != std::string_view::npos;
  });
}

// The words a display name goes out as: bare atoms, one quoted string, or encoded words when it is
// not ASCII, holds the form of an encoded word, or would not fit a line of its own.
TStringList PhraseWords(const std::string& Name, std::size_t FirstRoom) {
  // Room on the line for the field name and the address besides the name.
  constexpr std::size_t Longest = MaxHeaderLine - FoldLength;
  if (!NeedsEncodedWords(Name)) {
    if (IsAtomPhrase(Name) && Name.size() <= Longest) return FoldPieces(Name);
    if (std::string quoted = QuotedString(Name); quoted.size() <= Longest) return {quoted};
  }
  return EncodeWords(Name, FirstRoom, true);
}

// The words an address goes out as: the bare address, or the display name as a phrase and the
// address in brackets. A mailbox that reads whole is written from what was read, so that a '<'
// inside a comment or a quoted local part never passes for the address and a comma in an
// unquoted name is quoted; a comment is left out. FirstRoom is the room for the first word.
TStringList AddressWords(const std::string& Address, std::size_t FirstRoom) {
  std::string name, rest;
  try {
    const TMailbox mailbox = ParseMailbox(Address);
    rest = "<" + mailbox.WireAddress + ">";
    if (mailbox.DisplayName.empty()) {
      if (Address.find('(') != std::string::npos) return {rest};
      return {mailbox.WireAddress == mailbox.Address ? Address : mailbox.WireAddress};
    }
    name = mailbox.DisplayName;
  } catch (const EIpAddressError&) {
    // Text that is no mailbox goes as it is, only a name that needs it encoded.
    if (!SplitDisplayName(Address, name, rest)) return {Address};
    name = Unquoted(name);
    if (!NeedsEncodedWords(name)) return {Address};
  }
  TStringList words = PhraseWords(name, FirstRoom);
  words.push_back(rest);
  return words;
}

// The words unstructured Text goes out as under Name: encoded words when NeedsEncodedWords or
// when a piece is too long for any line, the whole text when it fits one line, else its pieces
// between single blanks.
TStringList TextWords(const std::string& Name, const std::string& Text) {
  TStringList pieces = FoldPieces(Text);
  const bool overlong = std::any_of(pieces.begin(), pieces.end(), [&](const std::string& P) {
    return Name.size() + P.size() > MaxHeaderLine;
  });
  if (NeedsEncodedWords(Text) || overlong) return EncodeWords(Text, FoldLength - Name.size());
  if (Name.size() + Text.size() <= FoldLength) return {Text};
  return pieces;
}

}  // namespace

std::string Latin1ToUtf8(const std::string& Text) {
  std::string out;
  for (const char c : Text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

bool NeedsEncodedWords(const std::string& Text) {
  return std::any_of(Text.begin(), Text.end(), Is8Bit) || HoldsEncodedWordForm(Text);
}

TStringList EncodeWords(const std::string& Text, std::size_t FirstRoom, bool CutAfterBlanks) {
  TStringList words;
  std::size_t i = 0;
  while (i < Text.size()) {
    std::size_t room = std::min(words.empty() ? FirstRoom : MaxWordLength, MaxWordLength);
    // The first character alone, as Q takes most room for it: when even that does not fit, the
    // word begins a line of its own.
    if (room < WordFrame + 3 * CharLength(Text, i)) room = MaxWordLength;
    const std::size_t bytes = BytesFor(room);
    // Character ends within reach of a B word.
    std::vector<std::size_t> ends;
    for (std::size_t at = i; at < Text.size() && at - i < bytes;) {
      at += CharLength(Text, at);
      if (at - i <= bytes) ends.push_back(at - i);
    }
    std::size_t take = 0;
    if (!ends.empty() && i + ends.back() == Text.size()) {
      take = ends.back();  // the last word of the run may end in padding
    } else {
      // Every other word carries whole groups of 3 bytes: some readers join the words before
      // decoding, or stop at padding before the end. In a name, a word that ends after a blank
      // comes first: readers that show a blank between two words then show it between two
      // words of the name too, never inside one.
      const auto wholeGroups = [&](bool AfterBlank) {
        for (auto end = ends.rbegin(); end != ends.rend(); ++end) {
          if (*end % 3 == 0 && (!AfterBlank || Text[i + *end - 1] == ' ')) return *end;
        }
        return std::size_t{0};
      };
      if (CutAfterBlanks) take = wholeGroups(true);
      if (take == 0) take = wholeGroups(false);
    }
    if (take > 0) {
      words.push_back("=?utf-8?B?" + EncodeBase64String(Text.substr(i, take)) + "?=");
      i += take;
      continue;
    }
    // No character end falls on a whole group (one byte of ASCII before three-byte characters
    // shifts them all): this word goes Q-encoded, with as many whole characters as it holds.
    std::string encoded;
    std::size_t at = i;
    do {
      const std::size_t length = CharLength(Text, at);
      std::string piece = QEncoded(std::string_view(Text).substr(at, length));
      if (at > i && WordFrame + encoded.size() + piece.size() > room) break;
      encoded += piece;
      at += length;
    } while (at < Text.size());
    words.push_back("=?utf-8?Q?" + encoded + "?=");
    i = at;
  }
  return words;
}

void AddTextHeader(const std::string& Name, TStringList& Lines, const std::string& Text) {
  if (Text.empty()) return;
  TFoldedHeader header(Lines, Name);
  for (const std::string& word : TextWords(Name, Text)) header.Add(word);
  header.Finish();
}

void AddAddressHeader(const std::string& Name, TStringList& Lines, const std::string& Address) {
  if (Address.empty()) return;
  TFoldedHeader header(Lines, Name);
  for (const std::string& word : AddressWords(Address, FoldLength - Name.size())) header.Add(word);
  header.Finish();
}

void AddAddressListHeader(const std::string& Name, TStringList& Lines, const TStringList& Items,
                          bool OnePerLine) {
  std::vector<THeaderListItem> items;
  items.reserve(Items.size());
  for (const std::string& item : Items) {
    // Room for the separator after the word, on the first line or on a continuation line.
    TStringList words = AddressWords(item, FoldLength - std::max<std::size_t>(Name.size(), 2) - 1);
    const bool folds = words.size() > 1;
    items.push_back({std::move(words), folds});
  }
  AddWordListHeader(Name, Lines, items, OnePerLine, ',');
}

std::string DecodeEncodedWords(const std::string& Text) {
  if (Text.find("=?") == std::string::npos) return Text;
  std::string out, blanks, decoded;
  bool afterWord = false;
  std::size_t i = 0;
  while (i < Text.size()) {
    const std::size_t start = i;
    if (IsBlank(Text[i])) {
      while (i < Text.size() && IsBlank(Text[i])) ++i;
      blanks = Text.substr(start, i - start);
      continue;
    }
    while (i < Text.size() && !IsBlank(Text[i])) ++i;
    const std::string token = Text.substr(start, i - start);
    decoded.clear();
    const bool isWord = DecodeWord(token, decoded);
    // Blanks between two encoded words only separate them.
    if (!(isWord && afterWord)) out += blanks;
    out += isWord ? decoded : token;
    afterWord = isWord;
    blanks.clear();
  }
  return out + blanks;
}

std::string DecodeAddress(const std::string& Address) {
  std::string name, rest;
  if (!SplitDisplayName(Address, name, rest)) return Address;
  const std::string decoded = DecodeEncodedWords(name);
  if (decoded == name) return Address;
  return (NeedsQuotesInPhrase(decoded) ? QuotedString(decoded) : decoded) + " " + rest;
}

}  // namespace ip
