/*
 * Checks the search for a line end that is not CR LF, and the writer that turns line ends of all
 * kinds into CR LF. The search is tried on a table of chosen texts, then on random ones against a
 * plain loop over the bytes that serves as the model. The writer gets the same text whole, cut in
 * two at every place and byte by byte, and must write the same bytes each time. Both depend on
 * what stood before the piece at hand: the search is told by its caller, while the writer has to
 * remember it between calls to Add until Finish closes the last line.
 */
#include "mail/LineEnds.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using ip::FindBareLineEnd;

// The model answer, one byte at a time. Before stands for the byte ahead of Text, so an LF in
// first place is fine after a CR. A CR as the last byte counts as bare, because nothing after it
// can be seen. The length of Text means that none was found; "ab\r\r\n" gives 2, the CR that
// another CR follows.
std::size_t Reference(const std::string& Text, char Before) {
  for (std::size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '\n' && (i > 0 ? Text[i - 1] : Before) != '\r') return i;
    if (Text[i] == '\r' && (i + 1 == Text.size() || Text[i + 1] != '\n')) return i;
  }
  return Text.size();
}

TEST(LineEnds, FindsTheFirstLineEndThatIsNotCrLf) {
  struct Case {
    const char* Name;
    std::string Text;
    char Before;
    std::size_t Expected;
  };
  // 18 bytes long, so three of them make 54 and "tail" after them puts the bare end at 58. In the
  // last row 32 + 2 + 18 gives 52.
  const std::string lines = "a line of a body\r\n";
  const Case cases[] = {
      {"empty", "", 0, 0},
      {"CR LF only", lines + lines + lines, 0, 54},
      {"first byte, nothing before", "\nabc", 0, 0},
      {"first byte after a CR of the block before", "\nabc", '\r', 4},
      {"lone CR", "ab\rcd", 0, 2},
      {"CR CR LF: the first CR", "ab\r\r\n", 0, 2},
      {"CR as the last byte", lines + "x\r", 0, 19},
      {"LF CR is the wrong order", lines + "x\n\r", 0, 19},
      {"lone CR past the 32-byte steps", lines + lines + lines + "tail\rx", 0, 58},
      {"lone CR ending a step", std::string(32, 'a') + "\rb" + lines, 0, 32},
      {"past the 32-byte steps", lines + lines + lines + "tail\n", 0, 58},
      {"at a step boundary", std::string(32, 'a') + "\n" + lines, 0, 32},
      {"CR ends one step, its LF begins the next", std::string(32, 'a') + "\r\n" + lines + "\n", 0,
       52},
  };
  for (const Case& c : cases) {
    const char* begin = c.Text.data();
    const char* end = begin + c.Text.size();
    // The search returns a pointer, and end when it finds nothing, so the offset then equals the
    // length of the text.
    EXPECT_EQ(FindBareLineEnd(begin, end, c.Before) - begin, static_cast<long>(c.Expected))
        << c.Name;
  }
}

// Texts thick with CR and LF, of every length up to a few steps and from every start.
TEST(LineEnds, AgreesWithALookAtEveryByte) {
  // A fixed seed, so that a round that fails will fail again on the next run.
  std::mt19937 random(5);
  const char alphabet[] = {'\r', '\n', 'a', '\r', 'b', 'c', 'd', 'e'};
  // Lengths run from 0 to 129, which is up to four steps of 32 bytes and one byte over. Even
  // rounds draw from all eight characters; odd ones pick a range of 2 to 8 anew for each byte, and
  // a range of 2 leaves just CR and LF.
  for (int round = 0; round < 2000; ++round) {
    std::string text(random() % 130, ' ');
    for (char& c : text) c = alphabet[random() % (round % 2 == 0 ? 8 : 2 + random() % 7)];
    // Only the first three characters: a CR, an LF or an ordinary byte before the text.
    const char before = alphabet[random() % 3];
    const char* begin = text.data();
    ASSERT_EQ(FindBareLineEnd(begin, begin + text.size(), before) - begin,
              static_cast<long>(Reference(text, before)))
        << "round " << round;
  }
}

// Whole, in two pieces split anywhere and byte by byte: a CR LF that a piece boundary cuts is one
// line end, a CR alone at a piece's end is one too.
TEST(LineEnds, CrLfWriterMakesEveryLineEndCrLfWhereverThePiecesAreCut) {
  // The runs row holds five line ends: CR, CR LF, LF, CR LF, CR. A last line without an end gets
  // one, but an empty text stays empty. The lengths given with the NUL strings keep the
  // constructor from stopping at the NUL.
  const struct {
    const char* Name;
    std::string Text;
    std::string Written;
  } rows[] = {
      {"empty", "", ""},
      {"CR LF stays", "a\r\nb\r\n", "a\r\nb\r\n"},
      {"LF, CR and CR LF", "a\nb\rc\r\n", "a\r\nb\r\nc\r\n"},
      {"runs of line ends", "\r\r\n\n\r\n\r", "\r\n\r\n\r\n\r\n\r\n"},
      {"LF CR is two", "a\n\rb", "a\r\n\r\nb\r\n"},
      {"a last line without an end", "a\rlast", "a\r\nlast\r\n"},
      {"a NUL at the end is text", std::string("a\0", 2), std::string("a\0\r\n", 4)},
  };
  // Cuts must rise and stay within Text, since each piece runs from the cut before it up to its
  // own. The rest after the last cut is added separately, even when it is empty.
  const auto written = [](const std::string& Text, const std::vector<std::size_t>& Cuts) {
    ip::TMemoryStream out;
    {
      ip::TIpAnsiTextStream target(&out);
      ip::TCrLfWriter lines(target);
      std::size_t from = 0;
      for (const std::size_t cut : Cuts) {
        lines.Add(Text.data() + from, Text.data() + cut);
        from = cut;
      }
      lines.Add(Text.data() + from, Text.data() + Text.size());
      lines.Finish();
    }
    return std::string(reinterpret_cast<const char*>(out.Memory()),
                       static_cast<std::size_t>(out.Size()));
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(written(row.Text, {}), row.Written);
    std::vector<std::size_t> everyByte;
    // Starts at 0 and includes the full length, so an empty first piece and an empty last piece
    // are tried too.
    for (std::size_t cut = 0; cut <= row.Text.size(); ++cut) {
      EXPECT_EQ(written(row.Text, {cut}), row.Written) << "cut at " << cut;
      everyByte.push_back(cut);
    }
    EXPECT_EQ(written(row.Text, everyByte), row.Written) << "byte by byte";
  }
}

}  // namespace
