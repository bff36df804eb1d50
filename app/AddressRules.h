#pragma once
// The window's rules for recipient lists that need no widgets: reading typed or loaded text as
// addresses, the lists' limits, the report lines of the "+" and "-" buttons and of the count
// labels, and loading To addresses from a text file.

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

// The most addresses a list holds: MaxToAddresses, MaxCCAddresses or MaxBCCAddresses.
std::size_t ListLimit(TRecipientList List);
// "To", "CC" or "BCC".
std::string ListName(TRecipientList List);

// Cuts Text into addresses at the commas of an address list (quoted names keep theirs) and reads
// each with ParseMailbox: each one it accepts goes, as written, to Valid; each one it refuses
// goes to Invalid and its error's text, naming the list and the address, to Reports.
void CheckAddressList(const std::string& Text, TRecipientList List, TStringList& Valid,
                      TStringList& Invalid, TStringList& Reports);

// "Email address \"" + Address + "\" added to field TO:" (CC:, BCC:).
std::string AddedText(TRecipientList List, const std::string& Address);
// "Email address \"" + Address + "\" is already in the To list": nothing was added.
std::string AlreadyListedText(TRecipientList List, const std::string& Address);
// "Email address \"" + Address + "\" deleted from  field TO:" (two blanks before "field").
std::string DeletedText(TRecipientList List, const std::string& Address);
// "1 address", "N addresses".
std::string AddressCountText(std::size_t Count);
// "(at most 20)": the list's limit as its label shows it.
std::string ListLimitText(TRecipientList List);
// "2 addresses were not added: the To list holds at most 20" ("1 address was not added: ...").
std::string NotAddedText(TRecipientList List, std::size_t Count);

// Reads every line of FileName as an address list (CheckAddressList) and appends its valid
// addresses to List while List holds fewer than MaxToAddresses; blank lines are skipped. Reports
// gets each refused address's text in file order, then NotAddedText for the valid ones the limit
// left out. Lines end at LF, CR LF or CR. Raises EInOutError when the file cannot be opened or
// read; what was appended and reported before the error stays.
void LoadAddressFile(const std::string& FileName, TStringList& List, TStringList& Reports);

}  // namespace ip
