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

  TBlockReader(TStream& Source, bool TrackPosition)
      : FSource(Source), FChunk(std::make_unique<std::uint8_t[]>(ChunkSize)) {
    if (TrackPosition) {
      FStart = FSource.Position();
      FTotalSize = FSource.Size();
    }
  }

  // The next block (at most 45 bytes); 0 once the source is exhausted.
  int Next(const std::uint8_t*& Block) { return Take(Block, BlockSize); }
  // Every block left in the current piece at once; 0 once the source is exhausted.
  int Rest(const std::uint8_t*& Blocks) { return Take(Blocks, ChunkSize); }
  std::int64_t Position() const { return FStart + FUsed; }
  std::int64_t Size() const { return FTotalSize; }

 private:
  int Take(const std::uint8_t*& Data, int Max) {
    if (FUsed == FCount) {
      FStart += FCount;
      FUsed = FCount = 0;
      while (FCount < ChunkSize) {
        const std::int64_t got = FSource.Read(FChunk.get() + FCount, ChunkSize - FCount);
        if (got <= 0) break;
        FCount += static_cast<int>(got);
      }
    }
    Data = FChunk.get() + FUsed;
    const int len = FCount - FUsed < Max ? FCount - FUsed : Max;
    FUsed += len;
    return len;
  }

  TStream& FSource;
  std::unique_ptr<std::uint8_t[]> FChunk;
  int FCount = 0;
  int FUsed = 0;
  std::int64_t FStart = 0;
  std::int64_t FTotalSize = 0;
};

// Checks in with the caller; true when the caller asked to stop.
bool Report(const TIpCodingProgress& Progress, std::int64_t Position, std::int64_t Size) {
  bool abort = false;
  Progress(Position, Size, abort);
  return abort;
}

// 4 characters for each complete group of 3 bytes, then 3 or 2 for a last group of 2 or 1 bytes
// (no padding). Returns the number of characters written to Out.
int EncodeGroups(const std::uint8_t* In, int Len, const char* Alphabet, char* Out) {
  char* p = Out;
  int i = 0;
  for (; i + 3 <= Len; i += 3) {
    const std::uint32_t v =
        (std::uint32_t{In[i]} << 16) | (std::uint32_t{In[i + 1]} << 8) | In[i + 2];
    p[0] = Alphabet[v >> 18];
    p[1] = Alphabet[(v >> 12) & 63];
    p[2] = Alphabet[(v >> 6) & 63];
    p[3] = Alphabet[v & 63];
    p += 4;
  }
  if (Len - i == 2) {
    p[0] = Alphabet[In[i] >> 2];
    p[1] = Alphabet[((In[i] & 3) << 4) | (In[i + 1] >> 4)];
    p[2] = Alphabet[(In[i + 1] & 15) << 2];
    p += 3;
  } else if (Len - i == 1) {
    p[0] = Alphabet[In[i] >> 2];
    p[1] = Alphabet[(In[i] & 3) << 4];
    p += 2;
  }
  return static_cast<int>(p - Out);
}

// Hands finished lines to the target. With CR LF line ends (always, in a letter) they are
// gathered and handed over up to a mebibyte at a time, which a buffered target passes on to its
// file in whole blocks.
class TLineSink {
 public:
  explicit TLineSink(TIpAnsiTextStream& Target)
      : FTarget(Target),
        FGather(Target.LineTerminator == ltCRLF),
        FBatch(FGather ? std::make_unique_for_overwrite<char[]>(BatchSize) : nullptr) {}

  void Emit(const char* P, int N) {
    if (!FGather) {
      FTarget.WriteLineArray(P, N);
      return;
    }
    if (FUsed + N + 2 > BatchSize) Flush();
    std::memcpy(FBatch.get() + FUsed, P, static_cast<std::size_t>(N));
    FBatch[FUsed + N] = '\r';
    FBatch[FUsed + N + 1] = '\n';
    FUsed += N + 2;
  }
  void Flush() {
    if (FUsed > 0) FTarget.Write(FBatch.get(), FUsed);
    FUsed = 0;
  }

 private:
  static constexpr int BatchSize = 13440 * (LineLength + 2);

  TIpAnsiTextStream& FTarget;
  const bool FGather;
  const std::unique_ptr<char[]> FBatch;
  int FUsed = 0;
};

// Collects characters into 76-character lines. A full line is written only when another
// character follows, so the last line may hold exactly 76.
class TLineWriter {
 public:
  explicit TLineWriter(TIpAnsiTextStream& Target) : FSink(Target) {}

