// 8-bit parts and the 8BITMIME extension (RFC 6152): a letter that holds a part in 8-bit lines
// says BODY=8BITMIME where the server offers 8BITMIME, and goes with that part quoted-printable
// where it does not.

#include <gtest/gtest.h>

#include "tests/common/RunCommand.h"
#include "tests/common/TestData.h"
#include "tests/smtp/AiosmtpdServer.h"
#include "tests/smtp/SmtpTestSupport.h"

namespace {

using smtptest::Action;
using smtptest::Command;
using smtptest::ScriptedServer;

const std::string EightBitText =
    "Gr\xC3\xBC\xC3\x9F"
    "e aus K\xC3\xB6ln\r\n.a line that begins with a dot\r\nlast line\r\n";

class EightBitMime : public smtptest::ClientTest {
 protected:
  // A letter with a file attached (base64) and, when asked, a part of UTF-8 text in 8bit, as a
  // user of the component makes one.
  void FillLetter(bool WithEightBitPart) {
    ip::TLetter letter;
    letter.From = "\"Ann\" <ann@x.test>";
    letter.MailTo = {"bob@x.test"};
    letter.Subject = "Notes";
    letter.Text = ip::TLetterText::FromLines({"Hello"});
    letter.Date = "Tue, 15 Dec 2026 23:59:01 +0100";
    letter.MessageID = "<1.2@x.test>";
    const std::string file = Files.File("data.bin");
    testutil::WriteFile(file, testutil::RandomBytes(300, 4));
    letter.Attachments = {file};
    Client.Message()->NewMessage();
    ip::FillMessage(letter, *Client.Message());
    Client.Attachments = letter.Attachments;
    if (!WithEightBitPart) return;
    ip::TIpMimeEntity* part = Client.Message()->AddPart();
    part->ContentType = "text";
    part->ContentSubtype = "plain";
    part->CharSet = "utf-8";
    part->ContentName = "notes.txt";
    part->ContentDisposition = "attachment";
    part->ContentTransferEncoding = ip::em8Bit;
    part->EncodeBodyText(ip::TLetterText::FromBytes(EightBitText), "notes.txt");
  }

  // The composed size, read while the client still holds the letter.
  void KeepComposedSize() {
    Client.OnStateChange = [this](ip::TIpCustomSmtpClient* C, ip::TIpSmtpStates S) {
      if (S == ip::ssSendMessage) ComposedSize = C->Message()->MessageSize();
    };
  }

  testutil::TempDir Files;
  std::int64_t ComposedSize = -1;
};

// The letter as the server keeps it: a dot doubled at the start of a line taken back.
std::string Unstuffed(const std::string& Data) {
  std::string letter;
  for (std::size_t start = 0; start < Data.size();) {
    std::size_t end = Data.find("\r\n", start);
    end = end == std::string::npos ? Data.size() : end + 2;
    const std::size_t stuffed = Data.compare(start, 2, "..") == 0 ? 1 : 0;
    letter.append(Data, start + stuffed, end - start - stuffed);
    start = end;
  }
  return letter;
}

TEST_F(EightBitMime, MailFromSaysBody8BitMimeOnlyForAn8BitPartAndAServerThatOffersIt) {
  const struct {
    const char* Ehlo;
    bool Part;
    const char* Parameters;  // after the address; N stands for the composed size
    const char* Encoding;    // the 8-bit part's on the wire
  } rows[] = {
      {"250-test.invalid\r\n250-SIZE 10485760\r\n250 8BITMIME\r\n", true, " SIZE=N BODY=8BITMIME",
       "8bit"},
      {"250-test.invalid\r\n250 8bitmime\r\n", true, " BODY=8BITMIME", "8bit"},
      {"250-test.invalid\r\n250 SIZE 10485760\r\n", true, " SIZE=N", "quoted-printable"},
      {"250 test.invalid\r\n", true, "", "quoted-printable"},
      {"250-test.invalid\r\n250-SIZE 10485760\r\n250 8BITMIME\r\n", false, " SIZE=N", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.Ehlo) + (row.Part ? "with an 8-bit part" : "without one"));
    ScriptedServer server([&](const Command& C) -> std::optional<Action> {
      if (!C.InData && C.Line.rfind("EHLO", 0) == 0) return Action{row.Ehlo};
      return std::nullopt;
    });
    FillLetter(row.Part);
    KeepComposedSize();
    Rec.Reset();
    Client.SendMail(server.Address(), true);
    ASSERT_TRUE(RunToClose(1));
    ASSERT_TRUE(Rec.Has("task 2"));
    ASSERT_EQ(server.Letters().size(), 1u);
    const std::string letter = Unstuffed(server.Letters()[0]);
    EXPECT_EQ(static_cast<std::size_t>(ComposedSize), letter.size());
    std::string parameters = row.Parameters;
    if (const std::size_t n = parameters.find('N'); n != std::string::npos) {
      parameters.replace(n, 1, std::to_string(ComposedSize));
    }
    EXPECT_EQ(server.Commands().at(1), "MAIL FROM:<ann@x.test>" + parameters);
    if (row.Encoding == nullptr) continue;
    const std::size_t part = letter.find("name=\"notes.txt\"");
    ASSERT_NE(part, std::string::npos);
    EXPECT_NE(letter.find(std::string("Content-Transfer-Encoding: ") + row.Encoding, part),
              std::string::npos)
        << letter;
  }
}

// Against a real server: with 8BITMIME offered the part arrives in 8bit after BODY=8BITMIME,
// without it in quoted-printable, and either way a reader decodes the bytes given.
TEST_F(EightBitMime, AiosmtpdGetsThePartIn8BitOrQuotedPrintableAndTheSameContent) {
  const std::string reader =
      "/usr/bin/python3 -c '\n"
      "import email, email.policy, sys\n"
      "m = email.message_from_binary_file(sys.stdin.buffer, policy=email.policy.default)\n"
      "print(sum(len(p.defects) for p in m.walk()))\n"
      "for p in m.walk():\n"
      "    if p.get_filename() == \"notes.txt\":\n"
      "        print(p[\"Content-Transfer-Encoding\"], p.get_payload(decode=True).hex())\n"
      "'";
  // Python gives the text's lines with its own line ends.
  std::string hex;
  for (const char c : EightBitText) {
    if (c == '\r') continue;
    static constexpr char Digits[] = "0123456789abcdef";
    hex += Digits[static_cast<unsigned char>(c) >> 4];
    hex += Digits[static_cast<unsigned char>(c) & 15];
  }
  for (const bool offered : {true, false}) {
    SCOPED_TRACE(offered ? "8BITMIME offered" : "8BITMIME not offered");
    std::vector<std::string> options{"--size-limit", "10000000"};
    if (!offered) options.push_back("--without-8bitmime");
    smtptest::AiosmtpdServer server(options);
    FillLetter(true);
    Rec.Reset();
    Client.SendMail(server.Address(), true);
    ASSERT_TRUE(RunToClose(1));
    ASSERT_TRUE(Rec.Has("task 2"));
    const std::string letter = server.File("mail-1.eml");
    EXPECT_EQ(server.File("mail-1.options"),
              "SIZE=" + std::to_string(letter.size()) + (offered ? " BODY=8BITMIME" : ""));
    const testutil::CommandResult seen = testutil::RunCommand(reader, letter);
    ASSERT_EQ(seen.ExitCode, 0);
    EXPECT_EQ(seen.Output,
              "0\n" + std::string(offered ? "8bit " : "quoted-printable ") + hex + "\n");
  }
}

}  // namespace
