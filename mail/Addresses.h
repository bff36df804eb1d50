#pragma once
// Mailbox addresses as a person types them (RFC 5322 3.4): a display name with the address in
// angle brackets, or the bare address. Every sender and recipient is read here before anything
// connects, so the envelope only ever carries an address that was understood whole.

#include <string>

#include "mail/Headers.h"
#include "support/IpUtils.h"

namespace ip {

// One mailbox: the display name with its quotes and escapes resolved (empty when there is
// none) and the address, local-part@domain as written (a quoted local part keeps its quotes).
struct TMailbox {
  std::string DisplayName;
  std::string Address;
  // The address as it goes out, in the envelope and in the header: a domain in another script
  // as its A-labels, so that only a local part that is not ASCII still needs SMTPUTF8.
  std::string WireAddress;
  // The local part is not ASCII: the address can only go to a server that offers SMTPUTF8
  // (RFC 6531), in a header of UTF-8 (RFC 6532).
  bool Utf8LocalPart = false;
};

// An address text that is not one mailbox. The text names the field when there is one, the
// address with its control characters escaped, and what is wrong:
// "The To address 'a@b.test>, <c@d.test' has text after the address".
class EIpAddressError : public EIpBaseException {
 public:
  EIpAddressError(const std::string& Message, bool IsEmpty)
      : EIpBaseException(Message), Empty(IsEmpty) {}
  // True when the text holds no address at all: blanks, or a name with "<>".
  bool Empty;
};

// Reads Text as one mailbox: a display name (words or a quoted string, commas taken in when an
// angle address follows: "Lee, Ann <ann@x.test>" is Ann Lee's) and an angle address, or
// a bare address (a dot-atom or quoted local part, '@', a dot-atom domain or a domain
// literal). Blanks and comments around the parts are skipped; UTF-8 passes in names and
// addresses. Field names the address in the error ("From"; empty: "The address ..."). Raises
// EIpAddressError for a text that is empty, holds a CR, LF or NUL, is not UTF-8, is a group,
// holds more than one address, has no @, has a part that is malformed or unclosed, or has a
// domain that is not a valid international domain name (AsciiDomain).
TMailbox ParseMailbox(const std::string& Text, const std::string& Field = {});

// Cuts an address list at the commas that stand outside quotes, comments, angle brackets and
// domain literals; each piece loses its surrounding blanks and blank pieces are dropped. Checks
// nothing else: each piece still goes through ParseMailbox.
TStringList SplitAddressList(const std::string& Text);

}  // namespace ip
