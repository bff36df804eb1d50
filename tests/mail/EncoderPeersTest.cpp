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

using testutil::Encode;
using testutil::RandomBytes;

// Goes in front of a shell command whose script stands in single quotes, so the scripts below may
// use double quotes only.
const std::string Python = "/usr/bin/python3";

// Replaces every From, going on behind the text just put in. With "\n" to "\r\n" the new LF would
// otherwise be found again and the loop would not end. From must not be empty, since an empty text
// is found at every position.
std::string Replace(std::string S, const std::string& From, const std::string& To) {
  for (std::size_t p = 0; (p = S.find(From, p)) != std::string::npos; p += To.size())
    S.replace(p, From.size(), To);
  return S;
}

}  // namespace

// coreutils ends its lines with a bare LF, so its output is brought to CR LF before the
// comparison. Both wrap at 76 characters, which is 57 source bytes.
TEST(EncoderPeers, Base64EqualsCoreutilsWithCrLf) {
  std::vector<std::size_t> sizes;
  // Every size up to 200 covers each remainder of a division by 3, and so each padding, on the
  // first lines and at their edges.
  for (std::size_t n = 0; n <= 200; ++n) sizes.push_back(n);
  // The larger sizes lie on and beside 4096 and 46080 bytes, the latter being 1024 blocks of 45,
  // where the encoder goes on to its next piece of the source.
  for (std::size_t n : {4095, 4096, 4097, 45 * 1024 - 1, 45 * 1024, 45 * 1024 + 1, 100000})
    sizes.push_back(n);
  for (std::size_t n : sizes) {
    // The second argument is derived from the size, so each size has its own bytes and a failing
    // one can be run again with the same data.
    const std::string in = RandomBytes(n, static_cast<unsigned>(n));
    const std::string ours =
        Encode([](TStream& S, TIpAnsiTextStream& T) { EncodeBase64(S, T, nullptr); }, in);
    const testutil::CommandResult peer = testutil::RunCommand("base64 -w 76", in);
    ASSERT_EQ(peer.ExitCode, 0);
    ASSERT_EQ(ours, Replace(peer.Output, "\n", "\r\n")) << n << " bytes";
  }
}

// With -w 0 the peer writes neither line breaks nor a final LF, so the outputs compare as they
// are. Sizes 57 and 58 are where a wrapped encoding would begin its second line.
TEST(EncoderPeers, Base64StringEqualsCoreutilsUnwrapped) {
  for (std::size_t n : {0, 1, 2, 3, 4, 57, 58, 200}) {
    const std::string in = RandomBytes(n, 7 + static_cast<unsigned>(n));
    const testutil::CommandResult peer = testutil::RunCommand("base64 -w 0", in);
    ASSERT_EQ(peer.ExitCode, 0);
    EXPECT_EQ(EncodeBase64String(in), peer.Output) << n << " bytes";
  }
}

// A failed assert in the script gives a nonzero exit code, which the test then sees. Splitting at
// CR LF leaves an empty piece after the last line end, so the three last pieces are the
// zero-length line, "end" and that empty one; what lies between them and the begin line is data,
// and for an empty source there is none.
TEST(EncoderPeers, UuencodeDecodesWithPythonBinascii) {
  // Checks the frame lines and decodes every data line on its own.
  const std::string decoder =
      Python +
      " -c 'import sys, binascii\n"
      "lines = sys.stdin.buffer.read().split(b\"\\r\\n\")\n"
      "assert lines[0] == b\"begin 600 data.bin\", lines[0]\n"
      "assert lines[-3:] == [b\"`\", b\"end\", b\"\"], lines[-3:]\n"
      "sys.stdout.buffer.write(b\"\".join(binascii.a2b_uu(l) for l in lines[1:-3]))'";
  // A full line carries 45 bytes, so the sizes step across one line (44 to 46), two lines (89 to
  // 91) and 1024 lines.
  for (std::size_t n : {0, 1, 2, 3, 44, 45, 46, 89, 90, 91, 1000, 45 * 1024 + 2}) {
    const std::string in = RandomBytes(n, 100 + static_cast<unsigned>(n));
    const std::string body =
        Encode([](TStream& S, TIpAnsiTextStream& T) { EncodeUUE(S, T, "data.bin", nullptr); }, in);
    const testutil::CommandResult peer = testutil::RunCommand(decoder, body);
    ASSERT_EQ(peer.ExitCode, 0) << n << " bytes";
    EXPECT_EQ(peer.Output, in) << n << " bytes";
  }
}

