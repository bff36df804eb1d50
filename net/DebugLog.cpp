// The debug log: a ring of entries in memory, turned into text only when the file is written.

#include <array>
#include <atomic>
#include <cstring>
#include <iterator>

#include "net/Format.h"
#include "net/IpConst.h"
#include "net/LogFile.h"
#include "net/Logs.h"
#include "net/WinSockAccess.h"
#include "platform/Files.h"
#include "platform/MessageQueue.h"

namespace ip {

namespace {

// An entry's header as it lies in the ring: six 32-bit fields.
struct RingHeader {
  std::uint32_t Formatter;  // FormatterId, 0 for none
  std::uint32_t Tick;
  std::uint32_t Value;
  std::uint32_t Kind;
  std::uint32_t Data;  // the adder's value; 0 for data kinds, whose bytes follow
  std::uint32_t Count;
};
static_assert(sizeof(RingHeader) == 24);

// Formatters are functions, wider than a header field, so the ring holds their number in this
// table. A program has a handful of component classes; claiming a slot allocates nothing.
constexpr std::size_t MaxFormatters = 64;
// Slots are claimed in order and never released, so a number stored in a ring stays valid and the
// first empty slot ends the used part of the table.
std::array<std::atomic<TIpLogFormatter>, MaxFormatters> Formatters{};

// Returns the slot number plus one, keeping 0 for no formatter; the third distinct formatter to
// arrive gets 3, and gets it again on later calls.
std::uint32_t FormatterId(TIpLogFormatter Formatter) {
  if (Formatter == nullptr) return 0;
  for (std::size_t slot = 0; slot < MaxFormatters; ++slot) {
    TIpLogFormatter held = Formatters[slot].load(std::memory_order_acquire);
    // If another thread claims the slot first, the exchange loads that thread's formatter into
    // held. The next test then accepts the slot if both came with the same function; otherwise the
    // search goes on.
    if (held == nullptr &&
        Formatters[slot].compare_exchange_strong(held, Formatter, std::memory_order_acq_rel))
      return static_cast<std::uint32_t>(slot + 1);
    if (held == Formatter) return static_cast<std::uint32_t>(slot + 1);
  }
  return 0;  // table full: the entry is written as the log's own text for its kind
}

TIpLogFormatter FormatterById(std::uint32_t Id) {
  if (Id == 0 || Id > MaxFormatters) return nullptr;
  return Formatters[Id - 1].load(std::memory_order_acquire);
}

}  // namespace

TIpDebugLog::TIpDebugLog(TIpSockControl* Owner)
    : TIpBaseLog(Owner), FStartTick(platform::GetTickCount()) {
  FFileName = "debug.log";
}

std::uint32_t TIpDebugLog::BufferSize() {
  auto guard = Guard();
  return FBufferSize;
}

// A new size discards the unread entries, since both offsets fit only the old ring. The allocation
// comes first: if it throws, ring, size and offsets keep their old values.
void TIpDebugLog::SetBufferSize(std::uint32_t Value) {
  auto guard = Guard();
  if (Value == FBufferSize) return;
  FRing = std::make_unique<unsigned char[]>(Value);
  FBufferSize = Value;
  FReadOffset = 0;
  FWriteOffset = 0;
}

TIpWriteMode TIpDebugLog::WriteMode() {
  auto guard = Guard();
  return FWriteMode;
}

void TIpDebugLog::SetWriteMode(TIpWriteMode Value) {
  auto guard = Guard();
  FWriteMode = Value;
}

// Switching off leaves the ring alone, so its entries can still be written afterwards. Enabling
// twice logs a second enabled entry; disabling twice logs nothing more.
void TIpDebugLog::SetEnabled(bool Value) {
  auto guard = Guard();
  if (Value) {
    // AddEntryLocked copies into the ring without checking that it exists, so it is made before
    // the first entry.
    if (!FRing) FRing = std::make_unique<unsigned char[]>(FBufferSize);
    if (FScratch.empty()) FScratch.resize(InitialScratchSize);
    FEnabled = true;
    FRecording.store(true, std::memory_order_release);
    AddEntryLocked(nullptr, 0, LogKindEnabled, nullptr, 0);
  } else if (FEnabled) {
    AddEntryLocked(nullptr, 0, LogKindDisabled, nullptr, 0);
    FEnabled = false;
    FRecording.store(false, std::memory_order_release);
  }
}

// ---- Ring arithmetic --------------------------------------------------------------------------

// One byte always stays free, so a full ring is told apart from an empty one.
std::uint32_t TIpDebugLog::FreeSpace() const {
  // With a ring of 100 bytes, read at 40 and write at 30 leave 9 free; read at 30 and write at 40
  // leave 89; equal offsets mean empty and leave 99.
  if (FWriteOffset < FReadOffset) return FReadOffset - FWriteOffset - 1;
  return FBufferSize + FReadOffset - FWriteOffset - 1;
}

// The caller must have made Size bytes free, or unread entries are overwritten. In a ring of 100
// with write at 90, 25 bytes go as 10 at the end and 15 at the start, and the offset becomes 15.
void TIpDebugLog::CopyIn(const void* Source, std::uint32_t Size) {
  const auto* bytes = static_cast<const unsigned char*>(Source);
  std::uint32_t first = std::min(Size, FBufferSize - FWriteOffset);
  std::memcpy(FRing.get() + FWriteOffset, bytes, first);
  std::memcpy(FRing.get(), bytes + first, Size - first);
  FWriteOffset = first < Size ? Size - first : FWriteOffset + Size;
  if (FWriteOffset == FBufferSize) FWriteOffset = 0;
}

void TIpDebugLog::CopyOut(void* Target, std::uint32_t Size) {
  auto* bytes = static_cast<unsigned char*>(Target);
  std::uint32_t first = std::min(Size, FBufferSize - FReadOffset);
  std::memcpy(bytes, FRing.get() + FReadOffset, first);
  std::memcpy(bytes + first, FRing.get(), Size - first);
  FReadOffset = first < Size ? Size - first : FReadOffset + Size;
  if (FReadOffset == FBufferSize) FReadOffset = 0;
}

// Drops the oldest entry. The header goes through CopyOut because it may itself be split at the
// end of the ring; data bytes are stepped over without copying.
void TIpDebugLog::SkipEntry() {
  RingHeader header;
  CopyOut(&header, HeaderSize);
  if ((header.Kind & LogDataFlag) == 0) return;
  FReadOffset += header.Count;
  if (FReadOffset >= FBufferSize) FReadOffset -= FBufferSize;
}

// ---- Entries ----------------------------------------------------------------------------------

void TIpDebugLog::AddEntry(TIpLogFormatter Formatter, std::uint32_t Value, std::uint32_t Kind,
                           const void* Data, std::uint32_t Count) {
  // This test without the guard keeps calls cheap while logging is off; FEnabled is tested under
  // the guard because SetEnabled may run in between.
  if (!Recording()) return;
  auto guard = Guard();
  if (!FEnabled) return;
  AddEntryLocked(Formatter, Value, Kind, Data, Count);
}

// The caller must hold the guard. When space runs short, the oldest entries are dropped whole, so
// the read offset stays on the start of a header.
void TIpDebugLog::AddEntryLocked(TIpLogFormatter Formatter, std::uint32_t Value, std::uint32_t Kind,
                                 const void* Data, std::uint32_t Count) {
  RingHeader header{FormatterId(Formatter),
                    platform::GetTickCount(),
                    Value,
                    Kind,
                    static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(Data)),
                    Count};
  // Withheld bytes never enter the ring: without the data flag only the header is stored. Count
  // stays, so EntryText can still give the length.
  if ((Kind & LogWithheldFlag) != 0) {
    header.Kind &= ~LogDataFlag;
    header.Data = 0;
  }
  const bool withData = (header.Kind & LogDataFlag) != 0;
  if (withData) header.Data = 0;

