// Header blocks read into items, the value and parameter readers, and the list and split rules.

#include <gtest/gtest.h>

#include <string>

#include "mail/Headers.h"

using namespace ip;

namespace {

// Feeds small lists of lines to the header collection and to the free functions that read or write
// header lines, mostly as tables of input and expected output. Load turns a collection into plain
// name and value pairs, so that the parsing rows can be compared as whole vectors. Readers that
// fill a variable are given one holding "stale", and functions that append are given a list that
// already has an entry, which shows whether old content is replaced or kept.
struct Item {
  std::string Name;
  std::string Value;
  bool operator==(const Item&) const = default;
};

// Uses a new collection for each call, so rows cannot affect one another. It also checks for each
// row that an item has exactly one value and is not yet marked as a property.
std::vector<Item> Load(const TStringList& Lines) {
  TIpHeaderCollection headers(nullptr);
  headers.LoadHeaders(Lines, false);
  std::vector<Item> items;
  for (int i = 0; i < headers.Count(); ++i) {
    EXPECT_EQ(headers.Items(i).Value().size(), 1u);
    EXPECT_FALSE(headers.Items(i).IsProperty);
    // The checks above do not stop the function, so at(0) is used: on an empty value list it
    // throws instead of reading past the end.
    items.push_back({headers.Items(i).Name(), headers.Items(i).Value().at(0)});
  }
  return items;
}

}  // namespace

TEST(LoadHeaders, Rows) {
  struct Row {
    const char* Name;
    TStringList Lines;
    std::vector<Item> Expected;
  };
  // A continuation is trimmed at both ends and joined with one TAB, while the first line keeps its
  // trailing blanks: "a,  " and "\t b, \t" give "a,  \tb,". Without a colon the first blank ends
  // the name. An empty line ends the folding but not the reading, so the indented line after it is
  // dropped and the next header still counts.
  const Row rows[] = {
      {"continuation becomes one TAB",
       {"Subject: Hello", "  World"},
       {{"Subject", "Hello\tWorld"}}},
      {"several continuations, trimmed", {"To: a,  ", "\t b, \t", " c"}, {{"To", "a,  \tb,\tc"}}},
      {"repeated headers stay apart",
       {"Received: from a", "Received: from b"},
       {{"Received", "from a"}, {"Received", "from b"}}},
      {"line without a colon", {"From someone"}, {{"From", "someone"}}},
      {"no blank after the colon", {"X-Tag:value"}, {{"X-Tag", "value"}}},
      {"blanks before the value skipped", {"Date: \t Mon"}, {{"Date", "Mon"}}},
      {"name alone", {"Lonely"}, {{"Lonely", ""}}},
      {"skipped lines: empty, blank start, colon start",
       {"", " orphan", ":odd", "A: 1", "", "B: 2"},
       {{"A", "1"}, {"B", "2"}}},
      {"empty line ends a folding", {"A: 1", "", " not folded", "B: 2"}, {{"A", "1"}, {"B", "2"}}},
  };
  for (const Row& r : rows) EXPECT_EQ(Load(r.Lines), r.Expected) << r.Name;
}

TEST(LoadHeaders, ClearsUnlessAppending) {
  // Inside a test body this is the test object, which serves merely as a pointer to compare with
  // Owner.
  TIpHeaderCollection headers(this);
  EXPECT_EQ(headers.Owner(), this);
  headers.LoadHeaders({"A: 1"}, false);
  headers.LoadHeaders({"B: 2"}, true);
  ASSERT_EQ(headers.Count(), 2);
  EXPECT_EQ(headers.Items(1).Name(), "B");
  headers.LoadHeaders({"C: 3"}, false);
  ASSERT_EQ(headers.Count(), 1);
  EXPECT_EQ(headers.Items(0).Name(), "C");
}

