// Round trips through encoders and decoders nobody here wrote: coreutils base64, Python's
// binascii and quopri, and hexbin of macutils.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "mail/Encoders.h"
#include "tests/common/RunCommand.h"
#include "tests/common/TestData.h"

using namespace ip;

namespace {

using testutil::RandomBytes;
using testutil::Encode;

const std::string Python = "/usr/bin/python3";

std::string Replace(std::string S, const std::string& From, const std::string& To) {
  for (std::size_t P = 0; (P = S.find(From, P)) != std::string::npos; P += To.size())
    S.replace(P, From.size(), To);
  return S;
}

}  // namespace

TEST(EncoderPeers, Base64EqualsCoreutilsWithCrLf) {
  std::vector<std::size_t> Sizes;
  for (std::size_t N = 0; N <= 200; ++N) Sizes.push_back(N);
  for (std::size_t N : {4095, 4096, 4097, 45 * 1024 - 1, 45 * 1024, 45 * 1024 + 1, 100000})
    Sizes.push_back(N);
  for (std::size_t N : Sizes) {
    const std::string In = RandomBytes(N, static_cast<unsigned>(N));
    const std::string Ours =
        Encode([](TStream& S, TIpAnsiTextStream& T) { EncodeBase64(S, T, nullptr); }, In);
    const testutil::CommandResult Peer = testutil::RunCommand("base64 -w 76", In);
    ASSERT_EQ(Peer.ExitCode, 0);
    ASSERT_EQ(Ours, Replace(Peer.Output, "\n", "\r\n")) << N << " bytes";
  }
}

TEST(EncoderPeers, Base64StringEqualsCoreutilsUnwrapped) {
  for (std::size_t N : {0, 1, 2, 3, 4, 57, 58, 200}) {
    const std::string In = RandomBytes(N, 7 + static_cast<unsigned>(N));
    const testutil::CommandResult Peer = testutil::RunCommand("base64 -w 0", In);
    ASSERT_EQ(Peer.ExitCode, 0);
    EXPECT_EQ(EncodeBase64String(In), Peer.Output) << N << " bytes";
  }
}

TEST(EncoderPeers, UuencodeDecodesWithPythonBinascii) {
  // Checks the frame lines and decodes every data line on its own.
  const std::string Decoder = Python +
                              " -c 'import sys, binascii\n"
                              "lines = sys.stdin.buffer.read().split(b\"\\r\\n\")\n"
                              "assert lines[0] == b\"begin 600 data.bin\", lines[0]\n"
                              "assert lines[-3:] == [b\"`\", b\"end\", b\"\"], lines[-3:]\n"
                              "sys.stdout.buffer.write(b\"\".join(binascii.a2b_uu(l) for l in lines[1:-3]))'";
  for (std::size_t N : {0, 1, 2, 3, 44, 45, 46, 89, 90, 91, 1000, 45 * 1024 + 2}) {
    const std::string In = RandomBytes(N, 100 + static_cast<unsigned>(N));
    const std::string Body =
        Encode([](TStream& S, TIpAnsiTextStream& T) { EncodeUUE(S, T, "data.bin", nullptr); }, In);
    const testutil::CommandResult Peer = testutil::RunCommand(Decoder, Body);
    ASSERT_EQ(Peer.ExitCode, 0) << N << " bytes";
    EXPECT_EQ(Peer.Output, In) << N << " bytes";
  }
}

