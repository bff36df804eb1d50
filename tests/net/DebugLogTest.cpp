// The debug log: the ring of entries, enabling and disabling, withheld data, entry texts and the
// file it writes.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "net/IpSock.h"
#include "net/LogFile.h"
#include "platform/Files.h"
#include "platform/MessageQueue.h"
#include "tests/net/FakeSocketLibrary.h"

namespace {

using ip::TIpDebugLog;
using ip::TIpLogEntry;

// Without the data flag in its kind, an entry keeps Data and Count as plain numbers and takes 24
// bytes in the ring. The ring tests below calculate with that size.
constexpr std::uint32_t OtherKind = 10;  // a kind without built-in text

// A log holding nothing, enabled, with a ring of Size bytes that starts at offset 0.
void MakeFresh(TIpDebugLog& Log, std::uint32_t Size) {
  // Enabling adds an entry of its own. The new buffer size then discards it, so Size must differ
  // from the current size, 65536 in a new log.
  Log.SetEnabled(true);
  Log.SetBufferSize(Size);
  ASSERT_TRUE(Log.BufferEmpty());
}

// Reading takes the entries out, so the log is empty afterwards.
std::vector<std::uint32_t> ValuesHeld(TIpDebugLog& Log) {
  std::vector<std::uint32_t> values;
  TIpLogEntry entry;
  while (Log.ReadEntry(entry)) values.push_back(entry.Value);
  return values;
}

TEST(DebugLogRing, DefaultsAndNothingWhileDisabled) {
  TIpDebugLog log(nullptr);
  EXPECT_EQ(log.BufferSize(), 65536u);
  EXPECT_EQ(log.WriteMode(), ip::wmOverwrite);
  EXPECT_FALSE(log.Enabled());
  EXPECT_EQ(log.FileName(), "debug.log");
  // Dropped because the log is disabled, not stored for later.
  log.AddEntry(nullptr, 1, OtherKind, nullptr, 0);
  EXPECT_TRUE(log.BufferEmpty());
}

TEST(DebugLogRing, FifthEntryOfHundredByteRingDropsOldestAndWraps) {
  TIpDebugLog log(nullptr);
  MakeFresh(log, 100);
  // Four entries of 24 bytes fill 96 of the 100 bytes. The fifth needs 24 and finds 4, so the
  // oldest goes and 28 are free.
  for (std::uint32_t value = 1; value <= 4; ++value)
    log.AddEntry(nullptr, value, OtherKind + value, nullptr, 0);
  // This one lies 4 bytes at the end and 20 at the start.
  log.AddEntry(nullptr, 5, OtherKind + 5, reinterpret_cast<const void*>(0x1234), 0x5678);

  std::vector<TIpLogEntry> held;
  TIpLogEntry entry;
  while (log.ReadEntry(entry)) held.push_back(entry);
  ASSERT_EQ(held.size(), 4u);
  for (std::size_t i = 0; i < held.size(); ++i) {
    EXPECT_EQ(held[i].Value, i + 2);
    EXPECT_EQ(held[i].Kind, OtherKind + i + 2);
  }
  // 0x1234 is no readable address. It comes back unchanged because a kind without the data flag
  // never has its pointer followed.
  EXPECT_EQ(held[3].Data, reinterpret_cast<const void*>(0x1234));
  EXPECT_EQ(held[3].Count, 0x5678u);
}

TEST(DebugLogRing, FortyEightByteRingHoldsOneEntry) {
  TIpDebugLog log(nullptr);
  MakeFresh(log, 48);
  log.AddEntry(nullptr, 1, OtherKind, nullptr, 0);
  log.AddEntry(nullptr, 2, OtherKind, nullptr, 0);
  // Two entries would fill the 48 bytes exactly, and the ring keeps at least one byte free, so the
  // second pushes out the first.
  EXPECT_EQ(ValuesHeld(log), std::vector<std::uint32_t>{2});
}

TEST(DebugLogRing, EntryNeedingTheWholeRingIsDropped) {
  TIpDebugLog log(nullptr);
  const std::string bytes(31, 'x');
  MakeFresh(log, 50);
  // An entry with data takes 24 bytes plus its data, here 24 + 30 = 54. It is dropped by rings of
  // 50 and 54 bytes and held by one of 55.
  log.AddEntry(nullptr, 1, ip::LogKindRawData, bytes.data(), 30);  // 54 bytes
  EXPECT_TRUE(log.BufferEmpty());
  MakeFresh(log, 54);
  log.AddEntry(nullptr, 2, ip::LogKindRawData, bytes.data(), 30);  // exactly the ring
  EXPECT_TRUE(log.BufferEmpty());
  MakeFresh(log, 55);
  log.AddEntry(nullptr, 3, ip::LogKindRawData, bytes.data(), 30);
  EXPECT_EQ(ValuesHeld(log), std::vector<std::uint32_t>{3});
}

TEST(DebugLogRing, LargeEntryDropsAsManyOldOnesAsItNeeds) {
  TIpDebugLog log(nullptr);
  MakeFresh(log, 100);
  for (std::uint32_t value = 1; value <= 3; ++value)
    log.AddEntry(nullptr, value, OtherKind, nullptr, 0);
  const std::string bytes(40, 'd');
  // Three entries take 72 bytes and leave 28. Dropping one gives 52, still short of 64, and
  // dropping the second gives 76.
  log.AddEntry(nullptr, 4, ip::LogKindRawData, bytes.data(), 40);  // 64 bytes: two must go
  EXPECT_EQ(ValuesHeld(log), (std::vector<std::uint32_t>{3, 4}));
}

// Moves both offsets of an empty ring of Size bytes to Target by adding and reading fillers.
void MoveTo(TIpDebugLog& Log, std::uint32_t Size, std::uint32_t Target, std::uint32_t& At) {
  static const std::string filler(256, 'f');
  TIpLogEntry entry;
  while (At != Target) {
    // Adding Size first keeps the unsigned difference from wrapping when the target lies behind
    // the current offset.
    std::uint32_t step = (Target + Size - At) % Size;
    // An entry cannot be shorter than 24 bytes or fill the ring, so such a distance is covered in
    // two steps. From 0 to 10 in a ring of 100 it goes 50 forward, then 60, and ends at 110 % 100
    // = 10.
    if (step < 24 || step >= Size - 1) step = Size / 2;
    Log.AddEntry(nullptr, 0, ip::LogKindRawData, filler.data(), step - 24);
    ASSERT_TRUE(Log.ReadEntry(entry));
    // The second read must fail: only in an empty ring do both offsets stand at the same place.
    ASSERT_FALSE(Log.ReadEntry(entry));
    At = (At + step) % Size;
  }
}

// Header and data are read back whole wherever the end of the ring cuts them.
TEST(DebugLogRing, EntriesCutAtEveryPlaceReadBackWhole) {
  constexpr std::uint32_t Size = 100;
  std::string bytes;
  // Thirty different characters, so a byte read from the wrong place cannot pass unnoticed.
  for (int i = 0; i < 30; ++i) bytes += static_cast<char>('A' + i);
  // The entry has 54 bytes. Starting at 0 to 46 it fits without a cut, and from 47 to 99 the end
  // of the ring falls inside it, at a different place each time.
  for (std::uint32_t start = 0; start < Size; ++start) {
    SCOPED_TRACE(start);
    TIpDebugLog log(nullptr);
    MakeFresh(log, Size);
    std::uint32_t at = 0;
    MoveTo(log, Size, start, at);
    log.AddEntry(nullptr, 77, ip::LogKindRawData | 5, bytes.data(), 30);
    TIpLogEntry entry;
    ASSERT_TRUE(log.ReadEntry(entry));
    EXPECT_EQ(entry.Value, 77u);
    EXPECT_EQ(entry.Kind, ip::LogKindRawData | 5);
    ASSERT_EQ(entry.Count, 30u);
    EXPECT_EQ(std::string(static_cast<const char*>(entry.Data), 30), bytes);
    EXPECT_TRUE(log.BufferEmpty());
  }
}

TEST(DebugLogRing, DataIsCopiedWhenAdded) {
  TIpDebugLog log(nullptr);
  MakeFresh(log, 1000);
  std::string line = "MAIL FROM:<a@b>\r\n";
  log.AddEntry(nullptr, 9, ip::LogKindRawData, line.data(),
               static_cast<std::uint32_t>(line.size()));
  // Overwrites the caller's buffer after adding. An entry that only kept the pointer would now
  // read back as # signs.
  line.assign(line.size(), '#');
  TIpLogEntry entry;
  ASSERT_TRUE(log.ReadEntry(entry));
  EXPECT_EQ(std::string(static_cast<const char*>(entry.Data), entry.Count), "MAIL FROM:<a@b>\r\n");
}

TEST(DebugLogRing, EnablingAndDisablingAddTheirEntries) {
  TIpDebugLog log(nullptr);
  log.SetEnabled(false);  // already disabled: nothing
  log.SetEnabled(true);
  log.SetEnabled(true);
  log.SetEnabled(false);
  log.SetEnabled(false);
  EXPECT_FALSE(log.Enabled());
  std::vector<std::uint32_t> kinds;
  TIpLogEntry entry;
  while (log.ReadEntry(entry)) {
    kinds.push_back(entry.Kind);
    EXPECT_EQ(entry.Formatter, nullptr);
  }
  // Kind 1 is enabling and kind 2 disabling. Enabling is recorded each time, even when already
  // enabled, but disabling only when it changes something. The entries can still be read after the
  // log is disabled.
  EXPECT_EQ(kinds, (std::vector<std::uint32_t>{1, 1, 2}));
}

TEST(DebugLogRing, NewBufferSizeDiscardsEntriesSameSizeKeepsThem) {
  TIpDebugLog log(nullptr);
  log.SetEnabled(true);
  // The current size again, so the entry made by enabling survives. The change to 4096 discards
  // it.
  log.SetBufferSize(65536);
  EXPECT_FALSE(log.BufferEmpty());
  log.SetBufferSize(4096);
  EXPECT_TRUE(log.BufferEmpty());
  log.AddEntry(nullptr, 1, OtherKind, nullptr, 0);
  EXPECT_EQ(ValuesHeld(log), std::vector<std::uint32_t>{1});
}

// ---- Texts ----------------------------------------------------------------------------------

int FormatterCalls = 0;
std::string TestFormatter(std::uint32_t Value, std::uint32_t Kind, const void* Data,
                          std::int32_t Count) {
  ++FormatterCalls;
  std::ostringstream text;
  // Writes the kind in hexadecimal and exactly Count bytes of Data, which needs no terminating
  // zero.
  text << "fmt " << Value << " " << std::hex << Kind << " ["
       << std::string(static_cast<const char*>(Data), static_cast<std::size_t>(Count)) << "]";
  return text.str();
}

TEST(DebugLogText, TimeStamps) {
  TIpDebugLog log(nullptr);
  const std::uint32_t start = log.StartTick();
  // Stamps count from the log's own start tick. The expected texts are the milliseconds padded to
  // seven digits with a dot after the fourth: 37 gives 0000.037, and the eight digits of 12345678
  // give 1234.5678.
  EXPECT_EQ(log.TimeStampText(start + 12345), "0012.345 : ");
  EXPECT_EQ(log.TimeStampText(start), "0000.000 : ");
  EXPECT_EQ(log.TimeStampText(start + 37), "0000.037 : ");
  EXPECT_EQ(log.TimeStampText(start + 12345678), "1234.5678 : ");
}

TEST(DebugLogText, BuiltInKinds) {
  const char raw[] = "250 OK\r\n";
  // The last four values of an entry are Value, Kind, Data and Count. A kind nobody knows is shown
  // as raw numbers, the value in decimal and the rest as eight hexadecimal digits. In a telnet
  // entry Data holds the direction, and Count the command times 256 plus the option: 253 is DO and
  // 24 the terminal type.
  const struct {
    TIpLogEntry Entry;
    const char* Text;
  } rows[] = {
      {{nullptr, 0, 0, 0x80000000u, raw, 8}, "250 OK\r\n"},
      {{nullptr, 0, 0, 1, nullptr, 0}, "**** Logging Enabled\r\n"},
      {{nullptr, 0, 0, 2, nullptr, 0}, "**** Logging Disabled\r\n"},
      {{nullptr, 0, 7, 9, reinterpret_cast<const void*>(0xB), 0xC},
       "!!!! Unknown log entry : [7][00000009][0000000b][0000000c]\r\n"},
      {{nullptr, 0, 4, 3, reinterpret_cast<const void*>(1), (253 << 8) | 24},
       "[4] Telnet DO terminal type received."},
  };
  for (const auto& row : rows) EXPECT_EQ(TIpDebugLog::EntryText(row.Entry), row.Text);
}

TEST(DebugLogText, TelnetEntries) {
  // The second argument is the direction, 1 for received and 2 for sent. Commands 251 to 254 are
  // WILL, WON'T, DO and DON'T.
  EXPECT_EQ(ip::TelnetEntryText(3, 2, (251 << 8) | 0), "[3] Telnet WILL transmit binary sent.");
  EXPECT_EQ(ip::TelnetEntryText(3, 1, (252 << 8) | 31),
            "[3] Telnet WON'T negotiate about window size received.");
  EXPECT_EQ(ip::TelnetEntryText(3, 1, (254 << 8) | 49), "[3] Telnet DON'T FORWARD_X received.");
  // Numbers without a text are shown as they are, the direction in eight hexadecimal digits.
  EXPECT_EQ(ip::TelnetEntryText(3, 7, (250 << 8) | 50), "[3] Telnet [250] [50] [00000007]");
  EXPECT_EQ(ip::TelnetEntryText(3, 2, (253 << 8) | 43),
            "[3] Telnet DO telnet remote serial port (RSP) sent.");
}

TEST(DebugLogText, OperatingSystem) {
  // The first number is the platform: 2, 1 and 0 have names, and others become "Unknown" with the
  // version directly behind it.
  EXPECT_EQ(ip::OperatingSystemText(2, 5, 1, "Service Pack 2"), "Windows NT 5.1 Service Pack 2");
  EXPECT_EQ(ip::OperatingSystemText(1, 4, 10, "A"), "Win32 on Windows 4.10 A");
  EXPECT_EQ(ip::OperatingSystemText(0, 3, 11, ""), "Win32s on Windows 3.11 ");
  EXPECT_EQ(ip::OperatingSystemText(3, 6, 1, "x"), "Unknown6.1 x");
  // This system: its kernel release stands in the line.
  platform::OsVersion os = platform::OperatingSystemVersion();
  // The release differs between machines, so it is looked up and only searched for in the line.
  EXPECT_NE(ip::OperatingSystemText().find(os.Release), std::string::npos);
}

TEST(DebugLogText, FormatterTextAndWithheldData) {
  TIpDebugLog log(nullptr);
  MakeFresh(log, 4096);
  FormatterCalls = 0;
  log.AddEntry(&TestFormatter, 5, 0x80000002u, "EHLO me", 7);
  // Same formatter and kind as before, but with the withheld flag. The count is kept and the bytes
  // are not, so the text can state the length only. The flag also wins over the formatter, which
  // is called once in this test.
  log.AddEntry(&TestFormatter, 5, 0x80000002u | ip::LogWithheldFlag, "c2VjcmV0", 8);
  TIpLogEntry entry;
  ASSERT_TRUE(log.ReadEntry(entry));
  EXPECT_EQ(TIpDebugLog::EntryText(entry), "fmt 5 80000002 [EHLO me]");
  ASSERT_TRUE(log.ReadEntry(entry));
  EXPECT_EQ(entry.Count, 8u);
  EXPECT_EQ(entry.Data, nullptr);
  EXPECT_EQ(TIpDebugLog::EntryText(entry), "(credentials, 8 bytes, not logged)\r\n");
  EXPECT_EQ(FormatterCalls, 1);
  EXPECT_TRUE(log.BufferEmpty());
}

// ---- The file -------------------------------------------------------------------------------

class DebugLogFile : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = std::filesystem::temp_directory_path() / "debuglog-XXXXXX";
    // mkdtemp replaces the X characters in place, so the pattern must be a writable string, and
    // Dir is set from it only afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    Dir = pattern;
    Path = (Dir / "debug.log").string();
    // Registered before StartWinSock, so that the start finds the fake.
    platform::RegisterSocketLibrary("ws2_32.dll", &Sockets);
    ip::StartWinSock();
  }
  void TearDown() override {
    ip::StopWinSock();
    platform::ResetSocketLibraries();
    std::filesystem::remove_all(Dir);
  }

  static std::string Read(const std::string& Path) {
    // Binary, so CR LF reaches the comparisons unchanged. A file that cannot be opened reads as
    // empty text.
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void Write(const std::string& Path, const std::string& Text, mode_t Mode) {
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // the mode changes. The explicit chmod also makes the mode independent of the umask.
    std::ofstream(Path, std::ios::binary) << Text;
    ::chmod(Path.c_str(), Mode);
  }
  static mode_t Mode(const std::string& Path) {
    struct stat info {};
    ::stat(Path.c_str(), &info);
    // Keeps the permission bits and drops the file type.
    return info.st_mode & 0777;
  }

  std::filesystem::path Dir;
  std::string Path;
  // A member, so it exists before SetUp registers it and outlives TearDown.
  fake::FakeSocketLibrary Sockets{0, "Fake Sockets 2.2"};
};