  void Add(const char* P, int N) {
    while (N > 0) {
      if (FLen == LineLength) {
        FSink.Emit(FLine, LineLength);
        FLen = 0;
      }
      if (FLen == 0) {
        for (; N > LineLength; P += LineLength, N -= LineLength) FSink.Emit(P, LineLength);
      }
      const int take = N < LineLength - FLen ? N : LineLength - FLen;
      std::memcpy(FLine + FLen, P, static_cast<std::size_t>(take));
      FLen += take;
      P += take;
      N -= take;
    }
  }
  void Finish() {
    if (FLen > 0) FSink.Emit(FLine, FLen);
    FLen = 0;
    FSink.Flush();
  }

 private:
  TLineSink FSink;
  char FLine[LineLength];
  int FLen = 0;
};

constexpr char HexDigits[] = "0123456789ABCDEF";

// What quoted-printable does with each byte value.
enum TQuotedClass : std::uint8_t { qcLiteral, qcBlank, qcEscape, qcCR, qcLF };

struct TQuotedTable {
  TQuotedClass Class[256];
  char Escape[256][4];  // "=XY" and a filler
  constexpr TQuotedTable() : Class(), Escape() {
    for (int b = 0; b < 256; ++b) {
      Class[b] = b >= '!' && b <= '~' && b != '=' ? qcLiteral
                 : b == ' ' || b == '\t'          ? qcBlank
                 : b == '\r'                      ? qcCR
                 : b == '\n'                      ? qcLF
                                                  : qcEscape;
      Escape[b][0] = '=';
      Escape[b][1] = HexDigits[b >> 4];
      Escape[b][2] = HexDigits[b & 15];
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
  std::uint64_t x;
  std::memcpy(&x, P, 8);
  const std::uint64_t below = (x - Ones * '!') & ~x & Highs;
  const std::uint64_t above = ((x + Ones * (0x7F - '~')) | x) & Highs;
  const std::uint64_t notEquals = x ^ (Ones * '=');
  const std::uint64_t equals = (notEquals - Ones) & ~notEquals & Highs;
  const std::uint64_t stops = below | above | equals;
  return stops == 0 ? 8 : __builtin_ctzll(stops) / 8;
}

// Quoted-printable (RFC 2045 section 6.7), built where it is handed over: finished lines, then
// the line so far, then the word being built, which ends after a blank. A line of several words
// holds at most 74 characters, a single long word at most 75, so with the soft break's "=" no
// line passes 76. In text CR LF, a bare LF and a CR alone are each a hard line break; in binary
// data every CR and LF is escaped and the last line ends in a soft break, so that decoding adds
// no line end. With CR LF line ends (always, in a letter) the lines go to the target up to a
// mebibyte at a time, which a buffered target passes on to its file in whole blocks.
class TQuotedWriter {
 public:
  TQuotedWriter(TIpAnsiTextStream& Target, TIpQuotedForm Form)
      : FTarget(Target),
        FOut(std::make_unique_for_overwrite<char[]>(BatchSize + Slack)),
        FBinary(Form == qfBinary) {}

  void Add(const std::uint8_t* P, const std::uint8_t* End) {
    // The LF of a CR LF that the last piece ended inside.
    if (FSkipLf && P < End) {
      FSkipLf = false;
      if (*P == '\n') ++P;
    }
    while (P < End) {
      if (FUsed > BatchSize) Flush(false);
      const std::uint8_t b = *P;
      switch (QuotedTable.Class[b]) {
        case qcLiteral:
        case qcBlank: {
          // Words and the blanks after them, as far as the batch has room for a line of them;
          // eight letters at a time while the word has room for eight.
          const std::uint8_t* const stop = P + std::min<std::ptrdiff_t>(End - P, LineLength);
          while (P < stop) {
            if (stop - P >= 8 && FUsed - FWord + 8 <= SoftBreakLimit + 1) {
              const int run = LiteralRun(P);
              std::memcpy(&FOut[FUsed], P, 8);
              FUsed += run;
              P += run;
              if (run == 8) continue;
            }
            const TQuotedClass charClass = QuotedTable.Class[*P];
            if (charClass != qcLiteral && charClass != qcBlank) break;
            if (FUsed - FWord > SoftBreakLimit) MoveWord();
            FOut[FUsed++] = static_cast<char>(*P++);
            if (charClass == qcBlank) MoveWord();  // a word ends after its blank
          }
          break;
        }
        case qcEscape:
          // Text in other scripts is escapes throughout.
          for (const std::uint8_t* stop = P + std::min<std::ptrdiff_t>(End - P, LineLength);
               P < stop && QuotedTable.Class[*P] == qcEscape; ++P) {
            Escape(*P);
          }
          break;
        case qcLF:
          if (FBinary) {
            Escape(b);
          } else {
            HardBreak();
          }
          ++P;
          break;
        case qcCR:
          if (FBinary) {
            Escape(b);
          } else {
            HardBreak();
            if (P + 1 == End) {
              FSkipLf = true;
            } else if (P[1] == '\n') {
              ++P;
            }
          }
          ++P;
          break;
      }
    }
  }

  void Finish() {
    FSkipLf = false;
    MoveWord();
    if (FUsed > FLine) {
      if (FBinary) {
        // The line holds at most 75 characters, so the "=" fits.
        FOut[FUsed++] = '=';
        EndLine();
      } else {
        HardBreak();
      }
    }
    Flush(true);
  }

 private:
  // Room for a batch, and past it for the line and word that are still open when the batch is
  // full, with the four bytes an escape stores.
  static constexpr std::ptrdiff_t BatchSize = 13440 * (LineLength + 2);
  static constexpr std::ptrdiff_t Slack = 4 * LineLength;

  // Four bytes are stored where three count: one store instead of two, into the slack.
  void Escape(std::uint8_t B) {
    if (FUsed - FWord + 3 > SoftBreakLimit + 1) MoveWord();
    std::memcpy(&FOut[FUsed], QuotedTable.Escape[B], 4);
    FUsed += 3;
  }
  // The word joins the line; when both would pass the limit, the line ends first with a soft
  // break ("=") and the word begins the next one.
  void MoveWord() {
    if (FWord > FLine && FUsed > FWord && FUsed - FLine > SoftBreakLimit) {
      std::memmove(&FOut[FWord + 3], &FOut[FWord], static_cast<std::size_t>(FUsed - FWord));
      std::memcpy(&FOut[FWord], "=\r\n", 3);
      FLine = FWord + 3;
      FUsed += 3;
    }
    FWord = FUsed;
  }
  // A blank at the end of a line would be lost in transport, so it goes out escaped; where the
  // escape would pass 76 characters it moves to a line of its own after a soft break.
  void HardBreak() {
    MoveWord();
    if (FUsed > FLine && (FOut[FUsed - 1] == ' ' || FOut[FUsed - 1] == '\t')) {
      const auto blank = static_cast<std::uint8_t>(FOut[FUsed - 1]);
      if (FUsed - FLine + 2 > LineLength) {
        FOut[FUsed - 1] = '=';
        EndLine();
      } else {
        --FUsed;
      }
      std::memcpy(&FOut[FUsed], QuotedTable.Escape[blank], 3);
      FUsed += 3;
    }
    EndLine();
  }
  void EndLine() {
    FOut[FUsed] = '\r';
    FOut[FUsed + 1] = '\n';
    FUsed += 2;
    FLine = FWord = FUsed;
  }
  // Hands over the finished lines (All: everything) and keeps what is still open at the start.
  void Flush(bool All) {
    const std::ptrdiff_t done = All ? FUsed : FLine;
    if (FTarget.LineTerminator == ltCRLF) {
      if (done > 0) FTarget.Write(FOut.get(), done);
    } else {
      // Each line with the target's own line end.
      for (std::ptrdiff_t from = 0; from < done;) {
        const auto* cr = static_cast<const char*>(
            std::memchr(&FOut[from], '\r', static_cast<std::size_t>(done - from)));
        FTarget.WriteLineArray(&FOut[from], cr - &FOut[from]);
        from = cr - FOut.get() + 2;
      }
    }
    std::memmove(FOut.get(), &FOut[done], static_cast<std::size_t>(FUsed - done));
    FWord -= done;
    FUsed -= done;
    FLine = 0;
  }

  TIpAnsiTextStream& FTarget;
  const std::unique_ptr<char[]> FOut;
  std::ptrdiff_t FUsed = 0;  // characters in Out
  std::ptrdiff_t FLine = 0;  // where the line so far begins; before it stand finished lines
  std::ptrdiff_t FWord = 0;  // where the word begins; before it stands the line
  const bool FBinary;
  bool FSkipLf = false;
};

}  // namespace

void EncodeAsText(TStream& Source, TIpAnsiTextStream& Target, const TIpCodingProgress& Progress) {
  TIpAnsiTextStream reader(&Source);
  const std::int64_t size = reader.StreamSize();
  while (!reader.AtEndOfStream()) {
    Target.WriteLine(reader.ReadLine());
    if (Progress && Report(Progress, reader.Position(), size)) break;
  }
}

void Encode6Bit(TStream& Source, TIpAnsiTextStream& Target, char Delimiter, char Pad,
                const char* Alphabet, const TIpCodingProgress& Progress) {
  TBlockReader reader(Source, static_cast<bool>(Progress));
  const auto coder = std::make_unique<TSixBitCoder>(Alphabet);
  TLineWriter lines(Target);
  if (Delimiter) lines.Add(&Delimiter, 1);
  // A whole piece of blocks is coded in one pass and the caller hears of each block in turn; the
  // characters then go to the lines up to the block after which the caller asked to stop.
  const auto chars = std::make_unique_for_overwrite<char[]>(TBlockReader::ChunkSize / 3 * 4 + 4);
  const std::uint8_t* data;
  bool aborted = false;
  while (!aborted) {
    const int len = reader.Rest(data);
    if (len == 0) break;
    const int whole = len / 3 * 3;
    int n = coder->EncodeWholeGroups(data, whole, chars.get());
    n += EncodeGroups(data + whole, len - whole, Alphabet, chars.get() + n);
    if (Pad) {
      while (n % 4 != 0) chars[n++] = Pad;
    }
    int keep = n;
    if (Progress) {
      const std::int64_t start = reader.Position() - len;
      for (int done = 0; done < len && !aborted;) {
        done += len - done < BlockSize ? len - done : BlockSize;
        aborted = Report(Progress, start + done, reader.Size());
        if (aborted && done < len) keep = done / 3 * 4;
      }
    }
    lines.Add(chars.get(), keep);
    if (len % BlockSize != 0) break;
  }
  if (Delimiter) lines.Add(&Delimiter, 1);
  lines.Finish();
}

void EncodeBase64(TStream& Source, TIpAnsiTextStream& Target, const TIpCodingProgress& Progress) {
  Encode6Bit(Source, Target, 0, '=', Base64Alphabet, Progress);
}

void EncodeQuoted(TStream& Source, TIpAnsiTextStream& Target, const TIpCodingProgress& Progress,
                  TIpQuotedForm Form) {
  TQuotedWriter writer(Target, Form);
  const std::int64_t size = Progress ? Source.Size() : 0;
  std::int64_t position = Progress ? Source.Position() : 0;
  const auto piece = std::make_unique_for_overwrite<std::uint8_t[]>(QuotedPieceSize);
  bool aborted = false;
  while (!aborted) {
    const std::int64_t got = Source.Read(piece.get(), QuotedPieceSize);
    if (got <= 0) break;
    // The caller hears of every 1024 source bytes, and may stop after any of them.
    for (std::int64_t done = 0; done < got && !aborted;) {
      const std::int64_t step = got - done < QuotedBlockSize ? got - done : QuotedBlockSize;
      writer.Add(piece.get() + done, piece.get() + done + step);
      done += step;
      position += step;
      if (Progress) aborted = Report(Progress, position, size);
    }
  }
  writer.Finish();
}

void EncodeUUE(TStream& Source, TIpAnsiTextStream& Target, const std::string& FileName,
               const TIpCodingProgress& Progress) {
  Target.WriteLine("begin 600 " + FileName);
  TBlockReader reader(Source, static_cast<bool>(Progress));
  char line[1 + BlockSize / 3 * 4 + 2];
  const std::uint8_t* block;
  for (;;) {
    const int len = reader.Next(block);
    if (len == 0) break;
    line[0] = UUEncodeAlphabet[len];
    int n = 1 + EncodeGroups(block, len, UUEncodeAlphabet, line + 1);
    line[n++] = '\r';
    line[n++] = '\n';
    Target.Write(line, n);
    if (Progress && Report(Progress, reader.Position(), reader.Size())) break;
    if (len < BlockSize) break;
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
  int n = EncodeGroups(In, Len, Base64Alphabet, Out);
  while (n % 4 != 0) Out[n++] = '=';
  return n;
}

std::string EncodeBase64String(const std::string& Text) {
  std::string result;
  result.reserve((Text.size() + 2) / 3 * 4);
  const auto* in = reinterpret_cast<const std::uint8_t*>(Text.data());
  const std::size_t len = Text.size();
  char chars[4];
  for (std::size_t i = 0; i < len; i += 3) {
    const int group = len - i < 3 ? static_cast<int>(len - i) : 3;
    int n = EncodeGroups(in + i, group, Base64Alphabet, chars);
    while (n < 4) chars[n++] = '=';
    result.append(chars, 4);
  }
  return result;
}

}  // namespace ip
