// The default EHLO name: the machine's fully qualified name, else the local address literal.

#include "smtp/EhloName.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

namespace {

std::uint32_t Address(const char* Text) {
  in_addr a{};
  EXPECT_EQ(::inet_pton(AF_INET, Text, &a), 1) << Text;
  return a.s_addr;
}

TEST(EhloName, FullyQualifiedNameElseAddressLiteral) {
  struct Row {
    std::string Host;
    std::string Canonical;
    const char* Local;
    std::string Expected;
  };
  const std::string label63(63, 'a');
  // Labels of 63, 259 characters in all: longer than a domain name can be.
  const std::string longName = label63 + "." + label63 + "." + label63 + "." + label63 + ".org";
  const Row rows[] = {
      {"mail.example.org", "", "192.0.2.10", "mail.example.org"},
      {"vm", "vm.example.org", "192.0.2.10", "vm.example.org"},
      {"host.example.org", "other.example.net", "192.0.2.10", "host.example.org"},
      {"Vm.Example.ORG", "", "192.0.2.10", "Vm.Example.ORG"},
      {"vm.example.org.", "", "192.0.2.10", "vm.example.org"},  // absolute form
      {"x-1.example.org", "", "192.0.2.10", "x-1.example.org"},
      {label63 + ".org", "", "192.0.2.10", label63 + ".org"},
      // No dot, no usable canonical name.
      {"vm", "vm", "192.0.2.10", "[192.0.2.10]"},
      {"vm", "", "10.1.2.3", "[10.1.2.3]"},
      {"", "", "127.0.0.1", "[127.0.0.1]"},
      // Loopback placeholders name no machine.
      {"localhost", "localhost.localdomain", "192.0.2.10", "[192.0.2.10]"},
      {"vm", "vm.localdomain", "192.0.2.10", "[192.0.2.10]"},
      {"localhost6.localdomain6", "", "192.0.2.10", "[192.0.2.10]"},
      {"mail.localhost", "", "192.0.2.10", "[192.0.2.10]"},
      {"LOCALHOST.example.org", "", "192.0.2.10", "[192.0.2.10]"},
      // A dotted address is not a name.
      {"vm", "192.0.2.10", "192.0.2.10", "[192.0.2.10]"},
      // Not domain syntax: the canonical name is taken, or the literal.
      {"bad_name.example.org", "vm.example.org", "192.0.2.10", "vm.example.org"},
      {".example.org", "", "192.0.2.10", "[192.0.2.10]"},
      {"a..example.org", "", "192.0.2.10", "[192.0.2.10]"},
      {"vm.example.org..", "", "192.0.2.10", "[192.0.2.10]"},
      {"-vm.example.org", "", "192.0.2.10", "[192.0.2.10]"},
      {"vm-.example.org", "", "192.0.2.10", "[192.0.2.10]"},
      {"a b.example.org", "", "192.0.2.10", "[192.0.2.10]"},
      {"vm.example.org\r\nRCPT TO:<x@y>", "", "192.0.2.10", "[192.0.2.10]"},
      {label63 + "a.org", "", "192.0.2.10", "[192.0.2.10]"},
      {longName, "", "192.0.2.10", "[192.0.2.10]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Host + " / " + row.Canonical);
    EXPECT_EQ(ip::DefaultEhloName(row.Host, row.Canonical, Address(row.Local)), row.Expected);
  }
}

}  // namespace
