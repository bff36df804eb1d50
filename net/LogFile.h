#pragma once
// An open log file. A debug log can hold whole letters, so a file the logs create is readable
// and writable by its owner only; while open, others may read it but not write to it.

#include <string>

namespace ip {

class TIpLogFile {
 public:
  enum Mode { lfAppend, lfCreate };
  // lfAppend: opens FileName at its end, creating it when missing. lfCreate: creates it empty,
  // replacing any file of that name. Raises EIpBaseException "<system text> Filename: <name>".
  TIpLogFile(const std::string& FileName, Mode OpenMode);
  ~TIpLogFile();
  TIpLogFile(const TIpLogFile&) = delete;
  TIpLogFile& operator=(const TIpLogFile&) = delete;

  bool Empty() const;
  // Writes all of Text; raises as the constructor does.
  void Write(const std::string& Text);

 private:
  [[noreturn]] void RaiseError(int Error) const;

  std::string FileName;
  int Fd = -1;
};

}  // namespace ip
