// onlysend encode as a user's script meets it: bytes in on standard input (a file or a pipe),
// body lines out on standard output, a clear exit code.

#include <gtest/gtest.h>

#include <random>

#include "tests/common/RunCommand.h"
#include "tests/common/TestData.h"

namespace {

using testutil::RandomBytes;

using testutil::RunCommand;

// Runs the built onlysend binary through shell commands and compares its exit code and standard
// output with fixed strings, with coreutils' base64 or with a round trip through Python. Small
// inputs are handed to RunCommand directly, while large random ones go through a temporary file so
// that redirection and a pipe read the same bytes.
const std::string Cli = ONLYSEND_CLI;

// Puts a CR before each LF without looking at what precedes it, so the input must have bare LF
// ends: "a\n" gives "a\r\n", but "a\r\n" would give "a\r\r\n".
std::string WithCrLf(const std::string& Lf) {
  std::string out;
  for (char c : Lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(EncodeCommand, Base64FromFileAndFromPipeMatchesCoreutils) {
  testutil::TempDir dir;
  // 300000 bytes make 400000 base64 characters: 5263 full lines of 76 and a last one of 12,
  // without padding.
  const std::string data = RandomBytes(300000, 7);
  const std::string input = dir.File("in.bin");
  testutil::WriteFile(input, data);
  const auto expected = RunCommand("base64 -w 76 '" + input + "'");
  ASSERT_EQ(expected.ExitCode, 0);

  const auto fromFile = RunCommand("'" + Cli + "' encode --method base64 < '" + input + "'");
  EXPECT_EQ(fromFile.ExitCode, 0);
  EXPECT_EQ(fromFile.Output, WithCrLf(expected.Output));

  const auto fromPipe = RunCommand("cat '" + input + "' | '" + Cli + "' encode --method base64");
  EXPECT_EQ(fromPipe.ExitCode, 0);
  EXPECT_EQ(fromPipe.Output, WithCrLf(expected.Output));
}

TEST(EncodeCommand, UueCarriesTheGivenName) {
  const auto r = RunCommand("'" + Cli + "' encode --method uue --name 'a b.txt'", "hello");
  ASSERT_EQ(r.ExitCode, 0);
  // "%" is the length 5 plus 32; the 40 bits of "hello" fill seven characters, with no padding
  // after them. The lone "`" is the zero-length line that ends the data.
  EXPECT_EQ(r.Output, "begin 600 a b.txt\r\n%:&5L;&\\\r\n`\r\nend\r\n");
}

TEST(EncodeCommand, TextEndsEveryLineInCrLf) {
  const auto r = RunCommand("'" + Cli + "' encode --method text", "one\ntwo\r\nthree");
  ASSERT_EQ(r.ExitCode, 0);
  // A CR LF already there is not doubled, and the unfinished last line gains an end.
  EXPECT_EQ(r.Output, "one\r\ntwo\r\nthree\r\n");
}

// Text keeps its line breaks; anything else is encoded byte for byte, CR and LF too.
TEST(EncodeCommand, QuotedKeepsTheLineBreaksOfTextAndEscapesThoseOfBinaryInput) {
  // Breaks stay literal only in the first row. Elsewhere the closing "=" is a soft break, which
  // ends the output line but decodes to nothing. The NUL row passes its length, since a plain C
  // string would stop at the NUL.
  const struct {
    const char* Name;
    std::string Input;
    std::string Output;
  } rows[] = {
      {"UTF-8 with CR LF",
       "Gr\xC3\xBC\xC3\x9F"
       "e\r\nzwei\r\n",
       "Gr=C3=BC=C3=9Fe\r\nzwei\r\n"},
      {"CR LF text whose last line has no end", "a\r\nb", "a=0D=0Ab=\r\n"},
      {"a bare LF", "a\nb\n", "a=0Ab=0A=\r\n"},
      {"a CR alone", "a\rb", "a=0Db=\r\n"},
      {"a NUL", std::string("a\0\r\n", 4), "a=00=0D=0A=\r\n"},
      {"not UTF-8", "caf\xE9\r\n", "caf=E9=0D=0A=\r\n"},
  };
  for (const auto& row : rows) {
    const auto r = RunCommand("'" + Cli + "' encode --method quoted", row.Input);
    EXPECT_EQ(r.ExitCode, 0) << row.Name;
    EXPECT_EQ(r.Output, row.Output) << row.Name;
  }
}

// Python's quopri, which nobody here wrote, decodes binary input back to the very bytes, from a
// file and from a pipe.
TEST(EncodeCommand, QuotedBinaryDecodesBackToTheSameBytes) {
  testutil::TempDir dir;
  const std::string data = RandomBytes(5000, 24);
  const std::string input = dir.File("in.bin");
  testutil::WriteFile(input, data);
  // Starts with a pipe so that it can be appended to either source command.
  const std::string decode =
      " | /usr/bin/python3 -c 'import sys, quopri; "
      "sys.stdout.buffer.write(quopri.decodestring(sys.stdin.buffer.read()))'";
  for (const std::string& source : {"'" + Cli + "' encode --method quoted < '" + input + "'",
                                    "cat '" + input + "' | '" + Cli + "' encode --method quoted"}) {
    SCOPED_TRACE(source);
    const auto r = RunCommand(source + decode);
    ASSERT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Output.size(), 5000u);
    // Compared as a bool so that a failure does not print 5000 binary bytes.
    EXPECT_TRUE(r.Output == data);
  }
}

TEST(EncodeCommand, WrongUsageExitsTwoAndWritesNothing) {
  // In order: no method, an unknown method, a method option without its value, an unknown option.
  for (const std::string args : {"", "--method rot13", "--method", "--bogus"}) {
    SCOPED_TRACE(args);
    const auto r = RunCommand("'" + Cli + "' encode " + args + " 2>/dev/null", "data");
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.Output, "");
  }
}

}  // namespace
