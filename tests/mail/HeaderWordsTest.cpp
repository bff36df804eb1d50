// Header text that is not plain ASCII and file names with special characters: the exact lines
// written, folding, reading parameters back, the round trip through reading back, and what two
// independent readers make of the letter.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "mail/IpMsg.h"
#include "mail/TextForm.h"
#include "tests/common/RunCommand.h"

using namespace ip;

namespace {

// Fills messages and single parts with awkward text, lets them write themselves, and compares the
// result byte for byte. A field reaches the text only through ComposeMessage: Composed runs it and
// then has Wire copy the message stream from position 0, while Letter runs it at the end of its
// constructor, so tests that use Letter call Wire alone. EncodeWords and DecodeEncodedWords are
// checked against each other first, and whole letters are then piped or saved to outside programs
// (python3, ripmime, md5sum), which have to be installed. Non-ASCII text is spelled as UTF-8 bytes
// in hex escapes.
std::string Wire(TIpMessage& Msg) {
  std::string text(static_cast<std::size_t>(Msg.MessageSize()), '\0');
  Msg.SetMessagePosition(0);
  Msg.MessageStream().ReadBuffer(text.data(), static_cast<std::int64_t>(text.size()));
  return text;
}

std::string Composed(TIpMessage& Msg) {
  Msg.ComposeMessage();
  return Wire(Msg);
}

// Returns the lines without their CRLF; the empty line after the headers comes back as an empty
// string. The last line has to end in CRLF too, since the next start is taken as end + 2.
std::vector<std::string> WireLines(const std::string& Wire) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < Wire.size();) {
    const std::size_t end = Wire.find("\r\n", start);
    lines.push_back(Wire.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// 67 bytes: 21 characters of three bytes each and then ".pdf". The dot matters as well, because it
// makes the text need quotes when it serves as a display name.
const std::string Japanese =
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE5\xA0\xB1\xE5\x91"
    "\x8A\xE6\x9B\xB8\xE3\x81\xA8\xE3\x81\x9D\xE3\x81\xAE\xE4\xBB\x98\xE9"
    "\x8C\xB2\xE3\x81\xAE\xE8\xB3\x87\xE6\x96\x99\xE3\x81\xA7\xE3\x81\x99"
    "\xE4\xBB\x8A\xE5\xB9\xB4\xE5\xBA\xA6\xE7\x89\x88.pdf";  // 29 characters

}  // namespace

// Each case sets a few fields on a fresh message and compares the whole text, so a header that the
// case does not expect makes it fail too. The order of the expected headers is the writer's own,
// not that of the assignments: Reply-To comes before From even where From is set first.
TEST(HeaderWords, HeaderLines) {
  struct Case {
    const char* What;
    std::function<void(TIpMessage&)> Set;
    std::string Expected;  // the header block without its closing empty line
  };
  const std::vector<Case> cases = {
      {"plain ASCII stays as it is, a name of atoms goes bare",
       [](TIpMessage& M) {
         // The quotes are dropped because both words are plain atoms. To gets one address per
         // line, the comma staying at the end of the line before.
         M.From = "\"Ann Lee\" <ann@example.org>";
         M.MailTo = {"Bob <bob@example.org>", "carl@example.org"};
         M.Subject = "Minutes";
       },
       "From: Ann Lee <ann@example.org>\r\nTo: Bob <bob@example.org>,\r\n\tcarl@example.org\r\n"
       "Subject: Minutes\r\n"},
      {"an ASCII name with specials is one quoted string, quoted once",
       [](TIpMessage& M) {
         // From holds a single address, so the comma in the unquoted name separates nothing and
         // the name is quoted as a whole. In ReplyTo the dot after Q is what calls for quotes.
         M.From = "Lee, Ann <ann@example.org>";
         M.ReplyTo = "John Q. Public <jqp@example.org>";
         // Names that arrive quoted and escaped leave in the same form, not escaped a second time.
         // In the last entry the name stands in a trailing comment, which is dropped, leaving the
         // bare address in angle brackets.
         M.MailTo = {"\"Lee, Ann\" <ann@example.org>",
                     "\"Ann \\\"Q\\\" Lee \\\\ Co\" <q@example.org>",
                     "\"a@b\" <\"x,y\"@example.org>", "ann@example.org (Ann Lee)"};
       },
       "Reply-To: \"John Q. Public\" <jqp@example.org>\r\nFrom: \"Lee, Ann\" <ann@example.org>\r\n"
       "To: \"Lee, Ann\" <ann@example.org>,\r\n\t\"Ann \\\"Q\\\" Lee \\\\ Co\" <q@example.org>,\r\n"
       "\t\"a@b\" <\"x,y\"@example.org>,\r\n\t<ann@example.org>\r\n"},
      {"a non-ASCII subject is an encoded word",
       [](TIpMessage& M) {
         // The literal is split before the e because a hex escape takes in every hex digit after
         // it. The text is 7 bytes, two groups of 3 and one byte over, hence the "==" at the end
         // of the only word.
         M.Subject =
             "Gr\xC3\xBC\xC3\x9F"
             "e";
       },
       "Subject: =?utf-8?B?R3LDvMOfZQ==?=\r\n"},
      {"only the display name is encoded, quotes gone, address untouched",
       [](TIpMessage& M) {
         M.From = "\"J\xC3\xBCrgen\" <j@example.org>";
         M.Sender = "J\xC3\xBCrgen <j@example.org>";
         // There is no display name here, only an address, so the two bytes of the letter go out
         // as raw UTF-8: an encoded word may not stand inside an address.
         M.ReplyTo = "r\xC3\xBC@example.org";
       },
       "Reply-To: r\xC3\xBC@example.org\r\nFrom: =?utf-8?B?SsO8cmdlbg==?= <j@example.org>\r\n"
       "Sender: =?utf-8?B?SsO8cmdlbg==?= <j@example.org>\r\n"},
      {"an encoded recipient among plain ones",
       [](TIpMessage& M) {
         M.MailTo = {"a@example.org", "J\xC3\xBCrgen <j@example.org>"};
         // CC is joined with bare commas on one line, where To breaks after each address; the
         // encoded name changes neither rule.
         M.CC = {"a@example.org", "J\xC3\xBCrgen <j@example.org>", "b@example.org"};
       },
       "To: a@example.org,\r\n\t=?utf-8?B?SsO8cmdlbg==?= <j@example.org>\r\n"
       "CC: a@example.org,=?utf-8?B?SsO8cmdlbg==?= <j@example.org>,b@example.org\r\n"},
      {"ASCII that a reader would decode is encoded itself, whatever the charset",
       [](TIpMessage& M) {
         // Written as it is, this subject would reach the reader as "abc". Its 20 characters are
         // therefore encoded as text, giving 28 base64 characters with one "=" of padding. The
         // koi8-r name below is treated alike, although DecodeEncodedWords itself leaves that
         // charset alone.
         M.Subject = "=?iso-8859-2?Q?abc?=";
         M.Keywords = "=?utf-8?B?QQ==?=";
         M.From = "=?koi8-r?B?w6k=?= <k@example.org>";
       },
       "From: =?utf-8?B?PT9rb2k4LXI/Qj93Nms9Pz0=?= <k@example.org>\r\n"
       "Subject: =?utf-8?B?PT9pc28tODg1OS0yP1E/YWJjPz0=?=\r\n"
       "Keywords: =?utf-8?B?PT91dGYtOD9CP1FRPT0/PQ==?=\r\n"},
      {"one byte before three-byte characters: no B cut falls on a whole group, so Q",
       [](TIpMessage& M) {
         // Characters end at bytes 1, 4, 7 and so on, never at a multiple of 3. The Q word takes
         // "a" and six characters, which makes 71 octets with "CC: "; a seventh would make 80.
         // What is left starts on a character, so its 33 bytes fit one B word of 44 base64
         // characters without padding.
         M.CC = {
             "a\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE5\xA0\xB1\xE5\x91\x8A\xE6\x9B"
             "\xB8\xE3\x81\xA8\xE3\x81\x9D\xE3\x81\xAE\xE4\xBB\x98\xE9\x8C\xB2\xE3\x81\xAE\xE8\xB3"
             "\x87\xE6\x96\x99\xE3\x81\xA7\xE3\x81\x99 <c@example.org>"};
       },
       "CC: =?utf-8?Q?a=E6=97=A5=E6=9C=AC=E8=AA=9E=E3=81=AE=E5=A0=B1=E5=91=8A?=\r\n"
       " =?utf-8?B?5pu444Go44Gd44Gu5LuY6Yyy44Gu6LOH5paZ44Gn44GZ?= <c@example.org>\r\n"},
      {"a long ASCII subject is folded at blanks",
       [](TIpMessage& M) {
         // The first line comes to 76 octets, and " January" would take it to 84. The blank at the
         // fold becomes the first character of the next line, so removing the line break gives the
         // subject back unchanged.
         M.Subject =
             "Minutes of the meeting of the committee held on Monday the first of "
             "January in the big hall";
       },
       "Subject: Minutes of the meeting of the committee held on Monday the first of\r\n"
       " January in the big hall\r\n"},
  };
  for (const Case& c : cases) {
    TIpMessage msg;
    c.Set(msg);
    // The closing empty line is the end of the text, as none of these messages has a body.
    EXPECT_EQ(Composed(msg), c.Expected + "\r\n") << c.What;
  }
}

// The subject mixes two long encoded stretches, a plain run of 40 letters and a short accented
// word, so that folding has to work between encoded words and plain text alike.
TEST(HeaderWords, LongTextFoldsAt78WithWholeCharacters) {
  TIpMessage msg;
  msg.Subject = Japanese + " " + Japanese + " " + std::string(40, 'x') + " \xC3\xA9t\xC3\xA9";
  const std::vector<std::string> lines = WireLines(Composed(msg));
  ASSERT_GE(lines.size(), 4u);
  for (const std::string& line : lines) EXPECT_LE(line.size(), 78u) << line;
  // Each word decodes on its own: no character is cut between two words.
  for (const std::string& line : lines) {
    std::size_t start = line.find("=?");
    while (start != std::string::npos) {
      // The search starts 10 characters in, past "=?utf-8?B?". In a Q word that begins with an
      // escape, as in "?Q?=C3", an earlier start would take the "?=" there for the end of the
      // word.
      const std::size_t end = line.find("?=", start + 10) + 2;
      const std::string decoded = DecodeEncodedWords(line.substr(start, end - start));
      // A word that cannot be decoded comes back unchanged and would still begin with "=?".
      EXPECT_NE(decoded.find("=?"), 0u);
      // Bytes of the form 10xxxxxx continue a UTF-8 character; one at the front would mean that
      // the character was cut in the word before.
      EXPECT_TRUE((static_cast<unsigned char>(decoded[0]) & 0xC0) != 0x80) << line;
      start = line.find("=?", end);
    }
  }
}

namespace {

std::string Repeated(const std::string& Text, int Times) {
  std::string out;
  for (int i = 0; i < Times; ++i) out += Text;
  return out;
}

// Characters of one, two and three bytes are mixed, so character ends and 3-byte group ends keep
// shifting against each other. The literal is split before 12345 because the digits would
// otherwise be read as part of the hex escape.
const std::string Russian =
    "\xD0\x9E\xD1\x82\xD0\xB2\xD0\xB5\xD1\x82: \xD0\xB2\xD0\xB0\xD1\x88 \xD0\xB7\xD0\xB0\xD0\xBA"
    "\xD0\xB0\xD0\xB7 \xE2\x84\x96"
    "12345 \xD0\xBE\xD1\x82\xD0\xBF\xD1\x80\xD0\xB0\xD0\xB2\xD0\xBB\xD0\xB5\xD0\xBD";
// 300 CJK characters, 900 bytes.
const std::string LongCjk = Repeated(
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE5\xA0\xB1\xE5\x91\x8A\xE6\x9B\xB8\xE3"
    "\x81\xA8\xE3\x81\x9D\xE3\x81\xAE",
    30);

}  // namespace

// Readers that join the words before decoding, or stop at padding before the last word, need
// every word but the last to carry whole groups of 3 bytes; readers that decode each word on its
// own need whole characters in each.
TEST(HeaderWords, EncodedWordsCarryWholeGroupsAndWholeCharacters) {
  // The texts differ in where character ends meet group ends. Four-byte characters do so only at
  // 12, 24, 36 bytes, thus after every third one. The run of 200 plain letters shows that
  // EncodeWords does not ask whether a text needs encoding; that choice is up to its caller.
  const std::string texts[] = {
      Russian,
      LongCjk,
      "a" + LongCjk,   // every character end one past a group: Q words until it lines up
      "ab" + LongCjk,  // two past
      Repeated("\xF0\x9D\x84\x9E", 40) + "x",  // four-byte characters
      Repeated("Gr\xC3\xBC\xC3\x9F"
               "e \xE2\x82\xAC ",
               20),
      std::string(200, 'x'),
  };
  for (const std::string& text : texts) {
    // The room limits the first word only; the later ones are held to 75. The values 0 and 20 are
    // too small to bind even the first word, which the check below requires to fit from 24
    // upwards.
    for (const std::size_t room :
         {std::size_t{0}, std::size_t{20}, std::size_t{69}, std::size_t{75}}) {
      for (const bool name : {false, true}) {
        SCOPED_TRACE(text + " in " + std::to_string(room) + (name ? " as a name" : ""));
        const TStringList words = EncodeWords(text, room, name);
        std::string joined;
        for (std::size_t w = 0; w < words.size(); ++w) {
          const std::string& word = words[w];
          EXPECT_LE(word.size(), 75u) << word;
          if (w == 0 && room >= 24) {
            EXPECT_LE(word.size(), room) << word;
          }
          const std::string piece = DecodeEncodedWords(word);
          // The decoder hands back unchanged what it cannot read, so equality means a malformed
          // word. The test stops there, since the checks that follow would be looking at undecoded
          // text.
          ASSERT_NE(piece, word) << "not one encoded word";
          // The check relies on FindInvalidUtf8 returning the size when it meets no bad byte. A
          // character split between two words would give an earlier position.
          EXPECT_EQ(FindInvalidUtf8(piece.data(), piece.size()), piece.size()) << word;
          // Q words have no 3-byte groups, and the last B word may end in padding, so both are
          // left out of this check.
          if (word.starts_with("=?utf-8?B?") && w + 1 < words.size()) {
            EXPECT_EQ(piece.size() % 3, 0u) << word;
            // The payload starts at index 10. If the first "=" from there on is the final
            // character of the word, it belongs to the closing "?=" and there is no padding.
            EXPECT_EQ(word.find('=', 10), word.size() - 1) << word;
          }
          joined += piece;
        }
        // The pieces are joined with nothing in between, so blanks of the text have to travel
        // inside the words; white space between two encoded words is lost in reading.
        EXPECT_EQ(joined, text);
      }
    }
  }
}

// In a name, a word ends after a blank where whole groups allow it, so that a reader which shows
// the blank between two words shows it between two words of the name.
TEST(HeaderWords, NameWordsEndAfterABlankWhereTheyMay) {
  // "Александра " is 21 bytes, whole groups; a word of 45 bytes would end inside the next name.
  const std::string name =
      "\xD0\x90\xD0\xBB\xD0\xB5\xD0\xBA\xD1\x81\xD0\xB0\xD0\xBD\xD0\xB4\xD1\x80\xD0\xB0 "
      "\xD0\x9A\xD0\xBE\xD0\xBD\xD1\x81\xD1\x82\xD0\xB0\xD0\xBD\xD1\x82\xD0\xB8\xD0\xBD"
      "\xD0\xBE\xD0\xB2\xD0\xBD\xD0\xB0";
  // The name is 49 bytes long. A word of 75 characters has 63 left for base64, which is 15 groups
  // or 45 bytes, but as a name it ends at 21 bytes, right after the blank.
  const TStringList asName = EncodeWords(name, 75, true);
  ASSERT_GE(asName.size(), 2u);
  EXPECT_EQ(DecodeEncodedWords(asName[0]), name.substr(0, 21));
  // Without the name flag the word is filled up: 45 bytes are whole groups and also end on a
  // character, 12 letters into the second name.
  const TStringList asText = EncodeWords(name, 75);
  EXPECT_EQ(DecodeEncodedWords(asText[0]).size(), 45u);
}

TEST(HeaderWords, LongListLinesStayWithin998Octets) {
  TIpMessage msg;
  // The addresses and their commas add up to more than 2600 octets, so CC cannot stay on one line.
  for (int i = 0; i < 120; ++i) msg.CC.push_back("someone" + std::to_string(i) + "@example.org");
  for (const std::string& line : WireLines(Composed(msg))) EXPECT_LE(line.size(), 998u);
}

TEST(HeaderWords, DecodesWordsOfEveryForm) {
  // Charset and encoding letter are read in either case, and "_" in a Q word is a blank. White
  // space goes only between two encoded words, not next to plain text. An unsupported charset or
  // broken base64 leaves the word as it was, so nothing is lost.
  const std::pair<std::string, std::string> rows[] = {
      {"=?utf-8?B?R3LDvMOfZQ==?=",
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
      {"=?UTF-8?q?Gr=C3=BC=C3=9Fe_aus?=",
       "Gr\xC3\xBC\xC3\x9F"
       "e aus"},
      {"=?iso-8859-1?Q?K=F6ln?=", "K\xC3\xB6ln"},
      {"a =?utf-8?B?w6k=?=\t=?utf-8?B?w6k=?= b", "a \xC3\xA9\xC3\xA9 b"},
      {"=?koi8-r?B?w6k=?=", "=?koi8-r?B?w6k=?="},
      {"=?utf-8?B?not base64!?=", "=?utf-8?B?not base64!?="},
      {"no words", "no words"},
  };
  for (const auto& [In, Out] : rows) EXPECT_EQ(DecodeEncodedWords(In), Out) << In;
}

TEST(Parameters, ReadBack) {
  struct Row {
    std::string Value;
    std::string First;
    std::string Name;
    std::string Expected;
  };
  // Separators inside quotes belong to the value. An extended filename* wins over a plain
  // filename, and its numbered sections are put in order by number, not by place: the row with *1*
  // first still starts with the *0* piece, which names the charset for both. Latin-1 %F6 comes
  // back as the two UTF-8 bytes C3 B6.
  const Row rows[] = {
      {"attachment;filename=\"a;b=c.bin\";size=3", "attachment", "filename", "a;b=c.bin"},
      {"attachment;filename=\"a;b=c.bin\";size=3", "attachment", "size", "3"},
      {"attachment; filename=\"quote\\\"name;semi.dat\"", "attachment", "filename",
       "quote\"name;semi.dat"},
      {"attachment; filename=\"back\\\\slash\"", "attachment", "filename", "back\\slash"},
      {"attachment; filename*=utf-8''Gr%C3%BC%C3%9Fe.txt", "attachment", "filename",
       "Gr\xC3\xBC\xC3\x9F"
       "e.txt"},
      {"attachment; filename*=iso-8859-1'de'K%F6ln.txt", "attachment", "filename",
       "K\xC3\xB6ln.txt"},
      {"attachment; filename*1*=%C3%9Fe.txt; filename*0*=utf-8''Gr%C3%BC; filename=old.txt",
       "attachment", "filename",
       "Gr\xC3\xBC\xC3\x9F"
       "e.txt"},
      {"attachment; filename*0=\"a b\"; filename*1=\" c\"", "attachment", "filename", "a b c"},
      {"multipart/mixed; BOUNDARY*=us-ascii''x%3By", "multipart/mixed", "boundary", "x;y"},
      {"text/plain; name=\"=?utf-8?B?R3LDvMOfZS50eHQ=?=\"", "text/plain", "name",
       "Gr\xC3\xBC\xC3\x9F"
       "e.txt"},
      {"text/plain;name=x\"y\"z", "text/plain", "name", "xyz"},
  };
  for (const Row& r : rows) {
    const TParamValue value = ParseParamValue(r.Value);
    EXPECT_EQ(value.First, r.First) << r.Value;
    EXPECT_EQ(value.GetText(r.Name), r.Expected) << r.Value;
  }
}

TEST(Parameters, FileNameLines) {
  struct Row {
    std::string FileName;
    std::vector<std::string> Expected;  // Content-Type and Content-Disposition lines
  };
  // The same name takes two forms. In Content-Type it is a quoted string, or an encoded word if it
  // is not ASCII; in Content-Disposition a quote, backslash or non-ASCII byte switches it to
  // filename* with percent escapes. A parameter moves to a new line when it would not fit: after
  // quote%22name%3Bsemi.dat the line has 73 octets, and "size=3" would make 79.
  const Row rows[] = {
      {"report.pdf",
       {"Content-Type: application/pdf;name=\"report.pdf\"",
        "Content-Disposition: attachment;filename=\"report.pdf\";size=3"}},
      {"the yearly report of the committee, final version.pdf",
       {"Content-Type: application/pdf;",
        "\tname=\"the yearly report of the committee, final version.pdf\"",
        "Content-Disposition: attachment;",
        "\tfilename=\"the yearly report of the committee, final version.pdf\";size=3"}},
      {"quote\"name;semi.dat",
       {"Content-Type: application/pdf;name=\"quote\\\"name;semi.dat\"",
        "Content-Disposition: attachment;filename*=utf-8''quote%22name%3Bsemi.dat;", "\tsize=3"}},
      {"back\\slash.bin",
       {"Content-Type: application/pdf;name=\"back\\\\slash.bin\"",
        "Content-Disposition: attachment;filename*=utf-8''back%5Cslash.bin;size=3"}},
      {"Gr\xC3\xBC\xC3\x9F"
       "e.txt",
       {"Content-Type: application/pdf;name=\"=?utf-8?B?R3LDvMOfZS50eHQ=?=\"",
        "Content-Disposition: attachment;filename*=utf-8''Gr%C3%BC%C3%9Fe.txt;size=3"}},
  };
  for (const Row& r : rows) {
    TIpMimeEntity part;
    part.ContentType = "application";
    part.ContentSubtype = "pdf";
    // With emUnknown set, the exact comparison below also shows that no Content-Transfer-Encoding
    // line is written.
    part.ContentTransferEncoding = emUnknown;
    part.ContentDisposition = "attachment";
    part.ContentName = r.FileName;
    part.FileName = r.FileName;
    part.Size = 3;
    TStringList lines;
    part.BuildMimeHeaders(lines);
    EXPECT_EQ(lines, r.Expected) << r.FileName;
  }
}

// ---- Whole letters, read back by us and by two other readers ---------------------------------

namespace {

// The index ties the lists together: name i belongs to Contents[i] and to MIME part i + 1.
// Japanese has to be defined above this line, because objects at namespace scope are initialized
// in the order of their definitions in the file.
const std::vector<std::string> FileNames = {"quote\"name;semi.dat",
                                            "a;b=c.bin",
                                            "Gr\xC3\xBC\xC3\x9F"
                                            "e.txt",
                                            Japanese,
                                            "back\\slash.bin",
                                            "plain.bin"};

// One composed letter with encoded names, a text part and an attachment for each of FileNames. Dir
// is declared before Msg and is therefore destroyed after it.
struct Letter {
  testutil::TempDir Dir;
  TIpMessage Msg;
  std::vector<std::string> Contents;

  Letter() {
    Msg.NewMessage();
    Msg.From = "\"M\xC3\xBCller, J\xC3\xBCrgen\" <j@example.org>";
    Msg.Sender = "Ann Lee <ann@example.org>";
    Msg.ReplyTo = "\xC3\x89lodie <e@example.org>";
    Msg.MailTo = {"bob@example.org", Japanese + " <jp@example.org>"};
    Msg.CC = {"\"Lee, Ann\" <ann@example.org>",
              "Z\xC3\xB6"
              "e <z@example.org>"};
    Msg.Subject =
        "Gr\xC3\xBC\xC3\x9F"
        "e aus K\xC3\xB6ln \xE2\x80\x94 " +
        Japanese + " and a long tail of plain words after it";
    Msg.Keywords = "K\xC3\xA4se, Br\xC3\xB6tchen";
    Msg.ContentType = "multipart";
    Msg.ContentSubtype = "mixed";
    // The text part is made before the first attachment and takes index 0 in MimeParts, which is
    // why the attachments are looked up from 1.
    TIpMimeEntity* text = Msg.GetTextPart(true);
    text->EncodeBodyStrings({"Hello"}, "");
    for (std::size_t i = 0; i < FileNames.size(); ++i) {
      const std::string path = Dir.Path + "/" + std::to_string(i);
      std::filesystem::create_directory(path);
      Contents.push_back("content " + std::to_string(i));
      // The stream is a temporary, so it is flushed and closed at the end of this statement,
      // before AttachFile is given the path.
      std::ofstream(path + "/" + FileNames[i], std::ios::binary) << Contents.back();
      Msg.AttachFile(path + "/" + FileNames[i]);
    }
    Msg.UserFields = {"X-Mailer: test"};
    // This comes last because the text is fixed here; a field set afterwards would be missing from
    // what Wire returns.
    Msg.ComposeMessage();
  }
};

// md5sum prints 32 hex digits and then a file name; only the digits are kept.
std::string Md5(const std::string& Bytes) {
  const testutil::CommandResult r = testutil::RunCommand("md5sum", Bytes);
  return r.Output.substr(0, 32);
}

}  // namespace

TEST(HeaderWords, RoundTripThroughReadingBackIsByteIdentical) {
  Letter l;
  const std::string first = Wire(l.Msg);
  TIpMessage read;
  read.Assign(l.Msg);
  EXPECT_EQ(read.Subject, l.Msg.Subject);
  EXPECT_EQ(read.Keywords, l.Msg.Keywords);
  EXPECT_EQ(read.From, l.Msg.From);
  EXPECT_EQ(read.ReplyTo, l.Msg.ReplyTo);
  // A display name holding "." comes back quoted, as a display name has to be.
  EXPECT_EQ(read.MailTo, (TStringList{"bob@example.org", "\"" + Japanese + "\" <jp@example.org>"}));
  // The loop below indexes the parts, so a wrong count has to stop the test here.
  ASSERT_EQ(read.MimeParts.Count(), static_cast<int>(FileNames.size()) + 1);
  for (std::size_t i = 0; i < FileNames.size(); ++i) {
    EXPECT_EQ(read.MimeParts.Items(static_cast<int>(i) + 1)->FileName, FileNames[i]);
    EXPECT_EQ(read.MimeParts.Items(static_cast<int>(i) + 1)->ContentName, FileNames[i]);
  }
  // The whole text is compared, so the boundary between the parts has to survive the reading as
  // well as the headers.
  EXPECT_EQ(Composed(read), first);
  for (const std::string& line : WireLines(first)) EXPECT_LE(line.size(), 998u);
}

// Python's default policy keeps the blank between two encoded words of a display name, where
// RFC 2047 section 6.2 has readers drop it (its compat32 reading does); so under that policy the
// names are compared without the blanks that stand between two non-ASCII characters.
std::string WithoutBlanksBetweenWordsOfNames(const std::string& Output) {
  std::string out;
  for (std::size_t i = 0; i < Output.size(); ++i) {
    // Finds the start of the line that holds position i; on the first line rfind gives npos, and
    // adding 1 wraps it to 0. File names and the subject keep their blanks, as a blank missing or
    // added there would be a real difference.
    const bool inName = Output.compare(Output.rfind('\n', i) + 1, 4, "file") != 0 &&
                        Output.compare(Output.rfind('\n', i) + 1, 7, "Subject") != 0;
    // A blank goes only if the bytes on both sides are 0x80 or above; one next to an ASCII letter
    // stays. The two bounds keep the neighbours inside the string.
    if (inName && Output[i] == ' ' && i > 0 && i + 1 < Output.size() &&
        static_cast<unsigned char>(Output[i - 1]) >= 0x80 &&
        static_cast<unsigned char>(Output[i + 1]) >= 0x80)
      continue;
    out += Output[i];
  }
  return out;
}

std::string PythonReads(const std::string& Wire, const std::string& Policy) {
  const std::string script = std::string(ONLYSEND_SOURCE_DIR) + "/tests/mail/read_headers.py";
  const testutil::CommandResult r =
      testutil::RunCommand("/usr/bin/python3 '" + script + "' " + Policy, Wire);
  // An EXPECT, since the ASSERT macros return without a value and cannot be used in a function
  // that returns a string. The output is returned even after a failure, so the caller's comparison
  // shows it too.
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  return Policy == "default" ? WithoutBlanksBetweenWordsOfNames(r.Output) : r.Output;
}

TEST(HeaderWords, PythonReadsEveryHeaderAndNameBack) {
  Letter l;
  const std::string wireText = Wire(l.Msg);
  // The script prints one line per address as header=name=address, so a recipient without a name
  // shows up as "To==". Attachments follow as file=name=checksum.
  std::string expected =
      "Subject=" + l.Msg.Subject + "\nKeywords=" + l.Msg.Keywords +
      "\nFrom=M\xC3\xBCller, J\xC3\xBCrgen=j@example.org\nSender=Ann Lee=ann@example.org\n"
      "Reply-To=\xC3\x89lodie=e@example.org\nTo==bob@example.org\nTo=" +
      Japanese +
      "=jp@example.org\nCC=Lee, Ann=ann@example.org\nCC=Z\xC3\xB6"
      "e=z@example.org\n";
  for (std::size_t i = 0; i < FileNames.size(); ++i)
    expected += "file=" + FileNames[i] + "=" + Md5(l.Contents[i]) + "\n";
  for (const std::string policy : {"compat32", "default"}) {
    std::string output = PythonReads(wireText, policy);
    // The encoded words in name= are for readers that know no extended parameters; a strict
    // reader notes them but takes the name from filename*.
    for (const std::string known :
         {"Content-Type: encoded word inside quoted string\n",
          "Content-Type: missing trailing whitespace after encoded-word\n"}) {
      // Removes each occurrence of these two notes, the 7 characters of "defect=" included. Other
      // defects stay in the output and make the comparison fail.
      for (std::size_t p; (p = output.find("defect=" + known)) != std::string::npos;)
        output.erase(p, known.size() + 7);
    }
    EXPECT_EQ(output, expected) << policy;
  }
}

TEST(HeaderWords, PythonReadsLongNamesSubjectsAndCommasBack) {
  TIpMessage msg;
  msg.NewMessage();
  msg.From = LongCjk + " <jp@example.org>";
  msg.MailTo = {"Lee, Ann <ann@example.com>", "\"Q. Public, \\\"Jr\\\"\" <q@example.com>"};
  // 60 bytes are exactly 20 characters, so the cut is clean; the "a" in front then moves each
  // character end off the group ends, as in the Q word case above.
  const std::string shifted = "a" + LongCjk.substr(0, 60);
  msg.CC = {shifted + " <c@example.org>"};
  msg.Subject = Russian;
  msg.Keywords = "=?iso-8859-2?Q?abc?=";
  const std::string wireText = Composed(msg);
  for (const std::string& line : WireLines(wireText)) EXPECT_LE(line.size(), 78u) << line;
  // Nothing is attached, so there are no file lines, and no defect is filtered out here: one
  // reported by either policy fails the test.
  const std::string expected = "Subject=" + Russian + "\nKeywords=" + msg.Keywords +
                               "\nFrom=" + LongCjk +
                               "=jp@example.org\nTo=Lee, Ann=ann@example.com\n"
                               "To=Q. Public, \"Jr\"=q@example.com\nCC=" +
                               shifted + "=c@example.org\n";
  for (const std::string policy : {"compat32", "default"})
    EXPECT_EQ(PythonReads(wireText, policy), expected) << policy;
}

TEST(HeaderWords, RipmimeSavesEveryAttachmentUnderItsName) {
  Letter l;
  testutil::TempDir out;
  testutil::WriteFile(out.File("letter.eml"), Wire(l.Msg));
  const testutil::CommandResult r = testutil::RunCommand("ripmime -i '" + out.File("letter.eml") +
                                                         "' -d '" + out.File("parts") + "'");
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  for (std::size_t i = 0; i < FileNames.size(); ++i) {
    // ripmime takes a backslash for a folder separator and keeps only what follows it.
    const std::string saved =
        FileNames[i] == "back\\slash.bin" ? std::string("slash.bin") : FileNames[i];
    std::ifstream file(out.File("parts/" + saved), std::ios::binary);
    // Stops at the first file that is missing and lists what was saved instead, which shows the
    // name ripmime chose.
    ASSERT_TRUE(file) << FileNames[i] << " not among: "
                      << testutil::RunCommand("ls '" + out.File("parts") + "'").Output;
    std::string bytes((std::istreambuf_iterator<char>(file)), {});
    // ripmime keeps the line break before the delimiter of an 8bit part; that break belongs to
    // the delimiter, and is not a matter of the name.
    if (saved.ends_with(".txt") && bytes.ends_with("\r\n")) bytes.resize(bytes.size() - 2);
    EXPECT_EQ(bytes, l.Contents[i]) << FileNames[i];
  }
}
