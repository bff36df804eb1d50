#pragma once
// The window's rules for recipient lists that need no widgets: the plausibility of an address,
// the report lines of the "+" and "-" buttons and of the count labels, and loading To addresses
// from a text file.

#include <stdexcept>
#include <string>

#include "mail/Headers.h"

namespace ip {

// Raised when an address file cannot be opened or read; carries the system's error number.
class EInOutError : public std::runtime_error {
 public:
  EInOutError(const std::string& Message, int Code)
      : std::runtime_error(Message), ErrorCode(Code) {}
  int ErrorCode;
};

// The three recipient lists; they differ only in their names and report texts.
enum TRecipientList { rlTo, rlCC, rlBCC };

// True when Text holds "@" and "." and neither starts nor ends with either of them. Nothing else
// is examined.
bool IsValidAddress(const std::string& Text);

// "Email address \"" + Address + "\" added to field TO:" (CC:, BCC:).
std::string AddedText(TRecipientList List, const std::string& Address);
// "Email address \"" + Address + "\" deleted from  field TO:" (two blanks before "field").
std::string DeletedText(TRecipientList List, const std::string& Address);
// "There are " + Count + " addresses in list".
std::string AddressCountText(std::size_t Count);
// "Address " + Line + " is invalid".
std::string InvalidAddressText(const std::string& Line);

// The most addresses a file load leaves in the To list.
inline constexpr std::size_t MaxLoadedAddresses = 20;

// Appends the valid lines of FileName to List until List holds MaxLoadedAddresses entries or the
// file ends; lines after the stop are not read. Each invalid line adds one InvalidAddressText to
// Reports and does not count. Lines end at LF, CR LF or CR. Raises EInOutError when the file
// cannot be opened or read; what was appended before the error stays.
void LoadAddressFile(const std::string& FileName, TStringList& List, TStringList& Reports);

}  // namespace ip
