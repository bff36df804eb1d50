#pragma once
// IpStrms: the stream classes the mail message is built on.
//   TStream            the abstract stream (Read, Write, Seek; Position and Size from Seek)
//   TMemoryStream      bytes in memory
//   TMemoryViewStream  bytes in memory that belong to somebody else, read in place
//   TFileStream        a file on disk, or an already open descriptor
//   TIpBufferedStream  one 4096-byte buffer in front of any other stream
//   TIpAnsiTextStream  lines on top of the buffered stream
//   TIpByteStream      byte by byte through a 1024-byte buffer (the encoders' reader)
//   TIpMemMapStream    a file mapped into memory (attached files, large bodies and letters)
// Positions and sizes are 64-bit. Every failure raises EIpBaseException with one of the texts
// below, or with the system's message and the file's name.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "support/IpUtils.h"

namespace ip {

// Seek origins.
enum : int { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };

// The position that Seek(Offset, Origin) names in a stream of Size bytes that stands at Current;
// an unknown Origin names Current.
std::int64_t SeekTarget(std::int64_t Current, std::int64_t Size, std::int64_t Offset, int Origin);

// Exception texts of this unit.
inline constexpr const char* SStreamNotAssigned = "Stream not assigned";
inline constexpr const char* SNoSeekForRead = "No seek for read";
inline constexpr const char* SNoSeekForWrite = "No seek for write";
inline constexpr const char* SCannotWriteToStream = "Cannot write to stream";
inline constexpr const char* SInvalidSeekOrigin = "Invalid seek origin";
inline constexpr const char* SInvalidLineTerminator = "Invalid line terminator";
inline constexpr const char* SNoFileName = "You must specify a file name for TIpMemMapStream";
inline constexpr const char* SMustBeClosed =
    "The %s method requires the TIpMemMapStream instance to be closed";
inline constexpr const char* SMustBeOpened =
    "The %s method requires the TIpMemMapStream instance to be opened";
inline constexpr const char* SOriginFromBeginning =
    "When origin is soFromBeginning, Offset must be >= 0";
inline constexpr const char* SOriginFromEnd = "When origin is soFromEnd, Offset must be <= 0";
inline constexpr const char* SFileChanged = "File changed while being read";

// ---- The abstract stream -----------------------------------------------------------------------

class TStream {
 public:
  virtual ~TStream() = default;

  // Copies up to Count bytes; returns how many came (0 at the end).
  virtual std::int64_t Read(void* Buffer, std::int64_t Count) = 0;
  // Returns how many bytes were taken.
  virtual std::int64_t Write(const void* Buffer, std::int64_t Count) = 0;
  // Returns the new position.
  virtual std::int64_t Seek(std::int64_t Offset, int Origin) = 0;
  // Does nothing unless a class overrides it.
  virtual void SetSize(std::int64_t NewSize);

  std::int64_t Position();
  void SetPosition(std::int64_t Value);
  // Seeks to the end and back.
  std::int64_t Size();

  // Read/Write that must move exactly Count bytes, else raise EIpBaseException ("Stream read
  // error", "Stream write error").
  void ReadBuffer(void* Buffer, std::int64_t Count);
  void WriteBuffer(const void* Buffer, std::int64_t Count);
  // Copies Count bytes from Source's position (the whole of Source from 0 when Count is 0).
  std::int64_t CopyFrom(TStream& Source, std::int64_t Count);
};

class TMemoryStream : public TStream {
 public:
  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, int Origin) override;
  void SetSize(std::int64_t NewSize) override;

  const unsigned char* Memory() const { return FData.data(); }
  void Clear();

 private:
  std::vector<unsigned char> FData;
  std::int64_t FPos = 0;
};

// Reads bytes that stay where their owner keeps them, so a large text is encoded without a copy.
// The owner keeps them alive and unchanged while the stream is in use; writing takes nothing.
class TMemoryViewStream : public TStream {
 public:
  TMemoryViewStream(const void* Data, std::int64_t Length)
      : FData(static_cast<const unsigned char*>(Data)), FDataSize(Length) {}

  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, int Origin) override;

  const unsigned char* Memory() const { return FData; }

 private:
  const unsigned char* FData;
  std::int64_t FDataSize;
  std::int64_t FPos = 0;
};

