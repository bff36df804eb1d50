#include "mail/Addresses.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "mail/TextForm.h"
#include "support/Idna.h"

namespace ip {

namespace {

// What is wrong with an address text; ParseMailbox adds the field and the text.
struct TProblem {
  std::string Reason;
  bool Empty = false;
};

[[noreturn]] void Refuse(std::string Reason, bool Empty = false) {
  throw TProblem{std::move(Reason), Empty};
}

bool IsControl(unsigned char C) { return C < 0x20 || C == 0x7f; }

// RFC 5322 3.2.3 atext, with the bytes of UTF-8 sequences (RFC 6532 3.2).
bool IsAtext(char C) {
  const auto byte = static_cast<unsigned char>(C);
  if (byte >= 0x80) return true;
  if ((C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9')) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(C) != std::string_view::npos;
}

// RFC 5322 3.4.1 dtext: printable ASCII without '[', ']' and '\'.
bool IsDtext(char C) { return C > ' ' && C <= '~' && C != '[' && C != ']' && C != '\\'; }

class TAddressScanner {
 public:
  explicit TAddressScanner(std::string_view Text) : FText(Text) {}

  bool AtEnd() const { return FPos >= FText.size(); }
  char Peek() const { return FText[FPos]; }
  void Skip() { ++FPos; }

  // Skips blanks and comments (CFWS, RFC 5322 3.2.2); true when anything was skipped.
  bool SkipCfws() {
    const std::size_t start = FPos;
    while (!AtEnd()) {
      if (IsBlank(Peek())) {
        ++FPos;
      } else if (Peek() == '(') {
        SkipComment();
      } else {
        break;
      }
    }
    return FPos != start;
  }

  // A run of atext; empty when none stands here.
  std::string Atom() {
    const std::size_t start = FPos;
    while (!AtEnd() && IsAtext(Peek())) ++FPos;
    return std::string(FText.substr(start, FPos - start));
  }

  // atom *("." atom) with nothing between the parts; empty when no atom stands here. What names
  // the part in the refusal of a stray dot.
  std::string DotAtomText(const char* What) {
    std::string text = Atom();
    if (text.empty()) return text;
    while (!AtEnd() && Peek() == '.') {
      ++FPos;
      const std::string next = Atom();
      if (next.empty()) Refuse(std::string("has a bad ") + What);
      text += '.';
      text += next;
    }
    return text;
  }

  // The quoted string that starts here, as written; Content gets it without the quotes and
  // with each quoted pair resolved.
  std::string QuotedString(std::string& Content) {
    const std::size_t start = FPos++;
    Content.clear();
    for (;;) {
      if (AtEnd()) Refuse("has an unclosed quote");
      const char c = FText[FPos++];
      if (c == '"') break;
      if (c == '\\') {
        if (AtEnd()) Refuse("has an unclosed quote");
        Content += QuotedPair();
      } else if (IsControl(static_cast<unsigned char>(c)) && !IsBlank(c)) {
        Refuse("has a control character");
      } else {
        Content += c;
      }
    }
    return std::string(FText.substr(start, FPos - start));
  }

  // The domain literal that starts here ("[192.0.2.1]"), as written.
  std::string DomainLiteral() {
    const std::size_t start = FPos++;
    for (;;) {
      if (AtEnd()) Refuse("has an unclosed [");
      const char c = FText[FPos++];
      if (c == ']') break;
      if (!IsDtext(c)) Refuse("has a bad domain literal");
    }
    if (FPos - start == 2) Refuse("has an empty domain literal");
    return std::string(FText.substr(start, FPos - start));
  }

  // The local part of a bare address: a dot-atom or a quoted string; empty when neither stands
  // here.
  std::string LocalPart() {
    if (!AtEnd() && Peek() == '"') {
      std::string content;
      return QuotedString(content);
    }
    return DotAtomText("part before the @");
  }

  // The domain after the '@', whose blanks and comments before it are already skipped.
  std::string Domain() {
    if (!AtEnd() && Peek() == '[') return DomainLiteral();
    std::string domain = DotAtomText("domain");
    if (domain.empty()) {
      Refuse(AtEnd() || Peek() == '>' ? "has no domain after the @" : "has a bad domain");
    }
    return domain;
  }

  // After the address only blanks and comments may follow.
  void Finish() {
    SkipCfws();
    if (AtEnd()) return;
    Refuse(Peek() == ',' ? "holds more than one address" : "has text after the address");
  }

 private:
  // The character after a backslash: a quoted pair takes a visible character or a blank
  // (RFC 5322 3.2.1), never a control that would reach the header and the envelope.
  char QuotedPair() {
    const char c = FText[FPos++];
    if (IsControl(static_cast<unsigned char>(c)) && !IsBlank(c)) Refuse("has a control character");
    return c;
  }

  void SkipComment() {
    int depth = 0;
    do {
      if (AtEnd()) Refuse("has an unclosed comment");
      const char c = FText[FPos++];
      if (c == '(') {
        ++depth;
      } else if (c == ')') {
        --depth;
      } else if (c == '\\') {
        if (AtEnd()) Refuse("has an unclosed comment");
        QuotedPair();
      } else if (IsControl(static_cast<unsigned char>(c)) && !IsBlank(c)) {
        Refuse("has a control character");
      }
    } while (depth > 0);
  }

  std::string_view FText;
  std::size_t FPos = 0;
};

// One word of the text before an '@' or a '<': an atom, a quoted string, a dot or a comma.
struct TWord {
  std::string Raw;   // as written
  std::string Text;  // a quoted string's content
  bool Quoted = false;
  bool Dot = false;
  bool Comma = false;
  bool Spaced = false;  // blanks or a comment stood before it
};

std::vector<TWord> ReadWords(TAddressScanner& Scanner) {
  std::vector<TWord> words;
  for (;;) {
    const bool spaced = Scanner.SkipCfws();
    if (Scanner.AtEnd()) break;
    TWord word;
    word.Spaced = spaced && !words.empty();
    const char c = Scanner.Peek();
    if (c == '"') {
      word.Quoted = true;
      word.Raw = Scanner.QuotedString(word.Text);
    } else if (IsAtext(c)) {
      word.Raw = word.Text = Scanner.Atom();
    } else if (c == '.' || c == ',') {
      Scanner.Skip();
      word.Dot = c == '.';
      word.Comma = c == ',';
      word.Raw = word.Text = std::string(1, c);
    } else {
      break;
    }
    words.push_back(std::move(word));
  }
  return words;
}

// The words before an '@' as a local part: one quoted string, or atoms joined by single dots
// with nothing between them.
std::string LocalPartOf(const std::vector<TWord>& Words) {
  if (Words.empty()) Refuse("has nothing before the @");
  for (const TWord& word : Words) {
    if (word.Spaced) Refuse("has blanks in the part before the @");
  }
  bool wellFormed = Words.size() == 1 ? !Words[0].Dot : !Words.front().Dot && !Words.back().Dot;
  for (std::size_t i = 0; i < Words.size() && wellFormed; ++i) {
    if (Words.size() > 1 && Words[i].Quoted) wellFormed = false;
    if (i > 0 && Words[i].Dot == Words[i - 1].Dot) wellFormed = false;
  }
  if (!wellFormed) Refuse("has a bad part before the @");
  std::string local;
  for (const TWord& word : Words) local += word.Raw;
  return local;
}

// The words before a '<' as a display name: words (RFC 5322 3.2.5), with the dots of initials
// ("John Q. Public") that older mail still writes there, and the commas of a name typed unquoted
// ("Lee, Ann"), which are taken into the name since only one address follows.
std::string DisplayNameOf(const std::vector<TWord>& Words) {
  if (!Words.empty() && Words.front().Dot) Refuse("has a bad display name");
  std::string name;
  for (const TWord& word : Words) {
    if (word.Spaced) name += ' ';
    name += word.Text;
  }
  return name;
}

TMailbox ReadMailbox(const std::string& Text) {
  if (Text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
    Refuse("holds a CR, LF or NUL character");
  }
  const std::size_t badByte = FindInvalidUtf8(Text.data(), Text.size());
  if (badByte != Text.size()) Refuse("is not UTF-8 (byte offset " + std::to_string(badByte) + ")");

  TAddressScanner scanner(Text);
  scanner.SkipCfws();
  if (scanner.AtEnd()) Refuse("is empty", true);
  const std::vector<TWord> words = ReadWords(scanner);
  // A comma belongs to a display name only when an angle address follows; anywhere else it
  // separates addresses.
  if (const auto comma =
          std::find_if(words.begin(), words.end(), [](const TWord& W) { return W.Comma; });
      comma != words.end() &&
      (comma == words.begin() || scanner.AtEnd() || scanner.Peek() != '<')) {
    Refuse(comma == words.begin() ? "begins with a comma" : "holds more than one address");
  }
  if (scanner.AtEnd()) Refuse("has no @");
  TMailbox mailbox;
  switch (scanner.Peek()) {
    case '@':
      mailbox.Address = LocalPartOf(words);
      scanner.Skip();
      scanner.SkipCfws();
      mailbox.Address += '@' + scanner.Domain();
      break;
    case '<': {
      mailbox.DisplayName = DisplayNameOf(words);
      scanner.Skip();
      scanner.SkipCfws();
      if (scanner.AtEnd()) Refuse("has no closing >");
      if (scanner.Peek() == '>') Refuse("has no address between < and >", true);
      mailbox.Address = scanner.LocalPart();
      if (mailbox.Address.empty()) {
        Refuse(scanner.Peek() == '@' ? "has nothing before the @" : "has a bad part before the @");
      }
      scanner.SkipCfws();
      if (scanner.AtEnd()) Refuse("has no closing >");
      if (scanner.Peek() != '@') {
        Refuse(scanner.Peek() == '>' ? "has no @" : "has a bad part before the @");
      }
      scanner.Skip();
      scanner.SkipCfws();
      mailbox.Address += '@' + scanner.Domain();
      scanner.SkipCfws();
      if (scanner.AtEnd()) Refuse("has no closing >");
      if (scanner.Peek() != '>') Refuse("has text after the address inside <>");
      scanner.Skip();
      break;
    }
    case ':':
      Refuse("is a group, and a group is not a single address");
    case '>':
      Refuse("has a > without <");
    default:
      Refuse("has the unexpected character '" + EscapeControls(std::string(1, scanner.Peek())) +
             "'");
  }
  scanner.Finish();
  const std::size_t at = mailbox.Address.rfind('@');
  mailbox.Utf8LocalPart = HoldsNonAscii(std::string_view(mailbox.Address).substr(0, at));
  try {
    mailbox.WireAddress =
        mailbox.Address.substr(0, at + 1) + AsciiDomain(mailbox.Address.substr(at + 1));
  } catch (const EIpIdnaError& e) {
    Refuse("has a domain that is not a valid international domain name (" + e.Reason + ")");
  }
  return mailbox;
}

// Position after the Close that ends the part opening at Pos (quoted pairs skipped; Open
// nests when Nested); the text's end when the part is not closed.
std::size_t AfterDelimited(const std::string& Text, std::size_t Pos, char Open, char Close,
                           bool Nested) {
  int depth = 1;
  for (std::size_t i = Pos + 1; i < Text.size(); ++i) {
    const char c = Text[i];
    if (c == '\\') {
      ++i;
    } else if (c == Close) {
      if (--depth == 0) return i + 1;
    } else if (Nested && c == Open) {
      ++depth;
    }
  }
  return Text.size();
}

std::string WithoutBlanks(const std::string& Text) {
  const std::size_t first = Text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return Text.substr(first, Text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

TMailbox ParseMailbox(const std::string& Text, const std::string& Field) {
  try {
    return ReadMailbox(Text);
  } catch (const TProblem& problem) {
    const std::string subject = Field.empty() ? "The address" : "The " + Field + " address";
    const bool blank = WithoutBlanks(Text).empty();
    throw EIpAddressError(
        subject + (blank ? "" : " '" + EscapeControls(Text) + "'") + " " + problem.Reason,
        problem.Empty);
  }
}

TStringList SplitAddressList(const std::string& Text) {
  TStringList pieces;
  std::size_t start = 0;
  bool inAngle = false;
  for (std::size_t i = 0; i <= Text.size();) {
    const char c = i < Text.size() ? Text[i] : ',';
    if (c == '"') {
      i = AfterDelimited(Text, i, '"', '"', false);
    } else if (c == '(') {
      i = AfterDelimited(Text, i, '(', ')', true);
    } else if (c == '[') {
      i = AfterDelimited(Text, i, '[', ']', false);
    } else {
      if (c == '<') inAngle = true;
      if (c == '>') inAngle = false;
      if (c == ',' && (!inAngle || i == Text.size())) {
        std::string piece = WithoutBlanks(Text.substr(start, i - start));
        if (!piece.empty()) pieces.push_back(std::move(piece));
        start = i + 1;
      }
      ++i;
    }
  }
  return pieces;
}

}  // namespace ip
