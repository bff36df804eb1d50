#include "app/AddressRules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <string>

using namespace ip;
using ::testing::ElementsAre;

namespace {

TEST(IsValidAddress, FourRulesAndNothingElse) {
  struct Case {
    const char* Text;
    bool Valid;
  };
  const Case cases[] = {
      {"me@example.com", true},
      {"a@b.c", true},
      {"first.last@host", true},  // a dot before the "@" is enough
      {"a b@c d.e", true},        // blanks are not examined
      {"a@@b.c", true},           // nor several "@"
      {"", false},
      {"me.example.com", false},  // no "@"
      {"me@example", false},      // no "."
      {"@example.com", false},
      {".me@example.com", false},
      {"me@example.com.", false},
      {"me@example.com@", false},
      {"@", false},
      {".", false},
      {"@.", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidAddress(c.Text), c.Valid) << '"' << c.Text << '"';
}

TEST(ReportTexts, AddedDeletedCountAndInvalid) {
  EXPECT_EQ(AddedText(rlTo, "a@b.c"), "Email address \"a@b.c\" added to field TO:");
  EXPECT_EQ(AddedText(rlCC, "a@b.c"), "Email address \"a@b.c\" added to field CC:");
  EXPECT_EQ(AddedText(rlBCC, "a@b.c"), "Email address \"a@b.c\" added to field BCC:");
  EXPECT_EQ(DeletedText(rlTo, "x"), "Email address \"x\" deleted from  field TO:");
  EXPECT_EQ(DeletedText(rlCC, "x"), "Email address \"x\" deleted from  field CC:");
  EXPECT_EQ(DeletedText(rlBCC, "x"), "Email address \"x\" deleted from  field BCC:");
  EXPECT_EQ(AddressCountText(0), "There are 0 addresses in list");
  EXPECT_EQ(AddressCountText(20), "There are 20 addresses in list");
  EXPECT_EQ(InvalidAddressText(""), "Address  is invalid");
}

class AddressFile : public ::testing::Test {
 protected:
  std::string Write(const std::string& Content) {
    const std::string name = Dir.filePath(QStringLiteral("addresses.txt")).toStdString();
    std::ofstream(name, std::ios::binary) << Content;
    return name;
  }
  static std::string Numbered(int From, int To) {
    std::string text;
    for (int i = From; i <= To; ++i) text += "user" + std::to_string(i) + "@example.com\n";
    return text;
  }
  QTemporaryDir Dir;
  TStringList List;
  TStringList Reports;
};

TEST_F(AddressFile, StopsAtTwentyAndInvalidLinesDoNotCount) {
  // 25 lines, the third invalid: 20 valid ones are taken, lines after the stop are not read.
  std::string text = Numbered(1, 2) + "not-an-address\n" + Numbered(3, 24);
  LoadAddressFile(Write(text), List, Reports);
  ASSERT_EQ(List.size(), 20u);
  EXPECT_EQ(List.front(), "user1@example.com");
  EXPECT_EQ(List.back(), "user20@example.com");
  EXPECT_THAT(Reports, ElementsAre("Address not-an-address is invalid"));
}

TEST_F(AddressFile, FillsUpAnExistingListAndLeavesAFullOneAlone) {
  List.assign(18, "old@example.com");
  LoadAddressFile(Write(Numbered(1, 30)), List, Reports);
  ASSERT_EQ(List.size(), 20u);
  EXPECT_EQ(List[18], "user1@example.com");
  EXPECT_EQ(List[19], "user2@example.com");

  List.assign(21, "old@example.com");
  Reports.clear();
  LoadAddressFile(Write("bad\n" + Numbered(1, 3)), List, Reports);
  EXPECT_EQ(List.size(), 21u);
  EXPECT_TRUE(Reports.empty()) << "a full list reads nothing";
}

TEST_F(AddressFile, LinesAreTakenAsReadWithoutDuplicateTest) {
  LoadAddressFile(Write("a@b.c\r\n\r\n a@b.c \ra@b.c"), List, Reports);
  EXPECT_THAT(List, ElementsAre("a@b.c", " a@b.c ", "a@b.c"));
  EXPECT_THAT(Reports, ElementsAre("Address  is invalid"));
}

TEST_F(AddressFile, EmptyFileAddsNothing) {
  LoadAddressFile(Write(""), List, Reports);
  EXPECT_TRUE(List.empty());
  EXPECT_TRUE(Reports.empty());
}

TEST_F(AddressFile, MissingOrUnreadableFileRaisesWithItsName) {
  const std::string missing = Dir.filePath(QStringLiteral("missing.txt")).toStdString();
  try {
    LoadAddressFile(missing, List, Reports);
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode, ENOENT);
    EXPECT_THAT(e.what(), ::testing::HasSubstr(missing));
    EXPECT_THAT(e.what(), ::testing::HasSubstr("No such file or directory"));
  }
  // A folder opens but cannot be read.
  EXPECT_THROW(LoadAddressFile(Dir.path().toStdString(), List, Reports), EInOutError);
  EXPECT_TRUE(List.empty());
}

}  // namespace