class TFileStream : public TStream {
 public:
  enum Mode { fmOpenRead, fmOpenReadWrite, fmCreate };
  // Raises EIpBaseException with the system's message and " Filename: " + name on failure.
  TFileStream(const std::string& FileName, Mode OpenMode);
  // How an adopted descriptor is moved through: by its own seeks where it can seek, or only
  // forward from where it stands, whatever it is (standard output, which may be a file opened to
  // append, /dev/null or a terminal).
  enum Travel { trAsItSeeks, trForwardOnly };
  // Adopts an open descriptor (standard input or output); not closed when Owned is false.
  // A pipe, or any descriptor adopted trForwardOnly, keeps its own position: a seek to exactly
  // that position succeeds, any other returns -1, and it reports no size. Name is what a failed
  // read or write names.
  TFileStream(int Fd, bool Owned, Travel How = trAsItSeeks,
              std::string Name = "the file descriptor");
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  // Read fills Count bytes unless the end or an error comes first; Write stops short only on
  // an error; Seek returns -1 on failure. On an adopted descriptor an error raises
  // EIpBaseException instead: "Cannot read NAME: " or "Cannot write to NAME: " and the system's
  // message.
  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, int Origin) override;
  void SetSize(std::int64_t NewSize) override;

  int Handle() const { return FFd; }

 private:
  int FFd = -1;
  bool FOwnsFd = true;
  bool FSeekable = true;
  std::int64_t FPipePosition = 0;  // bytes moved so far, for a descriptor moved forward only
  std::string FDescriptorName;     // an adopted descriptor's, for errors; empty for a named file

  [[noreturn]] void RaiseDescriptorError(const char* What) const;
};

// ---- TIpBufferedStream ------------------------------------------------------------------------

class TIpBufferedStream : public TStream {
 public:
  static constexpr std::int32_t BufferSize = 4096;

  // Raises "Stream not assigned" for a null stream. Underlying stays its owner's.
  explicit TIpBufferedStream(TStream* Underlying);
  // The same, and this stream owns Underlying: FreeStream or the destructor frees it.
  explicit TIpBufferedStream(std::unique_ptr<TStream> Underlying);
  // No underlying stream: Read, Write and Seek return 0 until one is assigned.
  TIpBufferedStream();
  // Writes a dirty buffer; frees the underlying stream only when it was handed over owned.
  ~TIpBufferedStream() override;
  TIpBufferedStream(const TIpBufferedStream&) = delete;
  TIpBufferedStream& operator=(const TIpBufferedStream&) = delete;

  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, int Origin) override;

  // The next byte; false at the end of the stream.
  bool ReadChar(char& Ch);
  // Takes NewStream (writing a dirty buffer to the old one first, then freeing the old one if it
  // was owned); nothing when it is current.
  void AssignStream(TStream* NewStream);
  // The same, and this stream owns NewStream.
  void AssignStream(std::unique_ptr<TStream> NewStream);
  // Writes a dirty buffer, frees the underlying stream if it was handed over owned, and forgets it.
  void FreeStream();
  void FlushBuffer();
  // Size from the underlying stream (0 when it reports none); the buffer is emptied without
  // writing.
  virtual void ResetStream();

  TStream* Stream() const { return FStream; }
  std::int64_t StreamSize() const { return FStreamSize; }
  bool Dirty() const { return FDirty; }

 protected:
  std::int64_t LogicalPosition() const { return BufferOffset + BufferPos; }
  // Makes the buffer hold the byte at the position; false at the end of the stream.
  bool LoadForRead();

  TStream* FStream = nullptr;             // the underlying stream
  std::unique_ptr<TStream> FOwnedStream;  // the same, when it was handed over owned
  std::unique_ptr<char[]> Buffer;
  std::int64_t BufferOffset = 0;  // multiple of BufferSize
  std::int32_t BufferPos = 0;
  std::int32_t BufferCount = 0;  // 0: fill on demand
  bool FDirty = false;
  std::int64_t FStreamSize = 0;

 private:
  std::int64_t ReadThrough(char* To, std::int64_t Whole);
  void WriteThrough(const char* From, std::int64_t Whole);
  void ReadBufferBlock();
  void WriteBufferBlock();
  void NextBlock();
};

// ---- TIpAnsiTextStream -----------------------------------------------------------------------

class TIpAnsiTextStream : public TIpBufferedStream {
 public:
  explicit TIpAnsiTextStream(TStream* Underlying);
  explicit TIpAnsiTextStream(std::unique_ptr<TStream> Underlying);
  TIpAnsiTextStream();

  // The next line without its terminator; the position moves past the terminator.
  std::string ReadLine();
  // The text and a line terminator.
  void WriteLine(const std::string& S);
  void WriteLineArray(const char* Data, std::int64_t Len);
  void WriteLineZ(const char* P);
  bool AtEndOfStream() const { return LogicalPosition() == FStreamSize; }

  TIpLineTerminator LineTerminator = ltCRLF;
  char LineTermChar = '\n';
  std::int32_t FixedLineLength = 80;

