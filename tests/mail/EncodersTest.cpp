// Rows of input and expected body lines for each encoder, progress and abort, and the failures.

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "mail/Encoders.h"
#include "tests/common/RunCommand.h"
#include "tests/common/TestData.h"

using namespace ip;

namespace {

using testutil::Encode;

// Gives the lines without their CR LF; empty text gives no lines. Text after the last CR LF is
// reported as a failure and left out of the result, so "a\r\nb" fails and returns only a.
std::vector<std::string> SplitCrLf(const std::string& Text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = Text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(Text.substr(start, end - start));
  EXPECT_EQ(start, Text.size()) << "text does not end in CR LF";
  return lines;
}

// A fixed pattern that starts 3, 10, 17 and runs through all 256 values before it repeats. A
// shorter result is the beginning of a longer one; the abort tests rely on this when they compare
// a stopped run over Bytes(450) with a full one over Bytes(45).
std::string Bytes(std::size_t N) {
  std::string s(N, '\0');
  for (std::size_t i = 0; i < N; ++i) s[i] = static_cast<char>(i * 7 + 3);
  return s;
}

std::string Base64(const std::string& In) {
  return Encode([](TStream& S, TIpAnsiTextStream& T) { EncodeBase64(S, T, nullptr); }, In);
}
// Passes no form, so line ends are coded as line breaks; the binary form has its own helper in its
// test.
std::string Quoted(const std::string& In) {
  return Encode([](TStream& S, TIpAnsiTextStream& T) { EncodeQuoted(S, T, nullptr); }, In);
}
std::string AsText(const std::string& In) {
  return Encode([](TStream& S, TIpAnsiTextStream& T) { EncodeAsText(S, T, nullptr); }, In);
}
std::string Uue(const std::string& In, const std::string& Name) {
  return Encode([&](TStream& S, TIpAnsiTextStream& T) { EncodeUUE(S, T, Name, nullptr); }, In);
}

// In most tests Input is the source to encode. The abort test instead puts the finished output of
// a stopped run there and compares it directly.
struct TextRow {
  const char* Name;
  std::string Input;
  std::string Expected;
};

}  // namespace

// Three bytes become four characters, so 57 bytes fill a line of 76: 58 bytes give 76 and 4, the
// short line ending in two pads. Of Ending only the length is compared.
TEST(EncodeBase64, LineLengthsAndPaddingBySize) {
  struct Row {
    std::size_t Size;
    std::vector<std::size_t> LineLengths;
    std::string Ending;
  };
  const Row rows[] = {
      {0, {}, ""},
      {1, {4}, "=="},
      {2, {4}, "="},
      {3, {4}, ""},
      {45, {60}, ""},
      {57, {76}, ""},
      {58, {76, 4}, "=="},
      {114, {76, 76}, ""},
      {115, {76, 76, 4}, "=="},
      {90, {76, 44}, ""},
      {200, {76, 76, 76, 40}, "="},
  };
  for (const Row& r : rows) {
    const std::vector<std::string> lines = SplitCrLf(Base64(Bytes(r.Size)));
    std::vector<std::size_t> lengths;
    for (const std::string& l : lines) lengths.push_back(l.size());
    EXPECT_EQ(lengths, r.LineLengths) << r.Size << " bytes";
    // An empty source gives no line, and back() must not be called on an empty vector.
    if (!lines.empty()) {
      const std::string& last = lines.back();
      // Counts the = signs at the end: in TQ== the last other character is at 1, so 4 - 1 - 1 = 2.
      const std::size_t pads = last.size() - last.find_last_not_of('=') - 1;
      EXPECT_EQ(pads, r.Ending.size()) << r.Size << " bytes";
    }
  }
}

// The last row splits into the six-bit values 62, 63, 62, 63, which shows both characters of the
// alphabet that are neither letters nor digits.
TEST(EncodeBase64, KnownText) {
  const TextRow rows[] = {
      {"one byte", "M", "TQ==\r\n"},
      {"two bytes", "Ma", "TWE=\r\n"},
      {"three bytes", "Man", "TWFu\r\n"},
      {"all values of a group", std::string("\xfb\xff\xbf", 3), "+/+/\r\n"},
  };
  for (const TextRow& r : rows) EXPECT_EQ(Base64(r.Input), r.Expected) << r.Name;
}

