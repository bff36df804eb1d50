#pragma once
// The name the client announces with EHLO and HELO when no Domain is set. RFC 5321 4.1.4 asks
// for the client's fully qualified domain name, or an address literal when it has none; many
// servers refuse a bare host name.

#include <cstdint>
#include <string>
#include <string_view>

namespace ip {

// A name that can stand for this machine on the Internet: two or more labels of letters,
// digits and hyphens, the last not all digits, and none of the loopback placeholders
// ("localhost", "localhost.localdomain", "vm.localdomain"). One final dot is allowed.
bool IsFullyQualified(const std::string& Name);

// Name without the one final dot that an absolute host name may end in; neither an EHLO name
// nor the right of a Message-ID takes it.
std::string_view WithoutFinalDot(std::string_view Name);

// Raises EIpBaseException naming Domain, a Domain set to be announced with EHLO, when it holds
// CR, LF or NUL (it would end the command early) or is not a valid international domain name
// ("The Domain (the EHLO name) 'bü-.test' is not a valid international domain name (...)").
void CheckEhloName(const std::string& Domain);

// HostName when it is fully qualified, else CanonicalName when that is, either without a final
// dot; otherwise the address literal of LocalAddress (network order), as "[192.0.2.10]".
std::string DefaultEhloName(const std::string& HostName, const std::string& CanonicalName,
                            std::uint32_t LocalAddress);

}  // namespace ip
