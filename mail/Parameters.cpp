// MIME parameters (RFC 2045 section 5.1, RFC 2231): quoting and extended values when writing,
// quoted strings, continuations and charsets when reading back.

#include "mail/Parameters.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string_view>

#include "mail/HeaderWords.h"

namespace ip {

namespace {

bool IsControlOr8Bit(char C) {
  const auto B = static_cast<unsigned char>(C);
  return B < ' ' || B >= 0x7F;
}

// Characters an extended value carries as they are (RFC 2231 attribute-char).
bool IsAttributeChar(char C) {
  return std::isalnum(static_cast<unsigned char>(C)) ||
         std::string_view("!#$&+-.^_`|~").find(C) != std::string_view::npos;
}

std::string PercentEncoded(const std::string& Value) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string Out;
  for (const char C : Value) {
    if (IsAttributeChar(C)) {
      Out += C;
    } else {
      const auto B = static_cast<unsigned char>(C);
      Out += '%';
      Out += Hex[B >> 4];
      Out += Hex[B & 15];
    }
  }
  return Out;
}

int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  const char U = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  return U >= 'A' && U <= 'F' ? U - 'A' + 10 : -1;
}

std::string PercentDecoded(const std::string& Value) {
  std::string Out;
  for (std::size_t I = 0; I < Value.size(); ++I) {
    if (Value[I] == '%' && I + 2 < Value.size()) {
      const int High = HexValue(Value[I + 1]), Low = HexValue(Value[I + 2]);
      if (High >= 0 && Low >= 0) {
        Out += static_cast<char>(High * 16 + Low);
        I += 2;
        continue;
      }
    }
    Out += Value[I];
  }
  return Out;
}

std::string Lower(std::string S) {
  for (char& C : S) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return S;
}

// One "name=value" piece as written: the name, and the value without its quotes and escapes.
struct TRawParam {
  std::string Name;
  std::string Value;
};

// Splits Value at ";" outside quoted strings; the pieces keep their quotes.
std::vector<std::string> SplitParams(const std::string& Value) {
  std::vector<std::string> Pieces(1);
  bool InQuotes = false;
  for (std::size_t I = 0; I < Value.size(); ++I) {
    const char C = Value[I];
    if (InQuotes && C == '\\' && I + 1 < Value.size()) {
      Pieces.back() += C;
      Pieces.back() += Value[++I];
      continue;
    }
    if (C == '"') InQuotes = !InQuotes;
    if (C == ';' && !InQuotes) {
      Pieces.emplace_back();
    } else {
      Pieces.back() += C;
    }
  }
  return Pieces;
}

// A value without its quotes and escapes; characters outside quotes are kept as they are.
std::string Unquoted(const std::string& Value) {
  std::string Out;
  bool InQuotes = false;
  for (std::size_t I = 0; I < Value.size(); ++I) {
    const char C = Value[I];
    if (InQuotes && C == '\\' && I + 1 < Value.size()) {
      Out += Value[++I];
    } else if (C == '"') {
      InQuotes = !InQuotes;
    } else {
      Out += C;
    }
  }
  return Out;
}

}  // namespace

std::string QuotedString(const std::string& Value) {
  std::string Out = "\"";
  for (const char C : Value) {
    if (C == '"' || C == '\\') Out += '\\';
    Out += C;
  }
  return Out + '"';
}

bool NeedsExtendedValue(const std::string& Value) {
  // A quote or backslash is escaped correctly in a quoted string, yet some readers cut the name
  // at the escaped quote; in the extended form every reader tried keeps it.
  return std::any_of(Value.begin(), Value.end(),
                     [](char C) { return IsControlOr8Bit(C) || C == '"' || C == '\\'; }) ||
         DecodeEncodedWords(Value) != Value;
}

void AddExtendedParam(const std::string& Name, const std::string& Value, TParamItems& Items) {
  const std::string Encoded = "utf-8''" + PercentEncoded(Value);
  // A continuation line: TAB, the item and its ";".
  const std::size_t Room = FoldLength - 2;
  if (Name.size() + 2 + Encoded.size() <= Room) {
    Items.push_back({Name + "*=" + Encoded, true});
    return;
  }
  // Sections end at whole UTF-8 characters, since readers decode each section on its own.
  std::string Section = "utf-8''";
  std::string Head = Name + "*0*=";
  int Number = 0;
  for (std::size_t I = 0; I < Value.size();) {
    std::size_t Length = 1;
    while (I + Length < Value.size() &&
           (static_cast<unsigned char>(Value[I + Length]) & 0xC0) == 0x80 &&
           static_cast<unsigned char>(Value[I]) >= 0xC0 && Length < 4)
      ++Length;
    const std::string Char = PercentEncoded(Value.substr(I, Length));
    if (Head.size() + Section.size() + Char.size() > Room && Section.size() > 0) {
      Items.push_back({Head + Section, true});
      Section.clear();
      Head = Name + '*' + std::to_string(++Number) + "*=";
    }
    Section += Char;
    I += Length;
  }
  Items.push_back({Head + Section, true});
}

