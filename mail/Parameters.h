#pragma once
// Parameters of Content-Type and Content-Disposition: written as tokens, quoted strings (RFC 2045)
// or, for values outside printable ASCII, RFC 2231 extended values; read back from all of these,
// continuations included.

#include <string>
#include <utility>
#include <vector>

#include "mail/Headers.h"

namespace ip {

// One parameter item ready for the line ("name=value"), and the words that continue its value
// after a blank (the encoded words of a quoted name), each of which may begin a line of its own.
struct TParamItem {
  std::string Text;
  TStringList More = {};
};
using TParamItems = std::vector<TParamItem>;

// Value in double quotes, with '"' and '\' escaped by a backslash.
std::string QuotedString(const std::string& Value);
// True when Value holds a control character or an 8-bit byte, which a quoted string cannot
// carry, a quote or backslash, or anything of the form of an encoded word.
bool NeedsExtendedValue(const std::string& Value);
// Name*=utf-8''value in percent escapes, cut into Name*0*=, Name*1*= ... when one line cannot
// hold it.
void AddExtendedParam(const std::string& Name, const std::string& Value, TParamItems& Items);
// A Content-Type or Content-Disposition line: items joined by ";", an item after the first
// beginning a TAB continuation line when it would take the line past 78 characters.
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
