#pragma once
// One Internet mail message: the RFC 822 header fields, further header lines, the MIME tree it is
// the top of, and the exact wire text (MessageStream) that ComposeMessage writes and the SMTP
// client reads back line by line.

#include <cstdint>
#include <memory>
#include <string>

#include "mail/Headers.h"
#include "mail/MimeEntity.h"

namespace ip {

// Parts whose contents add up to more than this many bytes are composed into a temporary file.
inline constexpr std::int64_t MaxInMemoryMessage = 102400;

// The six content header names that a MIME message's properties take over when read back.
extern const char* const MimeHeaderNames[6];

class TIpMessage : public TIpMimeEntity {
 public:
  // Empty fields and lists, em7Bit, MessageStream over a new in-memory stream.
  TIpMessage();
  ~TIpMessage() override;

  // ---- Life of a letter ----
  // The entity's Clear, AttachmentCount 0, every field and list emptied, Headers cleared, the
  // message stream's store freed (none until NewMessage or ComposeMessage).
  void Clear() override;
  // Clear, then a fresh empty message stream.
  void NewMessage();
  void ResetMessageStream();
  // Writes the whole wire text into MessageStream: header rows in their fixed order, one empty
  // line, then the body or the MIME tree. The boundaries are first derived from BoundarySeed
  // when it is set, then settled (SettleBoundaries) so that no content holds a delimiter. Raises
  // the memory-mapped stream's errors when the temporary file for a large letter cannot be made.
  virtual void ComposeMessage();
  // Adds a part with the file's content, named after it, as EncodeBodyFile makes it: the
  // system's media type for its extension, base64. Raises the memory-mapped stream's error when
  // the file cannot be read; the part stays added.
  void AttachFile(const std::string& FilePath);
  // The text/plain part (inside a multipart/alternative part when there is one), created when
  // missing and CanCreate; nullptr otherwise.
  TIpMimeEntity* GetTextPart(bool CanCreate);

  // ---- Reading the wire text ----
  // The next line without its line end; empty past the end.
  void ReadLine(std::string& Line);
  // The same line with CR LF appended.
  void ReadLineCRLF(std::string& Line);
  // Up to Count bytes of the wire text from the current position; fewer only at its end.
  std::int64_t ReadMessageBytes(char* Buffer, std::int64_t Count);
  // Appends Text and CR LF.
  void WriteLine(const std::string& Text);
  bool AtEndOfMessage() const;
  std::int64_t MessagePosition() const;
  std::int64_t MessageSize() const;
  void SetMessagePosition(std::int64_t Value);
  TIpAnsiTextStream& MessageStream() { return *FMessageStream; }

  // ---- Reading a message back ----
  // Copies Source's wire text and parses it; a parse failure is swallowed (the message stays as
  // far as reading got). Source's position is kept.
  virtual void Assign(TIpMessage& Source);
  // Reads MessageStream from its start into the properties, Headers and the parts.
  virtual void ParseMessage();
  // Copies the known headers of Headers into the properties.
  void LoadKnownHeaders();

  // ---- Header fields ----
  std::string ReturnPath;
  TStringList Received;
  TStringList Path;
  TStringList Newsgroups;
  // Written only when not empty. The setters raise EIpBaseException naming the header when the
  // value holds a CR, LF or NUL, which would end the header line early.
  const std::string& MessageID() const { return FMessageID; }
  void SetMessageID(const std::string& Value);
  std::string DispositionNotificationTo;
  std::string ReplyTo;
  std::string From;
  TStringList MailTo;
  std::string Subject;
  const std::string& Date() const { return FDate; }
  void SetDate(const std::string& Value);
  std::string Organization;
  TStringList CC;
  TStringList BCC;
  std::string InReplyTo;
  TStringList References;
  std::string Sender;
  std::string Keywords;
  TStringList UserFields;  // whole lines: name, colon, value
  std::string Control;
  std::string FollowupTo;
  std::string NNTPPostingHost;  // read only, never written
  std::string PostingHost;      // read only, never written

  TIpHeaderCollection Headers{this};
  // When set (the Message-ID of a letter whose Date and Message-ID are fixed), every multipart
  // boundary is DerivedBoundary(BoundarySeed, its place in the tree depth-first, the top 0), so
  // the same letter composes into the same bytes; empty: the boundaries as they are.
  std::string BoundarySeed;

 private:
  void CollectHeaderLines(TStringList& Lines);
  void UseTemporaryMessageFile(std::int64_t PartsSize);

  std::string FMessageID;
  std::string FDate;
  std::unique_ptr<TIpAnsiTextStream> FMessageStream;  // owns its underlying stream as well
};

// The message type of the SMTP client; the same class with its mail properties in front.
class TIpMailMessage : public TIpMessage {};

}  // namespace ip