// A regular expression for the start of a fresh log. The system line varies by machine and is
// matched loosely, while the lines fed by the fake library are fixed. $0202 is version 2.2.
const std::string HeaderPattern =
    "RuvurOveve Darodari Zezodidevodu v1\\.15 compiled with Unknown Compiler\r\n"
    "Operating System : Unknown[0-9]+\\.[0-9]+ [^\r\n]*\r\n"
    "Description : Fake Sockets 2\\.2\r\n"
    "Negotiated Version : \\$0202\r\n"
    "System Status : Running\r\n"
    "={77}\r\n"
    "\r\n";

TEST_F(DebugLogFile, NewFileHasHeaderAndEnabledLineAndIsPrivate) {
  // Set before the log is made, because the constructor takes its start tick from it. Moving on to
  // 500037 then puts the first stamp at 0000.037 or later.
  platform::SetTickCount(500000);
  TIpDebugLog log(nullptr);
  platform::SetTickCount(500037);
  log.SetFileName(Path);
  log.SetEnabled(true);
  log.WriteLogFile();
  EXPECT_TRUE(log.BufferEmpty());

  const std::string text = Read(Path);
  std::smatch match;
  // Matches the whole file, so nothing may follow the single entry. An entry's text is followed by
  // one more CR LF, hence the empty line.
  ASSERT_TRUE(std::regex_match(
      text, match,
      std::regex(HeaderPattern + "([0-9]{4})\\.([0-9]{3}) : \\*\\*\\*\\* Logging Enabled\r\n\r\n")))
      << text;
  // The tick count runs on from the value set: at least 37 ms have passed.
  EXPECT_GE(std::stoi(match[1]) * 1000 + std::stoi(match[2]), 37);
  EXPECT_EQ(Mode(Path), 0600u);
}

