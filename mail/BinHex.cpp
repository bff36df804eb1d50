// BinHex 4.0: the file is assembled in memory (header, data fork, CRCs), run-length coded and
// written with the shared 6-bit line encoder between ':' delimiters.

#include <array>
#include <cctype>
#include <cstring>
#include <vector>

#include "mail/Encoders.h"

namespace ip {

namespace {

constexpr std::uint8_t RunMarker = 0x90;
constexpr int MaxRun = 255;
constexpr std::int64_t MaxForkLength = 0xFFFFFFFF;

// A read-only stream over bytes held elsewhere, so the coded file is not copied once more.
class TByteSpanStream : public TStream {
 public:
  explicit TByteSpanStream(const std::vector<std::uint8_t>& AData) : Data(AData) {}

  std::int64_t Read(void* Buffer, std::int64_t Count) override {
    const std::int64_t Left = static_cast<std::int64_t>(Data.size()) - Pos;
    const std::int64_t N = Count < Left ? Count : Left;
    if (N <= 0) return 0;
    std::memcpy(Buffer, Data.data() + Pos, static_cast<std::size_t>(N));
    Pos += N;
    return N;
  }
  std::int64_t Write(const void*, std::int64_t) override { return 0; }
  std::int64_t Seek(std::int64_t Offset, int Origin) override {
    if (Origin == soFromCurrent) Offset += Pos;
    if (Origin == soFromEnd) Offset += static_cast<std::int64_t>(Data.size());
    Pos = Offset;
    return Pos;
  }

 private:
  const std::vector<std::uint8_t>& Data;
  std::int64_t Pos = 0;
};

// Feeding the message and then two zero bytes through the 0x1021 shift register gives the same
// value as this table-driven direct form, which needs no trailing bytes and can be continued.
constexpr std::array<std::uint16_t, 256> MakeCrcTable() {
  std::array<std::uint16_t, 256> Table{};
  for (int I = 0; I < 256; ++I) {
    std::uint16_t Crc = static_cast<std::uint16_t>(I << 8);
    for (int Bit = 0; Bit < 8; ++Bit)
      Crc = static_cast<std::uint16_t>((Crc & 0x8000) ? (Crc << 1) ^ 0x1021 : Crc << 1);
    Table[I] = Crc;
  }
  return Table;
}
constexpr std::array<std::uint16_t, 256> CrcTable = MakeCrcTable();

void PutBigEndian(std::vector<std::uint8_t>& Out, std::uint64_t Value, int Bytes) {
  for (int Shift = (Bytes - 1) * 8; Shift >= 0; Shift -= 8)
    Out.push_back(static_cast<std::uint8_t>(Value >> Shift));
}

void PutCrc(std::vector<std::uint8_t>& Out, std::size_t From) {
  PutBigEndian(Out, BinHexCrc(Out.data() + From, Out.size() - From), 2);
}

// The file name as the header carries it: no path, upper case, at most what its length byte
// can count.
std::string HeaderName(const std::string& FileName) {
  std::string Name = FileName.substr(FileName.find_last_of('/') + 1);
  if (Name.size() > 255) Name.resize(255);
  for (char& C : Name) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  return Name;
}

// Header, data fork, data CRC and the CRC of the empty resource fork.
std::vector<std::uint8_t> AssembleFile(TStream& Source, std::int64_t Size,
                                       const std::string& FileName) {
  const std::string Name = HeaderName(FileName);
  std::vector<std::uint8_t> File;
  File.reserve(Name.size() + 24 + static_cast<std::size_t>(Size));
  File.push_back(static_cast<std::uint8_t>(Name.size()));
  File.insert(File.end(), Name.begin(), Name.end());
  File.push_back(0);  // version
  for (int I = 0; I < 2; ++I) File.insert(File.end(), {'I', 'B', 'M', '?'});  // type, creator
  PutBigEndian(File, 0, 2);                                                   // flags
  PutBigEndian(File, static_cast<std::uint64_t>(Size), 4);
  PutBigEndian(File, 0, 4);  // resource fork length
  PutCrc(File, 0);

  const std::size_t DataStart = File.size();
  File.resize(DataStart + static_cast<std::size_t>(Size));
  Source.Seek(0, soFromBeginning);
  std::size_t Got = 0;
  while (Got < static_cast<std::size_t>(Size)) {
    const std::int64_t N = Source.Read(File.data() + DataStart + Got,
                                       static_cast<std::int64_t>(Size) - static_cast<std::int64_t>(Got));
    if (N <= 0) break;
    Got += static_cast<std::size_t>(N);
  }
  File.resize(DataStart + Got);
  PutCrc(File, DataStart);
  PutBigEndian(File, 0, 2);
  return File;
}

void PutLiteral(std::vector<std::uint8_t>& Out, std::uint8_t B) {
  Out.push_back(B);
  if (B == RunMarker) Out.push_back(0);
}

// Run-length coding: three or more equal bytes become the byte, the marker and the count.
// False when the caller asked to stop.
bool RunLengthCode(const std::vector<std::uint8_t>& In, std::vector<std::uint8_t>& Out,
                   const TIpCodingProgress& Progress) {
  Out.reserve(In.size() + In.size() / 64 + 16);
  const std::size_t Len = In.size();
  std::size_t I = 0;
  while (I < Len) {
    const std::uint8_t B = In[I];
    std::size_t Run = 1;
    while (I + Run < Len && Run < MaxRun && In[I + Run] == B) ++Run;
    if (Run >= 3) {
      PutLiteral(Out, B);
      Out.push_back(RunMarker);
      Out.push_back(static_cast<std::uint8_t>(Run));
    } else {
      Run = 1;
      PutLiteral(Out, B);
    }
    I += Run;
    if (Progress) {
      bool Abort = false;
      Progress(static_cast<std::int64_t>(I), static_cast<std::int64_t>(Len), Abort);
      if (Abort) return false;
    }
  }
  return true;
}

}  // namespace

std::uint16_t BinHexCrc(const std::uint8_t* Data, std::size_t Len, std::uint16_t Crc) {
  for (std::size_t I = 0; I < Len; ++I)
    Crc = static_cast<std::uint16_t>((Crc << 8) ^ CrcTable[(Crc >> 8) ^ Data[I]]);
  return Crc;
}

void EncodeBinHex(TStream& Source, TIpAnsiTextStream& Target, const std::string& FileName,
                  const TIpCodingProgress& Progress) {
  const std::int64_t Size = Source.Size();
  // The header states the data fork length before the data, so the size must be known.
  if (Size < 0) throw EIpBaseException("BinHex needs a source whose size is known");
  if (Size > MaxForkLength)
    throw EIpBaseException("BinHex cannot encode a source of " + std::to_string(Size) +
                           " bytes: its data fork length holds at most " +
                           std::to_string(MaxForkLength) + " bytes");
  std::vector<std::uint8_t> Coded;
  {
    const std::vector<std::uint8_t> File = AssembleFile(Source, Size, FileName);
    if (!RunLengthCode(File, Coded, Progress)) return;
  }
  Target.WriteLine("(This file must be converted with BinHex 4.0)");
  TByteSpanStream Stream(Coded);
  Encode6Bit(Stream, Target, ':', 0, BinHexAlphabet, Progress);
}

}  // namespace ip
