#pragma once
// The password or OAuth 2.0 token for the logon, read from a file so that it never shows on a
// command line.

#include <string>

namespace onlysend {

// The first line of the file, without its line end; "-" reads standard input as it comes,
// without copying it anywhere. Label names the file in errors ("Password file", "Token file"):
// "LABEL cannot be read: NAME (system's reason)", "LABEL is a directory: NAME",
// "LABEL is empty: NAME", "LABEL has an empty first line: NAME",
// "LABEL has a first line of more than 16384 bytes: NAME" (NAME is "standard input" for "-").
std::string ReadSecretFile(const std::string& Name, const std::string& Label);

}  // namespace onlysend
