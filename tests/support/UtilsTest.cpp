#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <locale>
#include <memory>

#include "support/IpUtils.h"

namespace fs = std::filesystem;

namespace {

TEST(BaseComponent, VersionIsFixedText) {
  ip::TIpBaseComponent component;
  component.SetVersion("v9.99");
  EXPECT_EQ(component.Version(), "v1.15");
  EXPECT_EQ(ip::VersionText(), "v1.15");
}

// A number format with a decimal comma, as many users have.
struct CommaNumbers : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

TEST(BaseComponent, VersionTextTakesTheDecimalSeparatorOfTheLocale) {
  EXPECT_EQ(ip::VersionText(std::locale::classic()), "v1.15");
  EXPECT_EQ(ip::VersionText(std::locale(std::locale::classic(), new CommaNumbers)), "v1,15");
  // An environment that names a locale which is not installed gets the plain format.
  const char* saved = std::getenv("LC_ALL");
  const std::string before = saved ? saved : "";
  setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
  EXPECT_EQ(ip::VersionText(), "v1.15");
  if (saved) {
    setenv("LC_ALL", before.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
}

TEST(BaseComponent, UnhandledLogEntryEndsWithLfThenCr) {
  ip::TIpBaseComponent component;
  EXPECT_EQ(component.FormatLogEntry(1, 2, nullptr, 0), "!!!! Unhandled log entry\n\r");
}

// A fresh directory per test, removed with everything in it.
class TempFiles : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "utilstest-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    Dir = pattern + "/";
  }
  void TearDown() override { fs::remove_all(Dir); }
  std::string Dir;
};

TEST_F(TempFiles, TempPathIsExistingFolderEndingInSlash) {
  const std::string path = ip::TempPath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.back(), '/');
  EXPECT_TRUE(fs::is_directory(path));
}

TEST_F(TempFiles, TempFileNameCreatesDistinctEmptyFiles) {
  const std::string first = ip::TempFileName(Dir);
  const std::string second = ip::TempFileName(Dir);
  EXPECT_NE(first, second);
  for (const auto& name : {first, second}) {
    EXPECT_EQ(name.rfind(Dir + "IP_", 0), 0u) << name;
    ASSERT_TRUE(fs::is_regular_file(name)) << name;
    EXPECT_EQ(fs::file_size(name), 0u);
  }
  // The caller deletes the file and reuses the name; it must be writable there.
  fs::remove(first);
  std::ofstream(first) << "x";
  EXPECT_EQ(fs::file_size(first), 1u);
}

TEST_F(TempFiles, TempFileNameInMissingFolderRaisesSystemMessageAndName) {
  const std::string missing = Dir + "missing/";
  try {
    ip::TempFileName(missing);
    FAIL() << "no exception";
  } catch (const ip::EIpBaseException& e) {
    EXPECT_EQ(e.Message(), std::string(std::strerror(ENOENT)) + " Filename: " + missing);
  }
}

struct TrimRow {
  const char* In;
  const char* Out;
};

// A peer's text reaches the terminal and the window's log: nothing in it may steer the
// terminal, in 7 bits (ESC, BEL, DEL) or 8 (C1: CSI 0x9B raw or as U+009B), while every real
// UTF-8 character, whose later bytes may well lie in 0x80-0x9F, stays as it came.
TEST(EscapeControls, EscapesSevenAndEightBitControlsAndKeepsUtf8) {
  const struct {
    std::string In, Out;
  } rows[] = {
      {"250 ok\tfine", "250 ok\tfine"},
      {"\x1b[2J\x07gone\x7f", "\\x1b[2J\\x07gone\\x7f"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x9b"
       "31m red",
       "\\x9b31m red"},  // 8-bit CSI alone
      {"\xc2\x9b"
       "31m red",
       "\\xc2\\x9b31m red"},  // U+009B in UTF-8
      {"\xc2\x85\xc2\x80\xc2\x9f", "\\xc2\\x85\\xc2\\x80\\xc2\\x9f"},
      {"\xc2\xa0gr\xc3\xbc\xc3\x9f \xd0\x96 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\xc2\xa0gr\xc3\xbc\xc3\x9f \xd0\x96 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"\xe0\x9b\xbf", "\xe0\\x9b\xbf"},  // overlong: its bytes are no character
      {"\xed\x9f\xbf", "\xed\x9f\xbf"},   // U+D7FF, the last before the surrogates
      {"\xd0", "\xd0"},                   // cut short at the end
      {"\xd0\x96\x96", "\xd0\x96\\x96"},  // a second continuation byte is alone
      {"\xff\xfe", "\xff\xfe"},
  };
  for (const auto& row : rows) EXPECT_EQ(ip::EscapeControls(row.In), row.Out) << row.In;
}

TEST(TrimSpaces, RemovesOnlyCode32AtEitherEnd) {
  const TrimRow rows[] = {
      {"", ""},        {"    ", ""},    {"  a b  ", "a b"},       {"a", "a"},
      {"\ta ", "\ta"}, {" a\t", "a\t"}, {" \r\nx\n ", "\r\nx\n"},
  };
  for (const auto& row : rows) EXPECT_EQ(ip::TrimSpaces(row.In), row.Out) << '[' << row.In << ']';
}

// The text helpers that headers, parameters, addresses and the SMTP layer share. Case is that of
// ASCII letters only: '@' and '`', '[' and '{' differ by the case bit alone, and the bytes of a
// UTF-8 character never change.
TEST(TextHelpers, TrimCaseAndHexDigits) {
  const struct {
    std::string In, Trimmed, Lower;
  } rows[] = {
      {"", "", ""},
      {" \t\r\n", "", " \t\r\n"},
      {"\x01 Content-Type \x1f", "Content-Type", "\x01 content-type \x1f"},
      {"\x7f"
       "A\x7f",
       "\x7f"
       "A\x7f",
       "\x7f"
       "a\x7f"},  // DEL is no blank
      {"\xc3\x84Z@[`{", "\xc3\x84Z@[`{", "\xc3\x84z@[`{"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.In);
    EXPECT_EQ(ip::Trim(row.In), row.Trimmed);
    EXPECT_EQ(ip::LowerCase(row.In), row.Lower);
  }
  // Only ASCII letters change: the bytes of "ä", '@', '[', '`' and '{' border them.
  EXPECT_EQ(ip::UpperCase("\xc3\xa4z@[`{auth=login"), "\xc3\xa4Z@[`{AUTH=LOGIN");
  EXPECT_TRUE(ip::StartsWithNoCase("x-MAILER: Quorix", "X-Mailer:"));
  EXPECT_TRUE(ip::StartsWithNoCase("anything", ""));
  EXPECT_FALSE(ip::StartsWithNoCase("X-Mailer", "X-Mailer:"));
  EXPECT_TRUE(ip::SameTextNoCase("Multipart", "MULTIPART"));
  EXPECT_FALSE(ip::SameTextNoCase("multipart", "multiparts"));
  EXPECT_FALSE(ip::SameTextNoCase("@[", "`{"));
  EXPECT_FALSE(ip::SameTextNoCase("\xc3\xa4", "\xc3\x84"));
  const std::pair<char, int> digits[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10},
                                         {'F', 15}, {'g', -1}, {'G', -1}, {'/', -1}, {':', -1},
                                         {'@', -1}, {'`', -1}, {' ', -1}};
  for (const auto& [digit, value] : digits) EXPECT_EQ(ip::HexDigitValue(digit), value) << digit;
}

