/*
 * Feeds RTF strings to ReadRichText and compares the QTextDocument it fills with the expected text
 * and formats. The text checks go through PlainTextOf, which uses a fresh document for each input,
 * while the format test keeps one document and looks up its runs with FormatOf. Plain and damaged
 * input is covered too, and the reader is expected to keep what it can of it.
 */
#include "app/RtfReader.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

using namespace ip;

namespace {

// toRawText() keeps U+2029, U+2028 and U+00A0, which toPlainText() would turn into newlines and
// spaces, so the expected strings can tell paragraphs from line breaks.
QString PlainTextOf(const QByteArray& Rtf) {
  QTextDocument document;
  ReadRichText(Rtf, document);
  return document.toRawText();
}

// The character format of the first fragment whose text is Text.
QTextCharFormat FormatOf(const QTextDocument& Document, const QString& Text) {
  // A fragment is a run of equally formatted characters, so Text must equal the whole run, spaces
  // included: "plain " is found, "plain" is not.
  for (QTextBlock b = Document.begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      if (it.fragment().text() == Text) return it.fragment().charFormat();
  ADD_FAILURE() << "no fragment " << Text.toStdString();
  return {};
}

TEST(RtfReader, TextOfRichText) {
  struct Case {
    const char* Rtf;
    const char16_t* Text;
  };
  const Case cases[] = {
      {R"({\rtf1 Hello})", u"Hello"},
      {R"({\rtf1 one\par two})", u"one\u2029two"},
      {R"({\rtf1 a\line b\tab c})", u"a\u2028b\tc"},
      {"{\\rtf1 split\r\nline}", u"splitline"},
      {R"({\rtf1 \{braces\} and \\})", u"{braces} and \\"},
      {R"({\rtf1 a\~b\_c\-d})", u"a\u00A0b\u2011cd"},
      // \uN with one fallback character by default, \ucN for more, negative values.
      {R"({\rtf1 caf\u233?!})", u"caf\u00E9!"},
      {R"({\rtf1\uc2 \u1071\'cf\'d0x})", u"\u042Fx"},
      {R"({\rtf1 \u-3913?})", u"\uF0B7"},
      {R"({\rtf1 \u-10179?\u-8704?})", u"\U0001F600"},
      {R"({\rtf1 {\u1071}\'e9})", u"\u042F\u00E9"},  // a group ends the fallback
      // \'hh in the document's code page or the font's character set.
      {R"({\rtf1\ansi\ansicpg1252 \'e9\'80\'93})", u"\u00E9\u20AC\u201C"},
      {R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8\'e2\'e5\'f2})",
       u"\u041F\u0440\u0438\u0432\u0435\u0442"},
      {R"({\rtf1\ansi\deff0{\fonttbl{\f0\fcharset0 Arial;}{\f1\fcharset204 Arial Cyr;}})"
       R"(\f0\'e0\f1\'e0})",
       u"\u00E0\u0430"},
      // Destinations that carry no text.
      {R"({\rtf1{\fonttbl{\f0 Times;}}{\colortbl;\red255\green0\blue0;})"
       R"({\stylesheet{\s0 Normal;}}{\info{\title T}{\author A}}Body})",
       u"Body"},
      {R"({\rtf1 a{\*\generator Writer;}{\*\unknown x}b})", u"ab"},
      {R"({\rtf1 a{\pict\pngblip 89504e47}b})", u"ab"},
      {R"({\rtf1 a\bin3 {}}b})", u"ab"},
      {R"({\rtf1 \emdash\endash\bullet\lquote\rquote\ldblquote\rdblquote})",
       u"\u2014\u2013\u2022\u2018\u2019\u201C\u201D"},
      {R"({\rtf1 \unknownword12 kept})", u"kept"},
  };
  for (const Case& c : cases) EXPECT_EQ(PlainTextOf(c.Rtf), QString::fromUtf16(c.Text)) << c.Rtf;
}

TEST(RtfReader, CharacterAndParagraphFormats) {
  QTextDocument document;
  // The first space after a control word only ends it, so \b0 with two spaces leaves one in the
  // text.
  ReadRichText(R"({\rtf1 plain \b bold\b0  {\i italic} \ul under\ulnone  {\fs40 big}\par)"
               R"(\qc centred\par\pard left \b x\plain y})",
               document);
  EXPECT_EQ(FormatOf(document, "bold").fontWeight(), QFont::Bold);
  EXPECT_EQ(FormatOf(document, "plain ").fontWeight(), QFont::Normal);
  EXPECT_TRUE(FormatOf(document, "italic").fontItalic());
  EXPECT_FALSE(FormatOf(document, "bold").fontItalic());
  EXPECT_TRUE(FormatOf(document, "under").fontUnderline());
  // \fs counts half points, so \fs40 is 20 pt; a run with no \fs gets 12 pt.
  EXPECT_DOUBLE_EQ(FormatOf(document, "big").fontPointSize(), 20.0);
  EXPECT_DOUBLE_EQ(FormatOf(document, "plain ").fontPointSize(), 12.0);
  EXPECT_EQ(FormatOf(document, "x").fontWeight(), QFont::Bold);
  EXPECT_EQ(FormatOf(document, "y").fontWeight(), QFont::Normal) << "\\plain resets";
  // \par ends block 0, \qc centres block 1, and \pard resets the alignment for block 2.
  EXPECT_EQ(document.findBlockByNumber(1).blockFormat().alignment(), Qt::AlignHCenter);
  EXPECT_EQ(document.findBlockByNumber(2).blockFormat().alignment(), Qt::AlignLeft);
}

TEST(RtfReader, TextThatIsNotRichTextIsShownAsItIs) {
  EXPECT_FALSE(IsRichText("plain {\\rtf1 later}"));
  EXPECT_EQ(PlainTextOf("Plain \\b text\nline two"), "Plain \\b text\u2029line two");
  EXPECT_EQ(PlainTextOf("Gr\xC3\xBC\xC3\x9F"), QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"));
}

TEST(RtfReader, BadInputReadsWhatItCan) {
  struct Case {
    QByteArray Rtf;
    const char16_t* Text;
  };
  const Case cases[] = {
      {"{\\rtf1 unclosed {\\b group", u"unclosed group"},
      {"{\\rtf1 a}}}} b}", u"a b"},
      {"{\\rtf1 cut \\", u"cut "},
      {"{\\rtf1 cut \\'", u"cut "},
      {"{\\rtf1 half \\'4", u"half \u0004"},
      {"{\\rtf1 bad \\'zz}", u"bad zz"},
      {"{\\rtf1 \\u}", u""},
      {"{\\rtf1 \\u99999999999999999999?x}", u"\uCA00x"},
      {"{\\rtf1 lone \\u-10179 ?}", u"lone \uFFFD"},
      {"{\\rtf1 \\fs-5 small \\fs999999999 huge}", u"small huge"},
      {"{\\rtf1 \\bin99999999 gone}", u""},
      {"{\\rtf1 \\uc99999 \\u65 abc}", u"A"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PlainTextOf(c.Rtf), QString::fromUtf16(c.Text)) << c.Rtf.toStdString();

  // The explicit length carries the NUL into the input, where a length taken from the C string
  // would stop after "nul". 15 bytes reach the end of "byte" and leave out the closing brace, so
  // this group is unclosed as well.
  EXPECT_EQ(PlainTextOf(QByteArray("{\\rtf1 nul\0byte}", 15)),
            QStringLiteral("nul") + QChar(0) + QStringLiteral("byte"));

  // Deep nesting is read without recursion.
  const QByteArray deep = "{\\rtf1 " + QByteArray(200000, '{') + "deep" + QByteArray(200000, '}');
  EXPECT_EQ(PlainTextOf(deep), "deep");
  // One control word of 100000 letters: it is unknown and dropped whole, and the space ends it.
  const QByteArray words = "{\\rtf1 " + QByteArray(100000, 'x').prepend('\\') + " after}";
  EXPECT_EQ(PlainTextOf(words), "after");
}

}  // namespace
