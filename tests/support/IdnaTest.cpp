// International domain names as A-labels.

#include "support/Idna.h"

#include <gtest/gtest.h>

namespace {

TEST(Idna, DomainInAnotherScriptBecomesALabels) {
  const struct {
    std::string Domain, Ascii;
  } rows[] = {
      {"b\xC3\xBC"
       "cher.test",
       "xn--bcher-kva.test"},
      // Upper case is folded first, so the typed case never makes another name.
      {"B\xC3\x9C"
       "CHER.Test",
       "xn--bcher-kva.test"},
      {"mail.m\xC3\xBCnchen.test.", "mail.xn--mnchen-3ya.test."},
      {"\xE4\xBE\x8B\xE3\x81\x88.test", "xn--r8jz45g.test"},
      // ASCII is not touched at all: not its case, not an address literal.
      {"Mail.Test", "Mail.Test"},
      {"[192.0.2.1]", "[192.0.2.1]"},
      {"", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Domain);
    EXPECT_EQ(ip::AsciiDomain(row.Domain), row.Ascii);
  }
}

TEST(Idna, InvalidDomainIsRefusedNamingIt) {
  const struct {
    std::string Domain, Reason;
  } rows[] = {
      {"b\xC3\xBC-.test", "string start/ends with forbidden hyphen"},
      {"a\xE2\x98\x83.test", "string contains a disallowed character"},
      // The mapping would drop these silently and make another name of it.
      {"\xC3\xBC_x.test", "the character '_' does not belong in a domain name"},
      {"\xC3\xBC x.test", "the character ' ' does not belong in a domain name"},
      {"\xC3\xBC\r\n.test", "the character '\\x0d' does not belong in a domain name"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Domain);
    try {
      ip::AsciiDomain(row.Domain);
      ADD_FAILURE() << "accepted";
    } catch (const ip::EIpIdnaError& e) {
      EXPECT_EQ(e.Reason, row.Reason);
      EXPECT_EQ(std::string(e.what()), "'" + ip::EscapeControls(row.Domain) +
                                           "' is not a valid international domain name (" +
                                           row.Reason + ")");
    }
  }
}

}  // namespace
