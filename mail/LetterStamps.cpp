#include "mail/LetterStamps.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>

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

bool IsDotAtomDomain(const std::string& Domain) {
  if (Domain.empty() || Domain.front() == '.' || Domain.back() == '.' ||
      Domain.find("..") != std::string::npos) {
    return false;
  }
  for (char C : Domain) {
    if (!IsDomainCharacter(C)) return false;
  }
  return true;
}

// "[192.0.2.1]" or "[IPv6:...]": printable ASCII without brackets or backslash inside.
bool IsAddressLiteral(const std::string& Domain) {
  if (Domain.size() < 3 || Domain.front() != '[' || Domain.back() != ']') return false;
  for (std::size_t I = 1; I + 1 < Domain.size(); ++I) {
    const char C = Domain[I];
    if (C <= ' ' || C > '~' || C == '[' || C == ']' || C == '\\') return false;
  }
  return true;
}

}  // namespace

std::string MailDate(std::time_t Time) {
  std::tm Local{};
  if (localtime_r(&Time, &Local) == nullptr) {
    throw EIpBaseException("The time " + std::to_string(Time) + " has no local date");
  }
  const long OffsetMinutes = Local.tm_gmtoff / 60;
  const long Minutes = std::labs(OffsetMinutes);
  char Text[64];
  std::snprintf(Text, sizeof Text, "%s, %d %s %d %02d:%02d:%02d %c%02ld%02ld",
                DayNames[Local.tm_wday], Local.tm_mday, MonthNames[Local.tm_mon],
                Local.tm_year + 1900, Local.tm_hour, Local.tm_min, Local.tm_sec,
                OffsetMinutes < 0 ? '-' : '+', Minutes / 60, Minutes % 60);
  return Text;
}

std::string AddressDomain(const std::string& From) {
  std::string Address = From;
  const std::size_t Open = From.rfind('<');
  if (Open != std::string::npos) {
    const std::size_t Close = From.find('>', Open);
    if (Close == std::string::npos) return {};
    Address = From.substr(Open + 1, Close - Open - 1);
  }
  const std::size_t At = Address.rfind('@');
  if (At == std::string::npos) return {};
  const std::string Domain = TrimSpaces(Address.substr(At + 1));
  return IsDotAtomDomain(Domain) || IsAddressLiteral(Domain) ? Domain : std::string();
}

std::string NewMessageID(const std::string& Domain) {
  // The time keeps identifiers apart across runs; the random bits keep apart letters made in
  // the same microsecond, here or on any other machine of the domain.
  static std::random_device Source;
  static std::mutex SourceLock;
  const std::lock_guard<std::mutex> Lock(SourceLock);
  const auto Micros = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  char Text[64];
  std::snprintf(Text, sizeof Text, "%llx.%08x%08x%08x%08x",
                static_cast<unsigned long long>(Micros), Source(), Source(), Source(), Source());
  return "<" + std::string(Text) + "@" + Domain + ">";
}

}  // namespace ip