TEST_F(DebugLogFile, AppendAddsLinesWithoutHeader) {
  Write(Path, "earlier lines\r\n", 0644);
  TIpDebugLog log(nullptr);
  log.SetFileName(Path);
  // An existing file with content gets neither a new header nor a new mode. The default mode,
  // overwrite, would replace both.
  log.SetWriteMode(ip::wmAppend);
  log.SetEnabled(true);
  log.AddEntry(nullptr, 0, ip::LogKindRawData, "QUIT\r\n", 6);
  log.WriteLogFile();
  EXPECT_TRUE(std::regex_match(
      Read(Path), std::regex("earlier lines\r\n"
                             "[0-9]{4}\\.[0-9]{3} : \\*\\*\\*\\* Logging Enabled\r\n\r\n"
                             "[0-9]{4}\\.[0-9]{3} : QUIT\r\n\r\n")))
      << Read(Path);
  EXPECT_EQ(Mode(Path), 0644u);  // the user's own file keeps its mode
}

TEST_F(DebugLogFile, AppendToMissingOrEmptyFileWritesHeader) {
  TIpDebugLog log(nullptr);
  log.SetFileName(Path);
  log.SetWriteMode(ip::wmAppend);
  log.SetEnabled(true);
  // The file does not exist yet, so appending starts it like a new one, with the header and
  // owner-only access.
  log.WriteLogFile();
  EXPECT_TRUE(std::regex_search(Read(Path), std::regex("^" + HeaderPattern)));
  EXPECT_EQ(Mode(Path), 0600u);
}

