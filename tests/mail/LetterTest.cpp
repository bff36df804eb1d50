// The rules that turn a person's letter into a message and its wire text.

#include <gtest/gtest.h>

#include "mail/Letter.h"
#include "tests/common/RunCommand.h"

namespace {

using ip::TStringList;

TEST(Letter, JoinKeywords) {
  struct Row {
    TStringList Lines;
    std::string Expected;
  };
  const Row rows[] = {
      {{}, ""},
      {{""}, ""},
      {{"x;", "   ", "y"}, "x;y"},
      {{"", "b"}, ";b"},  // an empty first line still starts the text
      {{" a ;", "\tb;;", "c"}, "a ;b;;c"},  // trimmed first, then one ";" dropped
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ip::JoinKeywords(row.Lines), row.Expected);
  }
}

TEST(Letter, MailFromTextAndCuts) {
  EXPECT_EQ(ip::MailFromText("Ann Lee", "ann@x"), "\"Ann Lee\" <ann@x>");
  EXPECT_EQ(ip::MailFromText("", ""), "\"\" <>");

  ip::TLetter letter;
  for (int i = 0; i < 25; ++i) letter.MailTo.push_back("to" + std::to_string(i));
  for (int i = 0; i < 7; ++i) letter.CC.push_back("cc" + std::to_string(i));
  letter.BCC = {"b1"};
  ip::CutRecipientLists(letter);
  ASSERT_EQ(letter.MailTo.size(), 20u);
  EXPECT_EQ(letter.MailTo.back(), "to19");
  ASSERT_EQ(letter.CC.size(), 5u);
  EXPECT_EQ(letter.CC.back(), "cc4");
  EXPECT_EQ(letter.BCC.size(), 1u);
}

TEST(Letter, ToBoxIsTheOnlyRecipientWhenTheListIsEmpty) {
  ip::TLetter letter;
  letter.ToEditText = "typed@x";
  ip::TIpMailMessage message;
  message.NewMessage();
  ip::FillMessage(letter, message);
  EXPECT_EQ(message.MailTo, TStringList{"typed@x"});

  letter.MailTo = {"listed@x"};
  message.NewMessage();
  ip::FillMessage(letter, message);
  EXPECT_EQ(message.MailTo, TStringList{"listed@x"});
}

TEST(Letter, AttachmentsMakeAMultipartLetterWithThePreamble) {
  ip::TLetter letter;
  letter.From = "F";
  letter.MailTo = {"a@x"};
  letter.TextLines = {"Hello"};
  letter.Attachments = {"unused.bin"};
  ip::TIpMailMessage message;
  message.NewMessage();
  ip::FillMessage(letter, message);
  EXPECT_EQ(message.ContentType, "multipart");
  EXPECT_EQ(message.ContentSubtype, "mixed");
  ASSERT_EQ(message.MimeParts.Count(), 1);
  ip::TIpMimeEntity* text = message.MimeParts.Items(0);
  EXPECT_EQ(text->ContentType, "text");
  EXPECT_EQ(text->ContentSubtype, "plain");
  text->Body->SetPosition(0);
  EXPECT_EQ(text->Body->ReadLine(), "Hello");
  message.Body->SetPosition(0);
  EXPECT_EQ(message.Body->ReadLine(), ip::MimePreambleLines[0]);
  EXPECT_EQ(message.Body->ReadLine(), ip::MimePreambleLines[1]);
}

std::string WireText(ip::TIpMessage& message) {
  std::string all, line;
  message.SetMessagePosition(0);
  while (!message.AtEndOfMessage()) {
    message.ReadLineCRLF(line);
    all += line;
  }
  return all;
}

TEST(Letter, ComposeNamesBccOnlyWhenAskedAndKeepsAnXMailerOfItsOwn) {
  ip::TIpMailMessage message;
  message.NewMessage();
  message.From = "F";
  message.MailTo = {"a@x"};
  message.BCC = {"hidden@x"};
  message.UserFields = {"x-mailer: mine"};
  const TStringList recipients = ip::ComposeLetter(message, {}, "Quorix software", false);
  EXPECT_EQ(recipients, (TStringList{"a@x", "hidden@x"}));
  EXPECT_EQ(WireText(message), "From: F\r\nTo: a@x\r\nx-mailer: mine\r\n\r\n");
  EXPECT_EQ(message.BCC, TStringList{"hidden@x"});  // given back for RCPT TO

  message.UserFields.clear();
  ip::ComposeLetter(message, {}, "Quorix software", true);
  EXPECT_EQ(WireText(message), "From: F\r\nTo: a@x\r\nBCC: hidden@x\r\nX-Mailer: Quorix software\r\n\r\n");
}

TEST(Letter, ComposeRefusesALetterWithoutRecipientsAndKeepsBccAfterAFailure) {
  ip::TIpMailMessage message;
  message.NewMessage();
  try {
    ip::ComposeLetter(message, {}, "X", false);
    FAIL() << "composed a letter without recipients";
  } catch (const ip::EIpBaseException& e) {
    EXPECT_STREQ(e.what(), "No recipients specified");
  }

  testutil::TempDir dir;
  message.BCC = {"hidden@x"};
  EXPECT_THROW(ip::ComposeLetter(message, {dir.File("missing.bin")}, "X", false),
               ip::EIpBaseException);
  EXPECT_EQ(message.BCC, TStringList{"hidden@x"});
}

}  // namespace
