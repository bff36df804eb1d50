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
    "      --from TEXT        the From text, e.g. '\"Ann Lee\" <ann@example.com>'\n"
    "      --sender TEXT      the Sender text (default: the From text)\n"
    "      --reply-to TEXT    the Reply-To address\n"
    "      --to ADDR          a To address (repeatable, in order; at most 20)\n"
    "      --cc ADDR          a CC address (repeatable; at most 5)\n"
    "      --bcc ADDR         a BCC address (repeatable; at most 5); it gets the letter but is\n"
    "                         named in no header\n"
    "      --subject TEXT     the subject\n"
    "      --keywords TEXT    the keywords, separated by ';'\n"
    "      --text FILE        the text of the letter; '-' reads standard input. Text that is not\n"
    "                         plain ASCII goes quoted-printable and must be UTF-8 unless\n"
    "      --charset NAME     names its character set (e.g. iso-8859-1)\n"
    "      --attach FILE      a file to attach (repeatable, in order)\n"
    "      --x-mailer TEXT    the X-Mailer text (default: \"Quorix software\")\n"
    "      --date TEXT        the Date header (default: now, e.g.\n"
    "                         \"Tue, 15 Dec 2026 23:59:01 +0100\")\n"
    "      --message-id TEXT  the Message-ID header (default: a new \"<unique@domain>\")\n";

namespace {

const std::string& Value(const Arguments& args, std::size_t& i) {
  if (i + 1 >= args.size()) throw UsageError(args[i] + " needs a value");
  return args[++i];
}

// A MIME token (RFC 2045 5.1): printable ASCII without blanks or the characters ()<>@,;:\"/[]?=.
bool IsCharsetName(const std::string& name) {
  static constexpr std::string_view specials = "()<>@,;:\\\"/[]?=";
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return c > ' ' && c < 127 && specials.find(c) == std::string_view::npos;
  });
}

void CheckLimit(const ip::TStringList& list, std::size_t max, const char* name) {
  if (list.size() <= max) return;
  throw UsageError("at most " + std::to_string(max) + " " + name + " addresses (" +
                   std::to_string(list.size()) + " given)");
}

}  // namespace

bool TakeLetterOption(const Arguments& args, std::size_t& i, LetterOptions& options) {
  ip::TLetter& letter = options.Letter;
  const std::string& arg = args[i];
  if (arg == "--from") {
    letter.From = Value(args, i);
  } else if (arg == "--sender") {
    letter.Sender = Value(args, i);
  } else if (arg == "--reply-to") {
    letter.ReplyTo = Value(args, i);
  } else if (arg == "--to") {
    letter.MailTo.push_back(Value(args, i));
  } else if (arg == "--cc") {
    letter.CC.push_back(Value(args, i));
  } else if (arg == "--bcc") {
    letter.BCC.push_back(Value(args, i));
  } else if (arg == "--subject") {
    letter.Subject = Value(args, i);
  } else if (arg == "--keywords") {
    letter.KeywordLines = {Value(args, i)};
  } else if (arg == "--text") {
    options.TextFile = Value(args, i);
  } else if (arg == "--charset") {
    letter.CharSet = Value(args, i);
    if (!IsCharsetName(letter.CharSet)) {
      throw UsageError("--charset needs a character set name such as iso-8859-1 (got '" +
                       letter.CharSet + "')");
    }
  } else if (arg == "--attach") {
    letter.Attachments.push_back(Value(args, i));
  } else if (arg == "--x-mailer") {
    options.XMailer = Value(args, i);
  } else if (arg == "--date") {
    letter.Date = Value(args, i);
  } else if (arg == "--message-id") {
    letter.MessageID = Value(args, i);
  } else {
    return false;
  }
  return true;
}

void CheckRecipientLimits(const LetterOptions& options) {
  CheckLimit(options.Letter.MailTo, ip::MaxToAddresses, "To");
  CheckLimit(options.Letter.CC, ip::MaxCCAddresses, "CC");
  CheckLimit(options.Letter.BCC, ip::MaxBCCAddresses, "BCC");
}

void ReadLetterText(LetterOptions& options) {
  if (options.TextFile.empty()) return;
  std::unique_ptr<ip::TStream> file;
  if (options.TextFile == "-") {
    file = OpenStandardInput();
  } else {
    file = std::make_unique<ip::TFileStream>(options.TextFile, ip::TFileStream::fmOpenRead);
  }
  ip::TLetterText text = ip::TLetterText::Read(*file);
  if (options.Letter.CharSet.empty()) {
    const std::string_view bytes = text.View();
    const std::size_t bad = ip::FindInvalidUtf8(bytes.data(), bytes.size());
    if (bad != bytes.size()) {
      const std::string name = options.TextFile == "-" ? "standard input" : options.TextFile;
      throw ip::EIpBaseException("Text " + name + " is not UTF-8 (byte offset " +
                                 std::to_string(bad) +
                                 "); name its character set with --charset");
    }
  }
  options.Letter.Text = std::move(text);
}

ip::TStringList ComposeFromOptions(const LetterOptions& options, ip::TIpMessage& message) {
  const ip::TLetter& letter = options.Letter;
  ip::CheckAttachments(letter.Attachments);
  message.NewMessage();
  ip::FillLetterMessage(letter, "", message);
  return ip::ComposeLetter(message, letter.Attachments, options.XMailer, false);
}

}  // namespace onlysend
