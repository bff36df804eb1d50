#include "mail/Letter.h"

#include <algorithm>
#include <cerrno>

#include "mail/LetterStamps.h"
#include "mail/Parameters.h"
#include "mail/TextForm.h"
#include "platform/Files.h"
#include "support/IpUtils.h"

namespace ip {

const char* const MimePreambleLines[2] = {
    "This message is in MIME format. Since your mail reader does not",
    "understand this format, some or all of this message may not be legible.",
};

namespace {

// A keyword as the header carries it: a tab inside becomes a space, the ends are trimmed.
std::string KeywordText(std::string Keyword) {
  std::replace(Keyword.begin(), Keyword.end(), '\t', ' ');
  return Trim(Keyword);
}

// Text that is one whole quoted string, its inner quotes escaped: a name given quoted already.
bool IsQuotedString(const std::string& Text) {
  if (Text.size() < 2 || Text.front() != '"') return false;
  for (std::size_t i = 1; i < Text.size(); ++i) {
    if (Text[i] == '\\') {
      ++i;
    } else if (Text[i] == '"') {
      return i + 1 == Text.size();
    }
  }
  return false;
}

// The address of a mailbox text with its domain in lower case, to compare two of them; the text
// itself when it is no mailbox.
std::string MailboxKey(const std::string& Text) {
  try {
    std::string address = ParseMailbox(Text).Address;
    const std::size_t at = address.rfind('@');
    return address.substr(0, at) + LowerCase(address.substr(at));
  } catch (const EIpAddressError&) {
    return Text;
  }
}

const char* KindText(platform::FileKind Kind) {
  switch (Kind) {
    case platform::FileKind::Regular:
      return "a regular file";
    case platform::FileKind::Directory:
      return "a directory";
    case platform::FileKind::Fifo:
      return "a FIFO";
    case platform::FileKind::CharacterDevice:
      return "a character device";
    case platform::FileKind::BlockDevice:
      return "a block device";
    case platform::FileKind::Socket:
      return "a socket";
    case platform::FileKind::Other:
      break;
  }
  return "another kind of file";
}

bool IsXMailerLine(const std::string& Line) { return StartsWithNoCase(Line, "X-Mailer:"); }

void FillDateAndMessageID(const TLetter& Letter, TIpMessage& Message) {
  Message.SetDate(Letter.Date.empty() ? MailDate(std::time(nullptr)) : Letter.Date);
  if (!Letter.MessageID.empty()) {
    Message.SetMessageID(Letter.MessageID);
    return;
  }
  std::string domain = AddressDomain(Letter.From);
  if (domain.empty())
    domain = Letter.MessageIDDomain.empty() ? "localhost" : Letter.MessageIDDomain;
  Message.SetMessageID(NewMessageID(domain));
}

}  // namespace

std::string MailFromText(const std::string& Name, const std::string& Address) {
  // An empty display name says nothing; readers show `"" <a@b>` as a nameless sender anyway.
  if (Name.empty()) return Address;
  return (IsQuotedString(Name) ? Name : QuotedString(Name)) + " <" + Address + ">";
}

std::string JoinKeywords(const TStringList& Lines) {
  // RFC 5322 3.6.5: a comma-separated list.
  std::string result;
  for (const std::string& line : Lines) {
    std::size_t start = 0;
    for (std::size_t end; start <= line.size(); start = end + 1) {
      end = std::min(line.find_first_of(";,", start), line.size());
      const std::string keyword = KeywordText(line.substr(start, end - start));
      if (keyword.empty()) continue;
      if (!result.empty()) result += ", ";
      result += keyword;
    }
  }
  return result;
}

std::string FileReadProblem(const std::string& File, const std::string& What) {
  if (File.empty()) return What + " has an empty file name";
  platform::FileKind kind;
  if (!platform::GetFileKind(File, kind)) {
    if (platform::LastError() == ENOENT) return What + " not found: " + File;
    return What + " cannot be read: " + File + " (" + platform::LastErrorText() + ")";
  }
  // Reading a FIFO or a device would wait for a writer or never end.
  if (kind != platform::FileKind::Regular) {
    return What + " is not a regular file: " + File + " (" + KindText(kind) + ")";
  }
  if (!platform::CanOpenForReading(File)) {
    return What + " cannot be read: " + File + " (" + platform::LastErrorText() + ")";
  }
  return {};
}

void CheckAttachments(const TStringList& Files) {
  for (const std::string& file : Files) {
    const std::string problem = FileReadProblem(file, "Attachment");
    if (!problem.empty()) throw EIpAttachmentError(problem);
  }
}

void CheckLetterAddresses(const TLetter& Letter) {
  try {
    ParseMailbox(Letter.From, "From");
  } catch (const EIpAddressError& e) {
    if (e.Empty) throw EIpAddressError("The letter has no sender: the From address is empty", true);
    throw;
  }
  if (!Letter.Sender.empty()) ParseMailbox(Letter.Sender, "Sender");
  if (!Letter.ReplyTo.empty()) ParseMailbox(Letter.ReplyTo, "Reply-To");
  for (const std::string& address : Letter.MailTo) ParseMailbox(address, "To");
  for (const std::string& address : Letter.CC) ParseMailbox(address, "CC");
  for (const std::string& address : Letter.BCC) ParseMailbox(address, "BCC");
}

void FillMessage(const TLetter& Letter, TIpMessage& Message) {
  Message.Keywords = JoinKeywords(Letter.KeywordLines);
  Message.From = Letter.From;
  // A Sender that is the author says nothing more (RFC 5322 3.6.2), so it is left out.
  if (!Letter.Sender.empty() && MailboxKey(Letter.Sender) != MailboxKey(Letter.From))
    Message.Sender = Letter.Sender;
  Message.MailTo = Letter.MailTo;
  if (!Letter.ReplyTo.empty()) Message.ReplyTo = Letter.ReplyTo;
  Message.CC.insert(Message.CC.end(), Letter.CC.begin(), Letter.CC.end());
  Message.BCC = Letter.BCC;
  Message.Subject = Letter.Subject;
  FillDateAndMessageID(Letter, Message);
  // Both given, the letter is meant to come out the same each time: so are its boundaries.
  if (!Letter.Date.empty() && !Letter.MessageID.empty()) Message.BoundarySeed = Letter.MessageID;
  TIpMimeEntity& text = Letter.Attachments.empty() ? Message : *Message.GetTextPart(true);
  const bool plain = IsPlainAsciiText(Letter.Text.View());
  // A labelled text part names its character set: readers that guess read UTF-8 as Latin-1.
  if (!plain || !Letter.Attachments.empty()) {
    text.ContentType = "text";
    text.ContentSubtype = "plain";
    text.CharSet = !Letter.CharSet.empty() ? Letter.CharSet : plain ? "us-ascii" : "utf-8";
    text.ContentTransferEncoding = plain ? em7Bit : emQuoted;
  }
  text.EncodeBodyText(Letter.Text, "");
  if (Letter.Attachments.empty()) return;
  Message.ContentType = "multipart";
  Message.ContentSubtype = "mixed";
  Message.EncodeBodyStrings({MimePreambleLines[0], MimePreambleLines[1]}, "");
}

TStringList ComposeLetter(TIpMessage& Message, const TStringList& Attachments,
                          const std::string& XMailer, bool IncludeBCC, bool EightBitOffered) {
  if (Message.MailTo.empty() && Message.CC.empty() && Message.BCC.empty()) {
    throw EIpBaseException("No recipients specified");
  }
  TStringList recipients = Message.MailTo;
  recipients.insert(recipients.end(), Message.CC.begin(), Message.CC.end());
  recipients.insert(recipients.end(), Message.BCC.begin(), Message.BCC.end());

  // Every BCC address gets its RCPT TO; the header names them only when asked to.
  const TStringList savedBcc = Message.BCC;
  if (!IncludeBCC) Message.BCC.clear();
  try {
    for (const std::string& file : Attachments) Message.AttachFile(file);
    Message.EncodeEightBitAsQuoted(EightBitOffered);
    if (!XMailer.empty() &&
        std::none_of(Message.UserFields.begin(), Message.UserFields.end(), IsXMailerLine)) {
      Message.UserFields.push_back("X-Mailer: " + XMailer);
    }
    Message.ComposeMessage();
  } catch (...) {
    Message.BCC = savedBcc;
    throw;
  }
  Message.BCC = savedBcc;
  return recipients;
}

}  // namespace ip
