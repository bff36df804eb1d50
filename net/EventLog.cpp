// The event log: one time-stamped line per connect and disconnect, appended at once.

#include <sys/time.h>

#include <cctype>

#include "net/Format.h"
#include "net/LogFile.h"
#include "net/Logs.h"

namespace ip {

std::string TIpEventLog::DateTimeFormat() {
  auto guard = Guard();
  return FDateTimeFormat;
}

void TIpEventLog::SetDateTimeFormat(const std::string& Value) {
  auto guard = Guard();
  FDateTimeFormat = Value;
}

// The guard is held from the test of FEnabled until the line is written, so threads sharing this
// log write one line at a time and the format cannot change midway. The file is opened anew for
// each event.
void TIpEventLog::AddEvent(const std::string& Text) {
  auto guard = Guard();
  if (!FEnabled) return;
  timeval now{};
  ::gettimeofday(&now, nullptr);
  std::tm local{};
  ::localtime_r(&now.tv_sec, &local);
  std::string line = FormatDateTime(FDateTimeFormat, local, static_cast<int>(now.tv_usec / 1000));
  line += " ";
  line += Text;
  line += "\r\n";
  TIpLogFile file(FFileName, TIpLogFile::lfAppend);
  file.Write(line);
}

// Walks the format in runs of one repeated character. Letters count in either case, and m is
// always the month, with n for minutes: at five past nine, "h:nn" gives 9:05 and "hh:nn" gives
// 09:05.
std::string FormatDateTime(const std::string& Format, const std::tm& Time, int Milliseconds) {
  std::string text;
  std::size_t at = 0;
  while (at < Format.size()) {
    const char ch = Format[at];
    if (ch == '"' || ch == '\'') {
      std::size_t close = Format.find(ch, at + 1);
      // An unclosed quote takes the rest of the format as literal text; the position then passes
      // the end and the loop stops.
      if (close == std::string::npos) close = Format.size();
      text.append(Format, at + 1, close - at - 1);
      at = close + 1;
      continue;
    }
    std::size_t run = 1;
    while (at + run < Format.size() && Format[at + run] == ch) ++run;
    // A single letter gives the number without leading zeros, two or more give two digits.
    auto number = [&](int Value) { text += FormatText(run >= 2 ? "%02d" : "%d", Value); };
    switch (std::tolower(static_cast<unsigned char>(ch))) {
      case 'y':
        // tm_year counts from 1900, so 107 gives 07 for one or two letters and 2007 for three or
        // more.
        text += run <= 2 ? FormatText("%02d", (Time.tm_year + 1900) % 100)
                         : FormatText("%04d", Time.tm_year + 1900);
        break;
      case 'm':
        number(Time.tm_mon + 1);
        break;
      case 'd':
        number(Time.tm_mday);
        break;
      case 'h':
        number(Time.tm_hour);
        break;
      case 'n':
        number(Time.tm_min);
        break;
      case 's':
        number(Time.tm_sec);
        break;
      case 'z':
        text += FormatText(run >= 3 ? "%03d" : "%d", Milliseconds);
        break;
      default:
        text.append(run, ch);
        break;
    }
    at += run;
  }
  return text;
}

}  // namespace ip
