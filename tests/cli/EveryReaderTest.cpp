// Letters composed by the real onlysend and read back by the readers people use that run
// without a screen: Python's email package under both its policies (tests/cli/read_back.py),
// ripmime and munpack, which save every part into a folder, and reformime, which lists a letter's
// sections and decodes each one and its headers. Every attachment must come back under its name
// with its bytes, every subject and display name as given, the text with its lines.
//
// Each reader has its own habits that are no fault of the letter; they are written down once,
// in the functions named after the reader, and nowhere else.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "tests/common/RunCommand.h"
#include "tests/common/TestData.h"

namespace {

using testutil::RunCommand;
using testutil::TempDir;

const std::string Cli = ONLYSEND_CLI;
const std::string ReadBack = std::string(ONLYSEND_SOURCE_DIR) + "/tests/cli/read_back.py";
const std::string FixedDate = "Tue, 15 Dec 2026 23:59:01 +0100";
const std::string FixedId = "<readers.1@example.com>";

std::string Sh(const std::string& S) {
  std::string out = "'";
  for (const char c : S) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::vector<std::string> Words(const std::string& Line) {
  std::vector<std::string> out;
  std::istringstream in(Line);
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

// read_back.py writes values in hex, "-" for none and "." for empty.
std::string Unhex(const std::string& Hex) {
  if (Hex == "-" || Hex == ".") return {};
  std::string out;
  for (std::size_t i = 0; i + 1 < Hex.size(); i += 2)
    out += static_cast<char>(std::stoi(Hex.substr(i, 2), nullptr, 16));
  return out;
}

std::string Utf8Repeat(const std::string& Character, int Times) {
  std::string out;
  for (int i = 0; i < Times; ++i) out += Character;
  return out;
}

// The wire text of `onlysend compose` with these options and a fixed Date and Message-ID; the
// exit status must be 0.
std::string Compose(const std::vector<std::string>& Options) {
  std::string command = Sh(Cli) + " compose --to b@example.org --date " + Sh(FixedDate);
  bool hasId = false;
  for (const std::string& option : Options) {
    command += " " + Sh(option);
    hasId = hasId || option == "--message-id";
  }
  if (!hasId) command += " --message-id " + Sh(FixedId);
  const auto r = RunCommand(command + " 2>&1");
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  return r.ExitCode == 0 ? r.Output : std::string();
}

struct PythonPart {
  std::string Type, Charset, Encoding, Name, Bytes, Text;
};

// What Python's email package shows under one policy.
struct PythonView {
  std::string Defects = "(not read)";
  std::string Subject, Keywords, FromName, FromAddress;
  int FromCount = -1;
  bool Sender = false;
  std::vector<PythonPart> Parts;
};

struct SavedFile {
  std::string Name, Bytes;
};

struct Reading {
  std::map<std::string, PythonView> Python;  // by policy: "compat32", "default"
  std::vector<std::string> FormProblems;
  std::vector<SavedFile> Ripmime, Munpack;
  // reformime: each leaf section's file name as it lists it ("" for none) and decoded bytes.
  std::vector<SavedFile> Reformime;
};

std::vector<SavedFile> FilesIn(const std::string& Folder) {
  std::vector<SavedFile> out;
  for (const auto& entry : std::filesystem::directory_iterator(Folder)) {
    if (entry.is_regular_file())
      out.push_back({entry.path().filename().string(), testutil::ReadFile(entry.path())});
  }
  return out;
}

const SavedFile* Find(const std::vector<SavedFile>& Files, const std::string& Name) {
  for (const SavedFile& f : Files) {
    if (f.Name == Name) return &f;
  }
  return nullptr;
}

bool AnyHolds(const std::vector<SavedFile>& Files, const std::string& Bytes) {
  for (const SavedFile& f : Files) {
    if (f.Bytes == Bytes) return true;
  }
  return false;
}

std::string Names(const std::vector<SavedFile>& Files) {
  std::string out;
  for (const SavedFile& f : Files) out += "[" + f.Name + "] ";
  return out;
}

void ReadWithPython(const std::string& Wire, Reading& Out) {
  const auto r = RunCommand("/usr/bin/python3 " + Sh(ReadBack), Wire);
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  std::istringstream in(r.Output);
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> w = Words(line);
    if (w.at(0) == "form") {
      Out.FormProblems.push_back(line.substr(5));
      continue;
    }
    PythonView& view = Out.Python[w.at(0)];
    const std::string& what = w.at(1);
    if (what == "defects") {
      view.Defects = w.at(2) == "0" ? "" : w.at(3);
    } else if (what == "subject") {
      view.Subject = Unhex(w.at(2));
    } else if (what == "keywords") {
      view.Keywords = Unhex(w.at(2));
    } else if (what == "from") {
      view.FromCount = std::stoi(w.at(2));
      view.FromName = Unhex(w.at(3));
      view.FromAddress = Unhex(w.at(4));
    } else if (what == "sender") {
      view.Sender = w.at(2) == "yes";
    } else if (what == "part") {
      view.Parts.push_back({w.at(2), w.at(3), w.at(4), Unhex(w.at(5)), Unhex(w.at(6)),
                            w.at(7) == "-" ? "(none)" : Unhex(w.at(7))});
    }
  }
}

// reformime -x and -X without -s end in a crash on these machines, and -x replaces blanks and
// other characters in names; so the sections are listed with -i and each decoded with -e -s.
void ReadWithReformime(const TempDir& Dir, Reading& Out) {
  const std::string letter = Sh(Dir.File("letter.eml"));
  const auto info = RunCommand("reformime -i < " + letter);
  ASSERT_EQ(info.ExitCode, 0);
  std::istringstream in(info.Output + "\n");
  std::string section, type, name;
  for (std::string line; std::getline(in, line);) {
    const auto take = [&](const std::string& Key, std::string& Into) {
      if (line.rfind(Key, 0) == 0) Into = line.substr(Key.size());
    };
    take("section: ", section);
    take("content-type: ", type);
    take("content-disposition-filename: ", name);
    if (!line.empty() || section.empty()) continue;
    if (type.rfind("multipart/", 0) != 0) {
      const auto part = RunCommand("reformime -e -s " + section + " < " + letter);
      EXPECT_EQ(part.ExitCode, 0) << section;
      Out.Reformime.push_back({name, part.Output});
    }
    section.clear(), type.clear(), name.clear();
  }
}

// Reads the letter with every reader; the readers' files go into Dir.
Reading ReadEverywhere(const TempDir& Dir, const std::string& Wire) {
  Reading out;
  ReadWithPython(Wire, out);
  testutil::WriteFile(Dir.File("letter.eml"), Wire);
  const std::string letter = Sh(Dir.File("letter.eml"));
  std::filesystem::create_directory(Dir.File("ripmime"));
  std::filesystem::create_directory(Dir.File("munpack"));
  EXPECT_EQ(RunCommand("ripmime -i " + letter + " -d " + Sh(Dir.File("ripmime"))).ExitCode, 0);
  EXPECT_EQ(
      RunCommand("munpack -q -t -C " + Sh(Dir.File("munpack")) + " < " + letter + " 2>&1").ExitCode,
      0);
  out.Ripmime = FilesIn(Dir.File("ripmime"));
  out.Munpack = FilesIn(Dir.File("munpack"));
  ReadWithReformime(Dir, out);
  return out;
}

// ripmime takes "\\" and "/" for folder separators and keeps what follows the last; it ends a
// quoted name at an escaped quote, and then saves the part under a name of its own.
std::optional<std::string> RipmimeName(const std::string& Name) {
  if (Name.find('"') != std::string::npos) return std::nullopt;
  return Name.substr(Name.find_last_of("\\/") + 1);
}

// munpack reads neither RFC 2231 names nor encoded words, and writes "X" for every character
// outside a small set.
std::optional<std::string> MunpackName(const std::string& Name) {
  static constexpr std::string_view Kept = ",=.#%+@~_-";
  std::string out;
  for (const char c : Name) {
    if (static_cast<unsigned char>(c) >= 128) return std::nullopt;
    out += std::isalnum(static_cast<unsigned char>(c)) || Kept.find(c) != std::string_view::npos
               ? c
               : 'X';
  }
  return out;
}

// munpack writes a text part in this system's own line ends: a CR LF of a text/* part is saved
// as LF (RFC 2046 4.1.1 makes CR LF the text's canonical form, not part of its content).
std::string MunpackLocalText(const std::string& Bytes) {
  std::string out;
  for (std::size_t i = 0; i < Bytes.size(); ++i) {
    if (Bytes.compare(i, 2, "\r\n") != 0) out += Bytes[i];
  }
  return out;
}

// reformime lists a quoted name as written, with its backslash escapes.
std::string ReformimeQuoted(const std::string& Name) {
  std::string out;
  for (const char c : Name) out += c == '"' || c == '\\' ? std::string{'\\', c} : std::string{c};
  return out;
}

// Python: no defects under either policy, and no header that breaks a rule readers rely on.
void ExpectReadWithoutComplaint(const Reading& R) {
  for (const char* policy : {"compat32", "default"}) {
    ASSERT_EQ(R.Python.count(policy), 1u) << policy;
    EXPECT_EQ(R.Python.at(policy).Defects, "") << policy;
  }
  for (const std::string& problem : R.FormProblems) ADD_FAILURE() << problem;
}

// ---------------------------------------------------------------------------------------------
// Attachments: one letter each, with a short text.

struct AttachmentCase {
  const char* Label;
  std::string Name;
  std::string Bytes;
  std::vector<std::string> Types;  // any of these
  std::string Charset;             // for text: the charset named; "" for us-ascii or none
};

std::ostream& operator<<(std::ostream& Out, const AttachmentCase& C) { return Out << C.Label; }

const std::string Jpeg = std::string("\xff\xd8\xff\xe0\0\x10JFIF\0\r\n\x1a\n\xff\xd9", 18);
const std::string Pdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\r\n1 0 obj\r<<>>\rendobj\n%%EOF\n";
const std::string OldLetter =
    "From: Ann <ann@example.com>\r\nSubject: old\r\n\r\nThe letter you asked for.\r\n";

const AttachmentCase AttachmentCases[] = {
    {"PlainName", "photo.jpg", Jpeg, {"image/jpeg"}, ""},
    {"UpperCaseJpg", "HOLIDAY.JPG", Jpeg, {"image/jpeg"}, ""},
    {"UpperCasePdf", "Report.PDF", Pdf, {"application/pdf"}, ""},
    {"BlanksAndSpecials", "Lee, Ann; notes (final) [v=2].pdf", Pdf, {"application/pdf"}, ""},
    {"QuoteAndBackslash",
     "say \"hi\" back\\slash.bin",
     "\x01\x02\x03",
     {"application/octet-stream"},
     ""},
    {"NonAsciiName",
     "Gr\xc3\xbc\xc3\x9f"
     "e aus K\xc3\xb6ln \xe2\x80\x93 \xe6\x9d\xb1\xe4\xba\xac.jpg",
     Jpeg,
     {"image/jpeg"},
     ""},
    // Long enough to be folded however it is written; short enough that ripmime keeps it whole
    // (128 octets) and munpack can save under its encoded words (255).
    {"LongCjkName", Utf8Repeat("\xe6\x9d\xb1", 40) + ".pdf", Pdf, {"application/pdf"}, ""},
    {"Utf8Text",
     "utf8.txt",
     "Gr\xc3\xbc\xc3\x9f"
     "e aus K\xc3\xb6ln\r\n",
     {"text/plain"},
     "utf-8"},
    // Not UTF-8 and no charset known: no reader may take it for text in some charset.
    {"Latin1Text",
     "latin1.txt",
     "Gr\xfc\xdf"
     "e aus K\xf6ln\n",
     {"application/octet-stream"},
     ""},
    {"AsciiText", "ascii.txt", "Plain words.\n", {"text/plain"}, ""},
    {"CrLfText", "crlf.txt", "first line\r\nsecond line\r\n", {"text/plain"}, ""},
    {"TextWithoutFinalLineBreak", "no-end.txt", "first line\nno line end", {"text/plain"}, ""},
    {"EmptyFile", "empty.txt", "", {"text/plain"}, ""},
    {"Binary",
     "data.bin",
     testutil::RandomBytes(3000, 24) + "\r\n--\r\n.\r\n",
     {"application/octet-stream"},
     ""},
    {"Letter", "old.eml", OldLetter, {"message/rfc822", "application/octet-stream"}, ""},
};

class AttachmentRead : public ::testing::TestWithParam<AttachmentCase> {};

TEST_P(AttachmentRead, ComesBackUnderItsNameWithItsBytes) {
  const AttachmentCase& c = GetParam();
  TempDir dir;
  std::filesystem::create_directory(dir.File("sent"));
  const std::string file = dir.File("sent/" + c.Name);
  testutil::WriteFile(file, c.Bytes);
  testutil::WriteFile(dir.File("text"), "See the file.\n");
  const std::string wire = Compose({"--from", "ann@example.com", "--subject", "S", "--text",
                                    dir.File("text"), "--attach", file});
  ASSERT_FALSE(wire.empty());
  const Reading r = ReadEverywhere(dir, wire);
  ExpectReadWithoutComplaint(r);

  for (const char* policy : {"compat32", "default"}) {
    SCOPED_TRACE(policy);
    const auto& parts = r.Python.at(policy).Parts;
    ASSERT_EQ(parts.size(), 2u);
    const PythonPart& part = parts[1];
    EXPECT_EQ(part.Name, c.Name);
    EXPECT_EQ(part.Bytes, c.Bytes);
    EXPECT_EQ(std::ranges::count(c.Types, part.Type), 1) << part.Type;
    if (part.Type != "message/rfc822") {
      EXPECT_EQ(part.Encoding, "base64");
    }
    if (part.Type.rfind("text/", 0) == 0) {
      if (!c.Charset.empty()) {
        EXPECT_EQ(part.Charset, c.Charset);
      } else {
        EXPECT_TRUE(part.Charset == "-" || part.Charset == "us-ascii") << part.Charset;
      }
      EXPECT_EQ(part.Text, c.Bytes);
    }
  }

  const SavedFile* byReformime = nullptr;
  for (const SavedFile& f : r.Reformime) {
    if (f.Name == c.Name || f.Name == ReformimeQuoted(c.Name)) byReformime = &f;
  }
  ASSERT_NE(byReformime, nullptr) << "reformime lists: " << Names(r.Reformime);
  EXPECT_EQ(byReformime->Bytes, c.Bytes) << "reformime";

  const struct {
    const char* Reader;
    const std::vector<SavedFile>& Saved;
    std::optional<std::string> Name;
  } folders[] = {{"ripmime", r.Ripmime, RipmimeName(c.Name)},
                 {"munpack", r.Munpack, MunpackName(c.Name)}};
  const bool text = r.Python.at("default").Parts[1].Type.rfind("text/", 0) == 0;
  for (const auto& f : folders) {
    SCOPED_TRACE(f.Reader);
    const std::string bytes =
        text && std::string(f.Reader) == "munpack" ? MunpackLocalText(c.Bytes) : c.Bytes;
    if (!f.Name) {
      EXPECT_TRUE(AnyHolds(f.Saved, bytes)) << "saved: " << Names(f.Saved);
      continue;
    }
    const SavedFile* saved = Find(f.Saved, *f.Name);
    ASSERT_NE(saved, nullptr) << "no " << *f.Name << " among: " << Names(f.Saved);
    EXPECT_EQ(saved->Bytes, bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryReader, AttachmentRead, ::testing::ValuesIn(AttachmentCases),
                         [](const auto& Info) { return std::string(Info.param.Label); });

// ---------------------------------------------------------------------------------------------
// Subjects and display names.

struct HeaderCase {
  const char* Label;
  std::string Subject;
  std::string From;  // as given to --from
  std::string Name;  // the display name every reader must show
  std::string Address;
};

std::ostream& operator<<(std::ostream& Out, const HeaderCase& C) { return Out << C.Label; }

const std::string Russian =
    "\xd0\x9e\xd1\x82\xd0\xb2\xd0\xb5\xd1\x82: \xd0\xb2\xd0\xb0\xd1\x88 "
    "\xd0\xb7\xd0\xb0\xd0\xba\xd0\xb0\xd0\xb7 \xe2\x84\x96"
    "12345 \xd0\xbe\xd1\x82\xd0\xbf\xd1\x80\xd0\xb0\xd0\xb2\xd0\xbb\xd0\xb5\xd0\xbd";
const std::string RussianName =
    "\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd \xd0\x9f\xd0\xb5\xd1\x82\xd1\x80\xd0\xbe\xd0\xb2";
const std::string LongRussianName =
    "\xd0\x90\xd0\xbb\xd0\xb5\xd0\xba\xd1\x81\xd0\xb0\xd0\xbd\xd0\xb4\xd1\x80\xd0\xb0 "
    "\xd0\x9a\xd0\xbe\xd0\xbd\xd1\x81\xd1\x82\xd0\xb0\xd0\xbd\xd1\x82\xd0\xb8\xd0\xbd\xd0\xbe"
    "\xd0\xb2\xd0\xbd\xd0\xb0 \xd0\x9f\xd1\x80\xd0\xb5\xd0\xbe\xd0\xb1\xd1\x80\xd0\xb0"
    "\xd0\xb6\xd0\xb5\xd0\xbd\xd1\x81\xd0\xba\xd0\xb0\xd1\x8f-\xd0\x92\xd0\xbe\xd1\x81"
    "\xd0\xba\xd1\x80\xd0\xb5\xd1\x81\xd0\xb5\xd0\xbd\xd1\x81\xd0\xba\xd0\xb0\xd1\x8f";
const std::string Cjk300 = Utf8Repeat("\xe6\x9d\xb1", 150) + Utf8Repeat("\xe4\xba\xac", 150);

const HeaderCase HeaderCases[] = {
    {"RussianSubject", Russian, "ann@example.com", "", "ann@example.com"},
    {"LiteralEncodedWordSubject", "=?iso-8859-2?Q?abc?=", "ann@example.com", "", "ann@example.com"},
    {"EncodedWordBesideUtf8", "Re: =?utf-8?B?w7w=?= and \xc3\xbc", "ann@example.com", "",
     "ann@example.com"},
    {"Cjk300Subject", Cjk300, "ann@example.com", "", "ann@example.com"},
    {"Cjk300Name", "S", Cjk300 + " <cjk@example.com>", Cjk300, "cjk@example.com"},
    {"RussianName", "S", RussianName + " <ru@example.com>", RussianName, "ru@example.com"},
    // Too long for one encoded word, with blanks where the words may end.
    {"LongRussianName", "S", LongRussianName + " <ru@example.com>", LongRussianName,
     "ru@example.com"},
    // A person types the name as it is shown; it must stay one address.
    {"CommaInName", "S", "Lee, Ann <ann@example.com>", "Lee, Ann", "ann@example.com"},
    {"QuotedCommaInName", "S", "\"Lee, Ann\" <ann@example.com>", "Lee, Ann", "ann@example.com"},
    {"QuotesAndBackslashes", "S", "\"say \\\"hi\\\" \\\\ now\" <q@example.com>",
     "say \"hi\" \\ now", "q@example.com"},
    {"DotAndApostrophe", "S", "Dr. Ann O'Neil <a@example.com>", "Dr. Ann O'Neil", "a@example.com"},
    {"NonAsciiNameWithComma", "S", "\"M\xc3\xbcller, J\xc3\xbcrgen\" <j@example.com>",
     "M\xc3\xbcller, J\xc3\xbcrgen", "j@example.com"},
};

// A header's value as written, unfolded (RFC 5322 2.2.3).
std::string RawHeader(const std::string& Wire, const std::string& Name) {
  const std::size_t at = Wire.find("\r\n" + Name + ": ");
  if (at == std::string::npos) return {};
  std::string value;
  std::size_t from = at + Name.size() + 4;
  for (;;) {
    const std::size_t end = Wire.find("\r\n", from);
    value += Wire.substr(from, end - from);
    if (Wire[end + 2] != ' ' && Wire[end + 2] != '\t') return value;
    from = end + 2;
  }
}

// Python's default policy keeps the blank between two encoded words of a display name, which
// joins them (RFC 2047 6.2); compat32 and reformime drop it and are held to the exact name. A
// long name that is not ASCII needs several words, so under that policy the blanks that stand
// between two characters that are not ASCII (one or more) are taken out of both names before they
// are compared.
std::string WithoutBlanksBetweenNonAscii(const std::string& Name) {
  std::string out;
  for (std::size_t i = 0; i < Name.size(); ++i) {
    std::size_t end = i;
    while (end < Name.size() && Name[end] == ' ') ++end;
    const bool between = end > i && i > 0 && end < Name.size() &&
                         static_cast<unsigned char>(Name[i - 1]) >= 0x80 &&
                         static_cast<unsigned char>(Name[end]) >= 0x80;
    if (between) {
      i = end - 1;
    } else {
      out += Name[i];
    }
  }
  return out;
}

class HeaderRead : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderRead, SubjectAndNameReadAsGiven) {
  const HeaderCase& c = GetParam();
  TempDir dir;
  testutil::WriteFile(dir.File("text"), "Hello.\n");
  const std::string wire =
      Compose({"--from", c.From, "--subject", c.Subject, "--text", dir.File("text")});
  ASSERT_FALSE(wire.empty());
  Reading r;
  ReadWithPython(wire, r);
  ExpectReadWithoutComplaint(r);
  for (const char* policy : {"compat32", "default"}) {
    SCOPED_TRACE(policy);
    const PythonView& v = r.Python.at(policy);
    EXPECT_EQ(v.Subject, c.Subject);
    EXPECT_EQ(v.FromCount, 1);
    if (std::string(policy) == "default") {
      EXPECT_EQ(WithoutBlanksBetweenNonAscii(v.FromName), WithoutBlanksBetweenNonAscii(c.Name));
    } else {
      EXPECT_EQ(v.FromName, c.Name);
    }
    EXPECT_EQ(v.FromAddress, c.Address);
  }
  const auto subject = RunCommand("reformime -h " + Sh(RawHeader(wire, "Subject")));
  EXPECT_EQ(subject.Output, c.Subject + "\n") << "reformime";
  // A name of encoded words, decoded by reformime: exactly the name.
  if (RawHeader(wire, "From").find("=?") != std::string::npos) {
    const auto from = RunCommand("reformime -h " + Sh(RawHeader(wire, "From")));
    EXPECT_EQ(from.Output, c.Name + " <" + c.Address + ">\n") << "reformime";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryReader, HeaderRead, ::testing::ValuesIn(HeaderCases),
                         [](const auto& Info) { return std::string(Info.param.Label); });

// ---------------------------------------------------------------------------------------------
// The letter's text: every kind of line end, with and without an attachment.

struct TextCase {
  const char* Label;
  std::string Given;
  std::string Read;  // the decoded text, CR LF line ends; a last line end is kept where given
};

std::ostream& operator<<(std::ostream& Out, const TextCase& C) { return Out << C.Label; }

const TextCase TextCases[] = {
    {"LfLineEnds", "one\ntwo\n\nfour\n", "one\r\ntwo\r\n\r\nfour\r\n"},
    {"CrLfLineEnds", "one\r\ntwo\r\n", "one\r\ntwo\r\n"},
    {"CrLineEnds", "one\rtwo\r\rfour\r", "one\r\ntwo\r\n\r\nfour\r\n"},
    {"MixedWithoutLastLineEnd", "one\rtwo\r\nthree\nfour", "one\r\ntwo\r\nthree\r\nfour"},
    {"Utf8WithCrLineEnds",
     "Gr\xc3\xbc\xc3\x9f"
     "e\rK\xc3\xb6ln\r",
     "Gr\xc3\xbc\xc3\x9f"
     "e\r\nK\xc3\xb6ln\r\n"},
};

class TextRead : public ::testing::TestWithParam<std::tuple<TextCase, bool>> {};

TEST_P(TextRead, KeepsItsLinesAndLastLineEnd) {
  const auto& [c, withAttachment] = GetParam();
  TempDir dir;
  testutil::WriteFile(dir.File("text"), c.Given);
  testutil::WriteFile(dir.File("a.bin"), "\x01\x02");
  std::vector<std::string> options = {"--from", "ann@example.com", "--subject",
                                      "S",      "--text",          dir.File("text")};
  if (withAttachment) options.insert(options.end(), {"--attach", dir.File("a.bin")});
  const std::string wire = Compose(options);
  ASSERT_FALSE(wire.empty());
  const Reading r = ReadEverywhere(dir, wire);
  ExpectReadWithoutComplaint(r);

  // A body of its own always ends with a line end; a text before a delimiter ends where it ends.
  const std::string read = !withAttachment && !c.Read.ends_with("\r\n") ? c.Read + "\r\n" : c.Read;
  for (const char* policy : {"compat32", "default"}) {
    const auto& parts = r.Python.at(policy).Parts;
    ASSERT_EQ(parts.size(), withAttachment ? 2u : 1u) << policy;
    EXPECT_EQ(parts[0].Type, "text/plain") << policy;
    EXPECT_EQ(parts[0].Text, read) << policy;
  }
  ASSERT_FALSE(r.Reformime.empty());
  EXPECT_EQ(r.Reformime[0].Bytes, read) << "reformime";

  // ripmime saves the preamble of a multipart letter as textfile0 and keeps the line end that
  // belongs to the delimiter.
  const SavedFile* ripmime = Find(r.Ripmime, withAttachment ? "textfile1" : "textfile0");
  ASSERT_NE(ripmime, nullptr) << Names(r.Ripmime);
  EXPECT_EQ(ripmime->Bytes, withAttachment ? read + "\r\n" : read) << "ripmime";
  // munpack unpacks only MIME parts, which a plain ASCII letter has none of; it begins a text
  // with a line end and keeps the CR of the delimiter's.
  if (!withAttachment) return;
  const SavedFile* munpack = Find(r.Munpack, "part1");
  ASSERT_NE(munpack, nullptr) << Names(r.Munpack);
  EXPECT_EQ(munpack->Bytes, "\r\n" + read + "\r") << "munpack";
}

INSTANTIATE_TEST_SUITE_P(EveryReader, TextRead,
                         ::testing::Combine(::testing::ValuesIn(TextCases), ::testing::Bool()),
                         [](const auto& Info) {
                           return std::string(std::get<0>(Info.param).Label) +
                                  (std::get<1>(Info.param) ? "WithAttachment" : "Alone");
                         });

// ---------------------------------------------------------------------------------------------
// The other headers, and the same letter for the same options.

TEST(EveryReader, KeywordsAreACommaListAndSenderOnlyWhenItDiffers) {
  TempDir dir;
  testutil::WriteFile(dir.File("text"), "Hello.\n");
  const std::vector<std::string> letter = {"--from",
                                           "Ann Lee <ann@example.com>",
                                           "--subject",
                                           "S",
                                           "--text",
                                           dir.File("text"),
                                           "--keywords",
                                           "urgent;order 12345;Gr\xc3\xbc\xc3\x9f"
                                           "e"};
  const std::string wire = Compose(letter);
  Reading r;
  ReadWithPython(wire, r);
  ExpectReadWithoutComplaint(r);
  EXPECT_EQ(RawHeader(wire, "Keywords").find(';'), std::string::npos)
      << RawHeader(wire, "Keywords");
  for (const char* policy : {"compat32", "default"}) {
    SCOPED_TRACE(policy);
    const PythonView& v = r.Python.at(policy);
    std::vector<std::string> keywords;
    std::istringstream in(v.Keywords);
    for (std::string k; std::getline(in, k, ',');)
      keywords.push_back(k.substr(k.find_first_not_of(' ')));
    EXPECT_EQ(keywords, (std::vector<std::string>{"urgent", "order 12345",
                                                  "Gr\xc3\xbc\xc3\x9f"
                                                  "e"}));
    EXPECT_FALSE(v.Sender) << "a Sender equal to From";
  }

  std::vector<std::string> onBehalf = letter;
  onBehalf.insert(onBehalf.end(), {"--sender", "Bob <bob@example.com>"});
  Reading other;
  ReadWithPython(Compose(onBehalf), other);
  EXPECT_TRUE(other.Python.at("default").Sender);
}

TEST(EveryReader, SameOptionsGiveTheSameLetter) {
  TempDir dir;
  testutil::WriteFile(dir.File("text"), "Hello.\n");
  testutil::WriteFile(dir.File("photo.jpg"), Jpeg);
  testutil::WriteFile(dir.File("data.bin"), testutil::RandomBytes(300, 8));
  const std::vector<std::string> options = {
      "--from",         "ann@example.com", "--subject",           "S",        "--text",
      dir.File("text"), "--attach",        dir.File("photo.jpg"), "--attach", dir.File("data.bin")};
  const std::string first = Compose(options);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(Compose(options), first);

  // A text that holds the delimiter the letter would have: the boundary still appears in no
  // content, and the same options still give the same bytes.
  const std::string marker = "boundary=\"";
  const std::size_t at = first.find(marker);
  ASSERT_NE(at, std::string::npos);
  const std::string boundary =
      first.substr(at + marker.size(), first.find('"', at + marker.size()) - at - marker.size());
  const std::string text = "Before\n--" + boundary + "\nAfter\n--" + boundary + "--\n";
  testutil::WriteFile(dir.File("text"), text);
  const std::string holding = Compose(options);
  EXPECT_EQ(Compose(options), holding);
  Reading r;
  ReadWithPython(holding, r);
  ExpectReadWithoutComplaint(r);
  const auto& parts = r.Python.at("default").Parts;
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].Text, "Before\r\n--" + boundary + "\r\nAfter\r\n--" + boundary + "--\r\n");
  EXPECT_EQ(parts[2].Bytes, testutil::RandomBytes(300, 8));
}

// Binary input through quoted-printable: Python's decoder must give back every byte, line
// breaks included; refusing binary input with a reason is the other honest answer.
TEST(EveryReader, QuotedPrintableOfBinaryInputDecodesToTheSameBytes) {
  TempDir dir;
  const std::string bytes = testutil::RandomBytes(5000, 9) + "\n\r\n\r";
  testutil::WriteFile(dir.File("in"), bytes);
  const auto encoded = RunCommand(Sh(Cli) + " encode --method quoted < " + Sh(dir.File("in")) +
                                  " > " + Sh(dir.File("out")) + " 2>&1");
  if (encoded.ExitCode != 0) {
    EXPECT_NE(encoded.Output.find("binary"), std::string::npos) << encoded.Output;
    return;
  }
  const auto decoded = RunCommand(
      "/usr/bin/python3 -c 'import binascii,sys; "
      "sys.stdout.buffer.write(binascii.a2b_qp(open(sys.argv[1], \"rb\").read()))' " +
      Sh(dir.File("out")));
  ASSERT_EQ(decoded.ExitCode, 0);
  EXPECT_EQ(decoded.Output.size(), bytes.size());
  EXPECT_TRUE(decoded.Output == bytes);
}

}  // namespace