TEST(EncoderPeers, QuotedPrintableDecodesWithPythonQuopri) {
  const std::string Decoder =
      Python + " -c 'import sys, quopri; sys.stdout.buffer.write(quopri.decodestring(sys.stdin.buffer.read()))'";
  // Random lines of every byte but LF, of lengths around the soft-break limits.
  std::string RandomLines;
  std::mt19937 Gen(5);
  for (int Line = 0; Line < 300; ++Line) {
    const std::size_t Len = Line < 160 ? static_cast<std::size_t>(Line) : Gen() % 400;
    for (std::size_t I = 0; I < Len; ++I) {
      char C;
      do C = static_cast<char>(Gen() & 0xFF); while (C == '\n');
      RandomLines += C;
    }
    RandomLines += "\r\n";
  }
  struct Row {
    const char* Name;
    std::string Input;
    std::string Expected;
  };
  const std::string Text =
      "Dear all,\r\n\r\nthe sum is 2+2=4 and x==y.  \r\ntrailing tab\t\r\n"
      "caf\xe9 na\xefve \xff\x80\r\n" + std::string(300, 'L') + "\r\n" +
      "words words words words words words words words words words words words words words words\r\n";
  const Row Rows[] = {
      {"CR LF text", Text, Text},
      {"random lines", RandomLines, RandomLines},
      {"bare LF keeps every break", "one\ntwo = 2 \n\nfour\t\n" + std::string(200, 'z') + "\n",
       "one\r\ntwo = 2 \r\n\r\nfour\t\r\n" + std::string(200, 'z') + "\r\n"},
      {"lone CR arrives as CR", "one\rtwo\r\rthree\r\r\n", "one\rtwo\r\rthree\r\r\n"},
      {"non-ASCII text and a NUL", "Gr\xc3\xbc\xc3\x9f\xe6\x97\xa5\xf0\x9f\x98\x80" + std::string(1, '\0') + "\r\n" +
       std::string(2000, '\xe9') + "\r\n", "Gr\xc3\xbc\xc3\x9f\xe6\x97\xa5\xf0\x9f\x98\x80" + std::string(1, '\0') + "\r\n" +
       std::string(2000, '\xe9') + "\r\n"},
  };
  for (const Row& R : Rows) {
    const std::string Body =
        Encode([](TStream& S, TIpAnsiTextStream& T) { EncodeQuoted(S, T, nullptr); }, R.Input);
    const testutil::CommandResult Peer = testutil::RunCommand(Decoder, Body);
    ASSERT_EQ(Peer.ExitCode, 0) << R.Name;
    EXPECT_EQ(Peer.Output, R.Expected) << R.Name;
  }
}

TEST(EncoderPeers, BinHexCrcEqualsPythonCrcHqx) {
  for (std::size_t N : {1, 2, 17, 1000, 65537}) {
    const std::string In = RandomBytes(N, 300 + static_cast<unsigned>(N));
    const testutil::CommandResult Peer = testutil::RunCommand(
        Python + " -c 'import sys, binascii; print(binascii.crc_hqx(sys.stdin.buffer.read(), 0))'", In);
    ASSERT_EQ(Peer.ExitCode, 0);
    EXPECT_EQ(std::to_string(BinHexCrc(reinterpret_cast<const std::uint8_t*>(In.data()), N)) + "\n",
              Peer.Output)
        << N << " bytes";
  }
}

TEST(EncoderPeers, BinHexDecodesWithHexbin) {
  struct Row {
    const char* Name;
    std::string Input;
  };
  std::string Runs;
  for (int Len : {1, 2, 3, 4, 254, 255, 256, 257, 258, 600}) {
    Runs += std::string(static_cast<std::size_t>(Len), static_cast<char>(Len));
    Runs += std::string(static_cast<std::size_t>(Len), '\x90');
    Runs += "\x90x";
  }
  const Row Rows[] = {
      {"empty", ""},
      {"one byte", "A"},
      {"marker bytes and runs", Runs},
      {"random", RandomBytes(100000, 9)},
      {"zeros", std::string(70000, '\0')},
  };
  for (const Row& R : Rows) {
    testutil::TempDir Dir;
    const std::string Body = Encode(
        [](TStream& S, TIpAnsiTextStream& T) { EncodeBinHex(S, T, "/some/path/Report.pdf", nullptr); },
        R.Input);
    testutil::WriteFile(Dir.File("body.hqx"), Body);
    // -d writes the data fork alone, named after the name in the header.
    const testutil::CommandResult Peer =
        testutil::RunCommand("cd '" + Dir.Path + "' && hexbin -d body.hqx 2>&1");
    ASSERT_EQ(Peer.ExitCode, 0) << R.Name << ": " << Peer.Output;
    EXPECT_EQ(testutil::ReadFile(Dir.File("REPORT.PDF.data")), R.Input) << R.Name;
  }
}