  // Summed in 64 bits, as a Count near the 32-bit limit would wrap to a small size and pass the
  // test below.
  const std::uint64_t size = std::uint64_t{HeaderSize} + (withData ? Count : 0);
  // One byte must stay free, so an entry as large as the ring is dropped. Any smaller one fits at
  // the latest when the loop below has emptied the ring.
  if (size >= FBufferSize) return;
  while (FreeSpace() < size && FReadOffset != FWriteOffset) SkipEntry();

  CopyIn(&header, HeaderSize);
  if (withData && Count > 0) CopyIn(Data, Count);
}

bool TIpDebugLog::BufferEmpty() {
  auto guard = Guard();
  return FReadOffset == FWriteOffset;
}

// Takes the oldest entry out of the ring. For data kinds Entry.Data points into the ring or
// FScratch, so use it before another entry is added or read or the buffer is resized.
bool TIpDebugLog::ReadEntry(TIpLogEntry& Entry) {
  auto guard = Guard();
  if (FReadOffset == FWriteOffset) return false;
  RingHeader header;
  CopyOut(&header, HeaderSize);
  Entry.Formatter = FormatterById(header.Formatter);
  Entry.Tick = header.Tick;
  Entry.Value = header.Value;
  Entry.Kind = header.Kind;
  Entry.Count = header.Count;
  // Kinds without bytes carry a plain number in the pointer, which must not be dereferenced.
  Entry.Data = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(header.Data));
  if ((header.Kind & LogDataFlag) == 0) return true;

  // In a ring of 100 with read at 90, a Count of 20 is split, while a Count of 10 just reaches the
  // end and is used in place.
  if (header.Count > FBufferSize - FReadOffset) {
    // Split at the end of the ring: put the two pieces together.
    if (FScratch.size() < header.Count) FScratch.resize(header.Count);
    CopyOut(FScratch.data(), header.Count);
    Entry.Data = FScratch.data();
  } else {
    Entry.Data = FRing.get() + FReadOffset;
    FReadOffset += header.Count;
    if (FReadOffset == FBufferSize) FReadOffset = 0;
  }
  return true;
}

// ---- The file ---------------------------------------------------------------------------------