// Here a lone CR is data and passes, unlike in quoted-printable, where it is a break. The row with
// a NUL states its lengths, 6 in and 7 out, because a plain literal would be cut at the NUL.
TEST(EncodeAsText, EveryLineEndsInCrLfAndNothingElseChanges) {
  const TextRow rows[] = {
      {"empty", "", ""},
      {"last line without end", "a\r\nlast", "a\r\nlast\r\n"},
      {"bare LF", "a\nb\n", "a\r\nb\r\n"},
      {"empty lines", "\n\r\n\n", "\r\n\r\n\r\n"},
      {"lone CR, NUL and 8-bit pass", std::string("x\ry\0\xe9\n", 6),
       std::string("x\ry\0\xe9\r\n", 7)},
      {"long line", std::string(5000, 'q') + "\n", std::string(5000, 'q') + "\r\n"},
  };
  for (const TextRow& r : rows) EXPECT_EQ(AsText(r.Input), r.Expected) << r.Name;
}

// A soft break is an = at the end of a line, so at most 75 characters stand before it. An escape
// is not split: after 74 letters, =3D would reach 77 and moves to the next line whole. A blank is
// escaped only where a line break follows it. The source's missing last line end is supplied in
// this form.
TEST(EncodeQuoted, Rows) {
  const std::string l100(100, 'a');
  // Fourteen words with their blanks make 70 characters, which is where the expected break falls;
  // the blank stays in front of the soft break.
  const std::string words =
      "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn oooo pppp";
  const TextRow rows[] = {
      {"empty", "", ""},
      {"equals sign", "a=b", "a=3Db\r\n"},
      {"trailing space", "end \r\nx\r\n", "end=20\r\nx\r\n"},
      {"trailing TAB", "end\t\r\n", "end=09\r\n"},
      {"inner blanks stay", "a b\tc\r\n", "a b\tc\r\n"},
      {"8-bit and control bytes", std::string("\xe9\x01\x7f\0", 4), "=E9=01=7F=00\r\n"},
      {"100 letters", l100, std::string(75, 'a') + "=\r\n" + std::string(25, 'a') + "\r\n"},
      {"soft break after a blank", words,
       words.substr(0, 70) + "=\r\n" + words.substr(70) + "\r\n"},
      {"CR LF is one break", "a\r\nb", "a\r\nb\r\n"},
      {"bare LF is a break", "a\nb\n\nc", "a\r\nb\r\n\r\nc\r\n"},
      {"lone CR is a break", "a\rb\r\rc", "a\r\nb\r\n\r\nc\r\n"},
      {"CR before CR LF: two breaks", "a\r\r\nb", "a\r\n\r\nb\r\n"},
      {"LF CR: two breaks", "a\n\rb", "a\r\n\r\nb\r\n"},
      {"CR at the end is the last break", "a\r", "a\r\n"},
      {"a blank before a lone CR is escaped", "a \rb", "a=20\r\nb\r\n"},
      {"escape after 74 letters starts a new word", std::string(74, 'x') + "=",
       std::string(74, 'x') + "=\r\n=3D\r\n"},
      {"escape after 73 letters starts a new word", std::string(73, 'x') + "\xe9",
       std::string(73, 'x') + "=\r\n=E9\r\n"},
      {"a blank ending a 75-character word before a break", std::string(74, 'x') + " \r\n",
       std::string(74, 'x') + "=\r\n=20\r\n"},
      {"a word longer than a line after a short one", "ab " + std::string(80, 'x'),
       "ab =\r\n" + std::string(75, 'x') + "=\r\n" + std::string(5, 'x') + "\r\n"},
      {"the first and last letters, and bytes beside them, inside runs",
       "abc=defghijk~!\x7fmnopqrst\x80uvwxyz12 345678\x1fx",
       "abc=3Ddefghijk~!=7Fmnopqrst=80uvwxyz12 345678=1Fx\r\n"},
  };
  for (const TextRow& r : rows) EXPECT_EQ(Quoted(r.Input), r.Expected) << r.Name;
}

