/*
 * Runs ip::ParseUrl over a table of texts and compares the nine fields of the record it fills. A
 * row pairs a text with the record expected from it, and the parameterized test runs once per row.
 * A separate test starts from a record that already holds values, to show which of them a parse
 * replaces. A text without a path still gives "/", except where the whole text is taken as a path.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "support/IpUtils.h"

namespace {

struct UrlRow {
  const char* Name;
  const char* Text;
  ip::TIpAddrRec Expected;
};

// GoogleTest finds this overload through the namespace of UrlRow, so a failing row is shown by its
// text in quotes; without it the row would be printed as raw bytes.
void PrintTo(const UrlRow& Row, std::ostream* Out) { *Out << '\'' << Row.Text << '\''; }

// The braces fill TIpAddrRec by position, so the argument order here must follow its member order.
// The trailing defaults stand for a text with neither fragment nor query, whose delimiter stays 0.
ip::TIpAddrRec Fields(const char* Scheme, const char* UserName, const char* Password,
                      const char* Host, const char* Port, const char* Path,
                      const char* Fragment = "", const char* Query = "", char QueryDelimiter = 0) {
  return {Scheme, UserName, Password, Host, Port, Path, Fragment, Query, QueryDelimiter};
}

// Columns: scheme, user, password, host, port, path, fragment, query, query delimiter.
const UrlRow UrlRows[] = {
    {"Empty", "", Fields("", "", "", "", "", "/")},
    {"DottedHost", "ab.cd", Fields("", "", "", "ab.cd", "", "/")},
    {"DottedHostAndPort", "ab.cd:587", Fields("", "", "", "ab.cd", "587", "/")},
    {"AddressAndPort", "1.2.3.4:25", Fields("", "", "", "1.2.3.4", "25", "/")},
    {"BareName", "ab", Fields("", "", "", "ab", "", "/")},
    {"DotlessNameBeforeColonIsScheme", "ab:25", Fields("ab", "", "", "25", "", "/")},
    {"SchemeHostPortPath", "sm://ab.cd:25/", Fields("sm", "", "", "ab.cd", "25", "/")},
    {"OneLetterSchemeIsDrive", "s://ab", Fields("", "", "", "", "", "s://ab")},
    {"DrivePath", "C:\\d\\f.txt", Fields("", "", "", "", "", "C:\\d\\f.txt")},
    {"DriveWithBar", "C|/d", Fields("", "", "", "", "", "C|/d")},
    {"StopsAfterTrailingSpace", "  h  x", Fields("", "", "", "h", "", "/")},
    {"EveryPart", "sm://usr:pw@h/d/f#frag?q=1",
     Fields("sm", "usr", "pw", "h", "", "/d/f", "frag", "q=1", '?')},
    {"AmpersandOpensQuery", "/p&a=b", Fields("", "", "", "", "", "/p", "", "a=b", '&')},
    {"FragmentWithoutQuery", "/p#top", Fields("", "", "", "", "", "/p", "top")},
    {"UserAtHost", "me@ab.cd", Fields("", "me", "", "ab.cd", "", "/")},
    {"SchemeThenDotlessHostAndPort", "sm://mailhost:25",
     Fields("sm", "", "", "mailhost", "25", "/")},
    {"SchemeThenUserAndPassword", "sm://usr:pw", Fields("sm", "usr", "pw", "", "", "/")},
    {"DotlessWordBeforeSlashIsPath", "dir/f", Fields("", "", "", "", "", "dir/f")},
    {"PortStopsAtLetter", "ab.cd:25x9", Fields("", "", "", "ab.cd", "25", "/")},
    {"LeadingSpaceThenDigit", " 10.0.0.1", Fields("", "", "", "10.0.0.1", "", "/")},
    {"PathStopsAtSpace", "ab.cd/p q", Fields("", "", "", "ab.cd", "", "/p")},
    {"LeadingPunctuationStops", ":25", Fields("", "", "", "", "", "/")},
    // Server texts the program is given.
    {"ServerName", "mail.example.com", Fields("", "", "", "mail.example.com", "", "/")},
    {"ServerNameAndPort", "mail.example.com:587",
     Fields("", "", "", "mail.example.com", "587", "/")},
    {"LoopbackAndPort", "127.0.0.1:2525", Fields("", "", "", "127.0.0.1", "2525", "/")},
    {"Localhost", "localhost", Fields("", "", "", "localhost", "", "/")},
    {"LocalhostAndPortReadsAsScheme", "localhost:25", Fields("localhost", "", "", "25", "", "/")},
};

class ParseUrlTable : public testing::TestWithParam<UrlRow> {};

// A dot decides what stands before a colon: "ab.cd:587" gives host ab.cd and port 587, while
// "ab:25" gives scheme ab and host 25. EXPECT rather than ASSERT lets one run show every field
// that differs.
TEST_P(ParseUrlTable, SplitsIntoFields) {
  const UrlRow& row = GetParam();
  ip::TIpAddrRec rec;
  ip::ParseUrl(row.Text, rec);
  EXPECT_EQ(rec.Scheme, row.Expected.Scheme);
  EXPECT_EQ(rec.UserName, row.Expected.UserName);
  EXPECT_EQ(rec.Password, row.Expected.Password);
  EXPECT_EQ(rec.Host, row.Expected.Host);
  EXPECT_EQ(rec.Port, row.Expected.Port);
  EXPECT_EQ(rec.Path, row.Expected.Path);
  EXPECT_EQ(rec.Fragment, row.Expected.Fragment);
  EXPECT_EQ(rec.Query, row.Expected.Query);
  EXPECT_EQ(rec.QueryDelimiter, row.Expected.QueryDelimiter);
}

// The row's Name becomes part of the test name, so it must be unique in the table and hold nothing
// but letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Texts, ParseUrlTable, testing::ValuesIn(UrlRows),
                         [](const testing::TestParamInfo<UrlRow>& Info) {
                           return std::string(Info.param.Name);
                         });

TEST(ParseUrl, EmptiesTextFieldsButKeepsDelimiterWithoutQuery) {
  // Each field starts non-empty, so a field that ParseUrl left alone would show its old "x". The
  // delimiter is the exception: "ab.cd" has no query, and the '&' set here is still there
  // afterwards.
  ip::TIpAddrRec rec = Fields("x", "x", "x", "x", "x", "x", "x", "x", '&');
  ip::ParseUrl("ab.cd", rec);
  EXPECT_EQ(rec.Scheme, "");
  EXPECT_EQ(rec.UserName, "");
  EXPECT_EQ(rec.Password, "");
  EXPECT_EQ(rec.Port, "");
  EXPECT_EQ(rec.Fragment, "");
  EXPECT_EQ(rec.Query, "");
  EXPECT_EQ(rec.Host, "ab.cd");
  EXPECT_EQ(rec.Path, "/");
  EXPECT_EQ(rec.QueryDelimiter, '&');
}

}  // namespace
