// BinHex 4.0: the file is assembled in memory (header, data fork, CRCs), run-length coded and
// written with the shared 6-bit line encoder between ':' delimiters.

#include <array>
#include <cctype>
#include <vector>

#include "mail/Encoders.h"

namespace ip {

namespace {

constexpr std::uint8_t RunMarker = 0x90;
constexpr int MaxRun = 255;
constexpr std::int64_t MaxForkLength = 0xFFFFFFFF;

// Feeding the message and then two zero bytes through the 0x1021 shift register gives the same
// value as this table-driven direct form, which needs no trailing bytes and can be continued.
constexpr std::array<std::uint16_t, 256> MakeCrcTable() {
  std::array<std::uint16_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    std::uint16_t crc = static_cast<std::uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    table[i] = crc;
  }
  return table;
}
constexpr std::array<std::uint16_t, 256> CrcTable = MakeCrcTable();

void PutBigEndian(std::vector<std::uint8_t>& Out, std::uint64_t Value, int Bytes) {
  for (int shift = (Bytes - 1) * 8; shift >= 0; shift -= 8)
    Out.push_back(static_cast<std::uint8_t>(Value >> shift));
}

void PutCrc(std::vector<std::uint8_t>& Out, std::size_t From) {
  PutBigEndian(Out, BinHexCrc(Out.data() + From, Out.size() - From), 2);
}

// The file name as the header carries it: no path, upper case, at most what its length byte
// can count.
std::string HeaderName(const std::string& FileName) {
  std::string name = FileName.substr(FileName.find_last_of('/') + 1);
  if (name.size() > 255) name.resize(255);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// Header, data fork, data CRC and the CRC of the empty resource fork.
std::vector<std::uint8_t> AssembleFile(TStream& Source, std::int64_t Size,
                                       const std::string& FileName) {
  const std::string name = HeaderName(FileName);
  std::vector<std::uint8_t> file;
  file.reserve(name.size() + 24 + static_cast<std::size_t>(Size));
  file.push_back(static_cast<std::uint8_t>(name.size()));
  file.insert(file.end(), name.begin(), name.end());
  file.push_back(0);                                                          // version
  for (int i = 0; i < 2; ++i) file.insert(file.end(), {'I', 'B', 'M', '?'});  // type, creator
  PutBigEndian(file, 0, 2);                                                   // flags
  PutBigEndian(file, static_cast<std::uint64_t>(Size), 4);
  PutBigEndian(file, 0, 4);  // resource fork length
  PutCrc(file, 0);

  const std::size_t dataStart = file.size();
  file.resize(dataStart + static_cast<std::size_t>(Size));
  Source.Seek(0, soFromBeginning);
  std::size_t got = 0;
  while (got < static_cast<std::size_t>(Size)) {
    const std::int64_t n =
        Source.Read(file.data() + dataStart + got,
                    static_cast<std::int64_t>(Size) - static_cast<std::int64_t>(got));
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  file.resize(dataStart + got);
  PutCrc(file, dataStart);
  PutBigEndian(file, 0, 2);
  return file;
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
  const std::size_t len = In.size();
  std::size_t i = 0;
  while (i < len) {
    const std::uint8_t b = In[i];
    std::size_t run = 1;
    while (i + run < len && run < MaxRun && In[i + run] == b) ++run;
    if (run >= 3) {
      PutLiteral(Out, b);
      Out.push_back(RunMarker);
      Out.push_back(static_cast<std::uint8_t>(run));
    } else {
      run = 1;
      PutLiteral(Out, b);
    }
    i += run;
    if (Progress) {
      bool abort = false;
      Progress(static_cast<std::int64_t>(i), static_cast<std::int64_t>(len), abort);
      if (abort) return false;
    }
  }
  return true;
}

}  // namespace

std::uint16_t BinHexCrc(const std::uint8_t* Data, std::size_t Len, std::uint16_t Crc) {
  for (std::size_t i = 0; i < Len; ++i)
    Crc = static_cast<std::uint16_t>((Crc << 8) ^ CrcTable[(Crc >> 8) ^ Data[i]]);
  return Crc;
}

void EncodeBinHex(TStream& Source, TIpAnsiTextStream& Target, const std::string& FileName,
                  const TIpCodingProgress& Progress) {
  const std::int64_t size = Source.Size();
  // The header states the data fork length before the data, so the size must be known.
  if (size < 0) throw EIpBaseException("BinHex needs a source whose size is known");
  if (size > MaxForkLength)
    throw EIpBaseException("BinHex cannot encode a source of " + std::to_string(size) +
                           " bytes: its data fork length holds at most " +
                           std::to_string(MaxForkLength) + " bytes");
  std::vector<std::uint8_t> coded;
  {
    const std::vector<std::uint8_t> file = AssembleFile(Source, size, FileName);
    if (!RunLengthCode(file, coded, Progress)) return;
  }
  Target.WriteLine("(This file must be converted with BinHex 4.0)");
  TMemoryViewStream stream(coded.data(), static_cast<std::int64_t>(coded.size()));
  Encode6Bit(stream, Target, ':', 0, BinHexAlphabet, Progress);
}

}  // namespace ip
