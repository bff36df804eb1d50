// Line framing of the data socket with reads cut exactly where a test says: the scripted socket
// library hands over one chunk per recv, so a split between CR and LF, at every byte or at the
// edge of the receive buffer really happens, and two lines in one chunk really share a read.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "net/DataSocket.h"
#include "net/WinSockAccess.h"
#include "tests/common/ScriptedSocketLibrary.h"
#include "tests/net/SocketTestOwner.h"

namespace {

using Lines = std::vector<std::string>;
using sockettest::TSocketTestOwner;

// Lines with their leading run of 'x' written as its length, so a failure stays readable.
Lines Shortened(const Lines& Full) {
  Lines shown;
  for (const std::string& line : Full) {
    const std::size_t run = std::min(line.find_first_not_of('x'), line.size());
    shown.push_back(std::to_string(run) + "x" + line.substr(run));
  }
  return shown;
}

class Framing : public ::testing::Test {
 protected:
  // A socket with Settings, connected to the scripted peer, its connect handled.
  scripted::ScriptedSocket& Open(const ip::TIpDataInits* Settings = nullptr) {
    Owner.Calls.clear();
    Owner.NotifyEvents.clear();
    Owner.MakeSocket(Settings);
    Owner.ConnectTo(25);
    EXPECT_TRUE(scripted::DispatchUntilIdle());
    EXPECT_TRUE(Owner.Socket->Writable());
    return Library.Last();
  }
  // The peer sends each chunk in turn; the socket reads each before the next is sent.
  void Feed(scripted::ScriptedSocket& Peer, const Lines& Chunks) {
    for (const std::string& chunk : Chunks) {
      Peer.Deliver(chunk);
      ASSERT_TRUE(scripted::DispatchUntilIdle());
      ASSERT_EQ(Peer.WaitingChunks(), 0u);
    }
  }
  std::size_t Reads() const {
    std::size_t reads = 0;
    for (int event : Owner.NotifyEvents) reads += event == platform::FD_READ;
    return reads;
  }

