// Whether a text is UTF-8 and whether it can go out as plain ASCII lines.

#include "mail/TextForm.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ip::FindInvalidUtf8;
using ip::IsPlainAsciiText;

// Every sequence, good or bad, is placed at each offset of a text of three steps of 32 bytes, so
// that it meets every position of a step and both edges between steps.
TEST(TextForm, FindInvalidUtf8FindsTheSequenceThatGoesWrongWhereverItStands) {
  struct Case {
    const char* Name;
    std::string Bytes;
    int Bad;  // the offset of the bad sequence inside Bytes; -1 when all are well-formed
  };
  const Case Cases[] = {
      {"two bytes, lowest and highest", "\xC2\x80\xDF\xBF", -1},
      {"three bytes around the surrogates", "\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF", -1},
      {"four bytes, lowest and highest", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", -1},
      {"a continuation alone", "a\x80", 1},
      {"one continuation too many", "\xC3\xA4\x80", 2},
      {"overlong two bytes", "\xC1\xBF", 0},
      {"overlong three bytes", "\xE0\x9F\xBF", 0},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", 0},
      {"a surrogate", "\xED\xA0\x80", 0},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
      {"a lead byte that none is", "\xF5\x80\x80\x80", 0},
      {"FF", "ok\xFF", 2},
      {"a sequence cut short by ASCII", "\xE6\x97" "a", 0},
      {"a sequence cut short by another lead", "\xE6\xC3\xA4", 0},
  };
  const std::string Pad = "\xC3\xA4";  // well-formed filler that is not ASCII
  for (const Case& C : Cases) {
    for (std::size_t At = 0; At <= 70; ++At) {
      std::string Text;
      while (Text.size() < At) Text += Text.size() + 2 <= At ? Pad : "x";
      Text += C.Bytes;
      while (Text.size() < 96) Text += Pad;
      const std::size_t Expected = C.Bad < 0 ? Text.size() : At + static_cast<std::size_t>(C.Bad);
      ASSERT_EQ(FindInvalidUtf8(Text.data(), Text.size()), Expected) << C.Name << " at " << At;
    }
  }
}

TEST(TextForm, FindInvalidUtf8FindsASequenceLeftOpenAtTheEnd) {
  for (std::size_t Length = 0; Length <= 70; ++Length) {
    std::string Text(Length, 'x');
    EXPECT_EQ(FindInvalidUtf8(Text.data(), Length), Length);
    for (const std::string Open : {"\xC3", "\xE6\x97", "\xF0\x9F\x98"}) {
      const std::string Cut = Text + Open;
      EXPECT_EQ(FindInvalidUtf8(Cut.data(), Cut.size()), Length) << Length;
    }
  }
}

TEST(TextForm, PlainAsciiTextHasNoCrAloneNoNulNoHighByteAndShortLines) {
  const std::string Longest(998, 'y');
  struct Case {
    const char* Name;
    std::string Text;
    bool Plain;
  };
  const Case Cases[] = {
      {"empty", "", true},
      {"CR LF and LF line ends, the last line without one", "one\r\ntwo\nthree", true},
      {"blank lines and tabs", "\r\n\n\tx \r\n", true},
      {"998 octets before CR LF, LF or the end", Longest + "\r\n" + Longest + "\n" + Longest, true},
      {"999 octets before CR LF", Longest + "y\r\nshort", false},
      {"999 octets before LF", "short\n" + Longest + "y\n", false},
      {"999 octets at the end", "short\n" + Longest + "y", false},
      {"a CR alone", "one\rtwo\n", false},
      {"a CR before a CR LF", "one\r\r\n", false},
      {"a CR at the end", "one\r", false},
      {"a NUL", std::string("a\0b\n", 4), false},
      {"a byte above 127 past the first steps", std::string(40, 'a') + "\xC3\xA4", false},
      {"DEL and other controls", "a\x7F\x01\x1B\n", true},
  };
  for (const Case& C : Cases) EXPECT_EQ(IsPlainAsciiText(C.Text), C.Plain) << C.Name;
}

}  // namespace
