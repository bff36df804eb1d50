#pragma once
// International domain names (IDNA 2008, RFC 5890 to 5893): a domain typed in any script goes to
// the name lookup, the envelope and the header as its A-labels ("bücher.test" as
// "xn--bcher-kva.test"), the only form that every resolver, server and reader understands.

#include <string>
#include <string_view>
#include <utility>

#include "support/IpUtils.h"

namespace ip {

// A domain that cannot be written as A-labels. The text names the domain and why:
// "'bü-.test' is not a valid international domain name (string start/ends with forbidden hyphen)".
class EIpIdnaError : public EIpBaseException {
 public:
  EIpIdnaError(const std::string& Message, std::string WhyNot)
      : EIpBaseException(Message), Reason(std::move(WhyNot)) {}
  // Why, in the converter's words, without the domain.
  std::string Reason;
};

// True when Text holds a byte outside ASCII.
bool HoldsNonAscii(std::string_view Text);

// Domain as A-labels: unchanged when it is ASCII already; otherwise mapped as UTS #46 does it in
// its nontransitional form (upper case folded, NFC), checked against IDNA 2008 and converted
// label by label, a final dot kept. Raises EIpIdnaError for a domain that holds other ASCII than
// letters, digits, hyphens and dots beside its other characters, or that IDNA 2008 refuses.
std::string AsciiDomain(const std::string& Domain);

}  // namespace ip
