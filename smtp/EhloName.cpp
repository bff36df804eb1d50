// The default EHLO name: the machine's fully qualified name or its address literal.

#include "smtp/EhloName.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "support/Idna.h"
#include "support/IpUtils.h"

namespace ip {

namespace {

// The longest domain name (RFC 1035 2.3.4), without the final dot.
constexpr std::size_t MaxNameLength = 253;
// In bytes, not counting the dots around the label; a label of 64 bytes already disqualifies the
// whole name.
constexpr std::size_t MaxLabelLength = 63;

// Cuts at every dot, so the result has one entry more than Name has dots and is never empty: ""
// gives one empty label, and "a..b" gives "a", "" and "b". Callers may therefore use front() and
// back() unchecked, and IsLabel refuses the empty entries. The views point into the caller's text,
// which must outlive them.
std::vector<std::string_view> Labels(std::string_view Name) {
  std::vector<std::string_view> labels;
  for (std::size_t dot; (dot = Name.find('.')) != std::string_view::npos;) {
    labels.push_back(Name.substr(0, dot));
    Name.remove_prefix(dot + 1);
  }
  labels.push_back(Name);
  return labels;
}

// Letters, digits and hyphens, a hyphen neither first nor last (RFC 5321 4.1.2, sub-domain).
bool IsLabel(std::string_view Label) {
  if (Label.empty() || Label.size() > MaxLabelLength) return false;
  if (Label.front() == '-' || Label.back() == '-') return false;
  return std::all_of(Label.begin(), Label.end(),
                     [](unsigned char C) { return std::isalnum(C) != 0 || C == '-'; });
}

bool IsAllDigits(std::string_view Label) {
  return std::all_of(Label.begin(), Label.end(),
                     [](unsigned char C) { return std::isdigit(C) != 0; });
}

// What resolvers are set up with for the loopback interface names no machine to a server.
bool IsLoopbackPlaceholder(const std::vector<std::string_view>& Labels) {
  // Compared in lower case, since domain names ignore case. The first label is matched by its
  // beginning, so "localhost6.localdomain6" is caught as well.
  const std::string first = LowerCase(Labels.front());
  const std::string last = LowerCase(Labels.back());
  return first.rfind("localhost", 0) == 0 || last == "localhost" || last == "localdomain";
}

std::string AddressLiteral(std::uint32_t Address) {
  in_addr in{};
  // Address is in network order already, as s_addr expects, so no byte swap belongs here.
  in.s_addr = Address;
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &in, text, sizeof text);
  return "[" + std::string(text) + "]";
}

}  // namespace

void CheckEhloName(const std::string& Domain) {
  // The length 3 is needed: built from the literal alone, the string would stop at the NUL and
  // that character would go unnoticed.
  if (Domain.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
    throw EIpBaseException("The Domain (the EHLO name) holds a CR, LF or NUL character");
  }
  try {
    // Called only for the exception it raises; the converted name is dropped.
    AsciiDomain(Domain);
  } catch (const EIpIdnaError& e) {
    throw EIpBaseException("The Domain (the EHLO name) " + std::string(e.what()));
  }
}

std::string_view WithoutFinalDot(std::string_view Name) {
  if (!Name.empty() && Name.back() == '.') Name.remove_suffix(1);
  return Name;
}

bool IsFullyQualified(const std::string& Name) {
  const std::string_view name = WithoutFinalDot(Name);
  // Measured after the final dot is gone, so a 253-byte name written with that dot still passes.
  if (name.empty() || name.size() > MaxNameLength) return false;
  const std::vector<std::string_view> labels = Labels(name);
  return labels.size() >= 2 && std::all_of(labels.begin(), labels.end(), IsLabel) &&
         !IsAllDigits(labels.back()) && !IsLoopbackPlaceholder(labels);
}

std::string DefaultEhloName(const std::string& HostName, const std::string& CanonicalName,
                            std::uint32_t LocalAddress) {
  for (const std::string* name : {&HostName, &CanonicalName})
    if (IsFullyQualified(*name)) return std::string(WithoutFinalDot(*name));
  return AddressLiteral(LocalAddress);
}

}  // namespace ip