  scripted::ScriptedSocketLibrary Library;  // before the binding starts
  ip::TIpWinSockSession Session;
  TSocketTestOwner Owner;
};

TEST_F(Framing, CrLfSplitBetweenReadsIsOneLineEnd) {
  for (const bool strip : {false, true}) {
    SCOPED_TRACE(strip);
    ip::TIpDataInits settings;
    settings.SetStripLineTerminator(strip);
    scripted::ScriptedSocket& peer = Open(&settings);
    Feed(peer, {"250 ok\r"});
    EXPECT_TRUE(Owner.Lines().empty());
    EXPECT_EQ(Owner.Socket->UndeliveredBytes(), 7u);
    Feed(peer, {"\n", "251 next\r", "\n"});
    EXPECT_EQ(Owner.Lines(),
              strip ? (Lines{"250 ok", "251 next"}) : (Lines{"250 ok\r\n", "251 next\r\n"}));
    EXPECT_EQ(Owner.Socket->UndeliveredBytes(), 0u);
  }
}

// The receive buffer keeps the last two bytes of a full buffer back, so that a CR at its end
// still meets the LF of the next read; lines of about the buffer's size cut between CR and LF
// try each way that can go.
TEST_F(Framing, CrLfAtTheEdgeOfTheReceiveBuffer) {
  constexpr std::size_t Buffer = ip::TIpDataSocket::ReceiveBufferSize;
  for (const bool strip : {false, true}) {
    for (const std::size_t length : {Buffer - 3, Buffer - 2, Buffer - 1, Buffer, Buffer + 1,
                                     2 * Buffer - 2, 2 * Buffer - 1, 2 * Buffer + 5}) {
      SCOPED_TRACE(std::to_string(length) + (strip ? " stripped" : ""));
      ip::TIpDataInits settings;
      settings.SetStripLineTerminator(strip);
      scripted::ScriptedSocket& peer = Open(&settings);
      const std::string text(length, 'x');
      peer.Deliver(text + "\r");
      peer.Deliver("\nnext\r\n");
      ASSERT_TRUE(scripted::DispatchUntilIdle());
      const Lines expected = strip ? Lines{text, "next"} : Lines{text + "\r\n", "next\r\n"};
      EXPECT_EQ(Shortened(Owner.Lines()), Shortened(expected));
    }
  }
}

TEST_F(Framing, EveryCutOfAMultiLineReplyGivesTheSameLines) {
  const std::string reply = "250-first\r\n250-8BITMIME\r\n250 last\r\n";
  const Lines whole = {"250-first\r\n", "250-8BITMIME\r\n", "250 last\r\n"};
  for (std::size_t cut = 1; cut < reply.size(); ++cut) {
    SCOPED_TRACE(cut);
    scripted::ScriptedSocket& peer = Open();
    Feed(peer, {reply.substr(0, cut)});
    // Only the lines that ended before the cut are out; the rest waits in the socket.
    const std::size_t ended = reply.rfind('\n', cut - 1);
    const std::size_t delivered = ended == std::string::npos ? 0 : ended + 1;
    EXPECT_EQ(Owner.Socket->UndeliveredBytes(), cut - delivered);
    Feed(peer, {reply.substr(cut)});
    EXPECT_EQ(Owner.Lines(), whole);
    EXPECT_EQ(Reads(), 2u);
  }
  scripted::ScriptedSocket& peer = Open();
  peer.DeliverInPieces(reply, 1);
  ASSERT_TRUE(scripted::DispatchUntilIdle());
  EXPECT_EQ(Owner.Lines(), whole);
}

TEST_F(Framing, TwoRepliesInOneChunkComeInOrderFromOneRead) {
  scripted::ScriptedSocket& peer = Open();
  std::vector<std::size_t> readsSeen;
  Owner.OnLine = [&](const std::string&) { readsSeen.push_back(Reads()); };
  Feed(peer, {"250 ok\r\n221 bye\r\n"});
  EXPECT_EQ(Owner.Lines(), (Lines{"250 ok\r\n", "221 bye\r\n"}));
  EXPECT_EQ(readsSeen, (std::vector<std::size_t>{1, 1}));
}

TEST_F(Framing, PeerCloseAfterASplitLineDeliversItsRestThenDisconnects) {
  scripted::ScriptedSocket& peer = Open();
  Feed(peer, {"221 by"});
  peer.Deliver("e");
  peer.ClosePeer();
  ASSERT_TRUE(scripted::DispatchUntilIdle());
  EXPECT_EQ(Owner.Lines(), Lines{"221 bye"});
  EXPECT_TRUE(Owner.HasStatus(ip::stDisconnect));
  EXPECT_TRUE(peer.ClosedByClient());
}

// A peer that sends without pause is read a share at a time: one notification takes what 256 KiB
// of reads bring, the next one the rest, so the loop has its turn in between.
TEST_F(Framing, OneNotificationReadsAShareAndTheNextTheRest) {
  scripted::ScriptedSocket& peer = Open();
  std::string chunk;
  while (chunk.size() < 8192) chunk += "250-0123456789abcdef\r\n";
  constexpr std::size_t Chunks = 64;
  for (std::size_t i = 0; i < Chunks; ++i) peer.Deliver(chunk);
  platform::MSG msg;
  ASSERT_TRUE(platform::PeekMessage(msg, 0, platform::PM_REMOVE));
  platform::DispatchMessage(msg);
  EXPECT_GT(peer.WaitingChunks(), 0u);
  EXPECT_FALSE(Owner.Lines().empty());
  ASSERT_TRUE(scripted::DispatchUntilIdle());
  EXPECT_EQ(peer.WaitingChunks(), 0u);
  EXPECT_EQ(Owner.Lines().size(), Chunks * chunk.size() / 22);
}

// A socket dropped by its owner reads nothing more: neither the rest of the read that made the
// owner give up nor what came after it; the peer gets a reset.
TEST_F(Framing, AbortedSocketDeliversNothingMore) {
  scripted::ScriptedSocket& peer = Open();
  Owner.OnLine = [&](const std::string&) { Owner.Socket->Abort(); };
  peer.Deliver("bad\r\nmore\r\n");
  peer.Deliver("later\r\n");
  ASSERT_TRUE(scripted::DispatchUntilIdle());
  EXPECT_EQ(Owner.Lines(), Lines{"bad\r\n"});
  EXPECT_TRUE(Owner.HasStatus(ip::stDisconnect));
  EXPECT_TRUE(peer.Aborted());
}

}  // namespace
