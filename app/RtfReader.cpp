/*
 * Reads rich text into a QTextDocument in one pass over the bytes. Read separates braces, controls
 * and plain bytes; ReadControl parses what follows a backslash, and ControlWord acts on the words.
 * Text goes through Byte, which decodes it by code page, and Char, which gathers it in FPending
 * until Flush inserts it with the properties noted at its first character. An opening brace saves
 * FState and a closing one restores it, so formatting and skipping end with their group. Whatever
 * changes the properties must therefore flush first.
 */
#include "app/RtfReader.h"

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

namespace ip {

namespace {

// Code page 1252 differs from Latin-1 only in 0x80..0x9F.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Code page 1251, 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F in order.
constexpr char16_t Cp1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
    0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
    0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
    0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

// A page other than 1251 is read as 1252. In 1251, 0xE0 is 0x20 past 0xC0 and so gives U+0430. The
// checks keep both table indexes in range: below 64 for 1251, below 32 for 1252.
char16_t FromCodePage(unsigned char Byte, int CodePage) {
  if (Byte < 0x80) return Byte;
  if (CodePage == 1251)
    return Byte >= 0xC0 ? char16_t(0x0410 + (Byte - 0xC0)) : Cp1251High[Byte - 0x80];
  return Byte < 0xA0 ? Cp1252High[Byte - 0x80] : char16_t(Byte);
}

// The code page of a font's character set; 0 when the document's own applies.
int CodePageOfCharset(long Charset) { return Charset == 204 ? 1251 : Charset == 0 ? 1252 : 0; }

// Destinations whose text is not part of the document.
bool IsSkippedDestination(const std::string& Word) {
  // Compared whole and with case. One of these words silences the rest of its group, including the
  // groups inside it, because they start from a copy of its state.
  static const char* const names[] = {"fonttbl",
                                      "colortbl",
                                      "stylesheet",
                                      "info",
                                      "pict",
                                      "header",
                                      "headerl",
                                      "headerr",
                                      "headerf",
                                      "footer",
                                      "footerl",
                                      "footerr",
                                      "footerf",
                                      "object",
                                      "fldinst",
                                      "listtable",
                                      "listoverridetable",
                                      "rsidtbl",
                                      "generator",
                                      "xmlnstbl",
                                      "themedata",
                                      "datastore",
                                      "latentstyles",
                                      "colorschememapping",
                                      "filetbl",
                                      "revtbl",
                                      "footnote",
                                      "annotation",
                                      "bkmkstart",
                                      "bkmkend",
                                      "private",
                                      "mmathPr",
                                      "pgdsctbl"};
  return std::any_of(std::begin(names), std::end(names),
                     [&](const char* Name) { return Word == Name; });
}

// What a group carries: character and paragraph properties and whether its text is skipped.
struct TGroupState {
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  // Sizes are in half-points, so 24 is 12 points.
  int HalfPoints = 24;
  // -1 means that no font was chosen, and the document's default font decides the code page.
  long Font = -1;
  Qt::Alignment Align = Qt::AlignLeft;
  int UnicodeSkip = 1;  // fallback characters after each \uN (\ucN)
  bool Skip = false;
  bool FontTable = false;
};

// Good for one Read, since the position only moves forward. It keeps a reference to Data, which
// must outlive it.
class TRtfReader {
 public:
  TRtfReader(const QByteArray& Data, QTextDocument& Document) : FData(Data), FCursor(&Document) {}

  void Read() {
    const int size = FData.size();
    while (FPos < size) {
      const char c = FData[FPos++];
      switch (c) {
        case '{':
          Flush();
          FStack.push_back(FState);
          break;
        case '}':
          // Char notes the properties only when FPending is empty, so text from inside the group
          // has to go out before text from outside can be gathered.
          Flush();
          // A closing brace too many is ignored and leaves the current state in force.
          if (!FStack.empty()) {
            FState = FStack.back();
            FStack.pop_back();
          }
          // Fallback characters are not looked for beyond the end of the group.
          FFallback = 0;
          break;
        case '\\':
          ReadControl();
          break;
        // Bare line breaks only wrap the source; paragraphs come from control words.
        case '\r':
        case '\n':
          break;
        default:
          Byte(static_cast<unsigned char>(c));
          break;
      }
    }
    // Data cut off before its last brace still shows its text.
    Flush();
  }

