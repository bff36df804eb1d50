// Telnet on a data socket against a scripted peer: escaping, the input filter, option
// negotiation and the STATUS, TERMINAL-TYPE and window-size subnegotiations.

#include <gtest/gtest.h>

#include "net/DataSocket.h"
#include "tests/net/SocketTestOwner.h"

using namespace sockettest;

namespace ip {
// Reads the socket's private receive state.
class TIpDataSocketProbe {
 public:
  // Number of bytes the filter holds back because a command or subnegotiation is still incomplete;
  // 0 when the input so far ended cleanly.
  static std::size_t CarryOver(const TIpDataSocket& Socket) {
    return Socket.FTelnetFilter.CarryOverSize();
  }
};
}  // namespace ip

namespace {

// Builds the string byte by byte, so zeros and values above 127 are kept; a plain literal would
// need explicit lengths and escapes.
std::string Bytes(std::initializer_list<int> Values) {
  std::string bytes;
  for (int value : Values) bytes += static_cast<char>(value);
  return bytes;
}

// A terminal whose values contain the byte 255 in both places that need escaping: the type name,
// and the low byte of the width, 0x01FF.
class FixedTerminal : public ip::TIpTerminal {
 public:
  // Split in two because the hex escape would otherwise take in the digits 100 as well.
  std::string TerminalType() const override {
    return "VT\xFF"
           "100";
  }
  std::uint16_t Width() const override { return 0x01FF; }
  std::uint16_t Height() const override { return 24; }
};

// WILL for an option the socket never takes (99, which no test uses) is refused with DONT every
// time and changes no state.
const std::string MarkerRequest = Bytes({255, 251, 99});
const std::string MarkerAnswer = Bytes({255, 254, 99});

// Connects a telnet socket to a plain loopback peer and checks both directions of the traffic.
// Tests Feed raw bytes from the peer, then read the answers with Reply, or with ReadAtLeast where
// a marker would disturb the test, and the remaining data with AllData. Options agreed in one step
// stay in force for the next, since a test keeps one socket throughout.
class TelnetTest : public SocketTest {
 protected:
  void SetUp() override {
    ip::TIpDataInits settings;
    settings.SetSocketOptions({ip::soTelnet});
    // Hands data over as it comes; the tests send text without line ends, which would otherwise
    // have nothing to complete it.
    settings.SetReceiveMode(ip::rmAny);
    settings.SetLogOptions({ip::loTelnet});
    Owner.Log = std::make_unique<ip::TIpDebugLog>(nullptr);
    Owner.Log->SetEnabled(true);
    Owner.MakeSocket(&settings);
    Owner.ConnectTo(Listener.Port);
    // Blocks without running the queue, which works because the system completes the connection
    // from the listen backlog. The socket itself learns of it in the RunUntil below.
    Peer = Listener.Accept();
    ASSERT_GE(Peer, 0);
    ASSERT_TRUE(Owner.RunUntil([&] { return Owner.Socket->Writable(); }));
  }
  void TearDown() override { ::close(Peer); }

  ip::TIpDataSocket& Socket() { return *Owner.Socket; }
  // Sends Bytes and waits until the socket has read them all.
  void Feed(const std::string& Data) {
    // Taken afresh on each call, because the markers sent by Reply are counted in the same total.
    const std::uint32_t before = Socket().Statistics().TotalRawBytesReceived;
    SendAll(Peer, Data);
    ASSERT_TRUE(Owner.RunUntil(
        [&] { return Socket().Statistics().TotalRawBytesReceived >= before + Data.size(); }));
    // The count can be reached while further messages are still waiting; these are handled before
    // the test looks at the result.
    Owner.Drain();
  }
  // What the socket answered to the bytes fed so far, empty for no answer: a request whose
  // answer is known goes after them, and what comes before that answer is theirs. Not while a
  // subnegotiation is open: it would take the request in.
  std::string Reply() {
    // TCP keeps the order and the socket answers in order, so the marker's answer comes last. This
    // lets an empty answer be recognised at once instead of by a timeout.
    SendAll(Peer, MarkerRequest);
    std::string bytes;
    EXPECT_TRUE(Owner.RunUntil([&] {
      bytes += ReadAvailable(Peer);
      return bytes.ends_with(MarkerAnswer);
    })) << "no answer to the marker";
    // After a timeout there may be fewer than 3 bytes; the min keeps the unsigned subtraction from
    // wrapping round.
    return bytes.substr(0, bytes.size() - std::min(bytes.size(), MarkerAnswer.size()));
  }
  // Joins the pieces, since how the data is divided into calls depends on how the reads fell.
  std::string AllData() {
    std::string data;
    for (const std::string& line : Owner.Lines()) data += line;
    return data;
  }

