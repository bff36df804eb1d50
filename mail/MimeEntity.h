#pragma once
// One MIME entity: content headers, the encoded body and the child entities. A message is the top
// entity of a tree; a multipart entity owns its parts.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mail/Encoders.h"
#include "mail/Headers.h"
#include "mail/LetterText.h"
#include "support/IpStrms.h"

namespace ip {

class TIpMimeEntity;

// Sender is the top entity; Progress a percentage; setting Abort stops the encoding.
using TIpCodingProgressEvent =
    std::function<void(TIpMimeEntity* Sender, std::uint8_t Progress, bool& Abort)>;

// The Content-Transfer-Encoding text of a method; empty for emUnknown.
std::string EncodingMethodText(TIpMimeEncodingMethod Method);

// The children of an entity, which it owns.
class TIpMimeParts {
 public:
  TIpMimeParts() = default;
  ~TIpMimeParts();
  TIpMimeParts(const TIpMimeParts&) = delete;
  TIpMimeParts& operator=(const TIpMimeParts&) = delete;

  // Appends; returns the index.
  int Add(std::unique_ptr<TIpMimeEntity> Entity);
  // Takes the entity out and hands it to the caller; nullptr when it is not in the list.
  std::unique_ptr<TIpMimeEntity> Remove(TIpMimeEntity* Entity);
  // Frees the entity at Index; an invalid index is ignored.
  void Delete(int Index);
  // Frees every entity, from the last to the first.
  void Clear();
  int Count() const { return static_cast<int>(FItems.size()); }
  // nullptr for an index out of range.
  TIpMimeEntity* Items(int Index) const;

 private:
  std::vector<std::unique_ptr<TIpMimeEntity>> FItems;
};

class TIpMimeEntity {
 public:
  // Body over a new in-memory stream; Parent is ParentEntity, and ParentBoundary is copied from
  // it. Not added to the parent's parts (AddPart does that).
  explicit TIpMimeEntity(TIpMimeEntity* ParentEntity = nullptr);
  // Frees the parts and the body.
  virtual ~TIpMimeEntity();
  TIpMimeEntity(const TIpMimeEntity&) = delete;
  TIpMimeEntity& operator=(const TIpMimeEntity&) = delete;

  // ---- Building ----
  // Empties the content fields, the body and the parts; the encoding becomes emUnknown.
  virtual void Clear();
  // A fresh in-memory body store.
  void ResetBody();
  // A fresh body store in a temporary memory-mapped file of Bytes * 1.5 bytes.
  virtual void AllocateBodyFile(std::int64_t Bytes);
  // Makes this entity multipart (generating its boundary when it has none) and returns a new
  // child part.
  TIpMimeEntity* AddPart();
  // Depth-first search (each part before its own parts); matches by ContentID when one is given,
  // or by type and subtype; all comparisons ignore case. The part found is rewound.
  TIpMimeEntity* FindPart(const std::string& Type, const std::string& Subtype,
                          const std::string& ID);

  // ---- Encoding content into the body ----
  // Source is read from its start. A source above 102,400 bytes is encoded into a temporary file.
  // SourceName is the file the content came from: FileName becomes its last part, and the
  // uuencode and BinHex forms carry it.
  void EncodeBodyStream(TStream& Source, const std::string& SourceName);
  // Each line followed by CR LF, then EncodeBodyStream. An empty list leaves everything alone.
  void EncodeBodyStrings(const TStringList& Lines, const std::string& SourceName);
  // EncodeBodyStream of the text, read where it lies. Its lines may end in CR LF, LF or a CR
  // alone: the text copy and quoted-printable make the same lines of each. A part (an entity
  // with a parent) whose text ends in a line end gets one more, since the line end before the
  // next delimiter is the delimiter's (RFC 2046 5.1.1). A text above 102,400 bytes in the text
  // copy, quoted-printable or base64 is not encoded now but kept, shared, with the encoding it
  // has now, and encoded when the entity is written, straight into the letter: it then passes
  // the encoder once and is stored once, where a temporary body file would be written and then
  // copied again. Until then the body is empty; Size and FileName are set at once. Whatever
  // replaces the body drops the text. An empty text leaves everything alone.
  void EncodeBodyText(const TLetterText& Text, const std::string& SourceName);
  // True when this entity or one of its parts is labelled 8bit: its content is 8-bit lines, which
  // a server takes only after BODY=8BITMIME (RFC 6152).
  bool HoldsEightBit() const;
  // Every entity labelled binary, and every one labelled 8bit unless EightBitOffered (the server
  // offers 8BITMIME), this one and its parts, goes quoted-printable from its lines; the content a
  // reader decodes is the same.
  void EncodeEightBitAsQuoted(bool EightBitOffered);
  // The file's bytes as an attachment. Without a ContentType the type comes from the system's
  // media types (MediaTypeOfFile; a message or multipart type goes as application/octet-stream)
  // and the encoding is base64; a chosen type keeps its encoding, base64 when emUnknown. A text
  // type without a CharSet gets "us-ascii" or "utf-8" from the content; a looked-up text type
  // whose content is neither becomes application/octet-stream. A file for the text copy that
  // would not come back byte for byte (not UTF-8, a NUL, a bare LF or CR, a line over 998
  // octets) goes base64; one ending in a line break keeps it. An empty file gives a part with an
  // empty body and no size. Raises the mapped stream's error (the type already set) when the
  // file cannot be read.
  void EncodeBodyFile(const std::string& FilePath);
  // The body is the base64 form of a large file, made as it is read: composing splices it into
  // the letter instead of copying it.
  bool BodyIsSpliced() const;
  // Called by the encoders; only the top entity reports, at most once per ten percent.
  void DoCodingProgress(std::int64_t Position, std::int64_t Total, bool& Abort);

