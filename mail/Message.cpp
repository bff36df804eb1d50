// The mail message: its header fields, composing the wire text (RFC 822 header block, then the
// body or the MIME tree) and reading that text back line by line. Reading a message back into
// its fields is in MessageReader.cpp.

#include "mail/Message.h"

#include <limits>

#include "mail/HeaderWords.h"
#include "mail/LetterStream.h"
#include "platform/Files.h"
#include "support/IpUtils.h"

namespace ip {

// Holds a letter's header fields and turns them, with the body or MIME tree, into wire text that
// can then be read back by line or by block. Composing runs in a fixed order: a fresh stream is
// chosen by size, boundaries are settled, header lines are collected, and then the header block
// and content are written. Writing and reading share one message stream and its position, so a
// reader rewinds with SetMessagePosition first. Clear leaves that stream without a store, and
// ResetMessageStream or UseTemporaryMessageFile gives it a new one.
const char* const MimeHeaderNames[6] = {
    "Content-Type",        "MIME-Version", "Content-Transfer-Encoding",
    "Content-Description", "Content-ID",   "Content-Disposition",
};

TIpMessage::TIpMessage() : FMessageStream(std::make_unique<TIpAnsiTextStream>()) {
  ResetMessageStream();
}

TIpMessage::~TIpMessage() {
  // In a destructor this call runs this class's Clear, not an override in a derived class.
  Clear();
  FMessageStream->FreeStream();
}

void TIpMessage::Clear() {
  TIpMimeEntity::Clear();
  AttachmentCount = 0;
  // A string field missing from this list would carry its value over into the next letter.
  for (std::string* field : {&ReturnPath, &FMessageID, &DispositionNotificationTo, &ReplyTo, &From,
                             &Subject, &FDate, &Organization, &InReplyTo, &Sender, &Keywords,
                             &Control, &FollowupTo, &NNTPPostingHost, &PostingHost}) {
    field->clear();
  }
  for (TStringList* list :
       {&Received, &Path, &Newsgroups, &MailTo, &CC, &BCC, &References, &UserFields}) {
    list->clear();
  }
  BoundarySeed.clear();
  Headers.Clear();
  FMessageStream->FreeStream();
  FMessageStream->ResetStream();
}

void TIpMessage::NewMessage() {
  // Clear leaves the message stream without a store, so a new one must follow before anything is
  // written.
  Clear();
  ResetMessageStream();
}

void TIpMessage::ResetMessageStream() {
  FMessageStream->FreeStream();
  // The store is wrapped in a TIpLetterStream because WriteBody splices a base64 file body only
  // into that type; through another stream the body would be copied.
  FMessageStream->AssignStream(
      std::make_unique<TIpLetterStream>(std::make_unique<TMemoryStream>()));
  FMessageStream->ResetStream();
}

namespace {

std::string CheckedHeaderValue(const char* Name, const std::string& Value) {
  // The explicit length 3 keeps the NUL in the search set; a plain literal would end before it.
  if (Value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
    throw EIpBaseException(std::string("The ") + Name +
                           " header value holds a CR, LF or NUL character: \"" +
                           EscapeControls(Value) + "\"");
  }
  return Value;
}

// Each multipart entity's boundary from Seed and its place, depth-first, its parts taking it.
void DeriveBoundaries(TIpMimeEntity& Entity, const std::string& Seed, int& Position) {
  if (Entity.IsMultipart) {
    // Only multipart entities use up a position. If the top holds a text part, a multipart with
    // another multipart inside, and then a last multipart, they get 0, none, 1, 2 and 3.
    Entity.Boundary = DerivedBoundary(Seed, Position++);
    for (int i = 0; i < Entity.MimeParts.Count(); ++i) {
      // Parts copied the boundary when they were created, so the new one must be handed down or
      // their delimiter lines would not match the header.
      Entity.MimeParts.Items(i)->ParentBoundary = Entity.Boundary;
    }
  }
  for (int i = 0; i < Entity.MimeParts.Count(); ++i) {
    DeriveBoundaries(*Entity.MimeParts.Items(i), Seed, Position);
  }
}

}  // namespace

void TIpMessage::SetMessageID(const std::string& Value) {
  // The check runs before the assignment, so a rejected value leaves the old Message-ID in place.
  FMessageID = CheckedHeaderValue("Message-ID", Value);
}

void TIpMessage::SetDate(const std::string& Value) { FDate = CheckedHeaderValue("Date", Value); }

void TIpMessage::UseTemporaryMessageFile(std::int64_t PartsSize) {
  // The letter must stay within what the 32-bit sizes of the mail system can say.
  if (PartsSize > std::numeric_limits<std::int32_t>::max()) {
    // Thrown before the current stream is freed, so that stream stays usable.
    throw EIpBaseException("Parts of " + std::to_string(PartsSize) +
                           " bytes are too large for a letter (at most " +
                           std::to_string(std::numeric_limits<std::int32_t>::max()) + " bytes)");
  }
  FMessageStream->FreeStream();
  FMessageStream->ResetStream();
  // Half as much again leaves room for base64, which turns 3 bytes into 4 and adds line ends:
  // parts of 200000 bytes get a file of 300000.
  FMessageStream->AssignStream(std::make_unique<TIpLetterStream>(
      OpenTemporaryMemMapStream(static_cast<std::int64_t>(static_cast<double>(PartsSize) * 1.5))));
}

void TIpMessage::CollectHeaderLines(TStringList& Lines) {
  AddHeaderLine("Return-Path: ", Lines, ReturnPath);
  AddSplitHeader("Received: ", Lines, Received, true, '\t');
  AddListHeader("Path: ", Lines, Path, true, ',');
  AddListHeader("Newsgroups: ", Lines, Newsgroups, false, ',');
  AddHeaderLine("Message-ID: ", Lines, FMessageID);
  AddHeaderLine("Disposition-Notification-To: ", Lines, DispositionNotificationTo);
  AddAddressHeader("Reply-To: ", Lines, ReplyTo);
  AddAddressHeader("From: ", Lines, From);
  AddAddressListHeader("To: ", Lines, MailTo, true);
  AddTextHeader("Subject: ", Lines, Subject);
  AddHeaderLine("Date: ", Lines, FDate);
  AddHeaderLine("Organization: ", Lines, Organization);
  AddAddressListHeader("CC: ", Lines, CC, false);
  AddAddressListHeader("BCC: ", Lines, BCC, false);
  AddHeaderLine("In-Reply-To: ", Lines, InReplyTo);
  AddListHeader("References: ", Lines, References, false, 0);
  AddAddressHeader("Sender: ", Lines, Sender);
  AddTextHeader("Keywords: ", Lines, Keywords);
  // These are whole lines already, so they go in as they stand.
  Lines.insert(Lines.end(), UserFields.begin(), UserFields.end());
  AddHeaderLine("Control: ", Lines, Control);
  AddHeaderLine("Followup-To: ", Lines, FollowupTo);
  for (int i = 0; i < Headers.Count(); ++i) {
    const TIpHeaderItem& item = Headers.Items(i);
    // Items marked as properties are written from the message's own fields; without this skip a
    // parsed letter would repeat them when composed again.
    if (item.IsProperty) continue;
    // An item with no value lines takes the other branch, so front() is never called on an empty
    // list.
    if (item.Value().size() == 1) {
      Lines.push_back(item.Name() + ": " + item.Value().front());
    } else {
      AddSplitHeader(item.Name() + ": ", Lines, item.Value(), true, '\t');
    }
  }
  // The top entity has no parent boundary, so WriteEntity writes no headers for it and they must
  // be added here.
  if (IsMime) BuildMimeHeaders(Lines);
}

void TIpMessage::ComposeMessage() {
  ResetMessageStream();
  std::int64_t partsSize = 0;
  // A body read from its file as the letter is read takes no room here.
  for (int i = 0; i < MimeParts.Count(); ++i) {
    const TIpMimeEntity* part = MimeParts.Items(i);
    // Size counts the content before encoding. Parts of 60000 and 50000 bytes make 110000, above
    // 102400, and go to a temporary file; a total of exactly 102400 stays in memory.
    if (!part->BodyIsSpliced()) partsSize += part->Size;
  }
  // A letter of text alone is as large as its body.
  if (MimeParts.Count() == 0) partsSize = StoredSize();
  if (partsSize > MaxInMemoryMessage) UseTemporaryMessageFile(partsSize);
  if (!ContentType.empty()) {
    IsMime = true;
    MimeVersion = "1.0";
  }
  // The header names the boundaries, so they are settled first.
  if (IsMime) {
    if (!BoundarySeed.empty()) {
      // Counting restarts at 0 for each composing, so boundaries changed by an earlier
      // SettleBoundaries are derived afresh.
      int position = 0;
      DeriveBoundaries(*this, BoundarySeed, position);
    }
    SettleBoundaries();
  }

  TStringList lines;
  CollectHeaderLines(lines);
  // Without a header line the letter stays empty: neither the separator nor the body is written.
  if (lines.empty()) return;
  WriteHeaderLines(*FMessageStream, lines);
  FMessageStream->WriteLine(std::string());
  if (IsMime) {
    // Receives the boundary each entity was written under; WriteEntity uses its parts' value for
    // the closing delimiter, and the top's own is empty.
    std::string delimiter;
    WriteEntity(*FMessageStream, delimiter);
  } else {
    WriteContent(*FMessageStream);
  }
  FMessageStream->FlushBuffer();
}

void TIpMessage::AttachFile(const std::string& FilePath) {
  TIpMimeEntity* part = AddPart();
  part->ContentName = ExtractFileName(FilePath);
  part->ContentDisposition = "attachment";
  // The new part's type is still empty, which lets EncodeBodyFile choose type and encoding from
  // the file; it also sets FileName.
  part->EncodeBodyFile(FilePath);
}

TIpMimeEntity* TIpMessage::GetTextPart(bool CanCreate) {
  TIpMimeEntity* alternative = FindPart("multipart", "alternative", "");
  // FindPart searches the parts depth-first and not the entity itself, so a letter that is itself
  // text/plain does not count as a match.
  TIpMimeEntity* text =
      (alternative != nullptr ? alternative : this)->FindPart("text", "plain", "");
  if (text == nullptr && CanCreate) {
    // AddPart also turns the message into a multipart and gives it a boundary if it has none.
    text = AddPart();
    text->ContentType = "text";
    text->ContentSubtype = "plain";
  }
  return text;
}

// ---- Reading the wire text -------------------------------------------------------------------

void TIpMessage::ReadLine(std::string& Line) { Line = FMessageStream->ReadLine(); }

void TIpMessage::ReadLineCRLF(std::string& Line) {
  ReadLine(Line);
  // Past the end this still yields a bare CR LF, just like an empty line, so callers need
  // AtEndOfMessage to tell them apart.
  Line += "\r\n";
}

std::int64_t TIpMessage::ReadMessageBytes(char* Buffer, std::int64_t Count) {
  return FMessageStream->Read(Buffer, Count);
}

void TIpMessage::WriteLine(const std::string& Text) { FMessageStream->WriteLine(Text); }

bool TIpMessage::AtEndOfMessage() const { return FMessageStream->AtEndOfStream(); }

// Seeking by 0 from the current position moves nothing and returns where the stream stands.
std::int64_t TIpMessage::MessagePosition() const { return FMessageStream->Seek(0, soFromCurrent); }

std::int64_t TIpMessage::MessageSize() const { return FMessageStream->StreamSize(); }

void TIpMessage::SetMessagePosition(std::int64_t Value) {
  FMessageStream->Seek(Value, soFromBeginning);
}

}  // namespace ip