TEST_F(DebugLogFile, OverwriteReplacesFileAndMakesItPrivate) {
  Write(Path, "old content that must go\r\n", 0644);
  TIpDebugLog log(nullptr);
  log.SetFileName(Path);
  // The write mode stays at its default, overwrite. The existing 0644 must not survive: the new
  // content is as private as in a new file.
  log.SetEnabled(true);
  log.WriteLogFile();
  const std::string text = Read(Path);
  EXPECT_TRUE(std::regex_search(text, std::regex("^" + HeaderPattern)));
  EXPECT_EQ(text.find("old content"), std::string::npos);
  EXPECT_EQ(Mode(Path), 0600u);
}

TEST_F(DebugLogFile, WithheldBytesNeverReachTheFile) {
  TIpDebugLog log(nullptr);
  log.SetFileName(Path);
  log.SetEnabled(true);
  const std::string secret = "dG4qUAZsP0QffA==\r\n";
  // Once with a formatter and once as raw data, since either way could bring the bytes into the
  // text.
  log.AddEntry(&TestFormatter, 3, 0x80000002u | ip::LogWithheldFlag, secret.data(),
               static_cast<std::uint32_t>(secret.size()));
  log.AddEntry(nullptr, 3, ip::LogKindRawData | ip::LogWithheldFlag, secret.data(),
               static_cast<std::uint32_t>(secret.size()));
  log.WriteLogFile();
  const std::string text = Read(Path);
  EXPECT_EQ(text.find("dG9wLXNlY3JldA"), std::string::npos);
  // The $ ties the pattern to the end of the file, so these two entries are the last and nothing
  // follows them. 16 characters and CR LF make the 18 bytes.
  EXPECT_TRUE(std::regex_search(
      text, std::regex(" : \\(credentials, 18 bytes, not logged\\)\r\n\r\n"
                       "[0-9]{4}\\.[0-9]{3} : \\(credentials, 18 bytes, not logged\\)\r\n\r\n$")))
      << text;
}

