// The Telnet filter: commands out of the received bytes, answers and subnegotiations back.

#include "net/Telnet.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "support/IpUtils.h"

namespace ip {

namespace {

// Takes Telnet commands out of received bytes in place and answers them through the link. Filter
// sorts its input into data, option commands and subnegotiations; HandleOptionCommand keeps the
// enabled sets and replies, while HandleSubnegotiation serves requests to send a value. Whatever a
// read leaves unfinished is kept in FCarryOver and put before the next read, so reads must be
// passed in the order they arrived. Status, terminal type and window size go out only while their
// option is locally enabled.
constexpr unsigned char Iac = 255;
constexpr unsigned char Dont = 254;
constexpr unsigned char Do = 253;
constexpr unsigned char Wont = 252;
constexpr unsigned char Will = 251;
constexpr unsigned char Sb = 250;
constexpr unsigned char Se = 240;

constexpr unsigned char OptionStatus = 5;
constexpr unsigned char OptionTerminalType = 24;
constexpr unsigned char OptionNaws = 31;
constexpr unsigned char SubSend = 1;
constexpr unsigned char SubIs = 0;
// STATUS reports the options below this number.
constexpr int StatusOptionLimit = 50;

constexpr std::uint32_t Received = 1;
constexpr std::uint32_t Sent = 2;

// Has no terminating null, so its users pass the length 2 explicitly.
const char IacSe[] = {static_cast<char>(Iac), static_cast<char>(Se)};

std::size_t FindIacSe(const std::string& Bytes, std::size_t From) {
  return Bytes.find(std::string_view(IacSe, 2), From);
}

}  // namespace

std::string EscapeIac(const void* Data, std::size_t Length) {
  const auto* bytes = static_cast<const char*>(Data);
  std::string escaped;
  // One extra byte for each 255: the bytes 1, 255, 2 become 1, 255, 255, 2.
  escaped.reserve(Length + CountChar(Data, Length, static_cast<char>(Iac)));
  for (std::size_t i = 0; i < Length; ++i) {
    escaped += bytes[i];
    if (static_cast<unsigned char>(bytes[i]) == Iac) escaped += bytes[i];
  }
  return escaped;
}

std::string UnescapeIac(const char* Data, std::size_t Length) {
  std::string bytes;
  bytes.reserve(Length);
  for (std::size_t i = 0; i < Length; ++i) {
    bytes += Data[i];
    // The byte after a 255 is skipped without being examined, so the input must be in escaped
    // form. A 255 in last place is kept.
    if (static_cast<unsigned char>(Data[i]) == Iac && i + 1 < Length) ++i;
  }
  return bytes;
}

TIpTelnetFilter::TIpTelnetFilter(TIpTelnetLink& Link) : FLink(Link) {
  // A DO for one of these is answered WILL, for another option WONT; the remote set below decides
  // likewise between DO and DONT for a WILL.
  for (int option : {0, 3, 5, 24, 31}) FLocalSupported.set(option);
  for (int option : {0, 1, 3}) FRemoteSupported.set(option);
}

std::uint32_t TIpTelnetFilter::Filter(char* Data, std::uint32_t Count) {
  // A read without 255 is plain data only if nothing is pending: after a carried IAC DO, a lone 24
  // is that command's option byte.
  if (FCarryOver.empty() && !FDropping && std::memchr(Data, Iac, Count) == nullptr) return Count;
  std::string bytes = std::move(FCarryOver);
  FCarryOver.clear();
  bytes.append(Data, Count);
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (FDropping) {
      const std::size_t end = FindIacSe(bytes, i);
      if (end == std::string::npos) {
        // Keep a last IAC: it may begin the IAC SE that ends the dropped subnegotiation.
        i = static_cast<unsigned char>(bytes.back()) == Iac ? bytes.size() - 1 : bytes.size();
        break;
      }
      FDropping = false;
      i = end + 2;
      continue;
    }
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte != Iac) {
      out += bytes[i++];
      continue;
    }
    // Leaving the loop here keeps i on the IAC, so the command goes into the carry-over whole.
    if (i + 1 >= bytes.size()) break;
    const auto command = static_cast<unsigned char>(bytes[i + 1]);
    if (command == Iac) {
      out += bytes[i];
      i += 2;
      continue;
    }
    if (command == Sb) {
      const std::size_t end = FindIacSe(bytes, i + 2);
      if (end != std::string::npos) {
        // For 255 250 24 1 255 240 at i = 0, end is 4: the handler gets 24 1 and i moves to 6.
        HandleSubnegotiation(bytes.substr(i + 2, end - i - 2));
        i = end + 2;
        continue;
      }
      if (bytes.size() - i > MaxTelnetCarryOver) {
        // A peer must not make the carry-over grow without bound: the subnegotiation is
        // dropped and skipped up to its IAC SE.
        FDropping = true;
        i = static_cast<unsigned char>(bytes.back()) == Iac ? bytes.size() - 1 : bytes.size();
      }
      break;
    }
    if (i + 2 >= bytes.size()) break;
    // Other commands take two bytes, so the third is looked at again as data or as the start of a
    // command.
    i += HandleOptionCommand(command, static_cast<unsigned char>(bytes[i + 2])) ? 3 : 2;
  }
  // Here i is the first byte not dealt with; at the end of the input this empties the carry-over.
  FCarryOver = bytes.substr(i);
  // Data bytes only follow a command that ends in this read, so they fit where it arrived.
  const std::size_t length = std::min<std::size_t>(out.size(), Count);
  std::memcpy(Data, out.data(), length);
  return static_cast<std::uint32_t>(length);
}

