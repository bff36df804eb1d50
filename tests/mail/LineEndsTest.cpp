#include "mail/LineEnds.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using ip::FindBareLineEnd;

std::size_t Reference(const std::string& Text, char Before) {
  for (std::size_t I = 0; I < Text.size(); ++I) {
    if (Text[I] == '\n' && (I > 0 ? Text[I - 1] : Before) != '\r') return I;
    if (Text[I] == '\r' && (I + 1 == Text.size() || Text[I + 1] != '\n')) return I;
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
  const std::string Lines = "a line of a body\r\n";
  const Case Cases[] = {
      {"empty", "", 0, 0},
      {"CR LF only", Lines + Lines + Lines, 0, 54},
      {"first byte, nothing before", "\nabc", 0, 0},
      {"first byte after a CR of the block before", "\nabc", '\r', 4},
      {"lone CR", "ab\rcd", 0, 2},
      {"CR CR LF: the first CR", "ab\r\r\n", 0, 2},
      {"CR as the last byte", Lines + "x\r", 0, 19},
      {"LF CR is the wrong order", Lines + "x\n\r", 0, 19},
      {"lone CR past the 32-byte steps", Lines + Lines + Lines + "tail\rx", 0, 58},
      {"lone CR ending a step", std::string(32, 'a') + "\rb" + Lines, 0, 32},
      {"past the 32-byte steps", Lines + Lines + Lines + "tail\n", 0, 58},
      {"at a step boundary", std::string(32, 'a') + "\n" + Lines, 0, 32},
      {"CR ends one step, its LF begins the next", std::string(32, 'a') + "\r\n" + Lines + "\n", 0, 52},
  };
  for (const Case& C : Cases) {
    const char* Begin = C.Text.data();
    const char* End = Begin + C.Text.size();
    EXPECT_EQ(FindBareLineEnd(Begin, End, C.Before) - Begin, static_cast<long>(C.Expected))
        << C.Name;
  }
}

// Texts thick with CR and LF, of every length up to a few steps and from every start.
TEST(LineEnds, AgreesWithALookAtEveryByte) {
  std::mt19937 Random(5);
  const char Alphabet[] = {'\r', '\n', 'a', '\r', 'b', 'c', 'd', 'e'};
  for (int Round = 0; Round < 2000; ++Round) {
    std::string Text(Random() % 130, ' ');
    for (char& C : Text) C = Alphabet[Random() % (Round % 2 == 0 ? 8 : 2 + Random() % 7)];
    const char Before = Alphabet[Random() % 3];
    const char* Begin = Text.data();
    ASSERT_EQ(FindBareLineEnd(Begin, Begin + Text.size(), Before) - Begin,
              static_cast<long>(Reference(Text, Before)))
        << "round " << Round;
  }
}

}  // namespace
