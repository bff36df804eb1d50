#include "app/AddressRules.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/Files.h"

namespace ip {

namespace {

const char* FieldName(TRecipientList List) {
  switch (List) {
    case rlTo: return "TO:";
    case rlCC: return "CC:";
    case rlBCC: return "BCC:";
  }
  return "";
}

bool IsMark(char C) { return C == '@' || C == '.'; }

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
  int C = std::getc(F);
  if (C == EOF) {
    if (std::ferror(F)) RaiseInOutError(FileName, errno);
    return false;
  }
  for (; C != EOF; C = std::getc(F)) {
    if (C == '\n') return true;
    if (C == '\r') {
      const int Next = std::getc(F);
      if (Next != '\n' && Next != EOF) std::ungetc(Next, F);
      return true;
    }
    Line += static_cast<char>(C);
  }
  if (std::ferror(F)) RaiseInOutError(FileName, errno);
  return true;
}

}  // namespace

bool IsValidAddress(const std::string& Text) {
  return Text.find('@') != std::string::npos && Text.find('.') != std::string::npos &&
         !IsMark(Text.front()) && !IsMark(Text.back());
}

std::string AddedText(TRecipientList List, const std::string& Address) {
  return "Email address \"" + Address + "\" added to field " + FieldName(List);
}

std::string DeletedText(TRecipientList List, const std::string& Address) {
  return "Email address \"" + Address + "\" deleted from  field " + FieldName(List);
}

std::string AddressCountText(std::size_t Count) {
  return "There are " + std::to_string(Count) + " addresses in list";
}

std::string InvalidAddressText(const std::string& Line) {
  return "Address " + Line + " is invalid";
}

void LoadAddressFile(const std::string& FileName, TStringList& List, TStringList& Reports) {
  std::unique_ptr<std::FILE, FileCloser> F(std::fopen(FileName.c_str(), "rb"));
  if (!F) RaiseInOutError(FileName, errno);
  std::string Line;
  while (List.size() < MaxLoadedAddresses && ReadLine(F.get(), FileName, Line)) {
    if (IsValidAddress(Line))
      List.push_back(Line);
    else
      Reports.push_back(InvalidAddressText(Line));
  }
}

}  // namespace ip
