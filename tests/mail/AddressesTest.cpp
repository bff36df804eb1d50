// One mailbox read from the text a person types, and address lists cut at their commas.

#include <gtest/gtest.h>

#include "mail/Addresses.h"

namespace {

// ParseMailbox strips what only frames the text: brackets, comments, blanks at the ends and round
// the @, and the quotes and backslashes of a display name. The quotes of a local part stay, being
// part of the address, so "a@b" <"x,y"@x.test> gives the name a@b and the address "x,y"@x.test. An
// address with no name before it leaves DisplayName empty, even where a comment after it holds
// one.
TEST(Addresses, OneMailboxGivesItsDisplayNameAndAddress) {
  const struct {
    std::string Text, DisplayName, Address;
  } rows[] = {
      {"ann@x.test", "", "ann@x.test"},
      {"  ann@x.test\t", "", "ann@x.test"},
      {"<ann@x.test>", "", "ann@x.test"},
      {"Ann Lee <ann@x.test>", "Ann Lee", "ann@x.test"},
      {"\"Ann Lee\" <ann@x.test>", "Ann Lee", "ann@x.test"},
      {"\"\" <ann@x.test>", "", "ann@x.test"},
      // The window's From text, blanks inside the brackets included.
      {"\"\" < ann@x.test >", "", "ann@x.test"},
      {"\"Lee, Ann\" <ann@x.test>", "Lee, Ann", "ann@x.test"},
      // Typed unquoted: only one address follows, so the commas are the name's.
      {"Lee, Ann <ann@x.test>", "Lee, Ann", "ann@x.test"},
      {"Lee,Ann, Jr. <ann@x.test>", "Lee,Ann, Jr.", "ann@x.test"},
      {"\"Ann \\\"The\\\" Lee\" <ann@x.test>", "Ann \"The\" Lee", "ann@x.test"},
      {"John Q. Public <jqp@x.test>", "John Q. Public", "jqp@x.test"},
      {"first.last+tag@sub.x.test", "", "first.last+tag@sub.x.test"},
      {"!#$%&'*+-/=?^_`{|}~@x.test", "", "!#$%&'*+-/=?^_`{|}~@x.test"},
      {"\"john doe\"@x.test", "", "\"john doe\"@x.test"},
      {"\"a@b\" <\"x,y\"@x.test>", "a@b", "\"x,y\"@x.test"},
      {"ann@[192.0.2.1]", "", "ann@[192.0.2.1]"},
      {"Ann <ann@[IPv6:2001:db8::1]>", "Ann", "ann@[IPv6:2001:db8::1]"},
      {"ann@x.test (Ann Lee)", "", "ann@x.test"},
      {"(work (main)) Ann <ann@x.test> (the \\) end)", "Ann", "ann@x.test"},
      {"Ann <ann @ x.test>", "Ann", "ann@x.test"},
      {"\"Ann\tLee\" <ann@x.test>", "Ann\tLee", "ann@x.test"},
      // UTF-8 in the name, the local part and the domain passes.
      {"\"M\xC3\xBCller, J\xC3\xBCrgen\" <j@x.test>", "M\xC3\xBCller, J\xC3\xBCrgen", "j@x.test"},
      {"J\xC3\xBCrgen <j\xC3\xBCrgen@b\xC3\xBC"
       "cher.test>",
       "J\xC3\xBCrgen",
       "j\xC3\xBCrgen@b\xC3\xBC"
       "cher.test"},
  };
  for (const auto& row : rows) {
    // EXPECT does not end the loop, so the trace is what tells which row a failure belongs to.
    SCOPED_TRACE(row.Text);
    // No field name is passed here; it matters only to the error text, which the refusal test
    // below compares.
    const ip::TMailbox mailbox = ip::ParseMailbox(row.Text);
    EXPECT_EQ(mailbox.DisplayName, row.DisplayName);
    EXPECT_EQ(mailbox.Address, row.Address);
  }
}

// Refusals come as EIpAddressError, and the whole message is compared, so a change of wording in
// the parser has to be made in these rows too. The order of the parser's checks shows as well: a
// text with several faults must report the one named in its row.
TEST(Addresses, TextThatIsNotOneMailboxIsRefusedSayingWhy) {
  // Error is the message after the words "The To address ". It quotes the input with control
  // characters spelled out, so a CR appears as the four characters \x0d, while bytes from 0x80 up
  // are quoted raw. The byte offset counts from 0: in ann followed by 0xFF the bad byte is at 3.
  // The row with a NUL gives its length, 11, because a plain literal would end before the NUL.
  const struct {
    std::string Text, Error;
    // Set for text that holds no address at all: nothing, only a comment, or an empty pair of
    // brackets. A row that leaves it out expects text that is there but malformed.
    bool Empty = false;
  } rows[] = {
      {"a@b.test>, <c@d.test", "'a@b.test>, <c@d.test' has text after the address"},
      {"a@b.test> SIZE=1 AUTH=<x@y", "'a@b.test> SIZE=1 AUTH=<x@y' has text after the address"},
      {"<a@b.test SIZE=1>", "'<a@b.test SIZE=1>' has text after the address inside <>"},
      {"<a@b.test> <c@d.test>", "'<a@b.test> <c@d.test>' has text after the address"},
      {"a@b.test, c@d.test", "'a@b.test, c@d.test' holds more than one address"},
      {"Ann <a@b.test>, c@d.test", "'Ann <a@b.test>, c@d.test' holds more than one address"},
      {"Lee, Ann <a@b.test>, c@d.test",
       "'Lee, Ann <a@b.test>, c@d.test' holds more than one address"},
      {"Ann, c@d.test", "'Ann, c@d.test' holds more than one address"},
      {", Ann <a@b.test>", "', Ann <a@b.test>' begins with a comma"},
      {"team: a@b.test, c@d.test;",
       "'team: a@b.test, c@d.test;' is a group, and a group is not "
       "a single address"},
      {"undisclosed-recipients:;",
       "'undisclosed-recipients:;' is a group, and a group is not a "
       "single address"},
      {"Ann Lee", "'Ann Lee' has no @"},
      {"<ann>", "'<ann>' has no @"},
      {"@x.test", "'@x.test' has nothing before the @"},
      {"<@relay.test:ann@x.test>", "'<@relay.test:ann@x.test>' has nothing before the @"},
      {"ann@", "'ann@' has no domain after the @"},
      {"Ann <ann@>", "'Ann <ann@>' has no domain after the @"},
      {"ann lee@x.test", "'ann lee@x.test' has blanks in the part before the @"},
      {"a..b@x.test", "'a..b@x.test' has a bad part before the @"},
      {".a@x.test", "'.a@x.test' has a bad part before the @"},
      {"\"a\".b@x.test", "'\"a\".b@x.test' has a bad part before the @"},
      {"a@x..test", "'a@x..test' has a bad domain"},
      {"a@x.test.", "'a@x.test.' has a bad domain"},
      {"a@[1.2.3.4", "'a@[1.2.3.4' has an unclosed ["},
      {"a@[1 2]", "'a@[1 2]' has a bad domain literal"},
      {"Ann <ann@x.test", "'Ann <ann@x.test' has no closing >"},
      {"Ann ann@x.test>", "'Ann ann@x.test>' has blanks in the part before the @"},
      {"ann@x.test>", "'ann@x.test>' has text after the address"},
      {"> ann@x.test", "'> ann@x.test' has a > without <"},
      {"\"Ann <ann@x.test>", "'\"Ann <ann@x.test>' has an unclosed quote"},
      {"Ann (work <ann@x.test>", "'Ann (work <ann@x.test>' has an unclosed comment"},
      {"ann@x.test\r\nRCPT TO:<evil@x.test>",
       "'ann@x.test\\x0d\\x0aRCPT TO:<evil@x.test>' holds a CR, LF or NUL character"},
      {std::string("ann@x.test\0", 11), "'ann@x.test\\x00' holds a CR, LF or NUL character"},
      {"\"a\x01\"@x.test", "'\"a\\x01\"@x.test' has a control character"},
      // A backslash does not let a control through.
      {"\"a\\\x1b[2J\"@x.test", "'\"a\\\\x1b[2J\"@x.test' has a control character"},
      {"a@x.test (\\\x07)", "'a@x.test (\\\\x07)' has a control character"},
      {"ann\xff@x.test", "'ann\xff@x.test' is not UTF-8 (byte offset 3)"},
      {"", "is empty", true},
      {" (only a comment) ", "' (only a comment) ' is empty", true},
      {"Ann <>", "'Ann <>' has no address between < and >", true},
      // A domain in another script must make valid A-labels; its ASCII is that of a host name.
      {"b@b\xC3\xBC-.test",
       "'b@b\xC3\xBC-.test' has a domain that is not a valid international domain name (string "
       "start/ends with forbidden hyphen)"},
      {"b@a\xE2\x98\x83.test",
       "'b@a\xE2\x98\x83.test' has a domain that is not a valid international domain name (string "
       "contains a disallowed character)"},
      {"b@\xC3\xBC_x.test",
       "'b@\xC3\xBC_x.test' has a domain that is not a valid international domain name (the "
       "character '_' does not belong in a domain name)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Text);
    try {
      // The second argument names the field, and the message carries it between "The" and
      // "address".
      ip::ParseMailbox(row.Text, "To");
      // Reached only if nothing was thrown. It records the failure and lets the remaining rows
      // run; an exception of another type would leave the loop and end the test.
      ADD_FAILURE() << "accepted";
    } catch (const ip::EIpAddressError& e) {
      EXPECT_EQ(std::string(e.what()), "The To address " + row.Error);
      // Callers can tell a blank field from a wrong one by this flag, without reading the message.
      EXPECT_EQ(e.Empty, row.Empty);
    }
  }
  // Without a field name the message must close up to "The address", with no second blank where
  // the name would stand.
  try {
    ip::ParseMailbox("a,b");
    ADD_FAILURE() << "accepted";
  } catch (const ip::EIpAddressError& e) {
    EXPECT_STREQ(e.what(), "The address 'a,b' holds more than one address");
  }
}

// The address as the envelope and the header carry it: a domain in another script as its
// A-labels (folded to lower case as the mapping does), everything else as written; and whether
// the local part needs SMTPUTF8.
TEST(Addresses, WireAddressHasTheDomainAsALabels) {
  // Utf8LocalPart depends on the part before the @ alone. An umlaut in the domain is turned into
  // ASCII by the mapping, and one in the display name is not part of the address, so neither sets
  // it.
  const struct {
    std::string Text, Wire;
    bool Utf8LocalPart;
  } rows[] = {
      {"b@b\xC3\xBC"
       "cher.test",
       "b@xn--bcher-kva.test", false},
      {"Zo\xC3\xAB <zo\xC3\xAB@B\xC3\x9C"
       "CHER.Test>",
       "zo\xC3\xAB@xn--bcher-kva.test", true},
      {"\"J\xC3\xBCrgen\" <j@x.test>", "j@x.test", false},
      {"Ann <Ann@X.Test>", "Ann@X.Test", false},  // ASCII is left as typed
      {"\"zo\xC3\xAB q\"@x.test", "\"zo\xC3\xAB q\"@x.test", true},
      {"a@xn--bcher-kva.test", "a@xn--bcher-kva.test", false},
      {"a@[192.0.2.1]", "a@[192.0.2.1]", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Text);
    const ip::TMailbox mailbox = ip::ParseMailbox(row.Text);
    // Address keeps the domain as it was typed, so the mapped form has to be read from
    // WireAddress.
    EXPECT_EQ(mailbox.WireAddress, row.Wire);
    EXPECT_EQ(mailbox.Utf8LocalPart, row.Utf8LocalPart);
  }
}

// SplitAddressList only cuts and trims; it does not judge the pieces. Quotes, comments and
// brackets stay in each piece as written, an escaped quote does not end a quoted name, and nested
// comments are followed to their outer end. Pieces with nothing in them are dropped, so " , ,"
// gives an empty list.
TEST(Addresses, ListIsCutOnlyAtCommasOutsideQuotesCommentsBracketsAndLiterals) {
  const struct {
    std::string Text;
    ip::TStringList Pieces;
  } rows[] = {
      {"", {}},
      {" , ,", {}},
      {"a@x.test", {"a@x.test"}},
      {"a@x.test, b@x.test,c@x.test ", {"a@x.test", "b@x.test", "c@x.test"}},
      {"\"Lee, Ann\" <ann@x.test>, bob@x.test", {"\"Lee, Ann\" <ann@x.test>", "bob@x.test"}},
      {"\"a \\\", b\" <a@x.test>, b@x.test", {"\"a \\\", b\" <a@x.test>", "b@x.test"}},
      {"ann@x.test (Ann, (the) first), bob@x.test",
       {"ann@x.test (Ann, (the) first)", "bob@x.test"}},
      {"<\"x,y\"@x.test>, a@[1,2]", {"<\"x,y\"@x.test>", "a@[1,2]"}},
      // A piece left open keeps the rest; reading it as a mailbox then says what is wrong.
      {"\"Ann, <ann@x.test>, bob@x.test", {"\"Ann, <ann@x.test>, bob@x.test"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Text);
    // Compares whole lists, so the number and the order of the pieces count as well as their text.
    EXPECT_EQ(ip::SplitAddressList(row.Text), row.Pieces);
  }
  // Each piece of a list reads as one mailbox.
  for (const std::string& piece :
       ip::SplitAddressList("\"Lee, Ann\" <ann@x.test>, bob@x.test (Bob, B.)")) {
    // The commas inside the quoted name and the comment survive the cut, so ParseMailbox must
    // accept them in turn; the two functions have to agree on what hides a comma.
    EXPECT_NO_THROW(ip::ParseMailbox(piece)) << piece;
  }
}

}  // namespace
