#pragma once
// onlysend send as the command line's tests run it: the exit status and standard error, whole and
// line by line. A send that has not ended after a minute is stopped (exit status 124), so that a
// hang fails its test at once.

#include <sstream>
#include <string>
#include <vector>

#include "tests/common/RunCommand.h"

namespace clitest {

inline const std::string Cli = ONLYSEND_CLI;

inline std::string Quote(const std::string& S) { return "'" + S + "'"; }

struct SendResult {
  int ExitCode = -1;
  std::string Err;                 // standard error, whole
  std::vector<std::string> Lines;  // the same, line by line
  std::string Last;                // its last line
  bool Has(const std::string& Text) const { return Err.find(Text) != std::string::npos; }
};

// onlysend send with Args, Input on its standard input.
inline SendResult Send(const std::string& Args, const std::string& Input = {}) {
  testutil::TempDir dir;
  const auto r = testutil::RunCommand(
      "timeout 60 " + Quote(Cli) + " send " + Args + " 2>" + Quote(dir.File("err")), Input);
  SendResult result;
  result.ExitCode = r.ExitCode;
  result.Err = testutil::ReadFile(dir.File("err"));
  std::istringstream err(result.Err);
  std::string line;
  while (std::getline(err, line)) result.Lines.push_back(line);
  if (!result.Lines.empty()) result.Last = result.Lines.back();
  return result;
}

}  // namespace clitest
