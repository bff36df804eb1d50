#pragma once
// Telnet on the byte level (RFC 854) for a data socket: commands are taken out of the received
// bytes, option negotiation (RFC 1143's simple form) is answered, and STATUS (RFC 859),
// TERMINAL-TYPE (RFC 1091) and NAWS (RFC 1073) subnegotiations are served. The filter keeps the
// option state; its answers go out through its socket (TIpTelnetLink).

#include <bitset>
#include <cstdint>
#include <string>

namespace ip {

// A Telnet subnegotiation that has not ended after this many bytes is dropped.
inline constexpr std::size_t MaxTelnetCarryOver = 64 * 1024;

// Data with every byte 255 (IAC) written twice, as Telnet sends it.
std::string EscapeIac(const void* Data, std::size_t Length);
// Data with every doubled 255 collapsed again: the caller's bytes behind EscapeIac's.
std::string UnescapeIac(const char* Data, std::size_t Length);

// The terminal a Telnet session reports: its type name and window size.
class TIpTerminal {
 public:
  virtual ~TIpTerminal() = default;
  virtual std::string TerminalType() const = 0;
  virtual std::uint16_t Width() const = 0;
  virtual std::uint16_t Height() const = 0;
};

// What the Telnet filter needs of its socket.
class TIpTelnetLink {
 public:
  virtual ~TIpTelnetLink() = default;
  // Queues the bytes of a command or subnegotiation as they are: not escaped, not caller data.
  virtual void SendTelnet(const std::string& Bytes) = 0;
  // A negotiation command received (Direction 1) or sent (2), for the debug log.
  virtual void LogTelnet(std::uint32_t Direction, std::uint8_t Command, std::uint8_t Option) = 0;
};

class TIpTelnetFilter {
 public:
  // Link is the socket; it outlives the filter.
  explicit TIpTelnetFilter(TIpTelnetLink& Link);
  TIpTelnetFilter(const TIpTelnetFilter&) = delete;
  TIpTelnetFilter& operator=(const TIpTelnetFilter&) = delete;

  // Takes the commands out of Count received bytes at Data, answering them, and leaves the data
  // bytes in their place; returns how many there are. A command that is not complete yet waits
  // for the next bytes.
  std::uint32_t Filter(char* Data, std::uint32_t Count);
  // Sends the window size (NAWS) when the peer asked for it and a terminal is attached.
  void SendWindowSize();

  TIpTerminal* Terminal() const { return FTerminal; }
  void SetTerminal(TIpTerminal* Value) { FTerminal = Value; }
  // Option state (bits by option number).
  const std::bitset<256>& LocalEnabled() const { return FLocalEnabled; }
  const std::bitset<256>& RemoteEnabled() const { return FRemoteEnabled; }
  // Bytes of an unfinished command or subnegotiation kept for the next read.
  std::size_t CarryOverSize() const { return FCarryOver.size(); }

 private:
  // True when Command was WILL, WONT, DO or DONT.
  bool HandleOptionCommand(std::uint8_t Command, std::uint8_t Option);
  // The bytes between IAC SB and IAC SE.
  void HandleSubnegotiation(const std::string& Data);
  void SendCommand(std::uint8_t Command, std::uint8_t Option);
  void SendStatus();
  void SendTerminalType();

  TIpTelnetLink& FLink;
  TIpTerminal* FTerminal = nullptr;  // not owned
  std::string FCarryOver;
  bool FDropping = false;  // inside an over-long subnegotiation, skipping to IAC SE
  std::bitset<256> FLocalSupported;
  std::bitset<256> FLocalEnabled;
  std::bitset<256> FRemoteSupported;
  std::bitset<256> FRemoteEnabled;
};

}  // namespace ip