  TListener Listener;
  int Peer = -1;
};

TEST_F(TelnetTest, DoubledIacIsOneDataByte) {
  Feed(Bytes({65, 255, 255, 66}));
  EXPECT_EQ(AllData(), Bytes({65, 255, 66}));
}

TEST_F(TelnetTest, TerminalTypeIsOfferedAndSent) {
  Feed(Bytes({255, 253, 24}));
  EXPECT_EQ(Reply(), Bytes({255, 251, 24}));
  Feed(Bytes({255, 250, 24, 1, 255, 240}));
  // 1 asks for the type and 0 introduces the answer; dumb is the name sent when no terminal is
  // attached.
  EXPECT_EQ(Reply(), Bytes({255, 250, 24, 0}) + "dumb" + Bytes({255, 240}));
  EXPECT_TRUE(Owner.Lines().empty());
}

TEST_F(TelnetTest, TerminalTypeOfAnAttachedTerminalIsEscaped) {
  FixedTerminal terminal;
  Socket().SetTerminal(&terminal);
  // The request for the type comes in the same piece as DO, so the option must count as enabled
  // before the rest of the piece is handled.
  Feed(Bytes({255, 253, 24, 255, 250, 24, 1, 255, 240}));
  const std::string expected =
      Bytes({255, 251, 24, 255, 250, 24, 0}) + "VT" + Bytes({255, 255}) + "100" + Bytes({255, 240});
  EXPECT_EQ(ReadAtLeast(Owner, Peer, expected.size()), expected);
}

TEST_F(TelnetTest, NegotiationAnswers) {
  struct Row {
    std::string Received;
    std::string Answer;  // empty: no answer
  };
  // The rows run in order on one socket and build on each other: ECHO is on from the first row to
  // the first WONT, and SGA from DO to the first DONT. A repeated request that changes nothing
  // gets no answer, which keeps two sides from answering each other endlessly.
  const Row rows[] = {
      {Bytes({255, 251, 1}), Bytes({255, 253, 1})},  // WILL ECHO: DO ECHO
      {Bytes({255, 251, 1}), ""},                    // again: already enabled
      {Bytes({255, 251, 2}), Bytes({255, 254, 2})},  // WILL unsupported: DONT
      {Bytes({255, 253, 1}), Bytes({255, 252, 1})},  // DO ECHO (not ours): WONT
      {Bytes({255, 253, 3}), Bytes({255, 251, 3})},  // DO SGA: WILL
      {Bytes({255, 254, 3}), Bytes({255, 252, 3})},  // DONT SGA: WONT
      {Bytes({255, 254, 3}), ""},                    // again: nothing
      {Bytes({255, 252, 1}), Bytes({255, 254, 1})},  // WONT ECHO: DONT
      {Bytes({255, 252, 1}), ""},                    // again: nothing
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.Received));
    // The x shows that the command ended after its option byte and that data goes on behind it.
    Feed(row.Received + "x");
    EXPECT_EQ(Reply(), row.Answer);
  }
  // One x per row, 9 in all: no command byte leaked into the data and no x was swallowed.
  EXPECT_EQ(AllData(), std::string(std::size(rows), 'x'));
  EXPECT_TRUE(Socket().RemoteEnabled().none());
  EXPECT_TRUE(Socket().LocalEnabled().none());
}

