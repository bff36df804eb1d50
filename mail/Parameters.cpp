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
  const auto b = static_cast<unsigned char>(C);
  return b < ' ' || b >= 0x7F;
}

// Characters an extended value carries as they are (RFC 2231 attribute-char).
bool IsAttributeChar(char C) {
  return std::isalnum(static_cast<unsigned char>(C)) ||
         std::string_view("!#$&+-.^_`|~").find(C) != std::string_view::npos;
}

std::string PercentEncoded(const std::string& Value) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : Value) {
    if (IsAttributeChar(c)) {
      out += c;
    } else {
      const auto b = static_cast<unsigned char>(c);
      out += '%';
      out += Hex[b >> 4];
      out += Hex[b & 15];
    }
  }
  return out;
}

std::string PercentDecoded(const std::string& Value) {
  std::string out;
  for (std::size_t i = 0; i < Value.size(); ++i) {
    if (Value[i] == '%' && i + 2 < Value.size()) {
      const int high = HexDigitValue(Value[i + 1]), low = HexDigitValue(Value[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += Value[i];
  }
  return out;
}

// One "name=value" piece as written: the name, and the value without its quotes and escapes.
struct TRawParam {
  std::string Name;
  std::string Value;
};

// Splits Value at ";" outside quoted strings; the pieces keep their quotes.
std::vector<std::string> SplitParams(const std::string& Value) {
  std::vector<std::string> pieces(1);
  bool inQuotes = false;
  for (std::size_t i = 0; i < Value.size(); ++i) {
    const char c = Value[i];
    if (inQuotes && c == '\\' && i + 1 < Value.size()) {
      pieces.back() += c;
      pieces.back() += Value[++i];
      continue;
    }
    if (c == '"') inQuotes = !inQuotes;
    if (c == ';' && !inQuotes) {
      pieces.emplace_back();
    } else {
      pieces.back() += c;
    }
  }
  return pieces;
}

// A value without its quotes and escapes; characters outside quotes are kept as they are.
std::string Unquoted(const std::string& Value) {
  std::string out;
  bool inQuotes = false;
  for (std::size_t i = 0; i < Value.size(); ++i) {
    const char c = Value[i];
    if (inQuotes && c == '\\' && i + 1 < Value.size()) {
      out += Value[++i];
    } else if (c == '"') {
      inQuotes = !inQuotes;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string QuotedString(const std::string& Value) {
  std::string out = "\"";
  for (const char c : Value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

bool NeedsExtendedValue(const std::string& Value) {
  // A quote or backslash is escaped correctly in a quoted string, yet some readers cut the name
  // at the escaped quote; in the extended form every reader tried keeps it.
  return std::any_of(Value.begin(), Value.end(),
                     [](char C) { return IsControlOr8Bit(C) || C == '"' || C == '\\'; }) ||
         NeedsEncodedWords(Value);
}

void AddExtendedParam(const std::string& Name, const std::string& Value, TParamItems& Items) {
  const std::string encoded = "utf-8''" + PercentEncoded(Value);
  // A continuation line: TAB, the item and its ";".
  const std::size_t room = FoldLength - 2;
  if (Name.size() + 2 + encoded.size() <= room) {
    Items.push_back({Name + "*=" + encoded});
    return;
  }
  // Sections end at whole UTF-8 characters, since readers decode each section on its own.
  std::string section = "utf-8''";
  std::string head = Name + "*0*=";
  int number = 0;
  for (std::size_t i = 0; i < Value.size();) {
    std::size_t length = 1;
    while (i + length < Value.size() &&
           (static_cast<unsigned char>(Value[i + length]) & 0xC0) == 0x80 &&
           static_cast<unsigned char>(Value[i]) >= 0xC0 && length < 4)
      ++length;
    const std::string piece = PercentEncoded(Value.substr(i, length));
    if (head.size() + section.size() + piece.size() > room && section.size() > 0) {
      Items.push_back({head + section});
      section.clear();
      head = Name + '*' + std::to_string(++number) + "*=";
    }
    section += piece;
    i += length;
  }
  Items.push_back({head + section});
}

void AddParamHeader(const std::string& Name, TStringList& Lines, const TParamItems& Items) {
  std::vector<THeaderListItem> items;
  items.reserve(Items.size());
  for (const TParamItem& item : Items) {
    TStringList words{item.Text};
    words.insert(words.end(), item.More.begin(), item.More.end());
    items.push_back({std::move(words), true});
  }
  AddWordListHeader(Name, Lines, items, false, ';');
}

bool TParamValue::Has(const std::string& Name) const {
  return std::any_of(Params.begin(), Params.end(),
                     [&](const TParam& Param) { return Param.Name == Name; });
}

std::string TParamValue::Get(const std::string& Name) const {
  for (const TParam& param : Params) {
    if (param.Name == Name) return param.Value;
  }
  return {};
}

std::string TParamValue::GetText(const std::string& Name) const {
  for (const TParam& param : Params) {
    if (param.Name == Name) return param.Extended ? param.Value : DecodeEncodedWords(param.Value);
  }
  return {};
}

TParamValue ParseParamValue(const std::string& Value) {
  TParamValue result;
  const std::vector<std::string> pieces = SplitParams(Value);
  result.First = Trim(pieces[0]);

  // RFC 2231 sections by parameter name: section number -> (value, extended).
  std::map<std::string, std::map<int, std::pair<std::string, bool>>> sections;
  std::vector<std::string> order;
  const auto note = [&](const std::string& Name) {
    if (std::find(order.begin(), order.end(), Name) == order.end()) order.push_back(Name);
  };
  std::vector<std::pair<std::string, std::string>> plain;
  for (std::size_t p = 1; p < pieces.size(); ++p) {
    const std::size_t equals = pieces[p].find('=');
    if (equals == std::string::npos) continue;
    std::string name = LowerCase(Trim(pieces[p].substr(0, equals)));
    const std::string text = Unquoted(Trim(pieces[p].substr(equals + 1)));
    bool extended = false;
    if (!name.empty() && name.back() == '*') {
      extended = true;
      name.pop_back();
    }
    int section = -1;
    if (const std::size_t star = name.find('*'); star != std::string::npos) {
      const std::string number = name.substr(star + 1);
      if (number.empty() || number.size() > 3 ||
          !std::all_of(number.begin(), number.end(), [](char C) { return C >= '0' && C <= '9'; }))
        continue;
      section = std::stoi(number);
      name = name.substr(0, star);
    }
    if (section < 0 && !extended) {
      plain.emplace_back(name, text);
      note(name);
      continue;
    }
    sections[name].emplace(std::max(section, 0), std::make_pair(text, extended));
    note(name);
  }

  for (const std::string& name : order) {
    const auto found = sections.find(name);
    if (found == sections.end()) {
      for (const auto& param : plain) {
        if (param.first == name) {
          result.Params.push_back({name, param.second, false});
          break;
        }
      }
      continue;
    }
    // Sections in order from 0 until one is missing; the first extended one names the charset.
    std::string joined;
    bool latin1 = false;
    for (int section = 0;; ++section) {
      const auto piece = found->second.find(section);
      if (piece == found->second.end()) break;
      std::string text = piece->second.first;
      if (piece->second.second) {
        if (section == 0) {
          const std::size_t first = text.find('\''), second = text.find('\'', first + 1);
          if (first != std::string::npos && second != std::string::npos) {
            const std::string charset = LowerCase(text.substr(0, first));
            latin1 = charset == "iso-8859-1" || charset == "latin1";
            text = text.substr(second + 1);
          }
        }
        text = PercentDecoded(text);
      }
      joined += text;
    }
    if (latin1) joined = Latin1ToUtf8(joined);
    result.Params.push_back({name, joined, true});
  }
  return result;
}

}  // namespace ip
