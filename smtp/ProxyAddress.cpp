/*
 * Turns the text a user gives for a SOCKS proxy into version, host, port and user name, or raises
 * an exception that says what is wrong with it. The text is taken apart in a fixed order: outer
 * blanks, scheme, one closing slash, user name, then host and port, so later checks rely on the
 * earlier ones having passed. Until the result is filled, the pieces are views into the caller's
 * string.
 */
#include "smtp/ProxyAddress.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>

#include "support/IpUtils.h"

namespace ip {

namespace {

constexpr std::string_view SchemeEnd = "://";
// A SOCKS 5 user name travels with a one-byte length (RFC 1929 2).
constexpr std::size_t MaxUserName = 255;

std::string_view Trimmed(std::string_view Text) {
  while (!Text.empty() && IsBlank(Text.front())) Text.remove_prefix(1);
  while (!Text.empty() && IsBlank(Text.back())) Text.remove_suffix(1);
  return Text;
}

// The text as errors quote it: a password in it stays hidden.
std::string Quoted(std::string_view Text) {
  const std::size_t scheme = Text.find(SchemeEnd);
  // The search starts behind the scheme, because the colon in "://" would otherwise be found
  // first.
  const std::size_t start = scheme == std::string_view::npos ? 0 : scheme + SchemeEnd.size();
  const std::size_t at = Text.find('@', start);
  const std::size_t colon = Text.find(':', start);
  std::string shown(Text);
  if (at != std::string_view::npos && colon < at) shown.replace(colon + 1, at - colon - 1, "***");
  return "'" + EscapeControls(shown) + "'";
}

// A user name with "%40" for "@" and the like (RFC 3986 2.1); nothing when an escape is bad.
bool DecodeUser(std::string_view Text, std::string& User) {
  User.clear();
  for (std::size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] != '%') {
      User += Text[i];
      continue;
    }
    // Both digits must exist: "%4" at the end is refused. For "a%40b" the digits 4 and 0 give 64,
    // "@", and the extra step of 2 puts the loop on "b". On failure User keeps what was decoded so
    // far.
    if (i + 2 >= Text.size()) return false;
    const int high = HexDigitValue(Text[i + 1]);
    const int low = HexDigitValue(Text[i + 2]);
    if (high < 0 || low < 0) return false;
    User += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

bool IsHostName(std::string_view Host) {
  // The unsigned char parameter matters: isalnum is undefined for negative values, which a plain
  // char above 127 may have. An empty host would pass here, so the caller tests for that first.
  return std::all_of(Host.begin(), Host.end(), [](unsigned char C) {
    return std::isalnum(C) || C == '-' || C == '.' || C == '_';
  });
}

[[noreturn]] void Refuse(std::string_view Text, const std::string& What) {
  throw EIpBaseException("Proxy " + Quoted(Text) + " " + What);
}

}  // namespace

TProxyAddress ParseProxyAddress(const std::string& Given) {
  const std::string_view text = Trimmed(Given);
  // Each call throws, so the code after a failed test never runs and may rely on what was tested,
  // such as schemeEnd being a real position.
  const auto fail = [text](const std::string& What) { Refuse(text, What); };
  TProxyAddress proxy;
  const std::size_t schemeEnd = text.find(SchemeEnd);
  if (schemeEnd == std::string_view::npos) {
    fail("names no scheme: write socks4://, socks4a:// or socks5:// before the host");
  }
  const std::string scheme = LowerCase(text.substr(0, schemeEnd));
  if (scheme == "socks4") {
    proxy.Version = svSocks4;
  } else if (scheme == "socks4a") {
    proxy.Version = svSocks4a;
  } else if (scheme == "socks5") {
    proxy.Version = svSocks5;
  } else {
    fail("has the unknown scheme '" + EscapeControls(scheme) + "': use socks4, socks4a or socks5");
  }
  std::string_view rest = text.substr(schemeEnd + SchemeEnd.size());
  // Only one slash goes; a second one stays in the port and makes it bad.
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);

  const std::size_t at = rest.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userInfo = rest.substr(0, at);
    // Looked for before decoding, so "%3A" can still put a colon into the user name.
    if (userInfo.find(':') != std::string_view::npos) {
      fail("holds a password: give it separately, never in the proxy address");
    }
    if (userInfo.empty()) fail("has an empty user name before '@'");
    if (!DecodeUser(userInfo, proxy.User)) fail("has a bad %-escape in its user name");
    // The limit counts decoded bytes: "%40" is one.
    if (proxy.User.size() > MaxUserName) fail("has a user name of more than 255 bytes");
    rest.remove_prefix(at + 1);
  }

  if (!rest.empty() && rest.front() == '[') fail("names an IPv6 address, which is not supported");
  const std::size_t colon = rest.rfind(':');
  // Without a colon, substr takes the whole rest as host, so a missing or bad host is reported
  // before a missing port.
  const std::string_view host = rest.substr(0, colon);
  if (host.empty()) fail("names no host");
  if (!IsHostName(host)) fail("has a bad host name '" + EscapeControls(std::string(host)) + "'");
  if (colon == std::string_view::npos) {
    fail("names no port: write " + scheme + "://" + std::string(host) + ":PORT");
  }
  const std::string_view port = rest.substr(colon + 1);
  unsigned value = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  // from_chars takes neither sign nor blank and stops at the first non-digit, so "25x" fails on
  // end, while 70000 fits in value and fails only on the range.
  if (port.empty() || error != std::errc() || end != port.data() + port.size() || value == 0 ||
      value > 65535) {
    fail("has a bad port '" + EscapeControls(std::string(port)) +
         "': give a number from 1 to 65535");
  }
  proxy.Host = host;
  proxy.Port = static_cast<std::uint16_t>(value);
  return proxy;
}

}  // namespace ip
