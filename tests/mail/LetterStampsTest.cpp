// The Date and Message-ID that the shared rules put on every letter.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <set>

#include "mail/Letter.h"
#include "mail/LetterStamps.h"

namespace {

// Sets TZ for one scope; POSIX zone strings need no zone database.
class LocalZone {
 public:
  // The old value goes into a std::string before setenv runs, because the pointer from getenv may
  // stop being valid once the environment changes. Without tzset the C library could go on using
  // the zone it had read earlier.
  explicit LocalZone(const char* Zone) {
    if (const char* old = std::getenv("TZ")) FSaved = old, FHadZone = true;
    setenv("TZ", Zone, 1);
    tzset();
  }
  // Setting and unsetting are kept apart, so a process that started without TZ ends up without it
  // again, not with an empty one.
  ~LocalZone() {
    if (FHadZone) {
      setenv("TZ", FSaved.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string FSaved;
  // An empty FSaved cannot tell a TZ that was unset from one that was set to nothing; this flag
  // does.
  bool FHadZone = false;
};

TEST(LetterStamps, MailDateInTheLocalZone) {
  const std::time_t moment = 1797375541;  // 2026-12-15 22:59:01 UTC, a Tuesday
  // The sign in a POSIX zone string is what local time needs to reach UTC, so "-1" lies one hour
  // east. From 22:59:01 UTC, 3:30 less gives 19:29:01, and 5:45 more gives 04:44:01 on Wednesday.
  const struct {
    const char* Zone;
    const char* Expected;
  } rows[] = {
      {"<+0100>-1", "Tue, 15 Dec 2026 23:59:01 +0100"},
      {"UTC0", "Tue, 15 Dec 2026 22:59:01 +0000"},
      {"<-0330>3:30", "Tue, 15 Dec 2026 19:29:01 -0330"},
      {"<+0545>-5:45", "Wed, 16 Dec 2026 04:44:01 +0545"},  // the next day
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Zone);
    // Lives for one row only: its destructor puts TZ back before the next row sets its own.
    LocalZone zone(row.Zone);
    EXPECT_EQ(ip::MailDate(moment), row.Expected);
  }
  LocalZone zone("UTC0");
  EXPECT_EQ(ip::MailDate(1772499600), "Tue, 3 Mar 2026 01:00:00 +0000");  // day without a 0
}

TEST(LetterStamps, AddressDomain) {
  // An empty Expected means that no usable domain was found: no @, no closing angle bracket, an
  // empty label, a space or an underscore. An @ inside a quoted name does not count. The UTF-8
  // literal is split in two because the "c" after \xbc would be read as one more hex digit.
  const struct {
    const char* From;
    const char* Expected;
  } rows[] = {
      {"\"Ann Lee\" <ann@Example.com>", "Example.com"},
      {"ann@mail.example.org", "mail.example.org"},
      {"\"a@b <c>\" <ann@x.example>", "x.example"},
      {" ann@host ", "host"},
      {"ann@[192.0.2.1]", "[192.0.2.1]"},
      {"F", ""},
      {"\"Ann\" <ann>", ""},
      {"\"Ann\" <ann@x.example", ""},
      {"ann@", ""},
      {"ann@bad domain", ""},
      {"ann@exa..mple", ""},
      {"ann@.example", ""},
      // A domain in another script stands there as its A-labels.
      {"ann@b\xc3\xbc"
       "cher.example",
       "xn--bcher-kva.example"},
      {"ann@a_b.example", ""},
      {"ann@[1.2.3.4\r\n]", ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(ip::AddressDomain(row.From), row.Expected) << row.From;
  }
}

TEST(LetterStamps, NewMessageIdsAreUniqueAndWellFormed) {
  // Some hex digits, a dot, exactly 32 more hex digits, then the domain as it was passed in.
  const std::regex form("<[0-9a-f]+\\.[0-9a-f]{32}@example\\.org>");
  // A set drops duplicates, so it reaches 1000 entries only if no two IDs were equal.
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = ip::NewMessageID("example.org");
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

// Fills a new message on each call, so the ID returned is the one this FillMessage put there and
// not a leftover of an earlier call.
std::string FilledID(const ip::TLetter& Letter) {
  ip::TIpMailMessage message;
  message.NewMessage();
  ip::FillMessage(Letter, message);
  return message.MessageID();
}

TEST(LetterStamps, SharedRulesStampEveryLetter) {
  ip::TLetter letter;
  letter.From = "\"Ann\" <ann@example.com>";
  letter.MailTo = {"bob@example.org"};
  // The same letter filled twice must give two IDs, since it names none of its own.
  const std::string first = FilledID(letter), second = FilledID(letter);
  EXPECT_NE(first, second);
  for (const std::string& id : {first, second}) {
    EXPECT_EQ(id.front(), '<');
    EXPECT_EQ(id.substr(id.find('@')), "@example.com>");
  }

  // The Date holds whole seconds and the clock may tick during FillMessage, so the time is taken
  // on both sides and either one may match.
  const std::time_t before = std::time(nullptr);
  ip::TIpMailMessage message;
  message.NewMessage();
  ip::FillMessage(letter, message);
  const std::time_t after = std::time(nullptr);
  EXPECT_TRUE(message.Date() == ip::MailDate(before) || message.Date() == ip::MailDate(after))
      << message.Date();

  // "F" has no domain to offer, so the ID takes MessageIDDomain, and once that is cleared too,
  // "localhost".
  letter.From = "F";
  letter.MessageIDDomain = "client.example";
  EXPECT_EQ(FilledID(letter).substr(FilledID(letter).find('@')), "@client.example>");
  letter.MessageIDDomain.clear();
  EXPECT_EQ(FilledID(letter).substr(FilledID(letter).find('@')), "@localhost>");

  // Values the letter brings itself are taken over unchanged, even an old date and a domain that
  // is not the sender's.
  letter.Date = "Mon, 1 Jan 2001 10:00:00 +0000";
  letter.MessageID = "<given@x>";
  message.NewMessage();
  ip::FillMessage(letter, message);
  EXPECT_EQ(message.Date(), letter.Date);
  EXPECT_EQ(message.MessageID(), "<given@x>");
}

// A CR or LF would end the header line and let the rest pass as a header of its own.
TEST(LetterStamps, LineBreaksAreRefusedAndTheValueKept) {
  ip::TIpMailMessage message;
  message.SetDate("d");
  message.SetMessageID("<id>");
  // The length 3 is needed for the last string: without it the constructor would stop at the NUL
  // and leave a harmless "a".
  for (const std::string& bad : {std::string("a\r\nBcc: x"), std::string("a\nb"),
                                 std::string("a\rb"), std::string("a\0b", 3)}) {
    EXPECT_THROW(message.SetDate(bad), ip::EIpBaseException);
    EXPECT_THROW(message.SetMessageID(bad), ip::EIpBaseException);
  }
  EXPECT_EQ(message.Date(), "d");
  EXPECT_EQ(message.MessageID(), "<id>");
  // EXPECT_THROW cannot look at the text of the exception, so it is caught by hand, and FAIL
  // reports a call that raised nothing. The CR and LF must show up as \x0d and \x0a, which keeps
  // the error itself on one line.
  try {
    message.SetMessageID("<a@x>\r\n");
    FAIL();
  } catch (const ip::EIpBaseException& e) {
    EXPECT_STREQ(
        e.what(),
        "The Message-ID header value holds a CR, LF or NUL character: \"<a@x>\\x0d\\x0a\"");
  }
}

}  // namespace