  // ---- Writing ----
  // Makes sure that no line inside this entity begins with the delimiter of its boundary, nor
  // inside its parts with theirs: a boundary that content holds (or that another boundary it is
  // nested in begins with) is replaced by DerivedBoundary(Boundary, 1), then 2 and on until
  // none does, and the parts take the new one. Base64 bodies made as they are read (which can
  // hold no '-' or '_') are not searched.
  void SettleBoundaries();
  // Appends the content header lines (nothing when ContentType is empty).
  void BuildMimeHeaders(TStringList& Lines) const;
  // Writes the delimiter and headers (under a parent), the body, the parts and the closing
  // delimiter. Delimiter receives ParentBoundary.
  void WriteEntity(TIpAnsiTextStream& Stream, std::string& Delimiter);

  // ---- Reading back ----
  // Raises "No Mime boundary" for a multipart type without a boundary.
  void ParseMimeHeaders(const TStringList& Lines);
  void ParseContentType(const std::string& Value);
  void ParseDisposition(const std::string& Value);
  // Reads this entity from the line after Line; Line is left at the line where it stopped.
  void ParseEntity(TIpAnsiTextStream& Stream, std::string& Line);
  // Moves the content that follows into a new part carrying this entity's content fields.
  void ParseAttachment(TIpAnsiTextStream& Stream, std::string& Line);

  // Nesting depth below which parts are no longer read as parts but as body lines.
  static constexpr int MaxPartDepth = 64;

  // ---- Fields ----
  std::uint8_t Progress = 0;
  std::uint8_t LastProgress = 0;
  TIpMimeParts MimeParts;
  std::string ParentBoundary;
  std::unique_ptr<TIpAnsiTextStream> Body;  // owns its underlying stream as well
  std::string ContentName;
  std::string Boundary;
  std::string CharSet;
  std::string ContentDescription;
  std::string ContentDisposition;
  std::string ContentID;
  std::string ContentSubtype;
  std::string ContentType;
  std::string CreationDate;
  TIpMimeEncodingMethod ContentTransferEncoding = em7Bit;
  std::string FileName;
  bool IsMime = false;
  bool IsMultipart = false;
  std::string ModificationDate;
  std::string MimeVersion;
  TIpCodingProgressEvent OnCodingProgress;
  std::int64_t Size = 0;  // bytes before encoding; the size= parameter
  TIpMimeEntity* Parent = nullptr;
  std::string ReadDate;
  std::string RelatedType;
  std::string RelatedSubtype;
  std::string RelatedStart;
  std::string RelatedStartInfo;
  std::int32_t AttachmentCount = 0;

 protected:
  // EncodeBodyStream; with ExtraLineEnd the body ends in one more empty line.
  void EncodeInto(TStream& Source, const std::string& SourceName, bool ExtraLineEnd);
  // Frees the body's underlying stream and gives the body a new one.
  void ReplaceBodyStream(std::unique_ptr<TStream> NewStream);
  int Depth() const;
  // Whether a line of the content as written could begin with Delimiter: anywhere in the body
  // or the kept text. False for a spliced base64 body and a text kept for base64.
  bool ContentMayHold(std::string_view Delimiter) const;
  // Whether Delimiter could begin a line inside this entity: its own content, its parts' and
  // their boundaries' delimiter lines.
  bool InsideMayHold(std::string_view Delimiter) const;
  // The bytes of the content as stored: the body's, or the size of a text kept for writing.
  std::int64_t StoredSize() const;
  // The body lines, each ending in CR LF: a kept text through its encoder, else the body's.
  void WriteContent(TIpAnsiTextStream& Stream);
  // Copies the body's lines from its start, each ending in CR LF.
  void WriteBody(TIpAnsiTextStream& Stream);
  // The text with each of its line ends (CR LF, LF, a CR alone) as CR LF, and a last line without
  // an end ended; progress at each percent.
  void WriteTextLines(std::string_view Text, TIpAnsiTextStream& Target);
  // Writes header lines, each ending in CR LF. A line break inside a line continues it on a line
  // that begins with a TAB, so a value can never end its header early or start one of its own.
  static void WriteHeaderLines(TIpAnsiTextStream& Stream, const TStringList& Lines);

 private:
  // The stretch of positions that gives the percentage last reported, so that the calls for
  // every block of a large source skip the arithmetic until the percentage moves.
  struct TProgressStretch {
    std::int64_t Size = -1;
    std::int64_t From = 0;
    std::int64_t To = 0;  // exclusive
    std::uint8_t Progress = 0;
    std::uint8_t LastProgress = 0;
  };
  TProgressStretch FStretch;
  // A text kept to be encoded when the entity is written, with its encoding; empty while the
  // body holds the content.
  TLetterText FKeptText;
  TIpMimeEncodingMethod FKeptTextEncoding = em7Bit;
};

// "_NextPart_" and four upper-case hexadecimal groups: day count, day fraction, tick count,
// a random number (41 characters).
std::string GenerateBoundary();
// A boundary of the same form made from Seed and Position (the first bytes of the SHA-256 of
// both), so that the same letter gets the same boundaries: Seed is the Message-ID, Position the
// multipart entity's place in the tree.
std::string DerivedBoundary(std::string_view Seed, int Position);
// The file name without its folder: the text after the last '/'.
std::string ExtractFileName(const std::string& Path);

}  // namespace ip
