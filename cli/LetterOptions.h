#pragma once
// The options that describe a letter, shared by onlysend compose and onlysend send.

#include <cstdint>
#include <string>

#include "cli/Commands.h"
#include "mail/Letter.h"

namespace onlysend {

struct LetterOptions {
  ip::TLetter Letter;
  std::string TextFile;  // "-" for standard input; empty for no text
  std::string XMailer = ip::DefaultXMailer;
};

extern const char* const LetterOptionsUsage;

// Takes the letter option at args[i] (and its value, moving i past it). Returns false when
// args[i] is no letter option; raises UsageError for a missing value.
bool TakeLetterOption(const Arguments& Args, std::size_t& I, LetterOptions& Options);

// The most text that --text - reads from standard input, which may be a pipe or a device that
// never ends.
inline constexpr std::int64_t MaxStandardInputText = std::int64_t{64} << 20;

// Raises UsageError when a list holds more addresses than a letter carries (20 To, 5 CC, 5 BCC:
// "at most 20 To addresses (25 given)"), when there is no --from ("--from is required"), and for
// an address that ip::CheckLetterAddresses refuses, with its text.
void CheckAddressOptions(const LetterOptions& Options);

// Reads the text file into the letter's text (line ends CR LF, LF or none at the end). Raises
// EIpBaseException naming the file when it is not a readable regular file (the words of
// ip::FileReadProblem, "Text file ...") or cannot be read, when standard input holds more than
// MaxStandardInputText, and when the text is not UTF-8 while no character set is named.
void ReadLetterText(LetterOptions& Options);

// Checks the attachments (EIpAttachmentError), fills a new message from the options and composes
// it as the SMTP client would, without a BCC line. Returns the recipients.
ip::TStringList ComposeFromOptions(const LetterOptions& Options, ip::TIpMessage& Message);

}  // namespace onlysend