// Decoding must give back the input with its line ends made CR LF, or in the binary form the input
// unchanged.
TEST(EncoderPeers, QuotedPrintableDecodesWithPythonQuopri) {
  const std::string decoder =
      Python +
      " -c 'import sys, quopri; "
      "sys.stdout.buffer.write(quopri.decodestring(sys.stdin.buffer.read()))'";
  // Random lines of every byte but CR and LF, of lengths around the soft-break limits.
  std::string randomLines;
  // A fixed seed gives the same lines on every run.
  std::mt19937 gen(5);
  for (int line = 0; line < 300; ++line) {
    // The first 160 lines have the lengths 0 to 159, so every length up to twice a coded line
    // occurs; the others are of random length below 400.
    const std::size_t len = line < 160 ? static_cast<std::size_t>(line) : gen() % 400;
    for (std::size_t i = 0; i < len; ++i) {
      char c;
      // A CR or LF inside a line would itself be taken as a line end and come back as CR LF, and
      // the row could no longer expect its own input.
      do c = static_cast<char>(gen() & 0xFF);
      while (c == '\n' || c == '\r');
      randomLines += c;
    }
    randomLines += "\r\n";
  }
  struct Row {
    const char* Name;
    std::string Input;
    std::string Expected;
    TIpQuotedForm Form = qfText;
  };
  const std::string text =
      "Dear all,\r\n\r\nthe sum is 2+2=4 and x==y.  \r\ntrailing tab\t\r\n"
      "caf\xe9 na\xefve \xff\x80\r\n" +
      std::string(300, 'L') + "\r\n" +
      "words words words words words words words words words words words words words words "
      "words\r\n";
  // The binary row calls RandomBytes twice with the same arguments and relies on getting the same
  // bytes. In the lone CR row, CR CR LF counts as two breaks: the first CR is one, and the CR LF
  // after it another.
  const Row rows[] = {
      {"CR LF text", text, text},
      {"random lines", randomLines, randomLines},
      {"bare LF keeps every break", "one\ntwo = 2 \n\nfour\t\n" + std::string(200, 'z') + "\n",
       "one\r\ntwo = 2 \r\n\r\nfour\t\r\n" + std::string(200, 'z') + "\r\n"},
      {"lone CR is a line end", "one\rtwo\r\rthree\r\r\n", "one\r\ntwo\r\n\r\nthree\r\n\r\n"},
      {"non-ASCII text and a NUL",
       "Gr\xc3\xbc\xc3\x9f\xe6\x97\xa5\xf0\x9f\x98\x80" + std::string(1, '\0') + "\r\n" +
           std::string(2000, '\xe9') + "\r\n",
       "Gr\xc3\xbc\xc3\x9f\xe6\x97\xa5\xf0\x9f\x98\x80" + std::string(1, '\0') + "\r\n" +
           std::string(2000, '\xe9') + "\r\n"},
      {"binary, every byte value", RandomBytes(5000, 9), RandomBytes(5000, 9), qfBinary},
      {"binary, line ends of every kind", "a\r\nb\nc\rd\n\r", "a\r\nb\nc\rd\n\r", qfBinary},
  };
  for (const Row& r : rows) {
    const std::string body = Encode(
        [&](TStream& S, TIpAnsiTextStream& T) { EncodeQuoted(S, T, nullptr, r.Form); }, r.Input);
    const testutil::CommandResult peer = testutil::RunCommand(decoder, body);
    ASSERT_EQ(peer.ExitCode, 0) << r.Name;
    EXPECT_EQ(peer.Output, r.Expected) << r.Name;
  }
}

// Python is given the start value 0, which is also where BinHexCrc begins when no third argument
// is passed. print writes the number in decimal with an LF, hence the "\n" added to ours.
TEST(EncoderPeers, BinHexCrcEqualsPythonCrcHqx) {
  for (std::size_t n : {1, 2, 17, 1000, 65537}) {
    const std::string in = RandomBytes(n, 300 + static_cast<unsigned>(n));
    const testutil::CommandResult peer = testutil::RunCommand(
        Python + " -c 'import sys, binascii; print(binascii.crc_hqx(sys.stdin.buffer.read(), 0))'",
        in);
    ASSERT_EQ(peer.ExitCode, 0);
    EXPECT_EQ(std::to_string(BinHexCrc(reinterpret_cast<const std::uint8_t*>(in.data()), n)) + "\n",
              peer.Output)
        << n << " bytes";
  }
}

// The encoder is given a path with directories, while the file expected from hexbin bears only the
// last part, in capitals.
TEST(EncoderPeers, BinHexDecodesWithHexbin) {
  struct Row {
    const char* Name;
    std::string Input;
  };
  std::string runs;
  // BinHex packs repeated bytes with the marker 0x90 and a one-byte count, so the lengths sit
  // round the shortest runs worth packing and round 255. The marker added before the x joins the
  // run of markers ahead of it: for a length of 255 there are 255 equal bytes, then 256 markers,
  // then x.
  for (int len : {1, 2, 3, 4, 254, 255, 256, 257, 258, 600}) {
    runs += std::string(static_cast<std::size_t>(len), static_cast<char>(len));
    runs += std::string(static_cast<std::size_t>(len), '\x90');
    runs += "\x90x";
  }
  const Row rows[] = {
      {"empty", ""},
      {"one byte", "A"},
      {"marker bytes and runs", runs},
      {"random", RandomBytes(100000, 9)},
      {"zeros", std::string(70000, '\0')},
  };
  for (const Row& r : rows) {
    // A new directory for each row, so that a file left by the row before cannot pass for this
    // one's output.
    testutil::TempDir dir;
    const std::string body =
        Encode([](TStream& S,
                  TIpAnsiTextStream& T) { EncodeBinHex(S, T, "/some/path/Report.pdf", nullptr); },
               r.Input);
    testutil::WriteFile(dir.File("body.hqx"), body);
    // -d writes the data fork alone, named after the name in the header.
    const testutil::CommandResult peer =
        testutil::RunCommand("cd '" + dir.Path + "' && hexbin -d body.hqx 2>&1");
    ASSERT_EQ(peer.ExitCode, 0) << r.Name << ": " << peer.Output;
    EXPECT_EQ(testutil::ReadFile(dir.File("REPORT.PDF.data")), r.Input) << r.Name;
  }
}
