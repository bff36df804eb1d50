/*
 * Formats a time as a mail date, extracts a domain from a From text and builds message
 * identifiers. The domain goes through two stages: AddressDomain parses the text and returns only
 * a dotted name or bracketed literal, or nothing, and NewMessageID puts whatever domain it is
 * given behind the '@' unchecked. A caller therefore has to replace an empty result before making
 * an identifier. The random source and its lock are the only state kept between calls.
 */
#include "mail/LetterStamps.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>

#include "mail/Addresses.h"
#include "support/IpUtils.h"

namespace ip {

namespace {

// The names the date-time syntax requires, never the locale's.
const char* const DayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const MonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool IsDomainCharacter(char C) {
  return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '-' ||
         C == '.';
}

// The empty test comes first because front() and back() need a character. A dot at either end or
// two in a row would leave an empty label, as in "example..com".
bool IsDotAtomDomain(const std::string& Domain) {
  if (Domain.empty() || Domain.front() == '.' || Domain.back() == '.' ||
      Domain.find("..") != std::string::npos) {
    return false;
  }
  for (char c : Domain) {
    if (!IsDomainCharacter(c)) return false;
  }
  return true;
}

// "[192.0.2.1]" or "[IPv6:...]": printable ASCII without brackets or backslash inside.
bool IsAddressLiteral(const std::string& Domain) {
  if (Domain.size() < 3 || Domain.front() != '[' || Domain.back() != ']') return false;
  for (std::size_t i = 1; i + 1 < Domain.size(); ++i) {
    const char c = Domain[i];
    // Bytes above 0x7F fail here whether char is signed (below ' ') or unsigned (above '~').
    if (c <= ' ' || c > '~' || c == '[' || c == ']' || c == '\\') return false;
  }
  return true;
}

}  // namespace

std::string MailDate(std::time_t Time) {
  std::tm local{};
  if (localtime_r(&Time, &local) == nullptr) {
    throw EIpBaseException("The time " + std::to_string(Time) + " has no local date");
  }
  // tm_gmtoff counts seconds east of UTC. For -12600 this gives -210 minutes; the sign is printed
  // apart, so 210 / 60 and 210 % 60 give "-0330".
  const long offsetMinutes = local.tm_gmtoff / 60;
  const long minutes = std::labs(offsetMinutes);
  char text[64];
  std::snprintf(text, sizeof text, "%s, %d %s %d %02d:%02d:%02d %c%02ld%02ld",
                DayNames[local.tm_wday], local.tm_mday, MonthNames[local.tm_mon],
                local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                offsetMinutes < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return text;
}

std::string AddressDomain(const std::string& From) {
  std::string address;
  try {
    address = ParseMailbox(From).WireAddress;
  } catch (const EIpAddressError&) {
    return {};
  }
  // The last '@' is the separator, since a quoted local part may hold one too.
  const std::size_t at = address.rfind('@');
  if (at == std::string::npos) return {};
  const std::string domain = TrimSpaces(address.substr(at + 1));
  return IsDotAtomDomain(domain) || IsAddressLiteral(domain) ? domain : std::string();
}

std::string NewMessageID(const std::string& Domain) {
  // The time keeps identifiers apart across runs; the random bits keep apart letters made in
  // the same microsecond, here or on any other machine of the domain.
  static std::random_device source;
  static std::mutex sourceLock;
  // Threads share the one random_device, which is not safe for concurrent calls, so the lock is
  // held until all four numbers are drawn.
  const std::lock_guard<std::mutex> lock(sourceLock);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  char text[64];
  std::snprintf(text, sizeof text, "%llx.%08x%08x%08x%08x", static_cast<unsigned long long>(micros),
                source(), source(), source(), source());
  return "<" + std::string(text) + "@" + Domain + ">";
}

}  // namespace ip