TEST(IndexOfHeader, ComparesWholeNamesInAnyCase) {
  TIpHeaderCollection headers(nullptr);
  headers.LoadHeaders({"X-Mailer: m", "SUBJECT: Hi", "Subject: again"}, false);
  EXPECT_EQ(headers.Items(1).NameL(), "subject");
  // Two items match, and the first one's index is returned; part of a name, as in "X-", does not
  // count as a match.
  EXPECT_EQ(headers.IndexOfHeader("Subject"), 1);
  EXPECT_EQ(headers.IndexOfHeader("x-mailer"), 0);
  EXPECT_EQ(headers.IndexOfHeader("X-"), -1);
  EXPECT_EQ(headers.IndexOfHeader("Subjects"), -1);
}

TEST(HeaderInfo, KindsFollowTheRows) {
  // The Kind of a row equals its index, so the table can be indexed by kind. A row put in the
  // middle has to shift the kinds after it, and the fixed positions below as well.
  for (int i = 0; i < HeaderInfoCount; ++i) EXPECT_EQ(HeaderInfo[i].Kind, i);
  EXPECT_STREQ(HeaderInfo[15].Name, "Received");
  EXPECT_STREQ(HeaderInfo[21].Name, "To");
  EXPECT_STREQ(HeaderInfo[22].Name, "X-");
  EXPECT_STREQ(HeaderInfo[23].Name, "X-Dero");
}

TEST(SplitTrimmed, Rows) {
  struct Row {
    std::string Text;
    TStringList Expected;
  };
  // A piece with nothing in it is skipped, but one of blanks alone is trimmed and kept as an empty
  // entry: "x,,y" would give two entries, "x, ,y" gives three. The test for emptiness thus comes
  // before the trimming.
  const Row rows[] = {
      {"x, y,,z", {"x", "y", "z"}},
      {"x,y", {"x", "y"}},
      {"x, ,y", {"x", "", "y"}},
      {"x,", {"x"}},
      {",x", {"x"}},
      {"", {}},
      {" \tsolo\r ", {"solo"}},
  };
  for (const Row& r : rows) {
    TStringList list{"kept"};
    SplitTrimmed(r.Text, ',', list);
    TStringList expected{"kept"};
    expected.insert(expected.end(), r.Expected.begin(), r.Expected.end());
    EXPECT_EQ(list, expected) << r.Text;
  }
}

TEST(GetParamValue, Rows) {
  const TStringList params{"multipart/mixed", "BOUNDARY=\"=_abc def\"", "charset=us-ascii",
                           "name=x"};
  struct Row {
    std::string Name;
    std::string Expected;
  };
  // The name is passed with its "=" and matches in any case. Surrounding quotes are removed, a "="
  // inside the value stays, and a missing parameter empties the variable.
  const Row rows[] = {
      {"boundary=", "=_abc def"},
      {"charset=", "us-ascii"},
      {"name=", "x"},
      {"format=", ""},
  };
  for (const Row& r : rows) {
    std::string value = "stale";
    GetParamValue(r.Name, params, value);
    EXPECT_EQ(value, r.Expected) << r.Name;
  }
}

TEST(GetHeaderValue, Rows) {
  const TStringList lines{"Subject: s",      "content-type: text/plain;",
                          "\tcharset=utf-8", " format=flowed",
                          "Content-ID:<id>", "Content-Transfer-Encoding: 8bit"};
  struct Row {
    std::string Name;
    std::string Expected;
  };
  // The name includes the colon and the blank, so "Content-ID:<id>" without a blank is not found.
  // Continuation lines are appended with their own leading TAB or blank, unlike in LoadHeaders,
  // which puts one TAB there.
  const Row rows[] = {
      {"Content-Type: ", "text/plain;\tcharset=utf-8 format=flowed"},
      {"SUBJECT: ", "s"},
      {"Content-ID: ", ""},
      {"Content-Transfer-Encoding: ", "8bit"},
      {"Date: ", ""},
  };
  for (const Row& r : rows) {
    std::string value = "stale";
    GetHeaderValue(r.Name, lines, value);
    EXPECT_EQ(value, r.Expected) << r.Name;
  }
}

