// Header blocks read into items, the value and parameter readers, and the list and split rules.

#include <gtest/gtest.h>

#include <string>

#include "mail/Headers.h"

using namespace ip;

namespace {

struct Item {
  std::string Name;
  std::string Value;
  bool operator==(const Item&) const = default;
};

std::vector<Item> Load(const TStringList& Lines) {
  TIpHeaderCollection Headers(nullptr);
  Headers.LoadHeaders(Lines, false);
  std::vector<Item> Items;
  for (int I = 0; I < Headers.Count(); ++I) {
    EXPECT_EQ(Headers.Items(I).Value().size(), 1u);
    EXPECT_FALSE(Headers.Items(I).IsProperty);
    Items.push_back({Headers.Items(I).Name(), Headers.Items(I).Value().at(0)});
  }
  return Items;
}

}  // namespace

TEST(LoadHeaders, Rows) {
  struct Row {
    const char* Name;
    TStringList Lines;
    std::vector<Item> Expected;
  };
  const Row Rows[] = {
      {"continuation becomes one TAB", {"Subject: Hello", "  World"}, {{"Subject", "Hello\tWorld"}}},
      {"several continuations, trimmed",
       {"To: a,  ", "\t b, \t", " c"},
       {{"To", "a,  \tb,\tc"}}},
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
  for (const Row& R : Rows) EXPECT_EQ(Load(R.Lines), R.Expected) << R.Name;
}

TEST(LoadHeaders, ClearsUnlessAppending) {
  TIpHeaderCollection Headers(this);
  EXPECT_EQ(Headers.Owner(), this);
  Headers.LoadHeaders({"A: 1"}, false);
  Headers.LoadHeaders({"B: 2"}, true);
  ASSERT_EQ(Headers.Count(), 2);
  EXPECT_EQ(Headers.Items(1).Name(), "B");
  Headers.LoadHeaders({"C: 3"}, false);
  ASSERT_EQ(Headers.Count(), 1);
  EXPECT_EQ(Headers.Items(0).Name(), "C");
}

TEST(IndexOfHeader, ComparesWholeNamesInAnyCase) {
  TIpHeaderCollection Headers(nullptr);
  Headers.LoadHeaders({"X-Mailer: m", "SUBJECT: Hi", "Subject: again"}, false);
  EXPECT_EQ(Headers.Items(1).NameL(), "subject");
  EXPECT_EQ(Headers.IndexOfHeader("Subject"), 1);
  EXPECT_EQ(Headers.IndexOfHeader("x-mailer"), 0);
  EXPECT_EQ(Headers.IndexOfHeader("X-"), -1);
  EXPECT_EQ(Headers.IndexOfHeader("Subjects"), -1);
}

TEST(HeaderInfo, KindsFollowTheRows) {
  for (int I = 0; I < HeaderInfoCount; ++I) EXPECT_EQ(HeaderInfo[I].Kind, I);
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
  const Row Rows[] = {
      {"x, y,,z", {"x", "y", "z"}},
      {"x,y", {"x", "y"}},
      {"x, ,y", {"x", "", "y"}},
      {"x,", {"x"}},
      {",x", {"x"}},
      {"", {}},
      {" \tsolo\r ", {"solo"}},
  };
  for (const Row& R : Rows) {
    TStringList List{"kept"};
    SplitTrimmed(R.Text, ',', List);
    TStringList Expected{"kept"};
    Expected.insert(Expected.end(), R.Expected.begin(), R.Expected.end());
    EXPECT_EQ(List, Expected) << R.Text;
  }
}

TEST(GetParamValue, Rows) {
  const TStringList Params{"multipart/mixed", "BOUNDARY=\"=_abc def\"", "charset=us-ascii",
                           "name=x"};
  struct Row {
    std::string Name;
    std::string Expected;
  };
  const Row Rows[] = {
      {"boundary=", "=_abc def"},
      {"charset=", "us-ascii"},
      {"name=", "x"},
      {"format=", ""},
  };
  for (const Row& R : Rows) {
    std::string Value = "stale";
    GetParamValue(R.Name, Params, Value);
    EXPECT_EQ(Value, R.Expected) << R.Name;
  }
}

TEST(GetHeaderValue, Rows) {
  const TStringList Lines{"Subject: s", "content-type: text/plain;", "\tcharset=utf-8",
                          " format=flowed", "Content-ID:<id>", "Content-Transfer-Encoding: 8bit"};
  struct Row {
    std::string Name;
    std::string Expected;
  };
  const Row Rows[] = {
      {"Content-Type: ", "text/plain;\tcharset=utf-8 format=flowed"},
      {"SUBJECT: ", "s"},
      {"Content-ID: ", ""},
      {"Content-Transfer-Encoding: ", "8bit"},
      {"Date: ", ""},
  };
  for (const Row& R : Rows) {
    std::string Value = "stale";
    GetHeaderValue(R.Name, Lines, Value);
    EXPECT_EQ(Value, R.Expected) << R.Name;
  }
}

TEST(AddHeaderLine, OnlyWhenThereIsAValue) {
  TStringList Lines;
  AddHeaderLine("Subject: ", Lines, "");
  AddHeaderLine("Subject: ", Lines, "Hi");
  EXPECT_EQ(Lines, (TStringList{"Subject: Hi"}));
}

TEST(AddListHeader, Rows) {
  const std::string Long(995, 'a');
  struct Row {
    const char* Name;
    std::string Header;
    TStringList Items;
    bool OnePerLine;
    char Separator;
    TStringList Expected;
  };
  const Row Rows[] = {
      {"one To item", "To: ", {"a@x"}, true, ',', {"To: a@x"}},
      {"three To items", "To: ", {"a@x", "b@x", "c@x"}, true, ',', {"To: a@x,", "\tb@x,", "\tc@x"}},
      {"CC on one line", "CC: ", {"a", "b"}, false, ',', {"CC: a,b"}},
      {"References joined with nothing", "References: ", {"<1@x>", "<2@x>"}, false, 0,
       {"References: <1@x><2@x>"}},
      {"1000 characters fit", "CC: ", {Long, "b"}, false, ',', {"CC: " + Long + ",", "\tb"}},
      {"a lone item of 996 stays with its name", "CC: ", {std::string(996, 'a')}, false, ',',
       {"CC: " + std::string(996, 'a')}},
      {"998 octets with the comma fit", "CC: ", {std::string(993, 'a'), "b"}, false, ',',
       {"CC: " + std::string(993, 'a') + ",", "\tb"}},
      {"998 octets as the last item fit", "CC: ", {std::string(992, 'a'), "b"}, false, ',',
       {"CC: " + std::string(992, 'a') + ",b"}},
      {"continuation lines stay within 998 octets", "BCC: ", {Long, Long, "cc", "d"}, false, ',',
       {"BCC: " + Long + ",", "\t" + Long + ",", "\tcc,d"}},
      {"an oversized item stays with its name", "CC: ", {std::string(1200, 'a')}, false, ',',
       {"CC: " + std::string(1200, 'a')}},
      {"no items, no line", "To: ", {}, true, ',', {}},
  };
  for (const Row& R : Rows) {
    TStringList Lines{"Before: 1"};
    AddListHeader(R.Header, Lines, R.Items, R.OnePerLine, R.Separator);
    TStringList Expected{"Before: 1"};
    Expected.insert(Expected.end(), R.Expected.begin(), R.Expected.end());
    EXPECT_EQ(Lines, Expected) << R.Name;
  }
}

TEST(AddSplitHeader, Rows) {
  const TStringList Items{"from a by b;\t  Mon, 1 Jan", "single", "x\t\ty"};
  TStringList Split;
  AddSplitHeader("Received: ", Split, Items, true, '\t');
  EXPECT_EQ(Split, (TStringList{"Received: from a by b;", "\tMon, 1 Jan", "Received: single",
                                "Received: x", "\ty"}));
  TStringList Whole;
  AddSplitHeader("X-A: ", Whole, Items, false, '\t');
  EXPECT_EQ(Whole, (TStringList{"X-A: from a by b;\t  Mon, 1 Jan", "X-A: single", "X-A: x\t\ty"}));
}
