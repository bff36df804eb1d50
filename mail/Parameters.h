#pragma once
// Parameters of Content-Type and Content-Disposition: written as tokens, quoted strings (RFC 2045)
// or, for values outside printable ASCII, RFC 2231 extended values; read back from all of these,
// continuations included.

#include <string>
#include <utility>
#include <vector>

#include "mail/Headers.h"

namespace ip {

// One parameter item ready for the line, and whether it may begin a continuation line of its own
// so that the line stays within 78 characters.
struct TParamItem {
  std::string Text;
  bool Folds = false;
};
using TParamItems = std::vector<TParamItem>;

// Value in double quotes, with '"' and '\' escaped by a backslash.
std::string QuotedString(const std::string& Value);
// True when Value holds a control character or an 8-bit byte, which a quoted string cannot
// carry, a quote or backslash, or text that a reader would take for encoded words.
bool NeedsExtendedValue(const std::string& Value);
// Name*=utf-8''value in percent escapes, cut into Name*0*=, Name*1*= ... when one line cannot
// hold it.
void AddExtendedParam(const std::string& Name, const std::string& Value, TParamItems& Items);
// A Content-Type or Content-Disposition line: items joined by ";" on one line under the list
// rule, except that a folding item that would take the line past 78 characters begins a TAB
// continuation line.
void AddParamHeader(const std::string& Name, TStringList& Lines, const TParamItems& Items);

// A header value read back: the part before the first ";" and the parameters by lower-case name,
// the first of each name kept. Splits only at ";" outside quoted strings, unescapes quoted
// strings, joins RFC 2231 continuations and decodes their percent escapes.
struct TParamValue {
  struct TParam {
    std::string Name;
    std::string Value;
    bool Extended;  // given in RFC 2231 form, so never holding encoded words
  };
  std::string First;
  std::vector<TParam> Params;
  bool Has(const std::string& Name) const;
  // The value of Name; empty when absent.
  std::string Get(const std::string& Name) const;
  // The value of Name with the encoded words of a plain value decoded.
  std::string GetText(const std::string& Name) const;
};
TParamValue ParseParamValue(const std::string& Value);

}  // namespace ip