TEST(CharPos, FindsFirstOneBased) {
  EXPECT_EQ(ip::CharPos('a', "banana"), 2);
  EXPECT_EQ(ip::CharPos('b', "banana"), 1);
  EXPECT_EQ(ip::CharPos('z', "banana"), 0);
  EXPECT_EQ(ip::CharPos('a', ""), 0);
  EXPECT_EQ(ip::CharPos('\0', std::string("a\0b", 3)), 2);
}

TEST(CharPosFrom, SearchesFromStartWithinBounds) {
  struct {
    int Start;
    int Expected;
  } rows[] = {{1, 2}, {2, 2}, {3, 4}, {6, 6}, {0, 0}, {-1, 0}, {7, 0}};
  for (const auto& row : rows)
    EXPECT_EQ(ip::CharPosFrom('a', "banana", row.Start), row.Expected) << "from " << row.Start;
  EXPECT_EQ(ip::CharPosFrom('b', "banana", 2), 0);
  EXPECT_EQ(ip::CharPosFrom('a', "", 1), 0);
}

TEST(CompareBytes, ComparesUnsignedUpToLength) {
  const unsigned char high[] = {1, 0x80, 5};
  const unsigned char low[] = {1, 0x7F, 9};
  EXPECT_EQ(ip::CompareBytes(high, low, 0), 0);
  EXPECT_EQ(ip::CompareBytes(high, low, 1), 0);
  EXPECT_EQ(ip::CompareBytes(high, low, 3), 1);
  EXPECT_EQ(ip::CompareBytes(low, high, 3), -1);
  EXPECT_EQ(ip::CompareBytes(high, high, 3), 0);
  // The sign only, whatever the size of the difference.
  const unsigned char zero[] = {0};
  const unsigned char top[] = {0xFF};
  EXPECT_EQ(ip::CompareBytes(top, zero, 1), 1);
  EXPECT_EQ(ip::CompareBytes(zero, top, 1), -1);
}

TEST(CountChar, CountsWithinLengthOnly) {
  const char text[] = "a\nb\0\n\nc\n";  // the array also holds a final NUL
  EXPECT_EQ(ip::CountChar(text, sizeof text - 1, '\n'), 4u);
  EXPECT_EQ(ip::CountChar(text, 4, '\n'), 1u);
  EXPECT_EQ(ip::CountChar(text, sizeof text, '\0'), 2u);
  EXPECT_EQ(ip::CountChar(text, 0, 'a'), 0u);
  const unsigned char high[] = {0xE9, 0x41, 0xE9};
  EXPECT_EQ(ip::CountChar(high, 3, static_cast<char>(0xE9)), 2u);
}

TEST(MinOf, HandlesSignedExtremes) {
  EXPECT_EQ(ip::MinOf(INT32_MIN, INT32_MAX), INT32_MIN);
  EXPECT_EQ(ip::MinOf(3, -3), -3);
}

// Records what its owner held at the moment it was destroyed.
struct OwnerWatcher {
  std::unique_ptr<OwnerWatcher>* Owner = nullptr;
  bool* OwnerWasEmpty = nullptr;
  ~OwnerWatcher() { *OwnerWasEmpty = (*Owner == nullptr); }
};

TEST(FreeObject, EmptiesOwnerBeforeDestroying) {
  bool ownerWasEmpty = false;
  auto obj = std::make_unique<OwnerWatcher>();
  obj->Owner = &obj;
  obj->OwnerWasEmpty = &ownerWasEmpty;
  ip::FreeObject(obj);
  EXPECT_EQ(obj, nullptr);
  EXPECT_TRUE(ownerWasEmpty);

  std::unique_ptr<OwnerWatcher> none;
  ip::FreeObject(none);
  EXPECT_EQ(none, nullptr);
}

}  // namespace