TEST_F(TelnetTest, CallerBytesAreEscapedOnTheWireButCountedAndLoggedAsGiven) {
  Socket().SetLogOptions({ip::loHighData});
  const struct {
    std::string Data;
    bool Raw;
    std::string Wire;
  } rows[] = {
      {"plain", false, "plain"},
      {Bytes({'a', 255, 'b', 255}), false, Bytes({'a', 255, 255, 'b', 255, 255})},
      {Bytes({255, 241}), true, Bytes({255, 241})},
  };
  for (const auto& row : rows) {
    const ip::TIpSockStatRec before = Socket().Statistics();
    ip::TIpLogEntry entry;
    // Empties the log, so that the entries read below belong to this row alone.
    while (Owner.Log->ReadEntry(entry)) {
    }
    EXPECT_EQ(Socket().QueueData(row.Data.data(), static_cast<std::int32_t>(row.Data.size()),
                                 {.Raw = row.Raw}),
              0);
    EXPECT_EQ(ReadAtLeast(Owner, Peer, row.Wire.size()), row.Wire);
    const ip::TIpSockStatRec after = Socket().Statistics();
    // The second row gives 4 bytes and puts 6 on the wire; the two totals must grow by those
    // different amounts. With Raw set, nothing is doubled and they agree.
    EXPECT_EQ(after.TotalBytesSent - before.TotalBytesSent, row.Data.size());
    EXPECT_EQ(after.TotalRawBytesSent - before.TotalRawBytesSent, row.Wire.size());
    std::vector<std::string> logged;
    while (Owner.Log->ReadEntry(entry))
      if (entry.Kind == ip::LogKindWriteData)
        logged.emplace_back(static_cast<const char*>(entry.Data), entry.Count);
    // One entry with the bytes as the caller gave them, without the doubled 255.
    EXPECT_EQ(logged, std::vector<std::string>{row.Data});
  }
}

TEST_F(TelnetTest, NegotiationIsLogged) {
  Feed(Bytes({255, 251, 1}));
  // Reply isn't used here, because its marker is a negotiation too and would add entries to the
  // log.
  EXPECT_EQ(ReadAtLeast(Owner, Peer, 3), Bytes({255, 253, 1}));
  std::vector<std::string> texts;
  ip::TIpLogEntry entry;
  while (Owner.Log->ReadEntry(entry))
    if (entry.Kind == ip::LogKindTelnet) texts.push_back(ip::TIpDebugLog::EntryText(entry));
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[0].find("WILL"), std::string::npos);
  EXPECT_NE(texts[0].find("received"), std::string::npos);
  EXPECT_NE(texts[1].find("DO"), std::string::npos);
  EXPECT_NE(texts[1].find("sent"), std::string::npos);
}

// Cuts the stream after IAC, after the verb, inside a subnegotiation and between the IAC and SE
// that end it, so each cut needs what was held from the read before.
TEST_F(TelnetTest, SplitCommandsAndSubnegotiationWaitForTheRest) {
  Feed(Bytes({'a', 255}));
  Feed(Bytes({253}));
  Feed(Bytes({24, 'b', 255, 250, 24}));
  // The subnegotiation is still open: anything more than the answer shows in the Reply below.
  EXPECT_EQ(ReadAtLeast(Owner, Peer, 3), Bytes({255, 251, 24}));
  Feed(Bytes({1, 255}));
  // Held back are 255, 250, 24, 1 and 255: the open subnegotiation from its start, with a final
  // IAC whose meaning depends on the next byte.
  EXPECT_EQ(ip::TIpDataSocketProbe::CarryOver(Socket()), 5u);
  Feed(Bytes({240, 'c'}));
  EXPECT_EQ(Reply(), Bytes({255, 250, 24, 0}) + "dumb" + Bytes({255, 240}));
  EXPECT_EQ(AllData(), "abc");
  EXPECT_EQ(ip::TIpDataSocketProbe::CarryOver(Socket()), 0u);
}

