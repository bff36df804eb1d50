#pragma once
// The SOCKS proxy a letter goes through, as the user writes it: socks4://host:port,
// socks4a://host:port or socks5://[user@]host:port. The window's Proxy field and onlysend's
// --proxy are read by these rules, so both accept and refuse the same texts.

#include <cstdint>
#include <string>

#include "net/BaseSocket.h"

namespace ip {

struct TProxyAddress {
  TIpSocksVersion Version = svSocks5;
  std::string Host;
  std::uint16_t Port = 0;
  std::string User;  // percent-escapes decoded; for SOCKS 4 the user ID sent with the request
};

// Reads Text (blanks around it ignored; the scheme in any case; one "/" after the port
// allowed). Raises EIpBaseException "Proxy '<Text>' <what is wrong>" for no or an unknown
// scheme, a missing host, a missing or bad port (not 1 to 65535), an IPv6 address, a bad host
// name, an empty or bad user name, and a password in the text, which is never echoed
// ("alice:***@").
TProxyAddress ParseProxyAddress(const std::string& Text);

}  // namespace ip
