/*
 * Collects the letter's command-line options, checks them, loads the text and composes the message
 * from the result. TakeLetterOption is called for one argument at a time and fills a
 * LetterOptions, which the other functions then share. CheckAddressOptions and ReadLetterText
 * belong after the last argument: the first judges complete lists, the second depends on whether a
 * character set was named. ComposeFromOptions comes last, because the text is only in the letter
 * once ReadLetterText has put it there. Mistakes in the arguments raise UsageError, while a text
 * that cannot be used raises EIpBaseException.
 */
#include "cli/LetterOptions.h"

#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "cli/StandardStreams.h"
#include "mail/TextForm.h"
#include "smtp/SendLetter.h"
#include "support/IpStrms.h"

namespace onlysend {

const char* const LetterOptionsUsage =
    "      --from TEXT        the From text, required, e.g. '\"Ann Lee\" <ann@example.com>'\n"
    "      --sender TEXT      the Sender text, written when it is not the From address\n"
    "      --reply-to TEXT    the Reply-To address\n"
    "      --to ADDR          a To address (repeatable, in order; at most 20)\n"
    "      --cc ADDR          a CC address (repeatable; at most 5)\n"
    "      --bcc ADDR         a BCC address (repeatable; at most 5); it gets the letter but is\n"
    "                         named in no header\n"
    "      --subject TEXT     the subject\n"
    "      --keywords TEXT    the keywords, separated by ',' or ';'\n"
    "      --text FILE        the text of the letter, a regular file; '-' reads standard input\n"
    "                         (at most 64 MiB). Text that is not plain ASCII goes\n"
    "                         quoted-printable and must be UTF-8 unless\n"
    "      --charset NAME     names its character set (e.g. iso-8859-1)\n"
    "      --attach FILE      a file to attach (repeatable, in order)\n"
    "      --x-mailer TEXT    the X-Mailer text (default: \"" ONLYSEND_X_MAILER
    "\")\n"
    "      --date TEXT        the Date header (default: now, e.g.\n"
    "                         \"Tue, 15 Dec 2026 23:59:01 +0100\")\n"
    "      --message-id TEXT  the Message-ID header (default: a new \"<unique@domain>\")\n";

namespace {

const std::string& Value(const Arguments& Args, std::size_t& I) {
  if (I + 1 >= Args.size()) throw UsageError(Args[I] + " needs a value");
  return Args[++I];
}

// A MIME token (RFC 2045 5.1): printable ASCII without blanks or the characters ()<>@,;:\"/[]?=.
bool IsCharsetName(const std::string& Name) {
  static constexpr std::string_view Specials = "()<>@,;:\\\"/[]?=";
  return !Name.empty() && std::all_of(Name.begin(), Name.end(), [](char C) {
    // Both bounds are needed whatever the sign of char: a byte such as 0xE9 is negative where char
    // is signed and fails the first test, or is 233 where it is unsigned and fails the second.
    return C > ' ' && C < 127 && Specials.find(C) == std::string_view::npos;
  });
}

// Max itself is still allowed: with a limit of 20, 20 addresses pass and 21 raise "at most 20 To
// addresses (21 given)".
void CheckLimit(const ip::TStringList& List, std::size_t Max, const char* Name) {
  if (List.size() <= Max) return;
  throw UsageError("at most " + std::to_string(Max) + " " + Name + " addresses (" +
                   std::to_string(List.size()) + " given)");
}

}  // namespace

bool TakeLetterOption(const Arguments& Args, std::size_t& I, LetterOptions& Options) {
  ip::TLetter& letter = Options.Letter;
  // Bound to the option's own element before Value moves I, so it keeps naming the option. Options
  // that assign keep the last value given, while --to, --cc, --bcc and --attach append in
  // command-line order.
  const std::string& arg = Args[I];
  if (arg == "--from") {
    letter.From = Value(Args, I);
  } else if (arg == "--sender") {
    letter.Sender = Value(Args, I);
  } else if (arg == "--reply-to") {
    letter.ReplyTo = Value(Args, I);
  } else if (arg == "--to") {
    letter.MailTo.push_back(Value(Args, I));
  } else if (arg == "--cc") {
    letter.CC.push_back(Value(Args, I));
  } else if (arg == "--bcc") {
    letter.BCC.push_back(Value(Args, I));
  } else if (arg == "--subject") {
    letter.Subject = Value(Args, I);
  } else if (arg == "--keywords") {
    // The whole text becomes the single entry of the list, separators included, and replaces the
    // entry of an earlier --keywords.
    letter.KeywordLines = {Value(Args, I)};
  } else if (arg == "--text") {
    Options.TextFile = Value(Args, I);
  } else if (arg == "--charset") {
    letter.CharSet = Value(Args, I);
    // An empty name is refused here as well, so after parsing an empty CharSet can only mean that
    // --charset was not given. ReadLetterText relies on that to decide whether the text must be
    // UTF-8.
    if (!IsCharsetName(letter.CharSet)) {
      throw UsageError("--charset needs a character set name such as iso-8859-1 (got '" +
                       letter.CharSet + "')");
    }
  } else if (arg == "--attach") {
    letter.Attachments.push_back(Value(Args, I));
  } else if (arg == "--x-mailer") {
    Options.XMailer = Value(Args, I);
  } else if (arg == "--date") {
    letter.Date = Value(Args, I);
  } else if (arg == "--message-id") {
    letter.MessageID = Value(Args, I);
  } else {
    return false;
  }
  return true;
}

void CheckAddressOptions(const LetterOptions& Options) {
  CheckLimit(Options.Letter.MailTo, ip::MaxToAddresses, "To");
  CheckLimit(Options.Letter.CC, ip::MaxCCAddresses, "CC");
  CheckLimit(Options.Letter.BCC, ip::MaxBCCAddresses, "BCC");
  if (Options.Letter.From.empty()) throw UsageError("--from is required");
  try {
    // An address error is turned into a UsageError, so that a mistyped address ends like other
    // wrong arguments and not like a failed send.
    ip::CheckLetterAddresses(Options.Letter);
  } catch (const ip::EIpAddressError& e) {
    throw UsageError(e.what());
  }
}

void ReadLetterText(LetterOptions& Options) {
  if (Options.TextFile.empty()) return;
  const bool standardInput = Options.TextFile == "-";
  // Built up front because the limit can be hit in two places, when standard input is opened and
  // when the stream is read. The shift turns bytes into MiB: 67108864 >> 20 is 64.
  const std::string tooLong = standardInput
                                  ? "Text from standard input is longer than " +
                                        std::to_string(MaxStandardInputText >> 20) +
                                        " MiB; name a file with --text FILE instead"
                                  : "Text file " + Options.TextFile + " is still growing past " +
                                        std::to_string(MaxStandardInputText >> 20) + " MiB";
  std::unique_ptr<ip::TStream> file;
  // Stays at 64 MiB for standard input. For a named file its size is added below, so a file of 10
  // MiB may be read up to 74 MiB before it counts as still growing.
  std::int64_t bound = MaxStandardInputText;
  if (standardInput) {
    try {
      file = OpenStandardInput(MaxStandardInputText);
    } catch (const EStandardInputTooLong&) {
      throw ip::EIpBaseException(tooLong);
    }
  } else {
    // The checks an attachment gets: a device or a directory would be read without end or fail
    // as a size no memory holds.
    const std::string problem = ip::FileReadProblem(Options.TextFile, "Text file");
    if (!problem.empty()) throw ip::EIpBaseException(problem);
    file = std::make_unique<ip::TFileStream>(Options.TextFile, ip::TFileStream::fmOpenRead);
    // A file that tells a size of 0 may still give without end (/proc/self/pagemap); a real
    // file is read whole, with the bound's room to grow meanwhile.
    bound += file->Size();
  }
  ip::TLetterText text;
  try {
    text = ip::TLetterText::Read(*file, bound);
  } catch (const ip::ETextTooLong&) {
    throw ip::EIpBaseException(tooLong);
  }
  // With a character set named, the bytes are taken without this check, since they need not be
  // UTF-8 then.
  if (Options.Letter.CharSet.empty()) {
    const std::string_view bytes = text.View();
    const std::size_t bad = ip::FindInvalidUtf8(bytes.data(), bytes.size());
    // An offset equal to the length means that no invalid byte was found; a smaller one is the
    // position the error reports.
    if (bad != bytes.size()) {
      const std::string name = Options.TextFile == "-" ? "standard input" : Options.TextFile;
      throw ip::EIpBaseException("Text " + name + " is not UTF-8 (byte offset " +
                                 std::to_string(bad) + "); name its character set with --charset");
    }
  }
  // Stored only after the checks have passed, so an exception leaves the letter's text as it was.
  // The string_view above is gone by then and cannot outlast the move.
  Options.Letter.Text = std::move(text);
}

ip::TStringList ComposeFromOptions(const LetterOptions& Options, ip::TIpMessage& Message) {
  const ip::TLetter& letter = Options.Letter;
  // Comes before NewMessage, so an attachment that is refused raises while the caller's message is
  // still untouched.
  ip::CheckAttachments(letter.Attachments);
  Message.NewMessage();
  ip::FillLetterMessage(letter, "", Message);
  return ip::ComposeLetter(Message, letter.Attachments, Options.XMailer, false);
}

}  // namespace onlysend