// Binary data: CR and LF are bytes like any other, and the last line ends in a soft break, so
// that nothing is added when it is decoded.
TEST(EncodeQuoted, BinaryEscapesEveryCrAndLf) {
  // With qfBinary no line end is supplied. Thirty LFs show the wrapping: 25 escapes of three
  // characters and the = fill 76, and the other five go on the next line.
  const auto binary = [](const std::string& In) {
    return Encode([](TStream& S, TIpAnsiTextStream& T) { EncodeQuoted(S, T, nullptr, qfBinary); },
                  In);
  };
  const TextRow rows[] = {
      {"empty", "", ""},
      {"CR LF, LF and CR", "a\r\nb\nc\r", "a=0D=0Ab=0Ac=0D=\r\n"},
      {"a blank before a line end", "a \n", "a =0A=\r\n"},
      {"a blank at the end", "a ", "a =\r\n"},
      {"75 letters fill the last line with the soft break", std::string(75, 'x'),
       std::string(75, 'x') + "=\r\n"},
      {"line ends in a long run", std::string(30, '\n'),
       "=0A=0A=0A=0A=0A=0A=0A=0A=0A=0A=0A=0A=0A=0A=0A=0A=0A=0A=0A=0A=0A=0A=0A=0A=0A=\r\n"
       "=0A=0A=0A=0A=0A=\r\n"},
  };
  for (const TextRow& r : rows) EXPECT_EQ(binary(r.Input), r.Expected) << r.Name;
}

// Whatever the mix of letters, blanks and escapes, no line passes 76 characters (RFC 2045 6.7).
TEST(EncodeQuoted, NoLinePasses76Characters) {
  std::string in;
  // The seed is fixed, so a line that is too long turns up again on the next run.
  std::mt19937 gen(11);
  // An array of single characters, not a string, so sizeof counts the eight pieces and no
  // terminator, and the NUL among them can be drawn.
  const char pieces[] = {'a', 'b', ' ', '\t', '=', '\xe9', '\0', '\r'};
  for (int i = 0; i < 200000; ++i) {
    in += pieces[gen() % sizeof pieces];
    if (gen() % 500 == 0) in += "\r\n";
  }
  for (const std::string& line : SplitCrLf(Quoted(in))) ASSERT_LE(line.size(), 76u) << line;
}

// Each data line starts with its byte count as a character, 32 added: # is 3 and the double quote
// is 2. Two bytes give only three characters after the count, since the last group is not filled
// up. The line with ` is the count 0 that ends the data.
TEST(EncodeUUE, Rows) {
  const TextRow rows[] = {
      {"empty source", "", "begin 600 a.bin\r\n`\r\nend\r\n"},
      {"one group", "Cat", "begin 600 a.bin\r\n#0V%T\r\n`\r\nend\r\n"},
      {"short last group, no filling", "Ca", "begin 600 a.bin\r\n\"0V$\r\n`\r\nend\r\n"},
  };
  for (const TextRow& r : rows) EXPECT_EQ(Uue(r.Input, "a.bin"), r.Expected) << r.Name;
  // With an empty name the blank after the mode is still written.
  EXPECT_EQ(Uue("", ""), "begin 600 \r\n`\r\nend\r\n");
}

TEST(EncodeUUE, FullAndPartialLines) {
  // 46 bytes are one full line of 45 and one byte over. The full line is M (32 + 45 = 77) and 60
  // characters.
  const std::string in = Bytes(46);
  const std::vector<std::string> lines = SplitCrLf(Uue(in, "x.dat"));
  // Stops the test here if the count is wrong, since the lines below are read by index.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "begin 600 x.dat");
  EXPECT_EQ(lines[1][0], 'M');
  EXPECT_EQ(lines[1].size(), 61u);
  // Taken as unsigned so that the shift works on a value from 0 to 255. The byte is 45 * 7 + 3 =
  // 318, which is 62 in eight bits: its upper six bits give 15 and its lower two, moved up, give
  // 32.
  const auto last = static_cast<std::uint8_t>(in[45]);
  const std::string tail{'!', UUEncodeAlphabet[last >> 2], UUEncodeAlphabet[(last & 3) << 4]};
  EXPECT_EQ(lines[2], tail);
  EXPECT_EQ(lines[3], "`");
  EXPECT_EQ(lines[4], "end");
}