TEST_F(TelnetTest, CommandsWithoutOptionByteAreSkipped) {
  // 241 takes no option byte. If the filter expected one, b would be swallowed and the data would
  // be ac.
  Feed(Bytes({'a', 255, 241, 'b', 'c'}));  // NOP
  EXPECT_EQ(AllData(), "abc");
}

TEST_F(TelnetTest, StatusListsTheEnabledOptions) {
  Feed(Bytes({255, 253, 5, 255, 253, 0, 255, 251, 3}));
  const std::string agreed = Bytes({255, 251, 5, 255, 251, 0, 255, 253, 3});
  EXPECT_EQ(ReadAtLeast(Owner, Peer, agreed.size()), agreed);
  Feed(Bytes({255, 250, 5, 1, 255, 240}));
  // The answer lists options by number, 0, 3, 5, and not in the order agreed. Options enabled on
  // the socket's side appear as WILL (251), those on the peer's side as DO (253).
  const std::string status = Bytes({255, 250, 5, 0, 251, 0, 253, 3, 251, 5, 255, 240});
  EXPECT_EQ(ReadAtLeast(Owner, Peer, status.size()), status);
}

TEST_F(TelnetTest, WindowSizeGoesBeforeWillNaws) {
  FixedTerminal terminal;
  Socket().SetTerminal(&terminal);
  Feed(Bytes({255, 253, 31}));
  // The width 0x01FF goes out as 1, 255 with the 255 doubled, the height as 0, 24. This makes the
  // subnegotiation 10 bytes long, and WILL follows it.
  const std::string expected = Bytes({255, 250, 31, 1, 255, 255, 0, 24, 255, 240, 255, 251, 31});
  EXPECT_EQ(ReadAtLeast(Owner, Peer, expected.size()), expected);
  Socket().SendWindowSize();
  // Sending the size again repeats the 10-byte subnegotiation without another WILL.
  EXPECT_EQ(ReadAtLeast(Owner, Peer, 10), expected.substr(0, 10));
}

TEST_F(TelnetTest, OutgoingIacIsDoubledAndCountedOnce) {
  const std::string data = Bytes({'a', 255, 'b'});
  Socket().QueueData(data.data(), 3);
  EXPECT_EQ(ReadAtLeast(Owner, Peer, 4), Bytes({'a', 255, 255, 'b'}));
  const ip::TIpSockStatRec stats = Socket().Statistics();
  // Three bytes were given and four went out; these figures are from the snapshot taken before the
  // raw send.
  EXPECT_EQ(stats.BytesSent, 3u);
  EXPECT_EQ(stats.RawBytesSent, 4u);
  Socket().QueueData(data.data(), 3, {.Raw = true});
  // With Raw the single 255 goes out undoubled, so the wire shows the same 3 bytes.
  EXPECT_EQ(ReadAtLeast(Owner, Peer, 3), data);
}

TEST_F(TelnetTest, EndlessSubnegotiationIsDroppedAndDataGoesOn) {
  Feed(Bytes({'a', 255, 250, 24}));
  // 16384 bytes without a 255, so nothing in them can end the subnegotiation; eight of them come
  // to 131072.
  const std::string junk(16 << 10, 'j');
  for (int i = 0; i < 8; ++i) {
    Feed(junk);
    // The limit can be passed by what one Feed adds before the filter gives the content up, hence
    // the allowance of one junk block.
    EXPECT_LE(ip::TIpDataSocketProbe::CarryOver(Socket()), ip::MaxTelnetCarryOver + junk.size());
  }
  // The held bytes are gone, but the subnegotiation is still open: what follows is discarded until
  // IAC SE.
  EXPECT_EQ(ip::TIpDataSocketProbe::CarryOver(Socket()), 0u);
  Feed(junk + Bytes({255}));
  // The end mark is cut between two reads and must still be recognised while discarding. Then b is
  // data again, and no j has reached the owner.
  Feed(Bytes({240}) + "b" + Bytes({255, 250, 24, 1, 255, 240}));
  EXPECT_EQ(AllData(), "ab");
  EXPECT_EQ(Reply(), "");  // TERMINAL-TYPE is not enabled: the complete request is ignored
}

}  // namespace