 private:
  void ReadControl() {
    const int size = FData.size();
    if (FPos >= size) return;
    const char c = FData[FPos];
    if (std::isalpha(static_cast<unsigned char>(c))) {
      std::string word;
      while (FPos < size && std::isalpha(static_cast<unsigned char>(FData[FPos]))) {
        // Letters past 32 are consumed but not kept. The words known here are all shorter, so a
        // cut word matches none of them.
        if (word.size() < 32) word += FData[FPos];
        ++FPos;
      }
      bool hasParam = false;
      bool negative = false;
      long param = 0;
      if (FPos < size && FData[FPos] == '-') {
        negative = true;
        ++FPos;
      }
      while (FPos < size && std::isdigit(static_cast<unsigned char>(FData[FPos]))) {
        hasParam = true;
        // Capped at each digit, so a long run of digits cannot grow past the limit.
        param = std::min(param * 10 + (FData[FPos] - '0'), 1000000000L);
        ++FPos;
      }
      if (negative) param = -param;
      // One space ends the word and belongs to it; a second one is text.
      if (FPos < size && FData[FPos] == ' ') ++FPos;
      ControlWord(word, hasParam, param);
      return;
    }
    ++FPos;
    switch (c) {
      case '\'': {
        int value = 0;
        int digits = 0;
        // Takes up to two hex digits: \'e9 gives 14 * 16 + 9 = 233. A character that is not a hex
        // digit is left to be read as usual, and without any digit nothing is added.
        for (; digits < 2 && FPos < size; ++digits, ++FPos) {
          const int hex = QByteArray("0123456789abcdef")
                              .indexOf(static_cast<char>(
                                  std::tolower(static_cast<unsigned char>(FData[FPos]))));
          if (hex < 0) break;
          value = value * 16 + hex;
        }
        if (digits > 0) Byte(static_cast<unsigned char>(value));
        break;
      }
      case '\\':
      case '{':
      case '}':
        // Goes through Byte, so that an escaped brace or backslash also counts as a fallback
        // character.
        Byte(static_cast<unsigned char>(c));
        break;
      case '~':
        Char(0x00A0);
        break;
      case '_':
        Char(0x2011);
        break;
      case '*':
        // Marks a destination that a reader may ignore. The group is skipped whatever word
        // follows.
        FState.Skip = true;
        break;
      case '\r':
      case '\n':
        // A backslash before a line break means the same as \par.
        Paragraph();
        break;
      default:
        break;
    }
  }

  void ControlWord(const std::string& Word, bool HasParam, long Param) {
    // For the switches, \b and \b1 turn on and \b0 turns off.
    const bool on = !HasParam || Param != 0;
    // Inside the font table \fN opens the entry of font N, and \fcharset then gives that font's
    // character set. The other words there are ignored.
    if (FState.FontTable) {
      if (Word == "f") FDefiningFont = Param;
      if (Word == "fcharset") FFontCharsets[FDefiningFont] = Param;
      return;
    }
    // Must come before the test of Skip: a skipped picture can hold binary data, and any brace
    // bytes in it would upset the nesting of groups. The length is held to what is left of the
    // data.
    if (Word == "bin") {
      // Binary data of Param bytes follows; it is never text.
      FPos += static_cast<int>(std::clamp(Param, 0L, static_cast<long>(FData.size() - FPos)));
      return;
    }
    if (Word == "fonttbl") {
      FState.FontTable = true;
      // The font names in the table are not text of the document.
      FState.Skip = true;
      return;
    }
    if (IsSkippedDestination(Word)) {
      FState.Skip = true;
      return;
    }
    if (FState.Skip) return;
    // A whole control word counts as one fallback character and is dropped without effect.
    if (FFallback > 0) {
      --FFallback;
      return;
    }
    static const std::map<std::string, char16_t> symbols = {
        {"tab", u'\t'},      {"emdash", 0x2014},  {"endash", 0x2013},    {"bullet", 0x2022},
        {"lquote", 0x2018},  {"rquote", 0x2019},  {"ldblquote", 0x201C}, {"rdblquote", 0x201D},
        {"emspace", 0x2003}, {"enspace", 0x2002}, {"line", 0x2028}};
    // \line becomes U+2028, a line break within the paragraph, so it starts no new block.
    if (const auto it = symbols.find(Word); it != symbols.end()) {
      Char(it->second);
    } else if (Word == "par" || Word == "sect" || Word == "page") {
      Paragraph();
    } else if (Word == "u" && HasParam) {
      // A signed 16-bit value; the fallback characters that follow are dropped.
      Char(static_cast<char16_t>(Param < 0 ? Param + 65536 : Param));
      FFallback = FState.UnicodeSkip;
    } else if (Word == "uc") {
      // The limit keeps a wild number from swallowing the text after each escape.
      FState.UnicodeSkip = static_cast<int>(std::clamp(Param, 0L, 16L));
    } else if (Word == "ansicpg") {
      FCodePage = Param == 1251 ? 1251 : 1252;
    } else if (Word == "deff") {
      FDefaultFont = Param;
    } else {
      Format(Word, HasParam, Param, on);
    }
  }

