// onlysend compose as a user's script meets it, and its letters as a mail reader nobody here
// wrote (Python's email package) sees them.

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "tests/common/RunCommand.h"
#include "tests/common/TestData.h"

namespace {

using testutil::RandomBytes;

using testutil::RunCommand;

const std::string Cli = ONLYSEND_CLI;
const std::string Reader = std::string(ONLYSEND_SOURCE_DIR) + "/tests/cli/read_letter.py";

std::string Md5(const std::string& path) {
  return RunCommand("md5sum '" + path + "' | cut -d' ' -f1").Output.substr(0, 32);
}

std::string Md5OfBytes(const std::string& bytes) {
  return RunCommand("md5sum | cut -d' ' -f1", bytes).Output.substr(0, 32);
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

TEST(ComposeCommand, PythonReadsTheSamePartsNamesAndBytes) {
  testutil::TempDir dir;
  const std::string text = dir.File("text.txt"), notes = dir.File("notes.txt");
  const std::string data = dir.File("data.bin"), photo = dir.File("my photo.jpg");
  testutil::WriteFile(text, "Hello,\nthe files are attached.\n");
  testutil::WriteFile(notes, "first line\nsecond line\n");
  testutil::WriteFile(data, RandomBytes(150000, 1));  // above the in-memory limit
  testutil::WriteFile(photo, RandomBytes(3000, 2));

  const auto letter = RunCommand(
      Quote(Cli) + " compose --from '\"Ann\" <ann@example.com>' --to bob@example.com"
      " --subject Files --text " + Quote(text) + " --attach " + Quote(notes) + " --attach " +
      Quote(data) + " --attach " + Quote(photo));
  ASSERT_EQ(letter.ExitCode, 0);

  const auto seen = RunCommand("/usr/bin/python3 " + Quote(Reader), letter.Output);
  ASSERT_EQ(seen.ExitCode, 0);
  std::istringstream lines(seen.Output);
  std::string line;
  std::vector<std::string> parts;
  while (std::getline(lines, line)) parts.push_back(line);
  ASSERT_EQ(parts.size(), 5u) << seen.Output;
  EXPECT_EQ(parts[0], "multipart multipart/mixed");
  EXPECT_EQ(parts[1], "text/plain|||" + Md5OfBytes("Hello,\r\nthe files are attached."));
  // A text attachment with LF line ends would come back with CR LF as 8bit text lines, so it
  // goes base64.
  EXPECT_EQ(parts[2], "text/plain|notes.txt|attachment|" + Md5(notes));
  EXPECT_EQ(parts[3], "application/octet-stream|data.bin|attachment|" + Md5(data));
  EXPECT_EQ(parts[4], "image/jpeg|my photo.jpg|attachment|" + Md5(photo));
}

TEST(ComposeCommand, PlainLetterIsTheTextAlone) {
  const auto r = RunCommand(Quote(Cli) +
                            " compose --from F --to a@x --to b@x --cc c@x --bcc d@x"
                            " --subject S --keywords 'k1;k2;' --reply-to r@x --text -",
                            "line one\nline two\n");
  ASSERT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Output,
            "Reply-To: r@x\r\n"
            "From: F\r\n"
            "To: a@x,\r\n"
            "\tb@x\r\n"
            "Subject: S\r\n"
            "CC: c@x\r\n"
            "Sender: F\r\n"
            "Keywords: k1;k2\r\n"
            "X-Mailer: Quorix software\r\n"
            "\r\n"
            "line one\r\n"
            "line two\r\n");
}

TEST(ComposeCommand, UnreadableFileFailsWithoutWritingALetter) {
  testutil::TempDir dir;
  const std::string missing = dir.File("missing.pdf");
  const struct {
    std::string Option, File, Error;
  } rows[] = {
      {"--attach", missing, "onlysend compose: Attachment not found: " + missing + "\n"},
      {"--attach", "/dev/null",
       "onlysend compose: Attachment is not a regular file: /dev/null (a character device)\n"},
      {"--text", missing, "Filename: " + missing},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Option + " " + row.File);
    const auto r = RunCommand(Quote(Cli) + " compose --from F --to a@x " + row.Option + " " +
                              Quote(row.File) + " 2>" + Quote(dir.File("err")));
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Output, "");
    const std::string err = testutil::ReadFile(dir.File("err"));
    EXPECT_NE(err.find(row.Error), std::string::npos) << err;
  }
}

// Repeated options: count times "--option NAMEi@x".
std::string Addresses(const std::string& option, int count) {
  std::string args;
  for (int i = 1; i <= count; ++i) {
    args += " " + option + " " + option.substr(2) + std::to_string(i) + "@x";
  }
  return args;
}

TEST(ComposeCommand, MoreAddressesThanALetterCarriesIsAnErrorThatSaysSo) {
  const auto full = RunCommand(Quote(Cli) + " compose --from F" + Addresses("--to", 20) +
                               Addresses("--cc", 5) + Addresses("--bcc", 5));
  ASSERT_EQ(full.ExitCode, 0);
  EXPECT_NE(full.Output.find("\tto20@x\r\n"), std::string::npos) << full.Output;
  EXPECT_NE(full.Output.find(",cc5@x\r\n"), std::string::npos) << full.Output;

  const struct {
    std::string Args, Error;
  } rows[] = {
      {Addresses("--to", 21), "at most 20 To addresses (21 given)"},
      {Addresses("--to", 1) + Addresses("--cc", 6), "at most 5 CC addresses (6 given)"},
      {Addresses("--to", 1) + Addresses("--bcc", 9), "at most 5 BCC addresses (9 given)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Error);
    const auto r = RunCommand(Quote(Cli) + " compose --from F" + row.Args + " 2>&1");
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.Output.substr(0, r.Output.find('\n')), "onlysend compose: " + row.Error);
  }
}

TEST(ComposeCommand, NoRecipientsAndWrongUsage) {
  const auto none = RunCommand(Quote(Cli) + " compose --from F 2>&1");
  EXPECT_EQ(none.ExitCode, 1);
  EXPECT_NE(none.Output.find("No recipients specified"), std::string::npos);
  for (const std::string args : {"--to", "--bogus x", "--to a@x --include-bcc"}) {
    SCOPED_TRACE(args);
    const auto r = RunCommand(Quote(Cli) + " compose " + args + " 2>/dev/null");
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.Output, "");
  }
}

}  // namespace
