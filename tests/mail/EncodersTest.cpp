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

std::vector<std::string> SplitCrLf(const std::string& Text) {
  std::vector<std::string> Lines;
  std::size_t Start = 0;
  for (std::size_t End; (End = Text.find("\r\n", Start)) != std::string::npos; Start = End + 2)
    Lines.push_back(Text.substr(Start, End - Start));
  EXPECT_EQ(Start, Text.size()) << "text does not end in CR LF";
  return Lines;
}

std::string Bytes(std::size_t N) {
  std::string S(N, '\0');
  for (std::size_t I = 0; I < N; ++I) S[I] = static_cast<char>(I * 7 + 3);
  return S;
}

std::string Base64(const std::string& In) {
  return Encode([](TStream& S, TIpAnsiTextStream& T) { EncodeBase64(S, T, nullptr); }, In);
}
std::string Quoted(const std::string& In) {
  return Encode([](TStream& S, TIpAnsiTextStream& T) { EncodeQuoted(S, T, nullptr); }, In);
}
std::string AsText(const std::string& In) {
  return Encode([](TStream& S, TIpAnsiTextStream& T) { EncodeAsText(S, T, nullptr); }, In);
}
std::string Uue(const std::string& In, const std::string& Name) {
  return Encode([&](TStream& S, TIpAnsiTextStream& T) { EncodeUUE(S, T, Name, nullptr); }, In);
}

struct TextRow {
  const char* Name;
  std::string Input;
  std::string Expected;
};

}  // namespace

TEST(EncodeBase64, LineLengthsAndPaddingBySize) {
  struct Row {
    std::size_t Size;
    std::vector<std::size_t> LineLengths;
    std::string Ending;
  };
  const Row Rows[] = {
      {0, {}, ""},         {1, {4}, "=="},           {2, {4}, "="},
      {3, {4}, ""},        {45, {60}, ""},           {57, {76}, ""},
      {58, {76, 4}, "=="}, {114, {76, 76}, ""},      {115, {76, 76, 4}, "=="},
      {90, {76, 44}, ""},  {200, {76, 76, 76, 40}, "="},
  };
  for (const Row& R : Rows) {
    const std::vector<std::string> Lines = SplitCrLf(Base64(Bytes(R.Size)));
    std::vector<std::size_t> Lengths;
    for (const std::string& L : Lines) Lengths.push_back(L.size());
    EXPECT_EQ(Lengths, R.LineLengths) << R.Size << " bytes";
    if (!Lines.empty()) {
      const std::string& Last = Lines.back();
      const std::size_t Pads = Last.size() - Last.find_last_not_of('=') - 1;
      EXPECT_EQ(Pads, R.Ending.size()) << R.Size << " bytes";
    }
  }
}

TEST(EncodeBase64, KnownText) {
  const TextRow Rows[] = {
      {"one byte", "M", "TQ==\r\n"},
      {"two bytes", "Ma", "TWE=\r\n"},
      {"three bytes", "Man", "TWFu\r\n"},
      {"all values of a group", std::string("\xfb\xff\xbf", 3), "+/+/\r\n"},
  };
  for (const TextRow& R : Rows) EXPECT_EQ(Base64(R.Input), R.Expected) << R.Name;
}

TEST(EncodeAsText, EveryLineEndsInCrLfAndNothingElseChanges) {
  const TextRow Rows[] = {
      {"empty", "", ""},
      {"last line without end", "a\r\nlast", "a\r\nlast\r\n"},
      {"bare LF", "a\nb\n", "a\r\nb\r\n"},
      {"empty lines", "\n\r\n\n", "\r\n\r\n\r\n"},
      {"lone CR, NUL and 8-bit pass", std::string("x\ry\0\xe9\n", 6), std::string("x\ry\0\xe9\r\n", 7)},
      {"long line", std::string(5000, 'q') + "\n", std::string(5000, 'q') + "\r\n"},
  };
  for (const TextRow& R : Rows) EXPECT_EQ(AsText(R.Input), R.Expected) << R.Name;
}