void TIpDebugLog::WriteLogFile() {
  // Held through the whole write, so that no adder overwrites bytes an entry still points to.
  // ReadEntry takes the guard again, so the guard has to be re-entrant.
  auto guard = Guard();
  TIpLogFile file(FFileName, FWriteMode == wmAppend ? TIpLogFile::lfAppend : TIpLogFile::lfCreate);
  std::string text;
  if (file.Empty()) text = HeaderText();
  constexpr std::size_t WriteChunk = 64 * 1024;
  TIpLogEntry entry;
  // Reading empties the ring, so the next call writes only the entries added since.
  while (ReadEntry(entry)) {
    text += TimeStampText(entry.Tick);
    text += EntryText(entry);
    text += "\r\n";
    if (text.size() >= WriteChunk) {
      file.Write(text);
      text.clear();
    }
  }
  file.Write(text);
}

std::string TIpDebugLog::TimeStampText(std::uint32_t Tick) const {
  // The unsigned difference stays right when the tick counter wraps past zero. A difference of
  // 12345 gives "0012345 : ", and the point turns it into "0012.345 : ", seconds and milliseconds.
  std::string text = FormatText(SLogTimeStamp, static_cast<int>(Tick - FStartTick));
  text.insert(4, 1, '.');
  return text;
}

std::string TIpDebugLog::HeaderText() const {
  platform::WSADATA none;
  const platform::WSADATA& wsa = WinSockStarted() ? WinSockAccess().WsaData : none;
  std::string text;
  text += SLogHeaderProduct + VersionText() + SLogHeaderCompiledWith + SLogHeaderCompiler;
  text += "\r\n";
  text += SLogHeaderOs + OperatingSystemText() + "\r\n";
  text += SLogHeaderDescription + std::string(wsa.szDescription) + "\r\n";
  text += FormatText(SLogHeaderVersion, static_cast<unsigned>(wsa.wVersion)) + "\r\n";
  text += SLogHeaderStatus + std::string(wsa.szSystemStatus) + "\r\n";
  text += std::string(77, '=') + "\r\n";
  text += "\r\n";
  return text;
}

std::string TIpDebugLog::EntryText(const TIpLogEntry& Entry) {
  const auto data = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(Entry.Data));
  // Comes before the formatter, which would otherwise be handed a Count without the bytes it
  // refers to.
  if ((Entry.Kind & LogWithheldFlag) != 0) return FormatText(SLogWithheldEntry, Entry.Count);
  if (Entry.Formatter != nullptr)
    return Entry.Formatter(Entry.Value, Entry.Kind, Entry.Data,
                           static_cast<std::int32_t>(Entry.Count));
  switch (Entry.Kind) {
    case LogKindRawData:
      return std::string(static_cast<const char*>(Entry.Data), Entry.Count);
    case LogKindEnabled:
      return SLogEnabled;
    case LogKindDisabled:
      return SLogDisabled;
    case LogKindTelnet:
      return TelnetEntryText(Entry.Value, data, Entry.Count);
    default:
      return FormatText(SLogUnknownEntry, static_cast<int>(Entry.Value), Entry.Kind, data,
                        Entry.Count);
  }
}

// ---- Texts ------------------------------------------------------------------------------------

std::string OperatingSystemText(int PlatformId, int Major, int Minor,
                                const std::string& ServicePack) {
  std::string text = PlatformId >= 0 && PlatformId < static_cast<int>(std::size(SOsPlatformNames))
                         ? SOsPlatformNames[PlatformId]
                         : SOsUnknown;
  return text + std::to_string(Major) + "." + std::to_string(Minor) + " " + ServicePack;
}

std::string OperatingSystemText() {
  // This system is none of the three platform ids; the release and machine stand where the
  // service-pack text stood, so the line still says exactly what ran.
  constexpr int OtherPlatform = 3;
  platform::OsVersion os = platform::OperatingSystemVersion();
  return OperatingSystemText(OtherPlatform, os.Major, os.Minor,
                             os.System + " " + os.Release + " " + os.Machine);
}

std::string TelnetEntryText(std::uint32_t Value, std::uint32_t Data, std::uint32_t Count) {
  // Count is no length here but two packed bytes: 0xFB01 splits into command 251 and option 1,
  // giving WILL and echo. Command 240 or option 50 lies outside the tables and prints as [240] or
  // [50].
  const std::uint32_t command = (Count >> 8) & 0xFF;
  const std::uint32_t option = Count & 0xFF;
  std::string commandText = command >= 251 && command <= 254
                                ? STelnetCommands[command - 251]
                                : FormatText(STelnetUnknownByte, static_cast<int>(command));
  std::string optionText = option < std::size(STelnetOptions)
                               ? STelnetOptions[option]
                               : FormatText(STelnetUnknownByte, static_cast<int>(option));
  std::string direction = Data == 1   ? STelnetReceived
                          : Data == 2 ? STelnetSent
                                      : FormatText(STelnetUnknownDirection, Data);
  return FormatText(SLogTelnet, static_cast<int>(Value), commandText.c_str(), optionText.c_str(),
                    direction.c_str());
}

}  // namespace ip