TEST(AddHeaderLine, OnlyWhenThereIsAValue) {
  TStringList lines;
  AddHeaderLine("Subject: ", lines, "");
  AddHeaderLine("Subject: ", lines, "Hi");
  EXPECT_EQ(lines, (TStringList{"Subject: Hi"}));
}

TEST(AddListHeader, Rows) {
  const std::string longItem(995, 'a');
  struct Row {
    const char* Name;
    std::string Header;
    TStringList Items;
    bool OnePerLine;
    char Separator;
    TStringList Expected;
  };
  // The first item stays with the header name whatever its length; later ones move to a new line
  // if they would pass 998 octets, counting the comma that follows unless they are last. "CC: "
  // with 992 letters and ",b" is exactly 998. With 993 the comma already fills the line, so b
  // moves. In the BCC row the second line has 997 octets, so "cc," no longer fits.
  const Row rows[] = {
      {"one To item", "To: ", {"a@x"}, true, ',', {"To: a@x"}},
      {"three To items", "To: ", {"a@x", "b@x", "c@x"}, true, ',', {"To: a@x,", "\tb@x,", "\tc@x"}},
      {"CC on one line", "CC: ", {"a", "b"}, false, ',', {"CC: a,b"}},
      {"References joined with nothing",
       "References: ",
       {"<1@x>", "<2@x>"},
       false,
       0,
       {"References: <1@x><2@x>"}},
      {"1000 characters fit",
       "CC: ",
       {longItem, "b"},
       false,
       ',',
       {"CC: " + longItem + ",", "\tb"}},
      {"a lone item of 996 stays with its name",
       "CC: ",
       {std::string(996, 'a')},
       false,
       ',',
       {"CC: " + std::string(996, 'a')}},
      {"998 octets with the comma fit",
       "CC: ",
       {std::string(993, 'a'), "b"},
       false,
       ',',
       {"CC: " + std::string(993, 'a') + ",", "\tb"}},
      {"998 octets as the last item fit",
       "CC: ",
       {std::string(992, 'a'), "b"},
       false,
       ',',
       {"CC: " + std::string(992, 'a') + ",b"}},
      {"continuation lines stay within 998 octets",
       "BCC: ",
       {longItem, longItem, "cc", "d"},
       false,
       ',',
       {"BCC: " + longItem + ",", "\t" + longItem + ",", "\tcc,d"}},
      {"an oversized item stays with its name",
       "CC: ",
       {std::string(1200, 'a')},
       false,
       ',',
       {"CC: " + std::string(1200, 'a')}},
      {"no items, no line", "To: ", {}, true, ',', {}},
  };
  for (const Row& r : rows) {
    // The line already present has to stay in front, as headers are added to a block that is being
    // built.
    TStringList lines{"Before: 1"};
    AddListHeader(r.Header, lines, r.Items, r.OnePerLine, r.Separator);
    TStringList expected{"Before: 1"};
    expected.insert(expected.end(), r.Expected.begin(), r.Expected.end());
    EXPECT_EQ(lines, expected) << r.Name;
  }
}

TEST(AddSplitHeader, Rows) {
  const TStringList items{"from a by b;\t  Mon, 1 Jan", "single", "x\t\ty"};
  TStringList split;
  // With the flag set, each item is cut at its TABs, which is where LoadHeaders joined folded
  // lines. Pieces are trimmed, empty ones are dropped, so "x\t\ty" gives two lines, and each piece
  // after the first starts its line with a TAB.
  AddSplitHeader("Received: ", split, items, true, '\t');
  EXPECT_EQ(split, (TStringList{"Received: from a by b;", "\tMon, 1 Jan", "Received: single",
                                "Received: x", "\ty"}));
  TStringList whole;
  // Without the flag an item is written as one line, with its TABs and blanks untouched.
  AddSplitHeader("X-A: ", whole, items, false, '\t');
  EXPECT_EQ(whole, (TStringList{"X-A: from a by b;\t  Mon, 1 Jan", "X-A: single", "X-A: x\t\ty"}));
}