  // Works on a copy, so that an unknown word returns without splitting the pending text. For a
  // known one the text gathered so far goes out before the new state takes over.
  void Format(const std::string& Word, bool HasParam, long Param, bool On) {
    TGroupState next = FState;
    if (Word == "b") {
      next.Bold = On;
    } else if (Word == "i") {
      next.Italic = On;
    } else if (Word == "ul") {
      next.Underline = On;
    } else if (Word == "ulnone") {
      next.Underline = false;
    } else if (Word == "fs" && HasParam) {
      // From 1 to 1638 points.
      next.HalfPoints = static_cast<int>(std::clamp(Param, 2L, 3276L));
    } else if (Word == "f") {
      next.Font = Param;
    } else if (Word == "plain") {
      // Resets the character properties to the defaults of TGroupState and leaves the alignment,
      // which \pard resets.
      next.Bold = next.Italic = next.Underline = false;
      next.HalfPoints = 24;
      next.Font = -1;
    } else if (Word == "pard" || Word == "ql") {
      next.Align = Qt::AlignLeft;
    } else if (Word == "qc") {
      next.Align = Qt::AlignHCenter;
    } else if (Word == "qr") {
      next.Align = Qt::AlignRight;
    } else if (Word == "qj") {
      next.Align = Qt::AlignJustify;
    } else {
      return;
    }
    Flush();
    FState = next;
  }

  // The font's character set goes before the document's code page: with \fcharset204 the bytes are
  // read as 1251 even under \ansicpg1252. A font missing from the table, or with a set other than
  // 0 and 204, falls back to FCodePage.
  int CodePage() const {
    const long font = FState.Font >= 0 ? FState.Font : FDefaultFont;
    if (const auto it = FFontCharsets.find(font); it != FFontCharsets.end())
      if (const int page = CodePageOfCharset(it->second)) return page;
    return FCodePage;
  }

  void Byte(unsigned char B) {
    if (FState.Skip) return;
    // Skipped bytes have returned already, so they do not use up the count.
    if (FFallback > 0) {
      --FFallback;
      return;
    }
    Char(FromCodePage(B, CodePage()));
  }

  void Char(char16_t C) {
    // Tested here too, because ReadControl and ControlWord call this without going through Byte.
    if (FState.Skip) return;
    if (FPending.isEmpty()) FPendingState = FState;
    FPending += QChar(C);
  }

  void Paragraph() {
    if (FState.Skip) return;
    Flush();
    // Flush does nothing for an empty paragraph, so its alignment is set here. For a paragraph
    // with text, the alignment in force at its end wins. This must precede insertBlock, which
    // moves the cursor to the next block.
    ApplyAlignment(FState);
    FCursor.insertBlock();
    FFallback = 0;
  }

  // Starts from the block's present format, so that only the alignment changes.
  void ApplyAlignment(const TGroupState& State) {
    QTextBlockFormat block = FCursor.blockFormat();
    block.setAlignment(State.Align);
    FCursor.setBlockFormat(block);
  }

  // Writes the text collected under one set of properties.
  void Flush() {
    if (FPending.isEmpty()) return;
    QTextCharFormat format;
    format.setFontWeight(FPendingState.Bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(FPendingState.Italic);
    format.setFontUnderline(FPendingState.Underline);
    // Divided as a floating-point number to keep halves: 21 gives 10.5 points.
    format.setFontPointSize(FPendingState.HalfPoints / 2.0);
    ApplyAlignment(FPendingState);
    FCursor.insertText(WithoutLoneSurrogates(FPending), format);
    FPending.clear();
  }

  static QString WithoutLoneSurrogates(QString Text) {
    for (qsizetype i = 0; i < Text.size(); ++i) {
      const QChar c = Text[i];
      if (c.isHighSurrogate() && i + 1 < Text.size() && Text[i + 1].isLowSurrogate()) {
        // Steps over the low half of a valid pair, which would otherwise be taken for a lone one.
        ++i;
      } else if (c.isSurrogate()) {
        Text[i] = QChar::ReplacementCharacter;
      }
    }
    return Text;
  }

  const QByteArray& FData;
  int FPos = 0;
  QTextCursor FCursor;
  TGroupState FState;
  std::vector<TGroupState> FStack;
  // Fallback characters still to be dropped. It is kept outside TGroupState, so an opening brace
  // leaves it as it is.
  int FFallback = 0;
  int FCodePage = 1252;
  long FDefaultFont = 0;
  long FDefiningFont = 0;
  std::map<long, long> FFontCharsets;
  QString FPending;
  TGroupState FPendingState;
};

}  // namespace

bool IsRichText(const QByteArray& Data) { return Data.startsWith("{\\rtf"); }

void ReadRichText(const QByteArray& Data, QTextDocument& Document) {
  // The reader inserts at the start of the document, so the old content has to be gone first.
  Document.clear();
  if (!IsRichText(Data)) {
    Document.setPlainText(QString::fromUtf8(Data));
    return;
  }
  TRtfReader(Data, Document).Read();
}

}  // namespace ip