TEST(EncodeQuoted, Rows) {
  const std::string L100(100, 'a');
  const std::string Words = "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn oooo pppp";
  const TextRow Rows[] = {
      {"empty", "", ""},
      {"equals sign", "a=b", "a=3Db\r\n"},
      {"trailing space", "end \r\nx\r\n", "end=20\r\nx\r\n"},
      {"trailing TAB", "end\t\r\n", "end=09\r\n"},
      {"inner blanks stay", "a b\tc\r\n", "a b\tc\r\n"},
      {"8-bit and control bytes", std::string("\xe9\x01\x7f\0", 4), "=E9=01=7F=00\r\n"},
      {"100 letters", L100, std::string(75, 'a') + "=\r\n" + std::string(25, 'a') + "\r\n"},
      {"soft break after a blank", Words,
       Words.substr(0, 70) + "=\r\n" + Words.substr(70) + "\r\n"},
      {"CR LF is one break", "a\r\nb", "a\r\nb\r\n"},
      {"bare LF is a break", "a\nb\n\nc", "a\r\nb\r\n\r\nc\r\n"},
      {"lone CR is content", "a\rb", "a=0Db\r\n"},
      {"CR before CR LF is content", "a\r\r\nb", "a=0D\r\nb\r\n"},
      {"LF CR: a break, then content", "a\n\rb", "a\r\n=0Db\r\n"},
      {"CR at the end is content", "a\r", "a=0D\r\n"},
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
  for (const TextRow& R : Rows) EXPECT_EQ(Quoted(R.Input), R.Expected) << R.Name;
}

// Whatever the mix of letters, blanks and escapes, no line passes 76 characters (RFC 2045 6.7).
TEST(EncodeQuoted, NoLinePasses76Characters) {
  std::string In;
  std::mt19937 Gen(11);
  const char Pieces[] = {'a', 'b', ' ', '\t', '=', '\xe9', '\0', '\r'};
  for (int I = 0; I < 200000; ++I) {
    In += Pieces[Gen() % sizeof Pieces];
    if (Gen() % 500 == 0) In += "\r\n";
  }
  for (const std::string& Line : SplitCrLf(Quoted(In))) ASSERT_LE(Line.size(), 76u) << Line;
}

TEST(EncodeUUE, Rows) {
  const TextRow Rows[] = {
      {"empty source", "", "begin 600 a.bin\r\n`\r\nend\r\n"},
      {"one group", "Cat", "begin 600 a.bin\r\n#0V%T\r\n`\r\nend\r\n"},
      {"short last group, no filling", "Ca", "begin 600 a.bin\r\n\"0V$\r\n`\r\nend\r\n"},
  };
  for (const TextRow& R : Rows) EXPECT_EQ(Uue(R.Input, "a.bin"), R.Expected) << R.Name;
  EXPECT_EQ(Uue("", ""), "begin 600 \r\n`\r\nend\r\n");
}

TEST(EncodeUUE, FullAndPartialLines) {
  const std::string In = Bytes(46);
  const std::vector<std::string> Lines = SplitCrLf(Uue(In, "x.dat"));
  ASSERT_EQ(Lines.size(), 5u);
  EXPECT_EQ(Lines[0], "begin 600 x.dat");
  EXPECT_EQ(Lines[1][0], 'M');
  EXPECT_EQ(Lines[1].size(), 61u);
  const auto Last = static_cast<std::uint8_t>(In[45]);
  const std::string Tail{'!', UUEncodeAlphabet[Last >> 2], UUEncodeAlphabet[(Last & 3) << 4]};
  EXPECT_EQ(Lines[2], Tail);
  EXPECT_EQ(Lines[3], "`");
  EXPECT_EQ(Lines[4], "end");
}

TEST(EncodeBase64String, Rows) {
  EXPECT_EQ(EncodeBase64String(""), "");
  EXPECT_EQ(EncodeBase64String("a"), "YQ==");
  EXPECT_EQ(EncodeBase64String("user"), "dXNlcg==");
  EXPECT_EQ(EncodeBase64String("secret"), "c2VjcmV0");
  const std::string Long = EncodeBase64String(std::string(100, 'z'));
  EXPECT_EQ(Long.size(), 136u);
  EXPECT_EQ(Long.find_first_of("\r\n"), std::string::npos);
}

TEST(Encode6Bit, DelimiterCountsWithinTheLine) {
  const std::string Out = Encode(
      [](TStream& S, TIpAnsiTextStream& T) { Encode6Bit(S, T, ':', 0, BinHexAlphabet, nullptr); },
      Bytes(57));
  const std::vector<std::string> Lines = SplitCrLf(Out);
  ASSERT_EQ(Lines.size(), 2u);
  EXPECT_EQ(Lines[0].size(), 76u);
  EXPECT_EQ(Lines[0][0], ':');
  EXPECT_EQ(Lines[1].size(), 2u);
  EXPECT_EQ(Lines[1].back(), ':');
  EXPECT_EQ(Encode([](TStream& S,
                      TIpAnsiTextStream& T) { Encode6Bit(S, T, ':', 0, BinHexAlphabet, nullptr); },
                   ""),
            "::\r\n");
}

TEST(BinHexCrc, CheckValueAndContinuation) {
  const std::string Check = "123456789";
  const auto* P = reinterpret_cast<const std::uint8_t*>(Check.data());
  EXPECT_EQ(BinHexCrc(P, 9), 0x31C3);
  EXPECT_EQ(BinHexCrc(P + 4, 5, BinHexCrc(P, 4)), 0x31C3);
  EXPECT_EQ(BinHexCrc(P, 0), 0);
}

TEST(EncodeBinHex, LayoutOfTheBody) {
  const std::string Out = Encode(
      [](TStream& S, TIpAnsiTextStream& T) { EncodeBinHex(S, T, "dir/a.txt", nullptr); }, Bytes(300));
  const std::vector<std::string> Lines = SplitCrLf(Out);
  ASSERT_GE(Lines.size(), 3u);
  EXPECT_EQ(Lines[0], "(This file must be converted with BinHex 4.0)");
  EXPECT_EQ(Lines[1][0], ':');
  EXPECT_EQ(Lines.back().back(), ':');
  for (std::size_t I = 1; I + 1 < Lines.size(); ++I) EXPECT_EQ(Lines[I].size(), 76u) << I;
  for (std::size_t I = 1; I < Lines.size(); ++I)
    for (char C : Lines[I]) EXPECT_TRUE(C == ':' || std::string(BinHexAlphabet).find(C) != std::string::npos);
}

TEST(EncodeBinHex, SourceBeyondTheLengthFieldIsRefused) {
  testutil::TempDir Dir;
  const std::string Name = Dir.File("big");
  testutil::WriteFile(Name, "");
  ASSERT_EQ(truncate(Name.c_str(), 0x100000001LL), 0);
  TFileStream Source(Name, TFileStream::fmOpenRead);
  TMemoryStream Out;
  TIpAnsiTextStream Target(&Out);
  try {
    EncodeBinHex(Source, Target, "big", nullptr);
    FAIL() << "no exception";
  } catch (const EIpBaseException& E) {
    EXPECT_NE(std::string(E.what()).find("4294967297"), std::string::npos) << E.what();
  }
  Target.FlushBuffer();
  EXPECT_EQ(Out.Size(), 0);
}

TEST(EncodeBinHex, SourceOfUnknownSizeIsRefused) {
  int Fds[2];
  ASSERT_EQ(pipe(Fds), 0);
  ASSERT_EQ(write(Fds[1], "abc", 3), 3);
  close(Fds[1]);
  TFileStream Source(Fds[0], true);
  TMemoryStream Out;
  TIpAnsiTextStream Target(&Out);
  testutil::ExpectRaises([&] { EncodeBinHex(Source, Target, "p", nullptr); },
                         "BinHex needs a source whose size is known");
  Target.FlushBuffer();
  EXPECT_EQ(Out.Size(), 0);
}

TEST(EncodeWith, PicksTheEncoderForEachMethod) {
  struct Row {
    TIpMimeEncodingMethod Method;
    std::string Expected;
  };
  const Row Rows[] = {
      {em7Bit, "Ca=t\r\n"},
      {em8Bit, "Ca=t\r\n"},
      {emBinary, "Ca=t\r\n"},
      {emUnknown, "Ca=t\r\n"},
      {emBase64, "Q2E9dA==\r\n"},
      {emQuoted, "Ca=3Dt\r\n"},
      {emUUEncode, "begin 600 n\r\n$0V$]=`\r\n`\r\nend\r\n"},
  };
  for (const Row& R : Rows) {
    EXPECT_EQ(Encode([&](TStream& S,
                         TIpAnsiTextStream& T) { EncodeWith(R.Method, S, T, "n", nullptr); },
                     "Ca=t"),
              R.Expected)
        << int{R.Method};
  }
  const std::string BinHex = Encode(
      [](TStream& S, TIpAnsiTextStream& T) { EncodeWith(emBinHex, S, T, "n", nullptr); }, "Ca=t");
  EXPECT_EQ(BinHex.rfind("(This file must be converted with BinHex 4.0)\r\n:", 0), 0u);
}

// A text stream with nothing beneath it takes every line and keeps none, whatever the encoder.
TEST(EncodeWith, TargetWithoutAStreamTakesNothingAndRaisesNothing) {
  for (const TIpMimeEncodingMethod Method : {em7Bit, emBase64, emQuoted, emUUEncode, emBinHex}) {
    TMemoryStream Source;
    Source.Write("Ca=t", 4);
    TIpAnsiTextStream Target;
    EXPECT_NO_THROW(EncodeWith(Method, Source, Target, "n", nullptr)) << int{Method};
    EXPECT_EQ(Target.StreamSize(), 0);
  }
}

// Progress: each call's position and size; Abort is set on call number StopAt (0: never).
struct ProgressLog {
  std::vector<std::pair<std::int64_t, std::int64_t>> Calls;
  std::size_t StopAt = 0;
  TIpCodingProgress Callback() {
    return [this](std::int64_t Position, std::int64_t Size, bool& Abort) {
      Calls.emplace_back(Position, Size);
      Abort = Calls.size() == StopAt;
    };
  }
};

TEST(EncoderProgress, ReportedAfterEachBlockLineOrByte) {
  ProgressLog B64;
  Encode([&](TStream& S, TIpAnsiTextStream& T) { EncodeBase64(S, T, B64.Callback()); }, Bytes(100));
  EXPECT_EQ(B64.Calls, (decltype(B64.Calls){{45, 100}, {90, 100}, {100, 100}}));

  ProgressLog Text;
  Encode([&](TStream& S, TIpAnsiTextStream& T) { EncodeAsText(S, T, Text.Callback()); }, "ab\ncd\r\ne");
  EXPECT_EQ(Text.Calls, (decltype(Text.Calls){{3, 8}, {7, 8}, {8, 8}}));

  ProgressLog Qp;
  Encode([&](TStream& S, TIpAnsiTextStream& T) { EncodeQuoted(S, T, Qp.Callback()); }, Bytes(2500));
  EXPECT_EQ(Qp.Calls, (decltype(Qp.Calls){{1024, 2500}, {2048, 2500}, {2500, 2500}}));

  ProgressLog Uu;
  Encode([&](TStream& S, TIpAnsiTextStream& T) { EncodeUUE(S, T, "u", Uu.Callback()); }, Bytes(91));
  EXPECT_EQ(Uu.Calls, (decltype(Uu.Calls){{45, 91}, {90, 91}, {91, 91}}));
}

// The source is read and coded in pieces of 1024 blocks; the blocks go on counting across them.
TEST(EncoderProgress, Base64BlocksCountOnAcrossPiecesAndStopInTheSecond) {
  const std::string In = Bytes(46080 + 100);
  ProgressLog All;
  Encode([&](TStream& S, TIpAnsiTextStream& T) { EncodeBase64(S, T, All.Callback()); }, In);
  ASSERT_EQ(All.Calls.size(), 1027u);
  for (std::size_t I = 0; I < 1026; ++I) {
    ASSERT_EQ(All.Calls[I], (std::pair<std::int64_t, std::int64_t>(45 * (I + 1), 46180))) << I;
  }
  EXPECT_EQ(All.Calls.back().first, 46180);

  ProgressLog Stop{{}, 1025};
  const std::string Kept =
      Encode([&](TStream& S, TIpAnsiTextStream& T) { EncodeBase64(S, T, Stop.Callback()); }, In);
  EXPECT_EQ(Stop.Calls.size(), 1025u);
  EXPECT_EQ(Kept, Base64(In.substr(0, 46125)));
}

TEST(EncoderProgress, AbortStopsAtTheNextCheckAndKeepsWhatWasWritten) {
  const TextRow Rows[] = {
      {"base64 after the first block",
       Encode([](TStream& S, TIpAnsiTextStream& T) { ProgressLog L{{}, 1}; EncodeBase64(S, T, L.Callback()); },
              Bytes(450)),
       Base64(Bytes(45))},
      {"text after the first line",
       Encode([](TStream& S, TIpAnsiTextStream& T) { ProgressLog L{{}, 1}; EncodeAsText(S, T, L.Callback()); },
              "one\ntwo\n"),
       "one\r\n"},
      {"quoted-printable after the first 1024 bytes",
       Encode([](TStream& S, TIpAnsiTextStream& T) { ProgressLog L{{}, 1}; EncodeQuoted(S, T, L.Callback()); },
              std::string(1023, 'q') + "\r\nrest"),
       Quoted(std::string(1023, 'q') + "\r")},
      {"uuencode still closes",
       Encode([](TStream& S, TIpAnsiTextStream& T) { ProgressLog L{{}, 1}; EncodeUUE(S, T, "f", L.Callback()); },
              Bytes(100)),
       Uue(Bytes(45), "f")},
      {"BinHex writes nothing",
       Encode([](TStream& S, TIpAnsiTextStream& T) { ProgressLog L{{}, 2}; EncodeBinHex(S, T, "f", L.Callback()); },
              Bytes(100)),
       ""},
  };
  for (const TextRow& R : Rows) EXPECT_EQ(R.Input, R.Expected) << R.Name;
}
