// onlysend encode as a user's script meets it: bytes in on standard input (a file or a pipe),
// body lines out on standard output, a clear exit code.

#include <gtest/gtest.h>

#include <random>

#include "tests/common/RunCommand.h"
#include "tests/common/TestData.h"

namespace {

using testutil::RandomBytes;

using testutil::RunCommand;

const std::string Cli = ONLYSEND_CLI;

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
  EXPECT_EQ(r.Output, "begin 600 a b.txt\r\n%:&5L;&\\\r\n`\r\nend\r\n");
}

TEST(EncodeCommand, TextEndsEveryLineInCrLf) {
  const auto r = RunCommand("'" + Cli + "' encode --method text", "one\ntwo\r\nthree");
  ASSERT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Output, "one\r\ntwo\r\nthree\r\n");
}

TEST(EncodeCommand, WrongUsageExitsTwoAndWritesNothing) {
  for (const std::string args : {"", "--method rot13", "--method", "--bogus"}) {
    SCOPED_TRACE(args);
    const auto r = RunCommand("'" + Cli + "' encode " + args + " 2>/dev/null", "data");
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.Output, "");
  }
}

}  // namespace
