/*
 * Checks how recipient text is split into valid and invalid addresses, how the user messages are
 * worded, and how an address file fills a list. The splitting and wording tests work on plain
 * strings, while the file tests write real files into a temporary folder and load them. The list
 * and the reports are compared together, since an address that is not taken must show up in a
 * message.
 */
#include "app/AddressRules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <string>

using namespace ip;
using ::testing::ElementsAre;

namespace {

TEST(CheckAddressList, SplitsAtCommasAndReadsEachAddress) {
  struct Case {
    const char* Text;
    TStringList Valid;
    TStringList Invalid;
  };
  // Each row holds the input, the addresses expected as valid and those expected as invalid. Blank
  // pieces between commas belong to neither list, and a broken address does not stop the ones
  // after it.
  const Case cases[] = {
      {"me@example.com", {"me@example.com"}, {}},
      {"Bob <b2@example.net>, c3@example.net", {"Bob <b2@example.net>", "c3@example.net"}, {}},
      {"p@example.net,q@example.net", {"p@example.net", "q@example.net"}, {}},
      // A quoted name keeps its comma, and so does a comment.
      {"\"Lee, Ann\" <ann@example.com>", {"\"Lee, Ann\" <ann@example.com>"}, {}},
      {"ann@example.com (Lee, Ann)", {"ann@example.com (Lee, Ann)"}, {}},
      {" , ,", {}, {}},
      {"", {}, {}},
      {"good@example.com, broken@, also@example.com",
       {"good@example.com", "also@example.com"},
       {"broken@"}},
      {"me.example.com", {}, {"me.example.com"}},
      {"a b@c.d", {}, {"a b@c.d"}},
      {"<a@b.c", {}, {"<a@b.c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    TStringList valid, invalid, reports;
    CheckAddressList(c.Text, rlCC, valid, invalid, reports);
    EXPECT_EQ(valid, c.Valid);
    EXPECT_EQ(invalid, c.Invalid);
    // The sizes must match before the loop below uses one index for both lists, hence ASSERT
    // instead of EXPECT.
    ASSERT_EQ(reports.size(), c.Invalid.size());
    // Each report is ParseMailbox's own text: it names the list and the address.
    for (std::size_t i = 0; i < reports.size(); ++i)
      EXPECT_THAT(reports[i], ::testing::StartsWith("The CC address '" + c.Invalid[i] + "' "));
  }
}

TEST(ReportTexts, AddedDeletedCountAndInvalid) {
  EXPECT_EQ(AddedText(rlTo, "a@b.c"), "Email address \"a@b.c\" added to field TO:");
  EXPECT_EQ(AddedText(rlCC, "a@b.c"), "Email address \"a@b.c\" added to field CC:");
  EXPECT_EQ(AddedText(rlBCC, "a@b.c"), "Email address \"a@b.c\" added to field BCC:");
  EXPECT_EQ(DeletedText(rlTo, "x"), "Email address \"x\" deleted from  field TO:");
  EXPECT_EQ(DeletedText(rlCC, "x"), "Email address \"x\" deleted from  field CC:");
  EXPECT_EQ(DeletedText(rlBCC, "x"), "Email address \"x\" deleted from  field BCC:");
  // Only a count of one takes the singular, so zero is tested as well as one and twenty.
  EXPECT_EQ(AddressCountText(0), "0 addresses");
  EXPECT_EQ(AddressCountText(1), "1 address");
  EXPECT_EQ(AddressCountText(20), "20 addresses");
  EXPECT_EQ(ListLimitText(rlTo), "(at most 20)");
  EXPECT_EQ(ListLimitText(rlBCC), "(at most 5)");
  // Noun and verb both follow the count, and the limit follows the list: 20 for To, 5 for CC and
  // BCC.
  EXPECT_EQ(NotAddedText(rlTo, 2), "2 addresses were not added: the To list holds at most 20");
  EXPECT_EQ(NotAddedText(rlCC, 1), "1 address was not added: the CC list holds at most 5");
  EXPECT_EQ(NotAddedText(rlBCC, 3), "3 addresses were not added: the BCC list holds at most 5");
}

class AddressFile : public ::testing::Test {
 protected:
  std::string Write(const std::string& Content) {
    const std::string name = Dir.filePath(QStringLiteral("addresses.txt")).toStdString();
    // Binary mode keeps CR and LF bytes exactly as given. The temporary stream closes at the end
    // of the statement, so the content is on file before the name is returned. A second call
    // replaces the first content.
    std::ofstream(name, std::ios::binary) << Content;
    return name;
  }
  // Both ends are included: Numbered(3, 22) gives 20 lines.
  static std::string Numbered(int From, int To) {
    std::string text;
    for (int i = From; i <= To; ++i) text += "user" + std::to_string(i) + "@example.com\n";
    return text;
  }
  QTemporaryDir Dir;
  // GoogleTest builds a new fixture for each test, so both lists start empty.
  TStringList List;
  TStringList Reports;
};

TEST_F(AddressFile, StopsAtTwentyAndSaysWhatWasLeftOut) {
  // 25 lines, the third invalid: 20 valid ones are taken, the 4 after them are counted, and an
  // invalid line after the stop is still named.
  std::string text =
      Numbered(1, 2) + "not-an-address\n" + Numbered(3, 22) + "late@\n" + Numbered(23, 24);
  LoadAddressFile(Write(text), List, Reports);
  ASSERT_EQ(List.size(), 20u);
  EXPECT_EQ(List.front(), "user1@example.com");
  EXPECT_EQ(List.back(), "user20@example.com");
  ASSERT_EQ(Reports.size(), 3u);
  EXPECT_THAT(Reports[0], ::testing::StartsWith("The To address 'not-an-address' "));
  EXPECT_THAT(Reports[1], ::testing::StartsWith("The To address 'late@' "));
  // The four are user21 to user24, two before the invalid "late@" line and two after it, so
  // counting goes on past an invalid line. This summary follows the reports on single addresses.
  EXPECT_EQ(Reports[2], "4 addresses were not added: the To list holds at most 20");
}

TEST_F(AddressFile, FillsUpAnExistingListAndLeavesAFullOneAlone) {
  // With 18 entries there is room for two of the three new addresses, which leaves one to report.
  List.assign(18, "old@example.com");
  LoadAddressFile(Write(Numbered(1, 3)), List, Reports);
  ASSERT_EQ(List.size(), 20u);
  EXPECT_EQ(List[18], "user1@example.com");
  EXPECT_EQ(List[19], "user2@example.com");
  EXPECT_THAT(Reports, ElementsAre("1 address was not added: the To list holds at most 20"));

  // A list already above the limit is not cut back, and the count left out is the three offered,
  // not a number derived from the negative room of 20 - 21.
  List.assign(21, "old@example.com");
  Reports.clear();
  LoadAddressFile(Write(Numbered(1, 3)), List, Reports);
  EXPECT_EQ(List.size(), 21u);
  EXPECT_THAT(Reports, ElementsAre("3 addresses were not added: the To list holds at most 20"));
}

TEST_F(AddressFile, EachLineIsAnAddressListAndBlankLinesAreSkipped) {
  // Mixes CR LF, a lone CR and a lone LF as line ends, and the last line has none. The spaces
  // around the second address must go.
  LoadAddressFile(Write("a@b.c\r\n\r\n a@b.c \rBob <b2@example.net>, c3@example.net\n  \n"
                        "\"Lee, Ann\" <ann@example.com>"),
                  List, Reports);
  // No duplicate test: a line is taken as it reads.
  EXPECT_THAT(List, ElementsAre("a@b.c", "a@b.c", "Bob <b2@example.net>", "c3@example.net",
                                "\"Lee, Ann\" <ann@example.com>"));
  EXPECT_TRUE(Reports.empty());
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
    // Reached only if the load returns normally, so a missing exception cannot pass unnoticed.
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode, ENOENT);
    EXPECT_THAT(e.what(), ::testing::HasSubstr(missing));
    EXPECT_THAT(e.what(), ::testing::HasSubstr("No such file or directory"));
  }
  // A folder opens but cannot be read.
  EXPECT_THROW(LoadAddressFile(Dir.path().toStdString(), List, Reports), EInOutError);
  // Neither failed load may leave anything in the list.
  EXPECT_TRUE(List.empty());
}

}  // namespace