 private:
  // The character that ends a line for ltCR, ltLF, ltCRLF and ltOther; raises "Invalid line
  // terminator" for any other value.
  char TerminatorChar() const;
  std::string ReadFixedLine();
};

// ---- TIpByteStream ----------------------------------------------------------------------------

class TIpByteStream {
 public:
  static constexpr int ReadSize = 1024;

  explicit TIpByteStream(TStream& Source) : FStream(Source) {}

  // The next byte; false when the underlying stream has no more.
  bool ReadByte(std::uint8_t& B) {
    if (FNext == FCount) {
      FNext = 0;
      FCount = static_cast<int>(FStream.Read(FBuf, ReadSize));
      if (FCount <= 0) {
        FCount = 0;
        return false;
      }
    }
    B = FBuf[FNext++];
    return true;
  }
  std::int64_t Position() { return FStream.Position() - FCount + FNext; }
  std::int64_t Size() { return FStream.Size(); }

 private:
  TStream& FStream;  // not owned; nobody else moves it while this reads
  std::uint8_t FBuf[ReadSize];
  int FCount = 0;
  int FNext = 0;
};

// ---- TIpMemMapStream -------------------------------------------------------------------------

class TIpMemMapStream;

// A new memory-mapped temporary file ("IP_" in TempPath) of Capacity bytes, open for writing. Its
// name is removed from the folder as it is made and never used again, so nobody can slip another
// file under it, and nothing is left behind however the program ends. Raises the system's message
// + " Filename: " + the folder when no file can be made there.
std::unique_ptr<TIpMemMapStream> OpenTemporaryMemMapStream(std::int64_t Capacity);

class TIpMemMapStream : public TStream {
 public:
  TIpMemMapStream(const std::string& FileName, bool ReadOnly, bool DeleteOnFree);
  // Flushes and releases the view, closes the file, deletes it when DeleteOnFree.
  ~TIpMemMapStream() override;
  TIpMemMapStream(const TIpMemMapStream&) = delete;
  TIpMemMapStream& operator=(const TIpMemMapStream&) = delete;

  // Opens or creates the file and maps all of it. Raises SNoFileName without a name,
  // SMustBeClosed when already open, or the system's message + " Filename: " + name when a
  // platform call fails.
  void Open();

  // Reads through the file, never out of the view. Raises "File changed while being read" with
  // the sizes and " Filename: " + name when the file ends before DataSize (another program cut
  // it short).
  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, int Origin) override;
  // Resizes an open file; in every case Capacity becomes NewSize.
  void SetSize(std::int64_t NewSize) override;

  const std::string& FileName() const { return FFileName; }
  bool ReadOnly() const { return FReadOnly; }
  bool DeleteOnFree() const { return FDeleteOnFree; }
  bool IsOpen() const { return FFd >= 0; }
  std::int64_t Capacity() const { return FCapacity; }
  std::int64_t DataSize() const { return FDataSize; }
  // The view. Touching a page that another program has cut off the file kills the process
  // (SIGBUS), so only a file nobody else can reach, a temporary one, is safe to read here.
  const unsigned char* Memory() const { return FView.Data; }

  double GrowthFactor = 0.25;

 private:
  friend std::unique_ptr<TIpMemMapStream> OpenTemporaryMemMapStream(std::int64_t Capacity);
  // Over a read-write descriptor of a new file whose name is gone already: Open maps that file
  // instead of opening one by name, and destruction deletes nothing by name.
  TIpMemMapStream(int UnnamedFile, const std::string& FormerName);

  void Resize(std::int64_t NewSize);
  void MapWhole();
  [[noreturn]] void RaiseSystemError(int Error) const;
  [[noreturn]] void RaiseChanged() const;
  // Count bytes at At through the file; raises RaiseChanged's text when fewer are there.
  void ReadExactly(void* Buffer, std::int64_t At, std::int64_t Count);
  void ReadAhead();

  std::string FFileName;
  bool FReadOnly;
  bool FDeleteOnFree;
  std::int64_t FCapacity = 65536;
  std::int64_t FDataSize = 0;
  std::int64_t FPosition = 0;
  // Bytes before this went through the file, so a store there finds its disk space.
  std::int64_t FWritten = 0;
  int FFd = -1;
  platform::MappedView FView;
  bool FExistingFile = false;
  bool FUnnamed = false;
  int FUnnamedFd = -1;  // the file of an unnamed stream until Open takes it
  // Bytes read ahead for small reads: AheadCount bytes of the file from AheadAt. Any write or
  // resize empties it.
  std::unique_ptr<unsigned char[]> FAhead;
  std::int64_t FAheadAt = 0;
  std::int64_t FAheadCount = 0;
};

}  // namespace ip
