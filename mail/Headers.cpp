// Header items read from a message, the table of known headers, and the text functions that read
// and build header lines (RFC 5322 section 2.2).

#include "mail/Headers.h"

#include <cctype>

namespace ip {

namespace {

// A list header goes on in a TAB continuation line rather than grow a line past this many
// octets, its separator included (RFC 5322 section 2.1.1).
constexpr std::size_t MaxLineLength = 998;

std::string Lower(std::string S) {
  for (char& C : S) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return S;
}

bool IsBlankOrControl(char C) { return static_cast<unsigned char>(C) <= ' '; }

bool StartsWithNoCase(const std::string& S, const std::string& Prefix) {
  if (S.size() < Prefix.size()) return false;
  for (std::size_t I = 0; I < Prefix.size(); ++I) {
    if (std::tolower(static_cast<unsigned char>(S[I])) !=
        std::tolower(static_cast<unsigned char>(Prefix[I])))
      return false;
  }
  return true;
}

bool IsNameChar(char C) { return C >= '!' && C <= '~' && C != ':'; }

bool IsContinuation(const std::string& Line) {
  return !Line.empty() && (Line[0] == ' ' || Line[0] == '\t');
}

}  // namespace

const TIpHeaderInfo HeaderInfo[HeaderInfoCount] = {
    {0, "BCC"},          {1, "CC"},
    {2, "Control"},      {3, "Date"},
    {4, "Disposition-Notification-To"},
    {5, "Followup-To"},  {6, "From"},
    {7, "In-Reply-To"},  {8, "Keywords"},
    {9, "Message-ID"},   {10, "Newsgroups"},
    {11, "NNTP-Posting-Host"},
    {12, "Organization"}, {13, "Path"},
    {14, "Posting-Host"}, {15, "Received"},
    {16, "References"},  {17, "Reply-To"},
    {18, "Return-Path"}, {19, "Sender"},
    {20, "Subject"},     {21, "To"},
    {22, "X-"},          {23, "X-Dero"},
};

void TIpHeaderItem::SetName(const std::string& Value) {
  FName = Value;
  FNameL = Lower(Value);
}

TIpHeaderItem& TIpHeaderCollection::Add() {
  FItems.push_back(std::make_unique<TIpHeaderItem>());
  return *FItems.back();
}

int TIpHeaderCollection::IndexOfHeader(const std::string& Name) const {
  const std::string Wanted = Lower(Name);
  for (std::size_t I = 0; I < FItems.size(); ++I) {
    if (FItems[I]->NameL() == Wanted) return static_cast<int>(I);
  }
  return -1;
}

void TIpHeaderCollection::LoadHeaders(const TStringList& Lines, bool Append) {
  if (!Append) Clear();
  for (std::size_t I = 0; I < Lines.size(); ++I) {
    const std::string& Line = Lines[I];
    std::size_t NameEnd = 0;
    while (NameEnd < Line.size() && IsNameChar(Line[NameEnd])) ++NameEnd;
    if (NameEnd == 0) continue;

    TIpHeaderItem& Item = Add();
    Item.SetName(Line.substr(0, NameEnd));
    std::size_t ValueStart = NameEnd + 1;
    while (ValueStart < Line.size() && (Line[ValueStart] == ' ' || Line[ValueStart] == '\t'))
      ++ValueStart;
    std::string Value = ValueStart < Line.size() ? Line.substr(ValueStart) : std::string();
    // Each folding point keeps one TAB, so the value can be written back folded the same way.
    while (I + 1 < Lines.size() && IsContinuation(Lines[I + 1])) {
      Value += '\t';
      Value += Trim(Lines[++I]);
    }
    Item.SetValue({Trim(Value)});
  }
}

std::string Trim(const std::string& S) {
  std::size_t B = 0, E = S.size();
  while (B < E && IsBlankOrControl(S[B])) ++B;
  while (E > B && IsBlankOrControl(S[E - 1])) --E;
  return S.substr(B, E - B);
}

void SplitTrimmed(const std::string& Text, char Separator, TStringList& List) {
  std::size_t Start = 0;
  for (;;) {
    const std::size_t End = Text.find(Separator, Start);
    const std::size_t PieceEnd = End == std::string::npos ? Text.size() : End;
    if (PieceEnd > Start) List.push_back(Trim(Text.substr(Start, PieceEnd - Start)));
    if (End == std::string::npos) break;
    Start = End + 1;
  }
}

void GetParamValue(const std::string& Name, const TStringList& List, std::string& Value) {
  Value.clear();
  for (const std::string& Item : List) {
    if (!StartsWithNoCase(Item, Name)) continue;
    for (std::size_t I = Name.size(); I < Item.size(); ++I) {
      if (Item[I] != '"') Value += Item[I];
    }
    return;
  }
}

void GetHeaderValue(const std::string& Name, const TStringList& Lines, std::string& Value) {
  Value.clear();
  for (std::size_t I = 0; I < Lines.size(); ++I) {
    if (!StartsWithNoCase(Lines[I], Name)) continue;
    Value = Lines[I].substr(Name.size());
    for (++I; I < Lines.size() && (Lines[I].empty() || IsContinuation(Lines[I])); ++I)
      Value += Lines[I];
    return;
  }
}

void AddHeaderLine(const std::string& Name, TStringList& Lines, const std::string& Value) {
  if (!Value.empty()) Lines.push_back(Name + Value);
}

void AddListHeader(const std::string& Name, TStringList& Lines, const TStringList& Items,
                   bool OnePerLine, char Separator) {
  if (Items.empty()) return;
  std::string Line = Name;
  // A line is only cut after an item, never left holding just its name or a lone TAB.
  bool HoldsItem = false;
  const auto Continue = [&] {
    Lines.push_back(std::move(Line));
    Line.assign(1, '\t');
    HoldsItem = false;
  };
  for (std::size_t I = 0; I < Items.size(); ++I) {
    const std::size_t Tail = I + 1 < Items.size() && Separator != 0 ? 1 : 0;
    if (HoldsItem && Line.size() + Items[I].size() + Tail > MaxLineLength) Continue();
    Line += Items[I];
    HoldsItem = true;
    if (I + 1 == Items.size()) break;
    if (Separator != 0) Line += Separator;
    if (OnePerLine) Continue();
  }
  Lines.push_back(Line);
}

void AddSplitHeader(const std::string& Name, TStringList& Lines, const TStringList& Items,
                    bool Split, char SplitChar) {
  for (const std::string& Item : Items) {
    if (!Split) {
      Lines.push_back(Name + Item);
      continue;
    }
    TStringList Pieces;
    SplitTrimmed(Item, SplitChar, Pieces);
    Lines.push_back(Name + (Pieces.empty() ? std::string() : Pieces[0]));
    for (std::size_t P = 1; P < Pieces.size(); ++P) Lines.push_back("\t" + Pieces[P]);
  }
}

}  // namespace ip
