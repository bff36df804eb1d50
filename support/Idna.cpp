/*
 * Converts a domain name to its ASCII form with libidn2, letting plain ASCII through untouched and
 * turning every refusal into one exception that carries the domain and the reason.
 */
#include "support/Idna.h"

#include <idn2.h>

#include <algorithm>
#include <memory>

namespace ip {

namespace {

// A host name's ASCII (RFC 1123 2.1); the mapping would drop or keep anything else silently.
bool IsHostNameAscii(char C) {
  return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '-' ||
         C == '.';
}

[[noreturn]] void Refuse(const std::string& Domain, const std::string& Reason) {
  throw EIpIdnaError(
      "'" + EscapeControls(Domain) + "' is not a valid international domain name (" + Reason + ")",
      Reason);
}

struct TIdnFree {
  void operator()(char* P) const { idn2_free(P); }
};

}  // namespace

bool HoldsNonAscii(std::string_view Text) {
  // The cast matters where char is signed: byte 0xC3 would be -61 there and fail the comparison.
  return std::any_of(Text.begin(), Text.end(),
                     [](char C) { return static_cast<unsigned char>(C) >= 0x80; });
}

std::string AsciiDomain(const std::string& Domain) {
  if (!HoldsNonAscii(Domain)) return Domain;
  for (const char c : Domain) {
    if (static_cast<unsigned char>(c) < 0x80 && !IsHostNameAscii(c)) {
      Refuse(Domain, "the character '" + EscapeControls(std::string(1, c)) +
                         "' does not belong in a domain name");
    }
  }
  char* converted = nullptr;
  const int result =
      idn2_to_ascii_8z(Domain.c_str(), &converted, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  // Takes ownership before the result is checked, so the buffer is freed when Refuse throws and
  // also after the return value has been copied from it.
  const std::unique_ptr<char, TIdnFree> owned(converted);
  if (result != IDN2_OK) Refuse(Domain, idn2_strerror(result));
  return converted;
}

}  // namespace ip
