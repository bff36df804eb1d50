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

// Bytes of content an encoded word fitting Room characters can carry (base64: 3 bytes a group).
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

// The words an address goes out as: itself alone, or the encoded display name and the address.
// A mailbox that reads whole is taken apart as it reads, so that a '<' inside a comment or a
// quoted local part never passes for the address; with a comment, the comment is left out.
TStringList AddressWords(const std::string& Address) {
  std::string name, rest;
  try {
    const TMailbox mailbox = ParseMailbox(Address);
    if (Address.find('(') == std::string::npos && !NeedsEncodedWords(mailbox.DisplayName))
      return {Address};
    name = mailbox.DisplayName;
    rest = "<" + mailbox.Address + ">";
    if (name.empty()) return {rest};
  } catch (const EIpAddressError&) {
    if (!SplitDisplayName(Address, name, rest)) return {Address};
    name = Unquoted(name);
    if (!NeedsEncodedWords(name)) return {Address};
  }
  if (!NeedsEncodedWords(name))
    return {NeedsQuotesInPhrase(name) ? QuotedString(name) : name, rest};
  // One word however long: readers that keep the blank between two encoded words of a display
  // name would otherwise show a blank that is not in the name.
  return {"=?utf-8?B?" + EncodeBase64String(name) + "?=", rest};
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
  return std::any_of(Text.begin(), Text.end(), Is8Bit) || DecodeEncodedWords(Text) != Text;
}

TStringList EncodeWords(const std::string& Text, std::size_t FirstRoom) {
  TStringList words;
  std::size_t i = 0;
  while (i < Text.size()) {
    std::size_t limit = BytesFor(words.empty() ? FirstRoom : MaxWordLength);
    if (limit < CharLength(Text, i)) limit = BytesFor(MaxWordLength);
    const std::size_t start = i;
    do {
      i += CharLength(Text, i);
    } while (i < Text.size() && i - start + CharLength(Text, i) <= limit);
    words.push_back("=?utf-8?B?" + EncodeBase64String(Text.substr(start, i - start)) + "?=");
  }
  return words;
}

void AddTextHeader(const std::string& Name, TStringList& Lines, const std::string& Text) {
  if (Text.empty()) return;
  TFoldedHeader header(Lines, Name);
  const TStringList pieces = FoldPieces(Text);
  // A piece that no line can hold is cut into encoded words instead.
  const bool overlong = std::any_of(pieces.begin(), pieces.end(), [&](const std::string& P) {
    return Name.size() + P.size() > MaxHeaderLine;
  });
  if (NeedsEncodedWords(Text) || overlong) {
    for (const std::string& word : EncodeWords(Text, FoldLength - Name.size())) header.Add(word);
  } else if (Name.size() + Text.size() <= FoldLength) {
    header.Add(Text);
  } else {
    for (const std::string& piece : pieces) header.Add(piece);
  }
  header.Finish();
}

void AddAddressHeader(const std::string& Name, TStringList& Lines, const std::string& Address) {
  if (Address.empty()) return;
  TFoldedHeader header(Lines, Name);
  for (const std::string& word : AddressWords(Address)) header.Add(word);
  header.Finish();
}

void AddAddressListHeader(const std::string& Name, TStringList& Lines, const TStringList& Items,
                          bool OnePerLine) {
  std::vector<THeaderListItem> items;
  items.reserve(Items.size());
  for (const std::string& item : Items) {
    TStringList words = AddressWords(item);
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
