#pragma once
// The password for AUTH LOGIN, read from a file so that it never shows on a command line.

#include <string>

namespace onlysend {

// The first line of the file, without its line end; "-" reads standard input as it comes,
// without copying it anywhere. Raises EIpBaseException naming the file (or "standard input"):
// "Password file cannot be read: NAME (system's reason)", "Password file is a directory: NAME",
// "Password file is empty: NAME", "Password file has an empty first line: NAME",
// "Password file has a first line of more than 4096 bytes: NAME".
std::string ReadPasswordFile(const std::string& name);

}  // namespace onlysend