// Unlike EncodeBase64, the string form is not wrapped: 100 bytes make 34 groups, or 136
// characters, without a line break.
TEST(EncodeBase64String, Rows) {
  EXPECT_EQ(EncodeBase64String(""), "");
  EXPECT_EQ(EncodeBase64String("a"), "YQ==");
  EXPECT_EQ(EncodeBase64String("user"), "dXNlcg==");
  EXPECT_EQ(EncodeBase64String("secret"), "c2VjcmV0");
  const std::string longText = EncodeBase64String(std::string(100, 'z'));
  EXPECT_EQ(longText.size(), 136u);
  EXPECT_EQ(longText.find_first_of("\r\n"), std::string::npos);
}

// 57 bytes make 76 characters, and the two delimiters bring them to 78. The opening colon takes a
// place in the first line, so the last coded character moves to the second line with the closing
// colon. An empty source still gets both colons.
TEST(Encode6Bit, DelimiterCountsWithinTheLine) {
  const std::string out = Encode(
      [](TStream& S, TIpAnsiTextStream& T) { Encode6Bit(S, T, ':', 0, BinHexAlphabet, nullptr); },
      Bytes(57));
  const std::vector<std::string> lines = SplitCrLf(out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 76u);
  EXPECT_EQ(lines[0][0], ':');
  EXPECT_EQ(lines[1].size(), 2u);
  EXPECT_EQ(lines[1].back(), ':');
  EXPECT_EQ(Encode([](TStream& S,
                      TIpAnsiTextStream& T) { Encode6Bit(S, T, ':', 0, BinHexAlphabet, nullptr); },
                   ""),
            "::\r\n");
}

// 0x31C3 is the well-known check value of this CRC for the digits 1 to 9. Passing the result for
// the first four bytes as the start value for the other five must give the same, so data may be
// summed in parts. No bytes at all return the start value.
TEST(BinHexCrc, CheckValueAndContinuation) {
  const std::string check = "123456789";
  const auto* p = reinterpret_cast<const std::uint8_t*>(check.data());
  EXPECT_EQ(BinHexCrc(p, 9), 0x31C3);
  EXPECT_EQ(BinHexCrc(p + 4, 5, BinHexCrc(p, 4)), 0x31C3);
  EXPECT_EQ(BinHexCrc(p, 0), 0);
}

// Only the readable first line stands outside the colons. From the second line on, every line but
// the last must be exactly 76 characters, counting the opening colon.
TEST(EncodeBinHex, LayoutOfTheBody) {
  const std::string out =
      Encode([](TStream& S, TIpAnsiTextStream& T) { EncodeBinHex(S, T, "dir/a.txt", nullptr); },
             Bytes(300));
  const std::vector<std::string> lines = SplitCrLf(out);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "(This file must be converted with BinHex 4.0)");
  EXPECT_EQ(lines[1][0], ':');
  EXPECT_EQ(lines.back().back(), ':');
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 76u) << i;
  for (std::size_t i = 1; i < lines.size(); ++i)
    for (char c : lines[i])
      EXPECT_TRUE(c == ':' || std::string(BinHexAlphabet).find(c) != std::string::npos);
}

// The size is 2^32 + 1, one more than 32 bits can count in full; cut to 32 bits it would read as
// 1. The refusal must come before anything is written.
TEST(EncodeBinHex, SourceBeyondTheLengthFieldIsRefused) {
  testutil::TempDir dir;
  const std::string name = dir.File("big");
  testutil::WriteFile(name, "");
  // Sets the file's length without writing its data, so the test need not produce four gigabytes.
  ASSERT_EQ(truncate(name.c_str(), 0x100000001LL), 0);
  TFileStream source(name, TFileStream::fmOpenRead);
  TMemoryStream out;
  TIpAnsiTextStream target(&out);
  try {
    EncodeBinHex(source, target, "big", nullptr);
    // The wording of the message is left open; only the size in it is checked.
    FAIL() << "no exception";
  } catch (const EIpBaseException& e) {
    EXPECT_NE(std::string(e.what()).find("4294967297"), std::string::npos) << e.what();
  }
  // Flushed before the size is read, so that text still held in the text stream would show up in
  // out.
  target.FlushBuffer();
  EXPECT_EQ(out.Size(), 0);
}

