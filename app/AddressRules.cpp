/*
 * Turns text, typed or read from a file, into checked addresses and words the messages about them.
 * Both sources go through CheckAddressList, which sorts the pieces into accepted and refused,
 * while LoadAddressFile adds the line reading and the limit. What differs between the lists comes
 * from one table reached through Facts, so the messages and limits agree. Nothing is kept between
 * calls: results go into the caller's lists, which are appended to and not cleared.
 */
#include "app/AddressRules.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "mail/Addresses.h"
#include "mail/Letter.h"
#include "platform/Files.h"

namespace ip {

namespace {

// What tells the three lists apart: the name in ParseMailbox's errors and the limit's report,
// the field in the "+" and "-" reports, and the most addresses the list holds.
struct TListFacts {
  const char* Name;
  const char* Field;
  std::size_t Limit;
};

const TListFacts& Facts(TRecipientList List) {
  // The list's enum value is the index, so the rows must stay in the order of TRecipientList.
  static constexpr TListFacts Lists[] = {{"To", "TO:", MaxToAddresses},
                                         {"CC", "CC:", MaxCCAddresses},
                                         {"BCC", "BCC:", MaxBCCAddresses}};
  return Lists[List];
}

// Error is passed by value, so the caller's errno is captured before the string building here can
// change it.
[[noreturn]] void RaiseInOutError(const std::string& FileName, int Error) {
  throw EInOutError("Cannot read file \"" + FileName + "\". " + platform::SystemErrorText(Error),
                    Error);
}

struct FileCloser {
  void operator()(std::FILE* F) const { std::fclose(F); }
};

// Reads one line without its end; false at the end of the file.
bool ReadLine(std::FILE* F, const std::string& FileName, std::string& Line) {
  Line.clear();
  // An int, so that EOF stays distinct from a byte of value 255.
  int c = std::getc(F);
  if (c == EOF) {
    if (std::ferror(F)) RaiseInOutError(FileName, errno);
    return false;
  }
  for (; c != EOF; c = std::getc(F)) {
    if (c == '\n') return true;
    if (c == '\r') {
      // Looks one byte ahead so that CR LF counts as one end: "a", CR, LF, "b" gives two lines,
      // not three. Any other byte is pushed back to begin the next line.
      const int next = std::getc(F);
      if (next != '\n' && next != EOF) std::ungetc(next, F);
      return true;
    }
    Line += static_cast<char>(c);
  }
  // The file may end without a line end: the text gathered so far is still returned as a line, and
  // the next call reports the end.
  if (std::ferror(F)) RaiseInOutError(FileName, errno);
  return true;
}

}  // namespace

std::size_t ListLimit(TRecipientList List) { return Facts(List).Limit; }

std::string ListName(TRecipientList List) { return Facts(List).Name; }

void CheckAddressList(const std::string& Text, TRecipientList List, TStringList& Valid,
                      TStringList& Invalid, TStringList& Reports) {
  for (std::string& piece : SplitAddressList(Text)) {
    try {
      // Called only for its verdict; the piece is kept as written. It is moved away only after the
      // check, so the refused text is still whole in the handler.
      ParseMailbox(piece, Facts(List).Name);
      Valid.push_back(std::move(piece));
    } catch (const EIpAddressError& error) {
      Reports.push_back(error.what());
      Invalid.push_back(std::move(piece));
    }
  }
}

std::string AddedText(TRecipientList List, const std::string& Address) {
  return "Email address \"" + Address + "\" added to field " + Facts(List).Field;
}

std::string AlreadyListedText(TRecipientList List, const std::string& Address) {
  return "Email address \"" + Address + "\" is already in the " + Facts(List).Name + " list";
}

std::string DeletedText(TRecipientList List, const std::string& Address) {
  return "Email address \"" + Address + "\" deleted from  field " + Facts(List).Field;
}

std::string AddressCountText(std::size_t Count) {
  return std::to_string(Count) + (Count == 1 ? " address" : " addresses");
}

std::string ListLimitText(TRecipientList List) {
  return "(at most " + std::to_string(ListLimit(List)) + ")";
}

std::string NotAddedText(TRecipientList List, std::size_t Count) {
  return std::to_string(Count) + (Count == 1 ? " address was" : " addresses were") +
         " not added: the " + Facts(List).Name + " list holds at most " +
         std::to_string(ListLimit(List));
}

void LoadAddressFile(const std::string& FileName, TStringList& List, TStringList& Reports) {
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(FileName.c_str(), "rb"));
  if (!f) RaiseInOutError(FileName, errno);
  std::string line;
  std::size_t leftOut = 0;
  while (ReadLine(f.get(), FileName, line)) {
    TStringList valid;
    TStringList invalid;
    CheckAddressList(line, rlTo, valid, invalid, Reports);
    for (std::string& address : valid) {
      // Addresses already in List count too: with a limit of 20, 19 held and 3 valid ones read,
      // one is appended and two are counted as left out.
      if (List.size() < MaxToAddresses)
        List.push_back(std::move(address));
      else
        ++leftOut;
    }
  }
  if (leftOut > 0) Reports.push_back(NotAddedText(rlTo, leftOut));
}

}  // namespace ip
