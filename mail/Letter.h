#pragma once
// One letter as a person writes it, and the rules that turn it into a message: the window's Send
// command and onlysend fill messages here, and the SMTP client composes the wire text here when it
// starts the envelope, so all of them build the same letter.

#include <cstddef>
#include <string>

#include "mail/Addresses.h"
#include "mail/Headers.h"
#include "mail/LetterText.h"
#include "mail/Message.h"

namespace ip {

// The fields of one letter.
struct TLetter {
  std::string From;    // the whole From text, as MailFromText makes it
  std::string Sender;  // written only when it is not the From address
  std::string ReplyTo;
  TStringList MailTo;
  TStringList CC;
  TStringList BCC;
  TStringList KeywordLines;
  std::string Subject;
  TLetterText Text;
  // The character set the text is written in, declared wherever the text is labelled; empty:
  // UTF-8 (the window's text always is), or us-ascii for plain ASCII.
  std::string CharSet;
  TStringList Attachments;  // file names, read when the envelope starts
  std::string Date;         // empty: the moment the message is filled
  std::string MessageID;    // empty: a new one at the From address's domain
  // The domain of a new Message-ID when the From address has none; empty: "localhost".
  std::string MessageIDDomain;
};

// How many addresses of each list a letter carries.
inline constexpr std::size_t MaxToAddresses = 20;
inline constexpr std::size_t MaxCCAddresses = 5;
inline constexpr std::size_t MaxBCCAddresses = 5;

// The body of a multipart letter before its first part.
extern const char* const MimePreambleLines[2];
// The X-Mailer text of every letter whose sender names no other: the SMTP client's default, the
// window's and onlysend's. It names this program and its version (ONLYSEND_VERSION, the project's
// version given by the build), so that a letter tells which release wrote it.
#define ONLYSEND_X_MAILER "Only send mail " ONLYSEND_VERSION
inline constexpr const char* DefaultXMailer = ONLYSEND_X_MAILER;

// '"' + Name + "\" <" + Address + ">", nothing trimmed or checked; a '"' or '\' in the name is
// written as a quoted pair (RFC 5322 3.2.4), so the name cannot end the quotes early. A name
// that is one quoted string already keeps its quotes. Without a name, the bare Address.
std::string MailFromText(const std::string& Name, const std::string& Address);
// The keywords of the lines, each line cut at ';' and ',', each keyword trimmed, joined by ", ";
// empty keywords are skipped. A tab becomes a space: the header holds none.
std::string JoinKeywords(const TStringList& Lines);
// A file named as an attachment that cannot be attached; the text names the file and why.
class EIpAttachmentError : public EIpBaseException {
 public:
  using EIpBaseException::EIpBaseException;
};

// Why File cannot be read as a letter's file, with What ("Attachment", "Text file") leading:
// "WHAT not found: NAME", "WHAT is not a regular file: NAME (a directory)" (a FIFO, a character
// device, a block device, a socket), "WHAT cannot be read: NAME (system's reason)", "WHAT has an
// empty file name"; empty when File is a regular file that opens for reading. Reads nothing and
// never waits: a FIFO or a device is refused before anything reads it.
std::string FileReadProblem(const std::string& File, const std::string& What);

// Checks, before anything is sent, that every attachment is a regular file that opens for
// reading (FileReadProblem with "Attachment"). Raises EIpAttachmentError for the first that fails.
void CheckAttachments(const TStringList& Files);

// Reads every address of the letter with ParseMailbox before anything is sent: From, which is
// required ("The letter has no sender: the From address is empty"), Sender and Reply-To when
// given, each To address, CC and BCC. Raises
// EIpAddressError, naming the field, for the first that is not one mailbox.
void CheckLetterAddresses(const TLetter& Letter);

// Fills a message that NewMessage has just emptied: keywords, From, Sender (unless it is the
// From address), To, Reply-To, CC, BCC, subject, Date and Message-ID (made up when the letter has
// none; with both given, the Message-ID is the BoundarySeed too, so the same letter gives the same
// bytes), and the body: the text alone, or with attachments a multipart/mixed letter with the text
// as its first part and the preamble lines. Each of the text's line ends (CR LF, LF, a CR alone)
// is a line break, and its last line break stays one in the part too. Text that is not plain
// ASCII (or holds a NUL or a line over 998 octets) is labelled text/plain with its character set
// (CharSet, else utf-8) and goes quoted-printable, so it arrives unchanged; plain ASCII text goes
// unlabelled in a letter of text alone, and as text/plain with CharSet, else us-ascii, in 7bit as
// a part. The attachments themselves are added by ComposeLetter. Raises EIpBaseException when the
// letter's Date or Message-ID holds a CR, LF or NUL.
void FillMessage(const TLetter& Letter, TIpMessage& Message);

// What the SMTP client does when it starts the envelope: checks that there is a recipient
// ("No recipients specified"), attaches each file in order, makes every part labelled binary, and
// every one labelled 8bit unless EightBitOffered (the server offers 8BITMIME), quoted-printable,
// adds "X-Mailer: " + XMailer unless UserFields has an X-Mailer line (or XMailer is empty), and
// composes the wire text, with the BCC line only when IncludeBCC. Returns the recipients To, CC,
// BCC in order. Raises the attached file's error when one cannot be read.
TStringList ComposeLetter(TIpMessage& Message, const TStringList& Attachments,
                          const std::string& XMailer, bool IncludeBCC, bool EightBitOffered = true);

}  // namespace ip