// A pipe cannot be asked for its size, and BinHex needs the length in its header ahead of the
// data.
TEST(EncodeBinHex, SourceOfUnknownSizeIsRefused) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "abc", 3), 3);
  // With the write end closed, a read of the pipe would meet the end after three bytes instead of
  // waiting for more.
  close(fds[1]);
  TFileStream source(fds[0], true);
  TMemoryStream out;
  TIpAnsiTextStream target(&out);
  testutil::ExpectRaises([&] { EncodeBinHex(source, target, "p", nullptr); },
                         "BinHex needs a source whose size is known");
  target.FlushBuffer();
  EXPECT_EQ(out.Size(), 0);
}

// The four methods without a coding of their own give plain text, with the missing last line end
// added. The name n is used only by uuencode and BinHex. In the uuencode row the fourth byte
// stands alone and takes two characters, the second a ` for zero.
TEST(EncodeWith, PicksTheEncoderForEachMethod) {
  struct Row {
    TIpMimeEncodingMethod Method;
    std::string Expected;
  };
  const Row rows[] = {
      {em7Bit, "Ca=t\r\n"},
      {em8Bit, "Ca=t\r\n"},
      {emBinary, "Ca=t\r\n"},
      {emUnknown, "Ca=t\r\n"},
      {emBase64, "Q2E9dA==\r\n"},
      {emQuoted, "Ca=3Dt\r\n"},
      {emUUEncode, "begin 600 n\r\n$0V$]=`\r\n`\r\nend\r\n"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(
        Encode([&](TStream& S, TIpAnsiTextStream& T) { EncodeWith(r.Method, S, T, "n", nullptr); },
               "Ca=t"),
        r.Expected)
        << int{r.Method};
  }
  // Checked by its beginning only: rfind from position 0 finds the text nowhere but at the start.
  const std::string binHex = Encode(
      [](TStream& S, TIpAnsiTextStream& T) { EncodeWith(emBinHex, S, T, "n", nullptr); }, "Ca=t");
  EXPECT_EQ(binHex.rfind("(This file must be converted with BinHex 4.0)\r\n:", 0), 0u);
}

// A text stream with nothing beneath it takes every line and keeps none, whatever the encoder.
TEST(EncodeWith, TargetWithoutAStreamTakesNothingAndRaisesNothing) {
  for (const TIpMimeEncodingMethod method : {em7Bit, emBase64, emQuoted, emUUEncode, emBinHex}) {
    TMemoryStream source;
    source.Write("Ca=t", 4);
    TIpAnsiTextStream target;
    EXPECT_NO_THROW(EncodeWith(method, source, target, "n", nullptr)) << int{method};
    EXPECT_EQ(target.StreamSize(), 0);
  }
}

// Progress: each call's position and size; Abort is set on call number StopAt (0: never).
struct ProgressLog {
  std::vector<std::pair<std::int64_t, std::int64_t>> Calls;
  // Counted from 1, since the call is recorded before the comparison; that is why 0 never matches.
  std::size_t StopAt = 0;
  // The callback holds a pointer to this log, so the log must outlive the encoder call, and a copy
  // of the log would not receive the calls.
  TIpCodingProgress Callback() {
    return [this](std::int64_t Position, std::int64_t Size, bool& Abort) {
      Calls.emplace_back(Position, Size);
      // Written on each call, so Abort is false on every call but the one numbered StopAt.
      Abort = Calls.size() == StopAt;
    };
  }
};

// Positions count source bytes, not output. For text they lie behind the line end: ab and its LF
// end at 3, cd and its CR LF at 7, the unfinished e at 8. In each case the last call reports the
// full size, even when the last block is short. The extra parentheses keep the macro from
// splitting the braced lists at their commas.
TEST(EncoderProgress, ReportedAfterEachBlockLineOrByte) {
  ProgressLog b64;
  Encode([&](TStream& S, TIpAnsiTextStream& T) { EncodeBase64(S, T, b64.Callback()); }, Bytes(100));
  EXPECT_EQ(b64.Calls, (decltype(b64.Calls){{45, 100}, {90, 100}, {100, 100}}));

  ProgressLog text;
  Encode([&](TStream& S, TIpAnsiTextStream& T) { EncodeAsText(S, T, text.Callback()); },
         "ab\ncd\r\ne");
  EXPECT_EQ(text.Calls, (decltype(text.Calls){{3, 8}, {7, 8}, {8, 8}}));

  ProgressLog qp;
  Encode([&](TStream& S, TIpAnsiTextStream& T) { EncodeQuoted(S, T, qp.Callback()); }, Bytes(2500));
  EXPECT_EQ(qp.Calls, (decltype(qp.Calls){{1024, 2500}, {2048, 2500}, {2500, 2500}}));

  ProgressLog uu;
  Encode([&](TStream& S, TIpAnsiTextStream& T) { EncodeUUE(S, T, "u", uu.Callback()); }, Bytes(91));
  EXPECT_EQ(uu.Calls, (decltype(uu.Calls){{45, 91}, {90, 91}, {91, 91}}));
}

// The source is read and coded in pieces of 1024 blocks; the blocks go on counting across them.
TEST(EncoderProgress, Base64BlocksCountOnAcrossPiecesAndStopInTheSecond) {
  // 46180 bytes are 1024 blocks of 45 in the first piece, then two more full blocks and 10 bytes,
  // which makes 1027 calls.
  const std::string in = Bytes(46080 + 100);
  ProgressLog all;
  Encode([&](TStream& S, TIpAnsiTextStream& T) { EncodeBase64(S, T, all.Callback()); }, in);
  ASSERT_EQ(all.Calls.size(), 1027u);
  // The last call is left out because its block is short: 1026 * 45 is 46170, and the final
  // position is 46180.
  for (std::size_t i = 0; i < 1026; ++i) {
    ASSERT_EQ(all.Calls[i], (std::pair<std::int64_t, std::int64_t>(45 * (i + 1), 46180))) << i;
  }
  EXPECT_EQ(all.Calls.back().first, 46180);

  // Call 1025 is the first of the second piece. Stopping there must keep 1025 * 45 = 46125 bytes,
  // coded as if the source had ended at that point.
  ProgressLog stop{{}, 1025};
  const std::string kept =
      Encode([&](TStream& S, TIpAnsiTextStream& T) { EncodeBase64(S, T, stop.Callback()); }, in);
  EXPECT_EQ(stop.Calls.size(), 1025u);
  EXPECT_EQ(kept, Base64(in.substr(0, 46125)));
}

// Each row runs its encoder to the abort while the table is built, and expects the same text as a
// full run over the part of the source read so far.
TEST(EncoderProgress, AbortStopsAtTheNextCheckAndKeepsWhatWasWritten) {
  const TextRow rows[] = {
      {"base64 after the first block",
       Encode(
           [](TStream& S, TIpAnsiTextStream& T) {
             ProgressLog l{{}, 1};
             EncodeBase64(S, T, l.Callback());
           },
           Bytes(450)),
       Base64(Bytes(45))},
      {"text after the first line",
       Encode(
           [](TStream& S, TIpAnsiTextStream& T) {
             ProgressLog l{{}, 1};
             EncodeAsText(S, T, l.Callback());
           },
           "one\ntwo\n"),
       "one\r\n"},
      {"quoted-printable after the first 1024 bytes",
       Encode(
           [](TStream& S, TIpAnsiTextStream& T) {
             // The first 1024 bytes end between the CR and its LF. The CR is still written as a
             // line break, as it is for a source that ends there.
             ProgressLog l{{}, 1};
             EncodeQuoted(S, T, l.Callback());
           },
           std::string(1023, 'q') + "\r\nrest"),
       Quoted(std::string(1023, 'q') + "\r")},
      {"uuencode still closes",
       Encode(
           [](TStream& S, TIpAnsiTextStream& T) {
             // The stop comes after the first 45 bytes, but the closing ` and end lines are still
             // written, so the output remains a complete uuencoded file.
             ProgressLog l{{}, 1};
             EncodeUUE(S, T, "f", l.Callback());
           },
           Bytes(100)),
       Uue(Bytes(45), "f")},
      {"BinHex writes nothing",
       Encode(
           [](TStream& S, TIpAnsiTextStream& T) {
             // Stops at the second call instead of the first, and even then no line has reached
             // the target.
             ProgressLog l{{}, 2};
             EncodeBinHex(S, T, "f", l.Callback());
           },
           Bytes(100)),
       ""},
  };
  for (const TextRow& r : rows) EXPECT_EQ(r.Input, r.Expected) << r.Name;
}
