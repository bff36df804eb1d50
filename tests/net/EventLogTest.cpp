// The event log: one time-stamped line per event, appended to a private file, nothing while off.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "net/IpSock.h"

namespace {

// Checks the event log against real files: when a line is written, what it looks like, who may
// read it, and what happens when the file can't be used. Each fixture test gets its own temporary
// directory and a log that points into it but is still disabled, so a test must call SetEnabled
// before AddEvent writes anything. The log's output is then read back from disk and compared byte
// by byte or by pattern. The last test needs no file and checks FormatDateTime directly.
class EventLogFile : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so pattern holds the real directory name only after
    // the call.
    std::string pattern = std::filesystem::temp_directory_path() / "eventlog-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    Dir = pattern;
    Path = (Dir / "event.log").string();
    Log.SetDateTimeFormat(ip::SDefaultDateTimeFormat);
    Log.SetFileName(Path);
  }
  void TearDown() override { std::filesystem::remove_all(Dir); }

  // Binary mode keeps the CR LF line ends as written. A file that can't be opened reads as an
  // empty string.
  std::string Read() const {
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  std::filesystem::path Dir;
  std::string Path;
  ip::TIpEventLog Log{nullptr};
};

TEST_F(EventLogFile, DisabledWritesNothing) {
  Log.AddEvent("Connect: Loc: 127.0.0.1:4000 Rem: 127.0.0.1:25");
  EXPECT_FALSE(std::filesystem::exists(Path));
}

TEST_F(EventLogFile, LinesCarryLocalTimeAndArePrivate) {
  Log.SetEnabled(true);
  // The clock is read on both sides of the writes, so the stamp parsed from the file must fall
  // between the two, in whole seconds.
  const std::time_t before = std::time(nullptr);
  Log.AddEvent("Connect: Loc: 127.0.0.1:4000 Rem: 127.0.0.1:25");
  Log.AddEvent("Close:   Loc: 127.0.0.1:4000 Rem: 127.0.0.1:25");
  const std::time_t after = std::time(nullptr);

  const std::string text = Read();
  std::smatch m;
  // regex_match must cover the whole text, so exactly two lines are accepted. Only the first
  // line's stamp is captured, and the ASSERT guards the stoi calls that read those groups.
  ASSERT_TRUE(std::regex_match(
      text, m,
      std::regex("(\\d{4})\\.(\\d{2})\\.(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2}) "
                 "Connect: Loc: 127\\.0\\.0\\.1:4000 Rem: 127\\.0\\.0\\.1:25\r\n"
                 "\\d{4}\\.\\d{2}\\.\\d{2} \\d{2}:\\d{2}:\\d{2} "
                 "Close:   Loc: 127\\.0\\.0\\.1:4000 Rem: 127\\.0\\.0\\.1:25\r\n")))
      << text;
  std::tm stamp{};
  // tm counts years from 1900 and months from 0, so 2024 becomes 124 and March becomes 2.
  stamp.tm_year = std::stoi(m[1]) - 1900;
  stamp.tm_mon = std::stoi(m[2]) - 1;
  stamp.tm_mday = std::stoi(m[3]);
  stamp.tm_hour = std::stoi(m[4]);
  stamp.tm_min = std::stoi(m[5]);
  stamp.tm_sec = std::stoi(m[6]);
  // -1 lets mktime work out daylight saving itself; a fixed 0 would put the result an hour off in
  // summer.
  stamp.tm_isdst = -1;
  const std::time_t written = std::mktime(&stamp);
  EXPECT_GE(written, before);
  EXPECT_LE(written, after);

  struct stat info {};
  ASSERT_EQ(::stat(Path.c_str(), &info), 0);
  // The mask drops the file type bits, leaving read and write for the owner and nothing for group
  // or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(EventLogFile, AppendsToAnExistingFile) {
  // The temporary stream closes at the end of this statement, so the bytes are on disk before the
  // log opens the file.
  std::ofstream(Path, std::ios::binary) << "kept\r\n";
  Log.SetEnabled(true);
  // The quoted part is copied as it stands and hh becomes two digits, giving a line such as "at 14
  // x".
  Log.SetDateTimeFormat("'at' hh");
  Log.AddEvent("x");
  EXPECT_TRUE(std::regex_match(Read(), std::regex("kept\r\nat \\d{2} x\r\n"))) << Read();
}

TEST_F(EventLogFile, UnwritableFileRaises) {
  // The directory "missing" is never created, so opening the file fails with the system's "No such
  // file or directory".
  const std::string bad = (Dir / "missing" / "event.log").string();
  Log.SetFileName(bad);
  Log.SetEnabled(true);
  try {
    Log.AddEvent("x");
    ADD_FAILURE() << "no exception";
  } catch (const ip::EIpBaseException& e) {
    EXPECT_EQ(std::string(e.what()), "No such file or directory Filename: " + bad);
  }
}

TEST_F(EventLogFile, SymbolicLinkIsNotFollowed) {
  const std::string target = (Dir / "target").string();
  std::ofstream(target, std::ios::binary) << "other file\n";
  // The link sits at the very path that SetUp gave the log.
  std::filesystem::create_symlink(target, Path);
  Log.SetEnabled(true);
  try {
    Log.AddEvent("x");
    ADD_FAILURE() << "no exception";
  } catch (const ip::EIpBaseException& e) {
    EXPECT_EQ(std::string(e.what()), "Symbolic link not followed Filename: " + Path);
  }
  // The exception alone is not enough: the link's target must still hold its old content.
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "other file\n");
}

TEST(EventLogFormat, PatternLetters) {
  std::tm time{};
  time.tm_year = 2024 - 1900;
  time.tm_mon = 2;
  time.tm_mday = 5;
  time.tm_hour = 14;
  time.tm_min = 7;
  time.tm_sec = 9;
  // Minutes are n, since m is the month. The rows also show that single letters drop the leading
  // zero, that capitals work alike, that quoted text loses its quotes, and that brackets are
  // copied.
  const struct {
    const char* Format;
    const char* Text;
  } rows[] = {
      {"yyyy.mm.dd hh:nn:ss", "2024.03.05 14:07:09"},
      {"d/m/yy h:n:s", "5/3/24 14:7:9"},
      {"hh:nn:ss.zzz", "14:07:09.042"},
      {"YYYY-MM-DD", "2024-03-05"},
      {"\"yyyy\" yyyy 'mm'", "yyyy 2024 mm"},
      {"[dd]", "[05]"},
      {"", ""},
  };
  // 42 is the milliseconds argument, which zzz pads to 042.
  for (const auto& row : rows)
    EXPECT_EQ(ip::FormatDateTime(row.Format, time, 42), row.Text) << row.Format;
}

}  // namespace
