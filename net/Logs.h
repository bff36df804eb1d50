#pragma once
// The two logs every socket component owns: the debug log keeps entries in a ring in memory and
// writes them as text when the component goes; the event log appends a time-stamped line per
// connect and disconnect. Both files are created readable by their owner only, since a debug
// log can hold whole letters.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "support/IpUtils.h"

namespace ip {

class TIpSockControl;  // the socket component that owns the logs

enum TIpWriteMode : std::uint8_t { wmOverwrite = 0, wmAppend = 1 };

// A component class's FormatLogEntry, called for the class rather than an instance: the file is
// written while the owning component is being destroyed, when no derived part is left to call.
using TIpLogFormatter = std::string (*)(std::uint32_t Value, std::uint32_t Kind, const void* Data,
                                        std::int32_t Count);

// Bit 31 of Kind: Count data bytes follow the entry.
inline constexpr std::uint32_t LogDataFlag = 0x80000000u;
// Bit 30 of Kind: keep the byte count only. A data entry added with this bit (an AUTH user or
// password line) stores no bytes and is written as "(credentials, N bytes, not logged)",
// whatever its formatter.
inline constexpr std::uint32_t LogWithheldFlag = 0x40000000u;

// The kinds the debug log writes itself (entries without a formatter).
inline constexpr std::uint32_t LogKindRawData = 0x80000000u;
inline constexpr std::uint32_t LogKindEnabled = 1;
inline constexpr std::uint32_t LogKindDisabled = 2;
inline constexpr std::uint32_t LogKindTelnet = 3;

// One entry as ReadEntry gives it back. For data kinds Data points at the copied bytes, valid
// until the next AddEntry or ReadEntry; for other kinds it carries the adder's 32-bit value.
struct TIpLogEntry {
  TIpLogFormatter Formatter = nullptr;
  std::uint32_t Tick = 0;
  std::uint32_t Value = 0;
  std::uint32_t Kind = 0;
  const void* Data = nullptr;
  std::uint32_t Count = 0;
};

// ---- TIpBaseLog -------------------------------------------------------------------------------

class TIpBaseLog : public TIpBasePersistent {
 public:
  explicit TIpBaseLog(TIpSockControl* Owner) : FOwner(Owner) {}

  bool Enabled();
  virtual void SetEnabled(bool Value);
  std::string FileName();
  virtual void SetFileName(const std::string& Value);
  TIpSockControl* Owner() const { return FOwner; }

 protected:
  bool FEnabled = false;
  std::string FFileName;

 private:
  TIpSockControl* FOwner;  // not owned; outlives the log
};

// ---- TIpDebugLog ------------------------------------------------------------------------------

class TIpDebugLog : public TIpBaseLog {
 public:
  // Disabled, nothing allocated; BufferSize 65536, wmOverwrite, "debug.log".
  explicit TIpDebugLog(TIpSockControl* Owner);

  std::uint32_t BufferSize();
  // A different size reallocates the ring and discards every held entry.
  void SetBufferSize(std::uint32_t Value);
  TIpWriteMode WriteMode();
  void SetWriteMode(TIpWriteMode Value);
  // Enabling allocates what is missing and adds a "Logging Enabled" entry (again on each true);
  // disabling an enabled log first adds "Logging Disabled".
  void SetEnabled(bool Value) override;

  // Hands one entry to the log: ignored while disabled, dropped when it needs BufferSize bytes
  // or more, else the oldest entries make room. Copies the header and, for data kinds, Count
  // bytes from Data into the ring; allocates nothing.
  void AddEntry(TIpLogFormatter Formatter, std::uint32_t Value, std::uint32_t Kind,
                const void* Data, std::uint32_t Count);
  // Whether AddEntry keeps entries now; read without the lock, so that a disabled log costs the
  // sender of every line no more than this.
  bool Recording() const { return FRecording.load(std::memory_order_acquire); }
  bool BufferEmpty();
  // Takes the oldest entry out; false when there is none.
  bool ReadEntry(TIpLogEntry& Entry);
  // Writes every held entry to FileName (appending in wmAppend when the file exists, with the
  // header when the file is empty) and empties the ring. Raises EIpBaseException
  // "<system text> Filename: <name>" when the file cannot be opened, created or written.
  void WriteLogFile();

  // Tick count at construction; time stamps count from here.
  std::uint32_t StartTick() const { return FStartTick; }
  // "0012.345 : " for 12345 ms after StartTick.
  std::string TimeStampText(std::uint32_t Tick) const;
  // The lines that open a new file: product and version, system, socket library.
  std::string HeaderText() const;
  // The text an entry is written as (without time stamp and line end).
  static std::string EntryText(const TIpLogEntry& Entry);

 private:
  static constexpr std::uint32_t HeaderSize = 24;
  static constexpr std::size_t InitialScratchSize = 1024;

  std::uint32_t FreeSpace() const;
  void CopyIn(const void* Source, std::uint32_t Size);
  void CopyOut(void* Target, std::uint32_t Size);
  void SkipEntry();
  void AddEntryLocked(TIpLogFormatter Formatter, std::uint32_t Value, std::uint32_t Kind,
                      const void* Data, std::uint32_t Count);

  std::uint32_t FBufferSize = 65536;
  TIpWriteMode FWriteMode = wmOverwrite;
  std::unique_ptr<unsigned char[]> FRing;  // FBufferSize bytes once allocated
  std::uint32_t FReadOffset = 0;           // equal offsets: empty
  std::uint32_t FWriteOffset = 0;
  std::vector<unsigned char> FScratch;  // entries read across the end of the ring; never shrinks
  std::uint32_t FStartTick = 0;
  std::atomic<bool> FRecording{false};  // FEnabled, for the unlocked test
};

// ---- TIpEventLog ------------------------------------------------------------------------------

class TIpEventLog : public TIpBaseLog {
 public:
  explicit TIpEventLog(TIpSockControl* Owner) : TIpBaseLog(Owner) {}

  std::string DateTimeFormat();
  void SetDateTimeFormat(const std::string& Value);

  // Appends "<local date and time in DateTimeFormat> <Text>" CR LF to FileName, when enabled.
  // Raises EIpBaseException "<system text> Filename: <name>" when the file cannot be written.
  void AddEvent(const std::string& Text);

 private:
  std::string FDateTimeFormat;
};

// ---- Texts ------------------------------------------------------------------------------------

// "Windows NT 5.1 Service Pack 2" from a version record; platform ids other than 0..2 read
// "Unknown".
std::string OperatingSystemText(int PlatformId, int Major, int Minor,
                                const std::string& ServicePack);
// The same for the system this runs on.
std::string OperatingSystemText();
// "[Value] Telnet <command> <option> <direction>" for a Telnet negotiation entry.
std::string TelnetEntryText(std::uint32_t Value, std::uint32_t Data, std::uint32_t Count);
// Date and time with the pattern letters yyyy/yy, m/mm, d/dd, h/hh, n/nn, s/ss, z/zzz; text in
// quotes and every other character stand as they are.
std::string FormatDateTime(const std::string& Format, const std::tm& Time, int Milliseconds);

}  // namespace ip
