#pragma once
// The Date and Message-ID that every letter carries (RFC 5322 3.6.1 and 3.6.4): a letter without
// them is scored as spam, and some large providers refuse it outright.

#include <ctime>
#include <string>

namespace ip {

// Time as an RFC 5322 date-time in the local zone with its offset, English day and month names
// whatever the locale: "Tue, 15 Dec 2026 23:59:01 +0100".
std::string MailDate(std::time_t Time);

// The domain of the address in a From text ('"Ann" <ann@example.com>' or "ann@example.com"),
// when it can stand on the right of a Message-ID (letters, digits, '-' and '.', or an address
// literal in brackets; a domain in another script as its A-labels); empty otherwise.
std::string AddressDomain(const std::string& From);

// "<" + the time and 128 random bits in hex + "@" + Domain + ">", different on every call.
std::string NewMessageID(const std::string& Domain);

}  // namespace ip