TEST_F(DebugLogFile, FileThatCannotBeCreatedRaisesAndKeepsEntries) {
  TIpDebugLog log(nullptr);
  // The directory "missing" is never created, so opening the file fails whatever rights the user
  // has.
  const std::string bad = (Dir / "missing" / "debug.log").string();
  log.SetFileName(bad);
  log.SetEnabled(true);
  try {
    log.WriteLogFile();
    // ADD_FAILURE lets the test go on, so the check after the catch still runs.
    ADD_FAILURE() << "no exception";
  } catch (const ip::EIpBaseException& e) {
    EXPECT_EQ(std::string(e.what()), "No such file or directory Filename: " + bad);
  }
  // Entries leave the ring only once there is a file to take them, so a later write can still save
  // them.
  EXPECT_FALSE(log.BufferEmpty());
}

// A link planted where the log goes would lead its lines into another file: in either mode the
// write is refused and the link's target stays as it was.
TEST_F(DebugLogFile, SymbolicLinkIsNotFollowed) {
  const std::string target = (Dir / "target").string();
  Write(target, "other file\n", 0644);
  std::filesystem::create_symlink(target, Path);
  // Both modes are tried against the same target, and its text and mode are checked after the
  // second.
  for (const ip::TIpWriteMode mode : {ip::wmOverwrite, ip::wmAppend}) {
    TIpDebugLog log(nullptr);
    log.SetFileName(Path);
    log.SetWriteMode(mode);
    log.SetEnabled(true);
    try {
      log.WriteLogFile();
      ADD_FAILURE() << "no exception";
    } catch (const ip::EIpBaseException& e) {
      EXPECT_EQ(std::string(e.what()), "Symbolic link not followed Filename: " + Path);
    }
  }
  EXPECT_EQ(Read(target), "other file\n");
  EXPECT_EQ(Mode(target), 0644u);
}

