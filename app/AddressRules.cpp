#include "app/AddressRules.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/Files.h"

namespace ip {

namespace {

const char* FieldName(TRecipientList List) {
  switch (List) {
    case rlTo:
      return "TO:";
    case rlCC:
      return "CC:";
    case rlBCC:
      return "BCC:";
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
  int c = std::getc(F);
  if (c == EOF) {
    if (std::ferror(F)) RaiseInOutError(FileName, errno);
    return false;
  }
  for (; c != EOF; c = std::getc(F)) {
    if (c == '\n') return true;
    if (c == '\r') {
      const int next = std::getc(F);
      if (next != '\n' && next != EOF) std::ungetc(next, F);
      return true;
    }
    Line += static_cast<char>(c);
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
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(FileName.c_str(), "rb"));
  if (!f) RaiseInOutError(FileName, errno);
  std::string line;
  while (List.size() < MaxLoadedAddresses && ReadLine(f.get(), FileName, line)) {
    if (IsValidAddress(line))
      List.push_back(line);
    else
      Reports.push_back(InvalidAddressText(line));
  }
}

}  // namespace ip
