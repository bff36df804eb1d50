// Header items read from a message, the table of known headers, and the text functions that read
// and build header lines (RFC 5322 section 2.2).

#include "mail/Headers.h"

namespace ip {

namespace {

// Turns raw header lines into named items and turns values back into header lines. LoadHeaders
// reads a block by taking a name, joining the continuation lines after it and storing one value
// per item, which IndexOfHeader then finds by lower-case name. GetHeaderValue and GetParamValue
// work on plain string lists instead and need no collection. On the writing side the functions
// append finished lines to the caller's list, and AddListHeader hands its work to
// AddWordListHeader, where the line limits are applied.
bool IsNameChar(char C) { return C >= '!' && C <= '~' && C != ':'; }

bool IsContinuation(const std::string& Line) {
  return !Line.empty() && (Line[0] == ' ' || Line[0] == '\t');
}

}  // namespace

// A row fewer than HeaderInfoCount would still compile and leave a null Name at the end, so change
// both together.
const TIpHeaderInfo HeaderInfo[HeaderInfoCount] = {
    {0, "BCC"},
    {1, "CC"},
    {2, "Control"},
    {3, "Date"},
    {4, "Disposition-Notification-To"},
    {5, "Followup-To"},
    {6, "From"},
    {7, "In-Reply-To"},
    {8, "Keywords"},
    {9, "Message-ID"},
    {10, "Newsgroups"},
    {11, "NNTP-Posting-Host"},
    {12, "Organization"},
    {13, "Path"},
    {14, "Posting-Host"},
    {15, "Received"},
    {16, "References"},
    {17, "Reply-To"},
    {18, "Return-Path"},
    {19, "Sender"},
    {20, "Subject"},
    {21, "To"},
    {22, "X-"},
    {23, "X-Dero"},
};

// Both forms are set together because IndexOfHeader compares only the lower-case one.
void TIpHeaderItem::SetName(const std::string& Value) {
  FName = Value;
  FNameL = LowerCase(Value);
}

TIpHeaderItem& TIpHeaderCollection::Add() {
  // Items are held by pointer, so a returned reference stays valid while the list grows, until
  // Clear.
  FItems.push_back(std::make_unique<TIpHeaderItem>());
  return *FItems.back();
}

int TIpHeaderCollection::IndexOfHeader(const std::string& Name) const {
  const std::string wanted = LowerCase(Name);
  for (std::size_t i = 0; i < FItems.size(); ++i) {
    if (FItems[i]->NameL() == wanted) return static_cast<int>(i);
  }
  return -1;
}

void TIpHeaderCollection::LoadHeaders(const TStringList& Lines, bool Append) {
  if (!Append) Clear();
  for (std::size_t i = 0; i < Lines.size(); ++i) {
    const std::string& line = Lines[i];
    std::size_t nameEnd = 0;
    while (nameEnd < line.size() && IsNameChar(line[nameEnd])) ++nameEnd;
    // Skips empty lines and continuation lines that have no header before them.
    if (nameEnd == 0) continue;

    TIpHeaderItem& item = Add();
    item.SetName(line.substr(0, nameEnd));
    // This can lie one past the end when the name fills the line; substr would throw there, hence
    // the size test below.
    std::size_t valueStart = nameEnd + 1;
    while (valueStart < line.size() && (line[valueStart] == ' ' || line[valueStart] == '\t'))
      ++valueStart;
    std::string value = valueStart < line.size() ? line.substr(valueStart) : std::string();
    // Each folding point keeps one TAB, so the value can be written back folded the same way.
    while (i + 1 < Lines.size() && IsContinuation(Lines[i + 1])) {
      value += '\t';
      // Advancing i here consumes the continuation line, so the outer loop does not take it for a
      // header.
      value += Trim(Lines[++i]);
    }
    // The outer Trim drops the leading TAB left when the text starts only on the first
    // continuation line.
    item.SetValue({Trim(value)});
  }
}

void SplitTrimmed(const std::string& Text, char Separator, TStringList& List) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = Text.find(Separator, start);
    const std::size_t pieceEnd = end == std::string::npos ? Text.size() : end;
    // The test is on the untrimmed length: "a;; ;b" cut at ';' gives "a", "" and "b".
    if (pieceEnd > start) List.push_back(Trim(Text.substr(start, pieceEnd - start)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

void GetParamValue(const std::string& Name, const TStringList& List, std::string& Value) {
  Value.clear();
  for (const std::string& item : List) {
    // Only a prefix is compared, so Name has to carry its own "=": "name=" with the item name="a
    // b" gives a b.
    if (!StartsWithNoCase(item, Name)) continue;
    for (std::size_t i = Name.size(); i < item.size(); ++i) {
      if (item[i] != '"') Value += item[i];
    }
    return;
  }
}

void GetHeaderValue(const std::string& Name, const TStringList& Lines, std::string& Value) {
  Value.clear();
  for (std::size_t i = 0; i < Lines.size(); ++i) {
    if (!StartsWithNoCase(Lines[i], Name)) continue;
    Value = Lines[i].substr(Name.size());
    // An empty line adds nothing and does not end the value; the next line that starts without a
    // blank does.
    for (++i; i < Lines.size() && (Lines[i].empty() || IsContinuation(Lines[i])); ++i)
      Value += Lines[i];
    return;
  }
}

void AddHeaderLine(const std::string& Name, TStringList& Lines, const std::string& Value) {
  if (!Value.empty()) Lines.push_back(Name + Value);
}

void AddListHeader(const std::string& Name, TStringList& Lines, const TStringList& Items,
                   bool OnePerLine, char Separator) {
  std::vector<THeaderListItem> items;
  items.reserve(Items.size());
  // One word per item with Folds false: such an item is never broken inside, and only
  // MaxHeaderLine can move it to a new line.
  for (const std::string& item : Items) items.push_back({{item}, false});
  AddWordListHeader(Name, Lines, items, OnePerLine, Separator);
}

// Each item needs at least one word, since words[0] is read unchecked.
void AddWordListHeader(const std::string& Name, TStringList& Lines,
                       const std::vector<THeaderListItem>& Items, bool OnePerLine, char Separator) {
  if (Items.empty()) return;
  std::string line = Name;
  // A line is only cut after an item, never left holding just its name or a lone TAB.
  bool holdsItem = false;
  const auto nextLine = [&] {
    Lines.push_back(std::move(line));
    // Gives the moved-from string a known content again before it is appended to.
    line.assign(1, '\t');
    holdsItem = false;
  };
  for (std::size_t i = 0; i < Items.size(); ++i) {
    const TStringList& words = Items[i].Words;
    const bool separated = i + 1 < Items.size() && Separator != 0;
    // The separator follows the item's last word, so only that word's room counts it.
    const auto tailAfter = [&](std::size_t Word) {
      return separated && Word + 1 == words.size() ? std::size_t{1} : std::size_t{0};
    };
    const std::size_t limit = Items[i].Folds ? FoldLength : MaxHeaderLine;
    // With Folds, a line of 70 and a lone word of 8 make 78 and fit; a separator after it makes 79
    // and starts a new line.
    if (holdsItem && line.size() + words[0].size() + tailAfter(0) > limit) nextLine();
    line += words[0];
    for (std::size_t w = 1; w < words.size(); ++w) {
      if (line.size() + 1 + words[w].size() + tailAfter(w) > FoldLength) {
        // Not nextLine: the blank between words becomes the start of the continuation line, so no
        // TAB is wanted.
        Lines.push_back(std::move(line));
        line = " " + words[w];
      } else {
        line += " " + words[w];
      }
    }
    holdsItem = true;
    // Leaving before the separator and the line break keeps the last item bare and avoids a
    // closing line with just a TAB.
    if (i + 1 == Items.size()) break;
    if (Separator != 0) line += Separator;
    if (OnePerLine) nextLine();
  }
  Lines.push_back(std::move(line));
}

void AddSplitHeader(const std::string& Name, TStringList& Lines, const TStringList& Items,
                    bool Split, char SplitChar) {
  for (const std::string& item : Items) {
    if (!Split) {
      Lines.push_back(Name + item);
      continue;
    }
    TStringList pieces;
    SplitTrimmed(item, SplitChar, pieces);
    // An item that yields no pieces, such as an empty one, still writes its Name line.
    Lines.push_back(Name + (pieces.empty() ? std::string() : pieces[0]));
    for (std::size_t p = 1; p < pieces.size(); ++p) Lines.push_back("\t" + pieces[p]);
  }
}

}  // namespace ip
