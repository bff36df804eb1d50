// Letters whose text or attachments are not plain ASCII lines, composed by onlysend and read back
// by two readers nobody here wrote: Python's email package under both its policies, and
// reformime of maildrop, which saves each attachment.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <vector>

#include "tests/common/RunCommand.h"
#include "tests/common/TestData.h"

namespace {

using testutil::RunCommand;

const std::string Cli = ONLYSEND_CLI;
const std::string Reader = std::string(ONLYSEND_SOURCE_DIR) + "/tests/cli/read_parts.py";

// Makes one shell word of S. Nothing here escapes a single quote, so S must not hold one.
std::string Quote(const std::string& S) { return "'" + S + "'"; }

// Two lowercase digits for each byte, so NULs, line ends and '|' can be compared with the fields
// of a line-based report.
std::string Hex(const std::string& Bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const char c : Bytes) {
    // Without the cast a byte such as 0xc3 is negative where char is signed, and the shifted value
    // would index before the table. As unsigned it gives 12 and then 3, so "c3".
    out += digits[static_cast<unsigned char>(c) >> 4];
    out += digits[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

// Empty items between separators are kept, but a separator at the end adds none: "a||b" gives
// three items, "a|b|" gives two, and empty text gives none.
std::vector<std::string> Split(const std::string& Text, char Separator) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(Text);
  while (std::getline(in, item, Separator)) out.push_back(item);
  return out;
}

// Composes a letter with the text file and attachments; the wire text.
std::string Compose(const testutil::TempDir& Dir, const std::string& Text,
                    const std::vector<std::string>& Attachments = {},
                    const std::string& Extra = {}) {
  // Each call overwrites the same "text" file in Dir, so the error text of a later run can name
  // that path too.
  testutil::WriteFile(Dir.File("text"), Text);
  // Extra is joined to the command as it stands: it has to begin with a space and be quoted for
  // the shell already.
  std::string command = Quote(Cli) + " compose --from a@x.test --to b@x.test --subject S --text " +
                        Quote(Dir.File("text")) + Extra;
  // The order is kept on the command line; the attachment test relies on it when it matches part i
  // + 1 with file i.
  for (const std::string& file : Attachments) command += " --attach " + Quote(file);
  const auto r = RunCommand(command);
  // An ASSERT cannot stand here, since it returns without a value; after a failure the caller goes
  // on with whatever was printed.
  EXPECT_EQ(r.ExitCode, 0);
  return r.Output;
}

// Every line ends in CR LF, none holds a CR or LF of its own, and none passes 998 octets.
void ExpectCleanWireText(const std::string& Wire) {
  // Index of the current line's first byte. It moves on at each LF, so after a complete last line
  // it equals the size of the text.
  std::size_t start = 0;
  for (std::size_t i = 0; i < Wire.size(); ++i) {
    if (Wire[i] == '\r') {
      ASSERT_TRUE(i + 1 < Wire.size() && Wire[i + 1] == '\n') << "CR alone at " << i;
    } else if (Wire[i] == '\n') {
      ASSERT_TRUE(i > 0 && Wire[i - 1] == '\r') << "LF alone at " << i;
      // The length without CR LF: for "ab\r\n" the LF is at 3 and start is 0, which gives 2.
      ASSERT_LE(i - 1 - start, 998u) << "line at " << start;
      start = i + 1;
    }
  }
  ASSERT_EQ(start, Wire.size()) << "last line without CR LF";
}

// Python's view: per policy, the leaf parts as field lists (see read_parts.py).
std::map<std::string, std::vector<std::vector<std::string>>> ReadWithPython(
    const std::string& Wire) {
  const auto r = RunCommand("/usr/bin/python3 " + Quote(Reader), Wire);
  EXPECT_EQ(r.ExitCode, 0);
  std::map<std::string, std::vector<std::vector<std::string>>> parts;
  for (const std::string& line : Split(r.Output, '\n')) {
    const std::vector<std::string> fields = Split(line, '|');
    // As the tests read them, the fields are: 0 policy, 1 defect count, 2 content type, 3 charset,
    // 4 file name, 5 the content's bytes in hex, and 6, which can be absent, the decoded
    // characters as UTF-8 in hex. Parts stay in the order printed, and at(0) throws on a blank
    // line.
    parts[fields.at(0)].push_back(fields);
  }
  return parts;
}

// reformime's saved attachments by file name.
std::map<std::string, std::string> SaveWithReformime(const testutil::TempDir& Dir,
                                                     const std::string& Wire) {
  testutil::WriteFile(Dir.File("letter.eml"), Wire);
  const auto info = RunCommand("reformime -i < " + Quote(Dir.File("letter.eml")));
  EXPECT_EQ(info.ExitCode, 0);
  std::map<std::string, std::string> saved;
  std::string section;
  for (const std::string& line : Split(info.Output, '\n')) {
    // The section number is remembered until a file name line follows it: "section: 1.2" leaves
    // "1.2", which the second reformime call then extracts. Sections without a file name are
    // passed over.
    if (line.rfind("section: ", 0) == 0) section = line.substr(9);
    const std::string key = "content-disposition-filename: ";
    if (line.rfind(key, 0) != 0) continue;
    const auto part =
        RunCommand("reformime -e -s " + section + " < " + Quote(Dir.File("letter.eml")));
    EXPECT_EQ(part.ExitCode, 0);
    // Two attachments of one name would leave the later one alone in the map, so the names in a
    // test have to differ.
    saved[line.substr(key.size())] = part.Output;
  }
  return saved;
}

// Joins the lines with CR LF; LastEnd decides whether the last one gets it too. {"a", "b"} gives
// "a\r\nb\r\n" with it and "a\r\nb" without.
std::string WithCrLf(const std::vector<std::string>& Lines, bool LastEnd) {
  std::string out;
  for (std::size_t i = 0; i < Lines.size(); ++i) {
    out += Lines[i];
    if (i + 1 < Lines.size() || LastEnd) out += "\r\n";
  }
  return out;
}

// Lines are held without their ends: the test adds LF for the input file and CR LF for the
// expected text.
struct TextCase {
  const char* Name;
  std::vector<std::string> Lines;
};

// Literals are split after an escape where a hex digit follows, because "\x9fe" would be read as
// one escape. The text with a NUL gives its length, since a string built from a plain literal
// stops at the NUL.
const TextCase TextCases[] = {
    {"German",
     {"Gr\xc3\xbc\xc3\x9f"
      "e aus K\xc3\xb6ln",
      "Stra\xc3\x9f"
      "e = 5 \xe2\x82\xac "}},
    {"Japanese", {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\x89\x8b\xe7\xb4\x99"}},
    {"emoji", {"ok \xf0\x9f\x98\x80\xf0\x9f\x91\x8d", ".a line with a dot"}},
    {"a 2000-byte ASCII line", {std::string(2000, 'x'), "short"}},
    {"a NUL", {std::string("nul\0here", 8)}},
    {"a CR alone ends a line", {"one\rtwo \xc3\xa9", "\rend"}},
    // Past the size of a body held in memory, and three times as long once encoded.
    {"a long Japanese text",
     std::vector<std::string>(6000,
                              "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae"
                              "\xe6\x89\x8b\xe7\xb4\x99")},
};

}  // namespace

TEST(LetterReaders, TextThatIsNotPlainAsciiArrivesUnchanged) {
  for (const TextCase& c : TextCases) {
    for (const bool withAttachment : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (withAttachment ? ", with an attachment" : ""));
      testutil::TempDir dir;
      testutil::WriteFile(dir.File("a.bin"), "\x01\x02");
      std::string file;
      for (const std::string& line : c.Lines) file += line + "\n";
      const std::string wire = Compose(dir, file,
                                       withAttachment ? std::vector<std::string>{dir.File("a.bin")}
                                                      : std::vector<std::string>{});
      ExpectCleanWireText(wire);
      // Two more bytes keep the CR LF of the last header line, so a search that includes the line
      // end can match there as well.
      const std::string head = wire.substr(0, wire.find("\r\n\r\n") + 2);
      EXPECT_NE(head.find("MIME-Version: 1.0\r\n"), std::string::npos);
      EXPECT_NE(wire.find("Content-Type: text/plain;charset=utf-8\r\n"
                          "Content-Transfer-Encoding: quoted-printable\r\n"),
                std::string::npos);
      // Splitting at LF leaves the CR on the line, so it counts here. Unlike a failed ASSERT
      // inside ExpectCleanWireText, which returns from that helper alone, one here ends the test.
      for (const std::string& line : Split(wire, '\n')) ASSERT_LE(line.size(), 998u);

      // Every line end comes back as CR LF, the last one too: a text part has one more, since the
      // CR LF before a delimiter belongs to the delimiter.
      std::string expected;
      // Puts an LF after each CR that lacks one. "one\rtwo", "\rend" becomes
      // "one\r\ntwo\r\n\r\nend\r\n": the CR that opens the second line ends an empty line.
      for (const char ch : WithCrLf(c.Lines, true)) {
        if (ch != '\n' && !expected.empty() && expected.back() == '\r') expected += '\n';
        expected += ch;
      }
      auto parts = ReadWithPython(wire);
      for (const char* policy : {"compat32", "default"}) {
        // A policy absent from the output gets an empty list from the map and fails here, before
        // element 0 is touched.
        ASSERT_EQ(parts[policy].size(), withAttachment ? 2u : 1u) << policy;
        const auto& text = parts[policy][0];
        EXPECT_EQ(text[1], "0") << policy << ": defects";
        EXPECT_EQ(text[2], "text/plain") << policy;
        EXPECT_EQ(text[3], "utf-8") << policy;
        EXPECT_EQ(text[5], Hex(expected)) << policy;
      }
      EXPECT_EQ(parts["default"][0].at(6), Hex(expected));
    }
  }
}

TEST(LetterReaders, TextInAnotherCharacterSetNeedsItsName) {
  testutil::TempDir dir;
  const std::string latin1 =
      "Gr\xfc\xdf"
      "e\n";
  testutil::WriteFile(dir.File("text"), latin1);
  const auto refused = RunCommand(Quote(Cli) + " compose --from a@x.test --to b@x.test --text " +
                                  Quote(dir.File("text")) + " 2>&1");
  EXPECT_EQ(refused.ExitCode, 1);
  // The offset counts from zero: "G" and "r" are valid, and 0xfc at 2 is the first byte that is
  // not.
  EXPECT_EQ(refused.Output, "onlysend compose: Text " + dir.File("text") +
                                " is not UTF-8 (byte offset 2); name its character set with"
                                " --charset\n");

  const std::string wire = Compose(dir, latin1, {}, " --charset iso-8859-1");
  EXPECT_NE(wire.find("Content-Type: text/plain;charset=iso-8859-1\r\n"), std::string::npos);
  auto parts = ReadWithPython(wire);
  // The same part seen two ways: field 5 keeps the Latin-1 bytes, while field 6 below has the
  // characters in UTF-8, where 0xfc has become c3 bc.
  EXPECT_EQ(parts["compat32"].at(0)[5], Hex("Gr\xfc\xdf"
                                            "e\r\n"));
  EXPECT_EQ(parts["default"].at(0)[1], "0");
  EXPECT_EQ(parts["default"].at(0)[6], Hex("Gr\xc3\xbc\xc3\x9f"
                                           "e\r\n"));

  // The quotes keep the shell from ending the command at the semicolon. A malformed option value
  // exits with 2, unlike the unreadable text above, which exits with 1.
  const auto bad = RunCommand(Quote(Cli) + " compose --to b@x.test --charset 'utf-8;x=1' 2>&1");
  EXPECT_EQ(bad.ExitCode, 2);
  EXPECT_NE(bad.Output.find("--charset needs a character set name"), std::string::npos)
      << bad.Output;
}

// Every attachment goes base64, whatever its name and content, so no reader can change a line
// end; its type comes from the system's table, and text names its charset, so that a reader
// decodes it to the same characters.
TEST(LetterReaders, AttachmentsComeBackByteForByteInBothReaders) {
  struct File {
    const char* Name;
    std::string Bytes;
    const char* Type;  // content type and charset as Python reads them
  };
  // An empty charset leaves the type ending in ';'. The same Latin-1 bytes appear under two names:
  // as .txt they are expected as application/octet-stream, as .rtf they keep the type of their
  // name.
  const File files[] = {
      {"crlf.txt", "first line\r\nsecond line\r\n", "text/plain;us-ascii"},
      {"empty-last.txt", "one\r\n\r\n", "text/plain;us-ascii"},
      {"no-end.txt", "first line\r\nno line end", "text/plain;us-ascii"},
      {"utf8.ps", "%!PS \xc3\xa9t\xc3\xa9\r\n", "application/postscript;"},
      {"unix.txt", "first line\nsecond line\n", "text/plain;us-ascii"},
      {"nul.txt", std::string("a\0b\r\n", 5), "text/plain;us-ascii"},
      {"cr.txt", "a\rb\r\n", "text/plain;us-ascii"},
      {"cr-at-end.txt", "a\r\nb\r", "text/plain;us-ascii"},
      {"gruss.TXT",
       "Gr\xc3\xbc\xc3\x9f"
       "e\n",
       "text/plain;utf-8"},
      {"latin1.txt", "caf\xe9\r\n", "application/octet-stream;"},
      {"latin1.rtf", "caf\xe9\r\n", "application/rtf;"},
      {"long.txt", std::string(999, 'y') + "\r\n", "text/plain;us-ascii"},
      {"PHOTO.JPG", "\xff\xd8\xff\xe0", "image/jpeg;"},
      {"saved.eml", "From: a@b\r\n\r\nhi\r\n", "application/octet-stream;"},
  };
  testutil::TempDir dir;
  std::vector<std::string> paths;
  for (const File& f : files) {
    paths.push_back(dir.File(f.Name));
    testutil::WriteFile(paths.back(), f.Bytes);
  }
  const std::string wire = Compose(dir, "See the files.\n", paths);
  ExpectCleanWireText(wire);

  auto parts = ReadWithPython(wire);
  const auto saved = SaveWithReformime(dir, wire);
  for (std::size_t i = 0; i < std::size(files); ++i) {
    const File& f = files[i];
    SCOPED_TRACE(f.Name);
    const std::string header = std::string("name=\"") + f.Name + "\"";
    const std::size_t at = wire.find(header);
    ASSERT_NE(at, std::string::npos);
    // Looks at the line right after the one that holds the name, so the encoding header has to
    // follow it directly; 33 is the length of the expected text.
    EXPECT_EQ(wire.compare(wire.find("\r\n", at) + 2, 33, "Content-Transfer-Encoding: base64"), 0);
    for (const char* policy : {"compat32", "default"}) {
      // Part 0 is the letter's own text, so file i is part i + 1.
      const auto& part = parts[policy].at(i + 1);
      EXPECT_EQ(part[1], "0") << policy << ": defects";
      EXPECT_EQ(part[2] + ';' + part[3], f.Type) << policy;
      EXPECT_EQ(part[4], f.Name) << policy;
      EXPECT_EQ(part[5], Hex(f.Bytes)) << policy;
      // Decoded by the charset it names, text gives the same characters.
      if (part.size() > 6) {
        EXPECT_EQ(part[6], Hex(f.Bytes)) << policy;
      }
    }
    // Checked first because at() would throw for a missing name and hide which file was lost.
    ASSERT_EQ(saved.count(f.Name), 1u);
    EXPECT_EQ(saved.at(f.Name), f.Bytes);
  }
}
