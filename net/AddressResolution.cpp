// Address texts to IPv4 addresses, as the sockets and the client resolve them.

#include <cstring>
#include <vector>

#include "net/ErrorTexts.h"
#include "net/Exceptions.h"
#include "net/SocketOwner.h"
#include "net/WinSockAccess.h"

namespace ip {

// The whole text must be one dotted address: "127.1.1.1.mail.example" is a name to look up, not
// 127.1.1.1 with something after it.
std::uint32_t NumericAddress(const std::string& Text) {
  if (Text.find('\0') != std::string::npos) return INADDR_NONE;
  return WinSockAccess().inet_addr()(Text.c_str());
}

std::uint32_t LookupHost(const std::string& Text) {
  const hostent* host = WinSockAccess().gethostbyname()(Text.c_str());
  if (host == nullptr || host->h_addr_list == nullptr || host->h_addr_list[0] == nullptr) return 0;
  std::uint32_t address = 0;
  std::memcpy(&address, host->h_addr_list[0], sizeof address);
  return address;
}

std::vector<std::uint32_t> ResolveAddresses(const std::string& Text) {
  const std::uint32_t numeric = NumericAddress(Text);
  if (numeric != INADDR_NONE) return {numeric};
  std::vector<std::uint32_t> found;
  // A NUL would end the name early: "a.test\0b" must not be looked up as "a.test".
  const bool whole = Text.find('\0') == std::string::npos;
  const hostent* host = whole ? WinSockAccess().gethostbyname()(Text.c_str()) : nullptr;
  for (char** entry = host != nullptr ? host->h_addr_list : nullptr; entry != nullptr && *entry;
       ++entry) {
    std::uint32_t address = 0;
    std::memcpy(&address, *entry, sizeof address);
    // 0.0.0.0 reaches this machine's own listeners, never the server that was named.
    if (address != 0) found.push_back(address);
  }
  if (found.empty())
    throw EIpWinSockError::WithMessage(platform::WSAHOST_NOT_FOUND,
                                       WinSockErrorText(platform::WSAHOST_NOT_FOUND) + ": " + Text);
  return found;
}

std::uint32_t ResolveAddress(const std::string& Text) { return ResolveAddresses(Text).front(); }

std::string CanonicalHostName(const std::string& Text) {
  const hostent* host = WinSockAccess().gethostbyname()(Text.c_str());
  return host != nullptr && host->h_name != nullptr ? host->h_name : "";
}

}  // namespace ip
