// The content transfer encoders of a MIME body (RFC 2045) and the one-line base64 of AUTH LOGIN.

#include "mail/Encoders.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "mail/SixBitCoder.h"

namespace ip {

const char Base64Alphabet[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char UUEncodeAlphabet[65] =
    "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";
const char BinHexAlphabet[65] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";

namespace {

constexpr int BlockSize = 45;  // source bytes per uuencode line, and per progress step
constexpr int LineLength = 76;
constexpr int SoftBreakLimit = 74;  // quoted-printable text beyond this goes on after a soft break
constexpr std::int64_t QuotedBlockSize = 1024;  // source bytes per quoted-printable progress step
constexpr std::int64_t QuotedPieceSize = QuotedBlockSize * 64;

// Hands out the source in 45-byte blocks while reading it in large pieces, so that a file source
// costs one system call per piece rather than per block. A short read is not taken for the end:
// pipes deliver in pieces, and only an empty read ends the source.
class TBlockReader {
 public:
  static constexpr int ChunkSize = BlockSize * 1024;

  TBlockReader(TStream& ASource, bool TrackPosition)
      : Source(ASource), Chunk(std::make_unique<std::uint8_t[]>(ChunkSize)) {
    if (TrackPosition) {
      Start = Source.Position();
      TotalSize = Source.Size();
    }
  }

  // The next block (at most 45 bytes); 0 once the source is exhausted.
  int Next(const std::uint8_t*& Block) { return Take(Block, BlockSize); }
  // Every block left in the current piece at once; 0 once the source is exhausted.
  int Rest(const std::uint8_t*& Blocks) { return Take(Blocks, ChunkSize); }
  std::int64_t Position() const { return Start + Used; }
  std::int64_t Size() const { return TotalSize; }

 private:
  int Take(const std::uint8_t*& Data, int Max) {
    if (Used == Count) {
      Start += Count;
      Used = Count = 0;
      while (Count < ChunkSize) {
        const std::int64_t Got = Source.Read(Chunk.get() + Count, ChunkSize - Count);
        if (Got <= 0) break;
        Count += static_cast<int>(Got);
      }
    }
    Data = Chunk.get() + Used;
    const int Len = Count - Used < Max ? Count - Used : Max;
    Used += Len;
    return Len;
  }

  TStream& Source;
  std::unique_ptr<std::uint8_t[]> Chunk;
  int Count = 0;
  int Used = 0;
  std::int64_t Start = 0;
  std::int64_t TotalSize = 0;
};

// Checks in with the caller; true when the caller asked to stop.
bool Report(const TIpCodingProgress& Progress, std::int64_t Position, std::int64_t Size) {
  bool Abort = false;
  Progress(Position, Size, Abort);
  return Abort;
}

// 4 characters for each complete group of 3 bytes, then 3 or 2 for a last group of 2 or 1 bytes
// (no padding). Returns the number of characters written to Out.
int EncodeGroups(const std::uint8_t* In, int Len, const char* Alphabet, char* Out) {
  char* P = Out;
  int I = 0;
  for (; I + 3 <= Len; I += 3) {
    const std::uint32_t V = (std::uint32_t{In[I]} << 16) | (std::uint32_t{In[I + 1]} << 8) | In[I + 2];
    P[0] = Alphabet[V >> 18];
    P[1] = Alphabet[(V >> 12) & 63];
    P[2] = Alphabet[(V >> 6) & 63];
    P[3] = Alphabet[V & 63];
    P += 4;
  }
  if (Len - I == 2) {
    P[0] = Alphabet[In[I] >> 2];
    P[1] = Alphabet[((In[I] & 3) << 4) | (In[I + 1] >> 4)];
    P[2] = Alphabet[(In[I + 1] & 15) << 2];
    P += 3;
  } else if (Len - I == 1) {
    P[0] = Alphabet[In[I] >> 2];
    P[1] = Alphabet[(In[I] & 3) << 4];
    P += 2;
  }
  return static_cast<int>(P - Out);
}

// Hands finished lines to the target. With CR LF line ends (always, in a letter) they are
// gathered and handed over up to a mebibyte at a time, which a buffered target passes on to its
// file in whole blocks.
class TLineSink {
 public:
  explicit TLineSink(TIpAnsiTextStream& ATarget)
      : Target(ATarget),
        Gather(ATarget.LineTerminator == ltCRLF),
        Batch(Gather ? std::make_unique_for_overwrite<char[]>(BatchSize) : nullptr) {}

  void Emit(const char* P, int N) {
    if (!Gather) {
      Target.WriteLineArray(P, N);
      return;
    }
    if (Used + N + 2 > BatchSize) Flush();
    std::memcpy(Batch.get() + Used, P, static_cast<std::size_t>(N));
    Batch[Used + N] = '\r';
    Batch[Used + N + 1] = '\n';
    Used += N + 2;
  }
  void Flush() {
    if (Used > 0) Target.Write(Batch.get(), Used);
    Used = 0;
  }

 private:
  static constexpr int BatchSize = 13440 * (LineLength + 2);

  TIpAnsiTextStream& Target;
  const bool Gather;
  const std::unique_ptr<char[]> Batch;
  int Used = 0;
};

// Collects characters into 76-character lines. A full line is written only when another
// character follows, so the last line may hold exactly 76.
class TLineWriter {
 public:
  explicit TLineWriter(TIpAnsiTextStream& ATarget) : Sink(ATarget) {}

  void Add(const char* P, int N) {
    while (N > 0) {
      if (Len == LineLength) {
        Sink.Emit(Line, LineLength);
        Len = 0;
      }
      if (Len == 0) {
        for (; N > LineLength; P += LineLength, N -= LineLength) Sink.Emit(P, LineLength);
      }
      const int Take = N < LineLength - Len ? N : LineLength - Len;
      std::memcpy(Line + Len, P, static_cast<std::size_t>(Take));
      Len += Take;
      P += Take;
      N -= Take;
    }
  }
  void Finish() {
    if (Len > 0) Sink.Emit(Line, Len);
    Len = 0;
    Sink.Flush();
  }

 private:
  TLineSink Sink;
  char Line[LineLength];
  int Len = 0;
};

constexpr char HexDigits[] = "0123456789ABCDEF";

// What quoted-printable does with each byte value.
enum TQuotedClass : std::uint8_t { qcLiteral, qcBlank, qcEscape, qcCR, qcLF };

struct TQuotedTable {
  TQuotedClass Class[256];
  char Escape[256][4];  // "=XY" and a filler
  constexpr TQuotedTable() : Class(), Escape() {
    for (int B = 0; B < 256; ++B) {
      Class[B] = B >= '!' && B <= '~' && B != '=' ? qcLiteral
                 : B == ' ' || B == '\t'          ? qcBlank
                 : B == '\r'                      ? qcCR
                 : B == '\n'                      ? qcLF
                                                  : qcEscape;
      Escape[B][0] = '=';
      Escape[B][1] = HexDigits[B >> 4];
      Escape[B][2] = HexDigits[B & 15];
    }
  }
};
constexpr TQuotedTable QuotedTable;

// How many of the eight bytes at P stand for themselves in quoted-printable before the first
// that does not ('!' to '~' but '='). Each test marks the bytes it finds in their high bit; a
// borrow or carry can mark wrongly only above a byte already marked.
inline int LiteralRun(const std::uint8_t* P) {
  static_assert(std::endian::native == std::endian::little, "the first byte is the lowest");
  constexpr std::uint64_t Ones = 0x0101010101010101ull;
  constexpr std::uint64_t Highs = Ones * 0x80;
  std::uint64_t X;
  std::memcpy(&X, P, 8);
  const std::uint64_t Below = (X - Ones * '!') & ~X & Highs;
  const std::uint64_t Above = ((X + Ones * (0x7F - '~')) | X) & Highs;
  const std::uint64_t NotEquals = X ^ (Ones * '=');
  const std::uint64_t Equals = (NotEquals - Ones) & ~NotEquals & Highs;
  const std::uint64_t Stops = Below | Above | Equals;
  return Stops == 0 ? 8 : __builtin_ctzll(Stops) / 8;
}

// Quoted-printable (RFC 2045 section 6.7), built where it is handed over: finished lines, then
// the line so far, then the word being built, which ends after a blank. A line of several words
// holds at most 74 characters, a single long word at most 75, so with the soft break's "=" no
// line passes 76. CR LF and a bare LF are hard line breaks; a CR that no LF follows is content
// and goes out as =0D. With CR LF line ends (always, in a letter) the lines go to the target up
// to a mebibyte at a time, which a buffered target passes on to its file in whole blocks.
class TQuotedWriter {
 public:
  explicit TQuotedWriter(TIpAnsiTextStream& ATarget)
      : Target(ATarget), Out(std::make_unique_for_overwrite<char[]>(BatchSize + Slack)) {}

  void Add(const std::uint8_t* P, const std::uint8_t* End) {
    if (PendingCR && P < End) {
      PendingCR = false;
      if (*P == '\n') {
        HardBreak();
        ++P;
      } else {
        Escape('\r');
      }
    }
    while (P < End) {
      if (Used > BatchSize) Flush(false);
      const std::uint8_t B = *P;
      switch (QuotedTable.Class[B]) {
        case qcLiteral:
        case qcBlank: {
          // Words and the blanks after them, as far as the batch has room for a line of them;
          // eight letters at a time while the word has room for eight.
          const std::uint8_t* const Stop = P + std::min<std::ptrdiff_t>(End - P, LineLength);
          while (P < Stop) {
            if (Stop - P >= 8 && Used - Word + 8 <= SoftBreakLimit + 1) {
              const int Run = LiteralRun(P);
              std::memcpy(&Out[Used], P, 8);
              Used += Run;
              P += Run;
              if (Run == 8) continue;
            }
            const TQuotedClass Class = QuotedTable.Class[*P];
            if (Class == qcLiteral) {
              if (Used - Word > SoftBreakLimit) MoveWord();
              Out[Used++] = static_cast<char>(*P++);
            } else if (Class == qcBlank) {
              // A word ends after its blank.
              if (Used - Word > SoftBreakLimit) MoveWord();
              Out[Used++] = static_cast<char>(*P++);
              MoveWord();
            } else {
              break;
            }
          }
          break;
        }
        case qcEscape:
          // Text in other scripts is escapes throughout.
          for (const std::uint8_t* Stop = P + std::min<std::ptrdiff_t>(End - P, LineLength);
               P < Stop && QuotedTable.Class[*P] == qcEscape; ++P) {
            Escape(*P);
          }
          break;
        case qcLF:
          HardBreak();
          ++P;
          break;
        case qcCR:
          if (P + 1 == End) {
            PendingCR = true;
          } else if (P[1] == '\n') {
            HardBreak();
            ++P;
          } else {
            Escape(B);
          }
          ++P;
          break;
      }
    }
  }

  void Finish() {
    if (PendingCR) Escape('\r');
    PendingCR = false;
    MoveWord();
    if (Used > Line) HardBreak();
    Flush(true);
  }

 private:
  // Room for a batch, and past it for the line and word that are still open when the batch is
  // full, with the four bytes an escape stores.
  static constexpr std::ptrdiff_t BatchSize = 13440 * (LineLength + 2);
  static constexpr std::ptrdiff_t Slack = 4 * LineLength;

  // Four bytes are stored where three count: one store instead of two, into the slack.
  void Escape(std::uint8_t B) {
    if (Used - Word + 3 > SoftBreakLimit + 1) MoveWord();
    std::memcpy(&Out[Used], QuotedTable.Escape[B], 4);
    Used += 3;
  }
  // The word joins the line; when both would pass the limit, the line ends first with a soft
  // break ("=") and the word begins the next one.
  void MoveWord() {
    if (Word > Line && Used > Word && Used - Line > SoftBreakLimit) {
      std::memmove(&Out[Word + 3], &Out[Word], static_cast<std::size_t>(Used - Word));
      std::memcpy(&Out[Word], "=\r\n", 3);
      Line = Word + 3;
      Used += 3;
    }
    Word = Used;
  }
  // A blank at the end of a line would be lost in transport, so it goes out escaped; where the
  // escape would pass 76 characters it moves to a line of its own after a soft break.
  void HardBreak() {
    MoveWord();
    if (Used > Line && (Out[Used - 1] == ' ' || Out[Used - 1] == '\t')) {
      const auto Blank = static_cast<std::uint8_t>(Out[Used - 1]);
      if (Used - Line + 2 > LineLength) {
        Out[Used - 1] = '=';
        EndLine();
      } else {
        --Used;
      }
      std::memcpy(&Out[Used], QuotedTable.Escape[Blank], 3);
      Used += 3;
    }
    EndLine();
  }
  void EndLine() {
    Out[Used] = '\r';
    Out[Used + 1] = '\n';
    Used += 2;
    Line = Word = Used;
  }
  // Hands over the finished lines (All: everything) and keeps what is still open at the start.
  void Flush(bool All) {
    const std::ptrdiff_t Done = All ? Used : Line;
    if (Target.LineTerminator == ltCRLF) {
      if (Done > 0) Target.Write(Out.get(), Done);
    } else {
      // Each line with the target's own line end.
      for (std::ptrdiff_t From = 0; From < Done;) {
        const auto* Cr = static_cast<const char*>(
            std::memchr(&Out[From], '\r', static_cast<std::size_t>(Done - From)));
        Target.WriteLineArray(&Out[From], Cr - &Out[From]);
        From = Cr - Out.get() + 2;
      }
    }
    std::memmove(Out.get(), &Out[Done], static_cast<std::size_t>(Used - Done));
    Word -= Done;
    Used -= Done;
    Line = 0;
  }

  TIpAnsiTextStream& Target;
  const std::unique_ptr<char[]> Out;
  std::ptrdiff_t Used = 0;  // characters in Out
  std::ptrdiff_t Line = 0;  // where the line so far begins; before it stand finished lines
  std::ptrdiff_t Word = 0;  // where the word begins; before it stands the line
  bool PendingCR = false;
};

}  // namespace

void EncodeAsText(TStream& Source, TIpAnsiTextStream& Target, const TIpCodingProgress& Progress) {
  TIpAnsiTextStream Reader(&Source);
  const std::int64_t Size = Reader.StreamSize();
  while (!Reader.AtEndOfStream()) {
    Target.WriteLine(Reader.ReadLine());
    if (Progress && Report(Progress, Reader.Position(), Size)) break;
  }
}

void Encode6Bit(TStream& Source, TIpAnsiTextStream& Target, char Delimiter, char Pad,
                const char* Alphabet, const TIpCodingProgress& Progress) {
  TBlockReader Reader(Source, static_cast<bool>(Progress));
  const auto Coder = std::make_unique<TSixBitCoder>(Alphabet);
  TLineWriter Lines(Target);
  if (Delimiter) Lines.Add(&Delimiter, 1);
  // A whole piece of blocks is coded in one pass and the caller hears of each block in turn; the
  // characters then go to the lines up to the block after which the caller asked to stop.
  const auto Chars = std::make_unique_for_overwrite<char[]>(TBlockReader::ChunkSize / 3 * 4 + 4);
  const std::uint8_t* Data;
  bool Aborted = false;
  while (!Aborted) {
    const int Len = Reader.Rest(Data);
    if (Len == 0) break;
    const int Whole = Len / 3 * 3;
    int N = Coder->EncodeWholeGroups(Data, Whole, Chars.get());
    N += EncodeGroups(Data + Whole, Len - Whole, Alphabet, Chars.get() + N);
    if (Pad) {
      while (N % 4 != 0) Chars[N++] = Pad;
    }
    int Keep = N;
    if (Progress) {
      const std::int64_t Start = Reader.Position() - Len;
      for (int Done = 0; Done < Len && !Aborted;) {
        Done += Len - Done < BlockSize ? Len - Done : BlockSize;
        Aborted = Report(Progress, Start + Done, Reader.Size());
        if (Aborted && Done < Len) Keep = Done / 3 * 4;
      }
    }
    Lines.Add(Chars.get(), Keep);
    if (Len % BlockSize != 0) break;
  }
  if (Delimiter) Lines.Add(&Delimiter, 1);
  Lines.Finish();
}

void EncodeBase64(TStream& Source, TIpAnsiTextStream& Target, const TIpCodingProgress& Progress) {
  Encode6Bit(Source, Target, 0, '=', Base64Alphabet, Progress);
}

void EncodeQuoted(TStream& Source, TIpAnsiTextStream& Target, const TIpCodingProgress& Progress) {
  TQuotedWriter Writer(Target);
  const std::int64_t Size = Progress ? Source.Size() : 0;
  std::int64_t Position = Progress ? Source.Position() : 0;
  const auto Piece = std::make_unique_for_overwrite<std::uint8_t[]>(QuotedPieceSize);
  bool Aborted = false;
  while (!Aborted) {
    const std::int64_t Got = Source.Read(Piece.get(), QuotedPieceSize);
    if (Got <= 0) break;
    // The caller hears of every 1024 source bytes, and may stop after any of them.
    for (std::int64_t Done = 0; Done < Got && !Aborted;) {
      const std::int64_t Step = Got - Done < QuotedBlockSize ? Got - Done : QuotedBlockSize;
      Writer.Add(Piece.get() + Done, Piece.get() + Done + Step);
      Done += Step;
      Position += Step;
      if (Progress) Aborted = Report(Progress, Position, Size);
    }
  }
  Writer.Finish();
}

void EncodeUUE(TStream& Source, TIpAnsiTextStream& Target, const std::string& FileName,
               const TIpCodingProgress& Progress) {
  Target.WriteLine("begin 600 " + FileName);
  TBlockReader Reader(Source, static_cast<bool>(Progress));
  char Line[1 + BlockSize / 3 * 4 + 2];
  const std::uint8_t* Block;
  for (;;) {
    const int Len = Reader.Next(Block);
    if (Len == 0) break;
    Line[0] = UUEncodeAlphabet[Len];
    int N = 1 + EncodeGroups(Block, Len, UUEncodeAlphabet, Line + 1);
    Line[N++] = '\r';
    Line[N++] = '\n';
    Target.Write(Line, N);
    if (Progress && Report(Progress, Reader.Position(), Reader.Size())) break;
    if (Len < BlockSize) break;
  }
  Target.WriteLine("`");
  Target.WriteLine("end");
}

void EncodeWith(TIpMimeEncodingMethod Method, TStream& Source, TIpAnsiTextStream& Target,
                const std::string& FileName, const TIpCodingProgress& Progress) {
  switch (Method) {
    case emBase64:
      EncodeBase64(Source, Target, Progress);
      break;
    case emQuoted:
      EncodeQuoted(Source, Target, Progress);
      break;
    case emUUEncode:
      EncodeUUE(Source, Target, FileName, Progress);
      break;
    case emBinHex:
      EncodeBinHex(Source, Target, FileName, Progress);
      break;
    case em7Bit:
    case em8Bit:
    case emBinary:
    case emUnknown:
      EncodeAsText(Source, Target, Progress);
      break;
  }
}

int EncodeBase64Piece(const std::uint8_t* In, int Len, char* Out) {
  int N = EncodeGroups(In, Len, Base64Alphabet, Out);
  while (N % 4 != 0) Out[N++] = '=';
  return N;
}

std::string EncodeBase64String(const std::string& Text) {
  std::string Result;
  Result.reserve((Text.size() + 2) / 3 * 4);
  const auto* In = reinterpret_cast<const std::uint8_t*>(Text.data());
  const std::size_t Len = Text.size();
  char Chars[4];
  for (std::size_t I = 0; I < Len; I += 3) {
    const int Group = Len - I < 3 ? static_cast<int>(Len - I) : 3;
    int N = EncodeGroups(In + I, Group, Base64Alphabet, Chars);
    while (N < 4) Chars[N++] = '=';
    Result.append(Chars, 4);
  }
  return Result;
}

}  // namespace ip
