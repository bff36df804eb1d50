// Whether a text is UTF-8 and whether it can go out as plain ASCII lines.

#include "mail/TextForm.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ip::AsciiPrefixLength;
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
  const Case cases[] = {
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
      {"a sequence cut short by ASCII",
       "\xE6\x97"
       "a",
       0},
      {"a sequence cut short by another lead", "\xE6\xC3\xA4", 0},
  };
  const std::string pad = "\xC3\xA4";  // well-formed filler that is not ASCII
  for (const Case& c : cases) {
    for (std::size_t at = 0; at <= 70; ++at) {
      std::string text;
      while (text.size() < at) text += text.size() + 2 <= at ? pad : "x";
      text += c.Bytes;
      while (text.size() < 96) text += pad;
      const std::size_t expected = c.Bad < 0 ? text.size() : at + static_cast<std::size_t>(c.Bad);
      ASSERT_EQ(FindInvalidUtf8(text.data(), text.size()), expected) << c.Name << " at " << at;
    }
  }
}

TEST(TextForm, FindInvalidUtf8FindsASequenceLeftOpenAtTheEnd) {
  for (std::size_t length = 0; length <= 70; ++length) {
    std::string text(length, 'x');
    EXPECT_EQ(FindInvalidUtf8(text.data(), length), length);
    for (const std::string open : {"\xC3", "\xE6\x97", "\xF0\x9F\x98"}) {
      const std::string cut = text + open;
      EXPECT_EQ(FindInvalidUtf8(cut.data(), cut.size()), length) << length;
    }
  }
}

// The first high byte at every offset around the edges of the 128-byte and 8-byte steps, in texts
// of lengths that leave every kind of tail.
TEST(TextForm, AsciiPrefixEndsAtTheFirstHighByteWhereverItStands) {
  for (const std::size_t length : {0u, 1u, 7u, 8u, 127u, 128u, 129u, 300u, 1000u}) {
    const std::string ascii(length, 'a');
    EXPECT_EQ(AsciiPrefixLength(ascii.data(), length), length) << length;
    for (std::size_t at = 0; at < length; ++at) {
      std::string text = ascii;
      text[at] = '\x80';
      text.back() = at + 1 == length ? '\x80' : '\xFF';
      ASSERT_EQ(AsciiPrefixLength(text.data(), length), at) << length << " " << at;
    }
  }
}

TEST(TextForm, PlainAsciiTextHasNoNulNoHighByteAndShortLines) {
  const std::string longest(998, 'y');
  struct Case {
    const char* Name;
    std::string Text;
    bool Plain;
  };
  const Case cases[] = {
      {"empty", "", true},
      {"CR LF and LF line ends, the last line without one", "one\r\ntwo\nthree", true},
      {"blank lines and tabs", "\r\n\n\tx \r\n", true},
      {"998 octets before CR LF, LF or the end", longest + "\r\n" + longest + "\n" + longest, true},
      {"999 octets before CR LF", longest + "y\r\nshort", false},
      {"999 octets before LF", "short\n" + longest + "y\n", false},
      {"999 octets at the end", "short\n" + longest + "y", false},
      {"a CR alone ends a line", "one\rtwo\n", true},
      {"a CR before a CR LF", "one\r\r\n", true},
      {"a CR at the end", "one\r", true},
      {"998 octets before a CR alone", longest + "\r" + longest, true},
      {"999 octets before a CR alone", longest + "y\rshort", false},
      {"a NUL", std::string("a\0b\n", 4), false},
      {"a byte above 127 past the first steps", std::string(40, 'a') + "\xC3\xA4", false},
      {"DEL and other controls", "a\x7F\x01\x1B\n", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPlainAsciiText(c.Text), c.Plain) << c.Name;
}

// The input is read in blocks of 64 KiB: a sequence or a CR LF that a block boundary cuts is still
// one.
TEST(TextForm, CrLfTextIsUtf8WithoutNulWhoseLinesAllEndInCrLf) {
  const std::string fill(65535, 'a');  // the next byte begins the second block
  struct Case {
    const char* Name;
    std::string Text;
    bool CrLf;
  };
  const Case cases[] = {
      {"empty", "", true},
      {"CR LF lines", "Gr\xC3\xBC\xC3\x9F\r\nx\r\n", true},
      {"the last line without an end", "Gr\xC3\xBC\xC3\x9F\r\nx", false},
      {"a line far over 998 octets", std::string(5000, 'x') + "\r\n", true},
      {"a bare LF", "a\r\nb\n", false},
      {"a CR alone", "a\rb", false},
      {"a CR at the end", "a\r", false},
      {"a NUL", std::string("a\0b", 3), false},
      {"Latin-1", "caf\xE9\r\n", false},
      {"a cut sequence at the end", "a\xC3", false},
      {"CR LF across blocks", fill + "\r\nb\r\n", true},
      {"a sequence across blocks", fill + "\xE2\x82\xAC\r\n", true},
      {"a text that ends where its block ends", std::string(65534, 'a') + "\r\n", true},
      {"a CR alone at the end of a block", fill + "\rb", false},
      {"a bad byte at the end of a block",
       fill + "\xFF"
              "b",
       false},
      {"a NUL in the second block", fill + std::string("bb\0", 3), false},
  };
  for (const Case& c : cases) {
    ip::TMemoryStream source;
    source.WriteBuffer(c.Text.data(), static_cast<std::int64_t>(c.Text.size()));
    EXPECT_EQ(ip::IsCrLfText(source), c.CrLf) << c.Name;
  }
}

}  // namespace