// Asked for, an existing file that others may read becomes its owner's only; the owner's own
// bits stay.
TEST_F(DebugLogFile, MakePrivateTakesOthersAccessAway) {
  Write(Path, "earlier lines\r\n", 0664);
  // The temporary object ends with the statement, so the file is closed before its mode is read.
  ip::TIpLogFile(Path, ip::TIpLogFile::lfAppend).MakePrivate();
  EXPECT_EQ(Mode(Path), 0600u);
  EXPECT_EQ(Read(Path), "earlier lines\r\n");
  Write(Path, "x", 0400);
  ip::TIpLogFile(Path, ip::TIpLogFile::lfAppend).MakePrivate();
  // The write bit must not appear: access is only taken away, never set to a fixed 0600.
  EXPECT_EQ(Mode(Path), 0400u);
}

// Entries come out oldest first without gaps; the ones dropped for room are the oldest.
TEST_F(DebugLogFile, ManyEntriesInOrder) {
  TIpDebugLog log(nullptr);
  log.SetFileName(Path);
  log.SetEnabled(true);
  // The ring has its default 65536 bytes. The later entries take 24 + 9 = 33 bytes each, so about
  // 1985 of the 5000 remain.
  for (int i = 0; i < 5000; ++i) {
    std::string line = "line " + std::to_string(i);
    log.AddEntry(nullptr, 0, ip::LogKindRawData, line.data(),
                 static_cast<std::uint32_t>(line.size()));
  }
  log.WriteLogFile();
  std::istringstream in(Read(Path));
  std::string line;
  int expected = -1;  // the oldest entries were dropped; the rest follow without a gap
  int count = 0;
  while (std::getline(in, line)) {
    std::smatch m;
    // getline removes the LF but leaves the CR, which the pattern therefore expects. Header lines,
    // empty lines and the line about enabling do not match and are skipped.
    if (!std::regex_match(line, m, std::regex("[0-9]{4}\\.[0-9]{3} : line ([0-9]+)\r"))) continue;
    int value = std::stoi(m[1]);
    // -1 means no line has been seen yet, so the first one found sets the start and is not
    // compared.
    if (expected >= 0) {
      EXPECT_EQ(value, expected);
    }
    expected = value + 1;
    ++count;
  }
  // One past the last value, so the newest entry, 4999, was written. With no matching line at all
  // this would still be -1.
  EXPECT_EQ(expected, 5000);
  EXPECT_GT(count, 1000);
}

}  // namespace