bool TIpTelnetFilter::HandleOptionCommand(std::uint8_t Command, std::uint8_t Option) {
  // The four negotiation commands are the consecutive values 251 to 254, which leaves only WONT
  // for the default case below.
  if (Command < Will || Command > Dont) return false;
  FLink.LogTelnet(Received, Command, Option);
  switch (Command) {
    case Do:
      // A request for the state already held gets no reply, which keeps two peers from
      // acknowledging each other endlessly. A second DO 24 is silent; an unsupported option is
      // refused each time.
      if (FLocalEnabled.test(Option)) break;
      if (FLocalSupported.test(Option)) {
        FLocalEnabled.set(Option);
        // Needs the bit set above, since SendWindowSize returns without sending while the option
        // is off.
        if (Option == OptionNaws) SendWindowSize();
        SendCommand(Will, Option);
      } else {
        SendCommand(Wont, Option);
      }
      break;
    case Dont:
      if (!FLocalEnabled.test(Option)) break;
      FLocalEnabled.reset(Option);
      SendCommand(Wont, Option);
      break;
    case Will:
      if (FRemoteEnabled.test(Option)) break;
      if (FRemoteSupported.test(Option)) {
        FRemoteEnabled.set(Option);
        SendCommand(Do, Option);
      } else {
        SendCommand(Dont, Option);
      }
      break;
    default:  // WONT
      if (!FRemoteEnabled.test(Option)) break;
      FRemoteEnabled.reset(Option);
      SendCommand(Dont, Option);
      break;
  }
  return true;
}

void TIpTelnetFilter::HandleSubnegotiation(const std::string& Data) {
  // The first byte is the option, the second must be SEND; shorter or other subnegotiations are
  // ignored.
  if (Data.size() < 2 || static_cast<unsigned char>(Data[1]) != SubSend) return;
  const auto option = static_cast<unsigned char>(Data[0]);
  if (option == OptionStatus)
    SendStatus();
  else if (option == OptionTerminalType)
    SendTerminalType();
}

void TIpTelnetFilter::SendCommand(std::uint8_t Command, std::uint8_t Option) {
  FLink.LogTelnet(Sent, Command, Option);
  FLink.SendTelnet(
      std::string{static_cast<char>(Iac), static_cast<char>(Command), static_cast<char>(Option)});
}

void TIpTelnetFilter::SendStatus() {
  if (!FLocalEnabled.test(OptionStatus)) return;
  std::string reply = {static_cast<char>(Iac), static_cast<char>(Sb), OptionStatus, SubIs};
  for (int option = 0; option < StatusOptionLimit; ++option) {
    // Needs no escaping, as neither the command codes nor options below 50 can be 255. With remote
    // 1 and local 5 and 24 enabled, the pairs are 253 1, 251 5, 251 24.
    if (FLocalEnabled.test(option)) reply += {static_cast<char>(Will), static_cast<char>(option)};
    if (FRemoteEnabled.test(option)) reply += {static_cast<char>(Do), static_cast<char>(option)};
  }
  reply.append(IacSe, 2);
  FLink.SendTelnet(reply);
}

void TIpTelnetFilter::SendTerminalType() {
  if (!FLocalEnabled.test(OptionTerminalType)) return;
  const std::string name = FTerminal != nullptr ? FTerminal->TerminalType() : "dumb";
  std::string reply = {static_cast<char>(Iac), static_cast<char>(Sb), OptionTerminalType, SubIs};
  reply += EscapeIac(name.data(), name.size());
  reply.append(IacSe, 2);
  FLink.SendTelnet(reply);
}

void TIpTelnetFilter::SendWindowSize() {
  if (!FLocalEnabled.test(OptionNaws) || FTerminal == nullptr) return;
  const std::uint16_t width = FTerminal->Width();
  const std::uint16_t height = FTerminal->Height();
  // High byte first: 80 by 24 gives 0 80 0 24.
  const char size[4] = {static_cast<char>(width >> 8), static_cast<char>(width & 0xFF),
                        static_cast<char>(height >> 8), static_cast<char>(height & 0xFF)};
  std::string reply = {static_cast<char>(Iac), static_cast<char>(Sb), OptionNaws};
  // Only the size is escaped, not the framing: a width of 255 goes out as 0 255 255.
  reply += EscapeIac(size, sizeof size);
  reply.append(IacSe, 2);
  FLink.SendTelnet(reply);
}

}  // namespace ip
