// Telnet from a peer that sends arbitrary bytes in arbitrary reads, through the client's data
// socket: the client's answers are well-formed commands, it never agrees twice to what it has
// agreed to (no negotiation loops), answers a subnegotiation only for an option it has agreed
// to, and hands on no more data than arrived.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/CustomClient.h"
#include "tests/fuzz/ScriptedSession.h"

using fuzzing::Require;

namespace {

constexpr unsigned char Iac = 255, Dont = 254, Do = 253, Wont = 252, Will = 251, Sb = 250, Se = 240,
                        NawsOption = 31;

class FixedTerminal : public ip::TIpTerminal {
 public:
  std::string TerminalType() const override {
    return "VT\xFF"
           "100";
  }
  std::uint16_t Width() const override { return 0x01FF; }
  std::uint16_t Height() const override { return 0xFF18; }
};

// Reads what the client sent as Telnet commands and checks each against the options agreed so
// far: no WILL (DO) for an option already offered (asked for), and a subnegotiation only for an
// option the client offered.
void CheckAnswers(const std::string& Sent) {
  std::bitset<256> willing, doing;
  std::size_t i = 0;
  const auto at = [&](std::size_t K) { return static_cast<unsigned char>(Sent[K]); };
  while (i < Sent.size()) {
    Require(at(i) == Iac && i + 2 < Sent.size(), "only whole commands are sent");
    const unsigned char command = at(i + 1), option = at(i + 2);
    if (command == Sb) {
      std::size_t end = i + 3;
      while (end + 1 < Sent.size() && !(at(end) == Iac && at(end + 1) == Se))
        end += at(end) == Iac ? 2 : 1;
      Require(end + 1 < Sent.size(), "a subnegotiation ends in IAC SE");
      i = end + 2;
      // The window size goes out as NAWS is enabled, just before the WILL NAWS that says so.
      const bool nawsBeingOffered = option == NawsOption && i + 2 < Sent.size() && at(i) == Iac &&
                                    at(i + 1) == Will && at(i + 2) == NawsOption;
      Require(willing.test(option) || nawsBeingOffered,
              "a subnegotiation only for an option offered");
      continue;
    }
    Require(command >= Will && command <= Dont, "an option command");
    if (command == Will) {
      Require(!willing.test(option), "WILL only for an option not yet offered");
      willing.set(option);
    } else if (command == Wont) {
      willing.reset(option);
    } else if (command == Do) {
      Require(!doing.test(option), "DO only for an option not yet asked for");
      doing.set(option);
    } else {
      doing.reset(option);
    }
    i += 3;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  FuzzedDataProvider input(Data, Size);
  fuzzing::ScriptedSession session;
  ip::TIpCustomClient client;
  client.DataInits()->SetSocketOptions({ip::soTelnet});
  client.DataInits()->SetReceiveMode(input.ConsumeBool() ? ip::rmAny : ip::rmLine);
  std::size_t handedOn = 0;
  client.SetDirectLineEvents(true);
  client.OnReadLine = [&](ip::TIpSockControl*, platform::SOCKET, const std::string& Line) {
    handedOn += Line.size();
  };
  FixedTerminal terminal;
  const platform::SOCKET handle = client.ConnectSocket("127.0.0.1:23");
  if (input.ConsumeBool()) client.SocketByHandle(handle, true)->SetTerminal(&terminal);
  scripted::ScriptedSocket& peer = session.Library.Last();
  fuzzing::Settle();
  std::size_t received = 0;
  while (input.remaining_bytes() > 0) {
    const std::string chunk = fuzzing::NextChunk(input);
    received += chunk.size();
    peer.Deliver(chunk);
    if (input.ConsumeBool()) fuzzing::Settle();
  }
  fuzzing::Settle();
  peer.ClosePeer();
  fuzzing::Settle();

  CheckAnswers(peer.Sent());
  Require(handedOn <= received, "no more data handed on than arrived");
  Require(!client.IsActive(), "the peer's close ends the connection");
  return 0;
}