void AddParamHeader(const std::string& Name, TStringList& Lines, const TParamItems& Items) {
  const bool AnyFolds = std::any_of(Items.begin(), Items.end(),
                                    [](const TParamItem& Item) { return Item.Folds; });
  TStringList Texts;
  for (const TParamItem& Item : Items) Texts.push_back(Item.Text);
  if (!AnyFolds) {
    AddListHeader(Name, Lines, Texts, false, ';');
    return;
  }
  std::string Line = Name;
  for (std::size_t I = 0; I < Items.size(); ++I) {
    const std::size_t Tail = I + 1 < Items.size() ? 1 : 0;
    const std::size_t Limit = Items[I].Folds ? FoldLength : MaxHeaderLine;
    if (I > 0 && Line.size() + Items[I].Text.size() + Tail > Limit) {
      Lines.push_back(std::move(Line));
      Line.assign(1, '\t');
    }
    Line += Items[I].Text;
    if (Tail != 0) Line += ';';
  }
  Lines.push_back(std::move(Line));
}

bool TParamValue::Has(const std::string& Name) const {
  return std::any_of(Params.begin(), Params.end(),
                     [&](const TParam& Param) { return Param.Name == Name; });
}

std::string TParamValue::Get(const std::string& Name) const {
  for (const TParam& Param : Params) {
    if (Param.Name == Name) return Param.Value;
  }
  return {};
}

std::string TParamValue::GetText(const std::string& Name) const {
  for (const TParam& Param : Params) {
    if (Param.Name == Name) return Param.Extended ? Param.Value : DecodeEncodedWords(Param.Value);
  }
  return {};
}

TParamValue ParseParamValue(const std::string& Value) {
  TParamValue Result;
  const std::vector<std::string> Pieces = SplitParams(Value);
  Result.First = Trim(Pieces[0]);

  // RFC 2231 sections by parameter name: section number -> (value, extended).
  std::map<std::string, std::map<int, std::pair<std::string, bool>>> Sections;
  std::vector<std::string> Order;
  const auto Note = [&](const std::string& Name) {
    if (std::find(Order.begin(), Order.end(), Name) == Order.end()) Order.push_back(Name);
  };
  std::vector<std::pair<std::string, std::string>> Plain;
  for (std::size_t P = 1; P < Pieces.size(); ++P) {
    const std::size_t Equals = Pieces[P].find('=');
    if (Equals == std::string::npos) continue;
    std::string Name = Lower(Trim(Pieces[P].substr(0, Equals)));
    const std::string Text = Unquoted(Trim(Pieces[P].substr(Equals + 1)));
    bool Extended = false;
    if (!Name.empty() && Name.back() == '*') {
      Extended = true;
      Name.pop_back();
    }
    int Section = -1;
    if (const std::size_t Star = Name.find('*'); Star != std::string::npos) {
      const std::string Number = Name.substr(Star + 1);
      if (Number.empty() || Number.size() > 3 ||
          !std::all_of(Number.begin(), Number.end(),
                       [](char C) { return C >= '0' && C <= '9'; }))
        continue;
      Section = std::stoi(Number);
      Name = Name.substr(0, Star);
    }
    if (Section < 0 && !Extended) {
      Plain.emplace_back(Name, Text);
      Note(Name);
      continue;
    }
    Sections[Name].emplace(std::max(Section, 0), std::make_pair(Text, Extended));
    Note(Name);
  }

  for (const std::string& Name : Order) {
    const auto Found = Sections.find(Name);
    if (Found == Sections.end()) {
      for (const auto& Param : Plain) {
        if (Param.first == Name) {
          Result.Params.push_back({Name, Param.second, false});
          break;
        }
      }
      continue;
    }
    // Sections in order from 0 until one is missing; the first extended one names the charset.
    std::string Joined;
    bool Latin1 = false;
    for (int Section = 0;; ++Section) {
      const auto Piece = Found->second.find(Section);
      if (Piece == Found->second.end()) break;
      std::string Text = Piece->second.first;
      if (Piece->second.second) {
        if (Section == 0) {
          const std::size_t First = Text.find('\''), Second = Text.find('\'', First + 1);
          if (First != std::string::npos && Second != std::string::npos) {
            const std::string Charset = Lower(Text.substr(0, First));
            Latin1 = Charset == "iso-8859-1" || Charset == "latin1";
            Text = Text.substr(Second + 1);
          }
        }
        Text = PercentDecoded(Text);
      }
      Joined += Text;
    }
    if (Latin1) Joined = Latin1ToUtf8(Joined);
    Result.Params.push_back({Name, Joined, true});
  }
  return Result;
}

}  // namespace ip
