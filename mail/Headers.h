#pragma once
// Header lines: items read from a header block, the table of known headers, and the small text
// functions that read header values and parameters and build header lines.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/IpUtils.h"

namespace ip {

using TStringList = std::vector<std::string>;

class TIpHeaderItem {
 public:
  const std::string& Name() const { return FName; }
  // Also sets NameL.
  void SetName(const std::string& Value);
  // Name in lower case, for lookups.
  const std::string& NameL() const { return FNameL; }
  const TStringList& Value() const { return FValue; }
  TStringList& Value() { return FValue; }
  void SetValue(const TStringList& Lines) { FValue = Lines; }

  // True once a message property took this header over; such items are not written back.
  bool IsProperty = false;

 private:
  std::string FName;
  std::string FNameL;
  TStringList FValue;
};

class TIpHeaderCollection {
 public:
  // Owner is the object that reports this collection as its own (the message); not owned.
  explicit TIpHeaderCollection(void* Owner) : FOwner(Owner) {}

  void* Owner() const { return FOwner; }
  TIpHeaderItem& Add();
  void Clear() { FItems.clear(); }
  int Count() const { return static_cast<int>(FItems.size()); }
  TIpHeaderItem& Items(int Index) { return *FItems.at(static_cast<std::size_t>(Index)); }
  const TIpHeaderItem& Items(int Index) const {
    return *FItems.at(static_cast<std::size_t>(Index));
  }

  // Index of the first item whose NameL equals Name in lower case; -1 when none.
  int IndexOfHeader(const std::string& Name) const;
  // Parses a block of header lines into items, one item with one value line per header, each
  // folding point marked by a TAB. Clears the collection first unless Append.
  void LoadHeaders(const TStringList& Lines, bool Append);

 private:
  void* FOwner;
  std::vector<std::unique_ptr<TIpHeaderItem>> FItems;
};

// The known headers; Kind equals the row's index. Rows 15 ("Received") and 22 ("X-") take every
// header whose name begins with them.
struct TIpHeaderInfo {
  std::uint8_t Kind;
  const char* Name;
};
inline constexpr int HeaderInfoCount = 24;
extern const TIpHeaderInfo HeaderInfo[HeaderInfoCount];

// Lines are folded to stay within this many characters where they can be (RFC 5322 section
// 2.1.1).
inline constexpr std::size_t FoldLength = 78;
// No header line may pass this many octets.
inline constexpr std::size_t MaxHeaderLine = 998;

// Cuts Text at each Separator; each non-empty piece is trimmed (blanks and control characters)
// and appended, even when trimming leaves nothing.
void SplitTrimmed(const std::string& Text, char Separator, TStringList& List);
// The rest of the first item beginning with Name (any case), double quotes removed; else empty.
void GetParamValue(const std::string& Name, const TStringList& List, std::string& Value);
// The rest of the first line beginning with Name (any case; Name ends in ": "), with the
// continuation lines that follow it appended unchanged.
void GetHeaderValue(const std::string& Name, const TStringList& Lines, std::string& Value);
// Appends Name + Value when Value is not empty.
void AddHeaderLine(const std::string& Name, TStringList& Lines, const std::string& Value);
// A list header: items joined by Separator (0: nothing between them), one per line when
// OnePerLine, a TAB continuation line whenever a line would pass 998 octets.
void AddListHeader(const std::string& Name, TStringList& Lines, const TStringList& Items,
                   bool OnePerLine, char Separator);
// One item of a list header: the words it goes out as, joined by one blank (an address after its
// encoded display name), and whether its line stays within FoldLength rather than only within
// MaxHeaderLine.
struct THeaderListItem {
  TStringList Words;
  bool Folds = false;
};
// The list rule of AddListHeader for such items: an item begins a continuation line when its
// first word would take the line past its limit, and a word after the first folds onto a line of
// its own, after a blank, when it would take the line past FoldLength.
void AddWordListHeader(const std::string& Name, TStringList& Lines,
                       const std::vector<THeaderListItem>& Items, bool OnePerLine, char Separator);
// A split header: each item cut at SplitChar into a first line under Name and TAB continuation
// lines; with Split false each item goes out unchanged under Name, one line per item.
void AddSplitHeader(const std::string& Name, TStringList& Lines, const TStringList& Items,
                    bool Split, char SplitChar);

}  // namespace ip
