// Dot-stuffing of the letter's text, block by block: a dot that begins a line is doubled,
// whether the line begins in this block or the block begins with the line.

#include <gtest/gtest.h>

#include <string>

#include "smtp/DotStuffing.h"

namespace {

TEST(DotStuffing, DoublesOnlyTheDotsThatBeginALine) {
  const struct {
    const char* Block;
    bool AtLineStart;
    const char* Wire;
  } cases[] = {
      {"", true, ""},
      {".", true, ".."},
      {".", false, "."},  // the block goes on with a line begun in the one before
      {"a.b\r\n.c\r\n", true, "a.b\r\n..c\r\n"},
      {"..\r\n...\r\n", true, "...\r\n....\r\n"},
      {"\r\n.", false, "\r\n.."},  // the line begins at the block's last byte
      {"x\r.y", true, "x\r.y"},    // only LF ends a line
      {"no dots\r\n", true, "no dots\r\n"},
  };
  for (const auto& c : cases) {
    std::string wire = "kept|";
    const std::string block = c.Block;
    ip::AppendDotStuffed(block.data(), block.size(), c.AtLineStart, wire);
    EXPECT_EQ(wire, std::string("kept|") + c.Wire) << '"' << c.Block << "\" " << c.AtLineStart;
    EXPECT_EQ(ip::HoldsLineStartDot(block.data(), block.size(), c.AtLineStart), block != c.Wire)
        << '"' << c.Block << "\" " << c.AtLineStart;
  }
}

}  // namespace
