#include "mail/Letter.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "mail/LetterStamps.h"
#include "mail/TextForm.h"
#include "platform/Files.h"
#include "support/IpUtils.h"

namespace ip {

const char* const MimePreambleLines[2] = {
    "This message is in MIME format. Since your mail reader does not",
    "understand this format, some or all of this message may not be legible.",
};

namespace {

std::string WithoutTrailingSemicolon(std::string S) {
  if (!S.empty() && S.back() == ';') S.pop_back();
  return S;
}

const char* KindText(platform::FileKind Kind) {
  switch (Kind) {
    case platform::FileKind::Regular: return "a regular file";
    case platform::FileKind::Directory: return "a directory";
    case platform::FileKind::Fifo: return "a FIFO";
    case platform::FileKind::CharacterDevice: return "a character device";
    case platform::FileKind::BlockDevice: return "a block device";
    case platform::FileKind::Socket: return "a socket";
    case platform::FileKind::Other: break;
  }
  return "another kind of file";
}

bool IsXMailerLine(const std::string& Line) {
  static const std::string Name = "X-MAILER:";
  if (Line.size() < Name.size()) return false;
  return std::equal(Name.begin(), Name.end(), Line.begin(), [](char A, char B) {
    return A == std::toupper(static_cast<unsigned char>(B));
  });
}

void FillDateAndMessageID(const TLetter& Letter, TIpMessage& Message) {
  Message.SetDate(Letter.Date.empty() ? MailDate(std::time(nullptr)) : Letter.Date);
  if (!Letter.MessageID.empty()) {
    Message.SetMessageID(Letter.MessageID);
    return;
  }
  std::string Domain = AddressDomain(Letter.From);
  if (Domain.empty()) Domain = Letter.MessageIDDomain.empty() ? "localhost" : Letter.MessageIDDomain;
  Message.SetMessageID(NewMessageID(Domain));
}

}  // namespace

std::string MailFromText(const std::string& Name, const std::string& Address) {
  return "\"" + Name + "\" <" + Address + ">";
}

std::string JoinKeywords(const TStringList& Lines) {
  if (Lines.empty()) return {};
  // The first line starts the text even when it is empty.
  std::string Result = WithoutTrailingSemicolon(Trim(Lines[0]));
  for (std::size_t I = 1; I < Lines.size(); ++I) {
    const std::string Line = Trim(Lines[I]);
    if (Line.empty()) continue;
    Result += ';';
    Result += WithoutTrailingSemicolon(Line);
  }
  return Result;
}

void CheckAttachments(const TStringList& Files) {
  for (const std::string& File : Files) {
    if (File.empty()) throw EIpAttachmentError("Attachment has an empty file name");
    platform::FileKind Kind;
    if (!platform::GetFileKind(File, Kind)) {
      if (platform::LastError() == ENOENT) throw EIpAttachmentError("Attachment not found: " + File);
      throw EIpAttachmentError("Attachment cannot be read: " + File + " (" +
                               platform::LastErrorText() + ")");
    }
    // Reading a FIFO or a device would wait for a writer or never end.
    if (Kind != platform::FileKind::Regular) {
      throw EIpAttachmentError("Attachment is not a regular file: " + File + " (" +
                               KindText(Kind) + ")");
    }
    if (!platform::CanOpenForReading(File)) {
      throw EIpAttachmentError("Attachment cannot be read: " + File + " (" +
                               platform::LastErrorText() + ")");
    }
  }
}

void FillMessage(const TLetter& Letter, TIpMessage& Message) {
  Message.Keywords = JoinKeywords(Letter.KeywordLines);
  Message.From = Letter.From;
  Message.Sender = Letter.Sender.empty() ? Letter.From : Letter.Sender;
  if (!Letter.MailTo.empty()) {
    Message.MailTo = Letter.MailTo;
  } else if (Letter.ToEditText) {
    Message.MailTo = {*Letter.ToEditText};
  }
  if (!Letter.ReplyTo.empty()) Message.ReplyTo = Letter.ReplyTo;
  Message.CC.insert(Message.CC.end(), Letter.CC.begin(), Letter.CC.end());
  Message.BCC = Letter.BCC;
  Message.Subject = Letter.Subject;
  FillDateAndMessageID(Letter, Message);
  TIpMimeEntity& Text = Letter.Attachments.empty() ? Message : *Message.GetTextPart(true);
  if (!IsPlainAsciiText(Letter.Text.View())) {
    Text.ContentType = "text";
    Text.ContentSubtype = "plain";
    Text.CharSet = Letter.CharSet.empty() ? "utf-8" : Letter.CharSet;
    Text.ContentTransferEncoding = emQuoted;
  }
  Text.EncodeBodyText(Letter.Text, "");
  if (Letter.Attachments.empty()) return;
  Message.ContentType = "multipart";
  Message.ContentSubtype = "mixed";
  Message.EncodeBodyStrings({MimePreambleLines[0], MimePreambleLines[1]}, "");
}

TStringList ComposeLetter(TIpMessage& Message, const TStringList& Attachments,
                          const std::string& XMailer, bool IncludeBCC) {
  if (Message.MailTo.empty() && Message.CC.empty() && Message.BCC.empty()) {
    throw EIpBaseException("No recipients specified");
  }
  TStringList Recipients = Message.MailTo;
  Recipients.insert(Recipients.end(), Message.CC.begin(), Message.CC.end());
  Recipients.insert(Recipients.end(), Message.BCC.begin(), Message.BCC.end());

  // Every BCC address gets its RCPT TO; the header names them only when asked to.
  const TStringList SavedBCC = Message.BCC;
  if (!IncludeBCC) Message.BCC.clear();
  try {
    for (const std::string& File : Attachments) Message.AttachFile(File);
    if (!XMailer.empty() &&
        std::none_of(Message.UserFields.begin(), Message.UserFields.end(), IsXMailerLine)) {
      Message.UserFields.push_back("X-Mailer: " + XMailer);
    }
    Message.ComposeMessage();
  } catch (...) {
    Message.BCC = SavedBCC;
    throw;
  }
  Message.BCC = SavedBCC;
  return Recipients;
}

}  // namespace ip
