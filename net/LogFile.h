#pragma once
// An open log file. A debug log can hold whole letters, so a file the logs create is readable
// and writable by its owner only; while open, others may read it but not write to it. A
// symbolic link in its place is never followed: one planted there would lead the log elsewhere.

#include <string>

namespace ip {

class TIpLogFile {
 public:
  enum Mode { lfAppend, lfCreate };
  // lfAppend: opens FileName at its end, creating it when missing. lfCreate: creates it empty,
  // replacing any file of that name. Raises EIpBaseException "<system text> Filename: <name>",
  // "Symbolic link not followed Filename: <name>" for a link.
  TIpLogFile(const std::string& FileName, Mode OpenMode);
  ~TIpLogFile();
  TIpLogFile(const TIpLogFile&) = delete;
  TIpLogFile& operator=(const TIpLogFile&) = delete;

  bool Empty() const;
  // Makes an existing regular file that others may read or write readable and writable by its
  // owner only; raises as the constructor does when that is not allowed.
  void MakePrivate();
  // Writes all of Text; raises as the constructor does.
  void Write(const std::string& Text);

 private:
  [[noreturn]] void RaiseError(int Error) const;

  std::string FFileName;
  int FFd = -1;
};

}  // namespace ip
