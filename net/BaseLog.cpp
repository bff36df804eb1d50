// The properties the two logs share, read and written under the log's lock.

#include "net/Logs.h"

namespace ip {

bool TIpBaseLog::Enabled() {
  auto guard = Guard();
  return FEnabled;
}

void TIpBaseLog::SetEnabled(bool Value) {
  auto guard = Guard();
  FEnabled = Value;
}

std::string TIpBaseLog::FileName() {
  auto guard = Guard();
  return FFileName;
}

void TIpBaseLog::SetFileName(const std::string& Value) {
  auto guard = Guard();
  FFileName = Value;
}

}  // namespace ip
