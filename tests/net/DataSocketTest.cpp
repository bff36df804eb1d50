// The data socket against a loopback peer: line framing, blocks, the send queue, closing and
// the idle timer.

#include <gtest/gtest.h>

#include <thread>

#include "net/DataSocket.h"
#include "net/Exceptions.h"
#include "net/WinSockAccess.h"
#include "support/IpStrms.h"
#include "tests/net/SocketTestOwner.h"

using namespace sockettest;
using ip::TIpDataInits;

namespace {

// Gives the tests a real loopback connection. Listener accepts the Peer descriptor, which a test
// reads and writes directly, while Owner holds the socket under test and records its callbacks. A
// typical test calls Open, sends bytes from one end, lets Owner.RunUntil handle events until a
// condition holds, and then compares the recorded lines and calls. The wait has to come before the
// check that depends on it. Tests that need a filled queue before connecting skip Open and do its
// steps themselves.
class DataSocketTest : public SocketTest {
 protected:
  // Connects a socket made with Settings to a fresh peer and waits until it may write.
  void Open(TIpDataInits* Settings = nullptr) {
    // Peer is overwritten below, so a test that opens several connections in a loop closes the old
    // one first and sets it to -1.
    Owner.MakeSocket(Settings);
    Owner.ConnectTo(Listener.Port);
    Peer = Listener.Accept();
    ASSERT_GE(Peer, 0);
    ASSERT_TRUE(Owner.RunUntil([&] { return Owner.Socket->Writable(); }));
  }
  void TearDown() override {
    // -1 means the test closed its end already. Closing the same number twice could hit a
    // descriptor that has been reused since.
    if (Peer >= 0) ::close(Peer);
  }
  ip::TIpDataSocket& Socket() { return *Owner.Socket; }
  // Counts raw bytes, so a test can wait for input that completes no line. The count starts at
  // zero with each new socket.
  std::uint32_t Received() { return Socket().Statistics().TotalRawBytesReceived; }
  bool WaitLines(std::size_t Count) {
    return Owner.RunUntil([&] { return Owner.Lines().size() >= Count; });
  }

  TListener Listener;
  int Peer = -1;
};

TEST_F(DataSocketTest, ReplySplitAcrossReadsIsOneLine) {
  Open();
  SendAll(Peer, "250 hel");
  // "250 hel" is 7 bytes. Waiting until they are read forces the rest of the line into a second
  // read.
  ASSERT_TRUE(Owner.RunUntil([&] { return Received() == 7; }));
  EXPECT_TRUE(Owner.Lines().empty());
  SendAll(Peer, "lo\r\n");
  ASSERT_TRUE(WaitLines(1));
  EXPECT_EQ(Owner.Lines(), std::vector<std::string>{"250 hello\r\n"});
}

TEST_F(DataSocketTest, LfAloneEndsALineAndALoneCrStaysInside) {
  for (bool strip : {false, true}) {
    SCOPED_TRACE(strip);
    TIpDataInits settings;
    settings.SetStripLineTerminator(strip);
    // Owner serves both rounds. Without this the lines of the first round would still be counted
    // and shift the indexes below.
    Owner.Calls.clear();
    Open(&settings);
    // Three ways to end a line in one text: LF alone, CR LF after an inner CR, and LF after a line
    // of 10000 bytes. Stripping takes off the terminator but leaves the CR between b and c.
    SendAll(Peer, "a\nb\rc\r\n" + std::string(10000, 'x') + "\n");
    ASSERT_TRUE(WaitLines(3));
    EXPECT_EQ(Owner.Lines()[0], strip ? "a" : "a\n");
    EXPECT_EQ(Owner.Lines()[1], strip ? "b\rc" : "b\rc\r\n");
    EXPECT_EQ(Owner.Lines()[2], std::string(10000, 'x') + (strip ? "" : "\n"));
    // A CR LF split between two reads is still one line end.
    SendAll(Peer, "d\r");
    // The first text has 2 + 5 + 10001 = 10008 bytes and "d\r" adds 2. At 10010 the CR has been
    // read while its LF is not yet sent.
    ASSERT_TRUE(Owner.RunUntil([&] { return Received() == 10010; }));
    SendAll(Peer, "\n");
    ASSERT_TRUE(WaitLines(4));
    EXPECT_EQ(Owner.Lines()[3], strip ? "d" : "d\r\n");
    ::close(Peer);
    Peer = -1;
  }
}

TEST_F(DataSocketTest, TerminatorsOtherThanCrLf) {
  // Other matters only for ltOther and is 0 elsewhere. Lines holds the expected result with
  // terminators kept.
  struct Row {
    ip::TIpLineTerminator Terminator;
    char Other;
    std::vector<std::string> Lines;
  };
  const Row rows[] = {
      {ip::ltCR, 0, {"a\r", "b\nc\r"}},
      {ip::ltLF, 0, {"a\rb\n", "c\r\n"}},
      {ip::ltOther, ';', {"a\rb\nc;"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Terminator);
    TIpDataInits settings;
    settings.SetLineTerminator(row.Terminator);
    settings.SetLineTermChar(row.Other);
    Owner.Calls.clear();
    Open(&settings);
    // Each text ends with its row's own terminator, so nothing stays pending. Under ltCR the LF is
    // ordinary data, and under ltLF the CR is, which is why "c\r\n" keeps both characters.
    SendAll(Peer, row.Terminator == ip::ltOther ? "a\rb\nc;"
                  : row.Terminator == ip::ltCR  ? "a\rb\nc\r"
                                                : "a\rb\nc\r\n");
    ASSERT_TRUE(WaitLines(row.Lines.size()));
    EXPECT_EQ(Owner.Lines(), row.Lines);
    ::close(Peer);
    Peer = -1;
  }
}

TEST_F(DataSocketTest, ThreeLinesInOneReadComeInOrderWithinOneNotification) {
  Open();
  std::vector<std::size_t> readsSeen;
  // Notes how many notifications had been recorded when each line came. Equal numbers for the
  // first and third line mean that no further notification was needed between them.
  Owner.OnLine = [&](const std::string&) { readsSeen.push_back(Owner.NotifyEvents.size()); };
  SendAll(Peer, "1\r\n2\r\n3\r\n");
  ASSERT_TRUE(WaitLines(3));
  EXPECT_EQ(Owner.Lines(), (std::vector<std::string>{"1\r\n", "2\r\n", "3\r\n"}));
  EXPECT_EQ(readsSeen[0], readsSeen[2]);
}

TEST_F(DataSocketTest, LongLineIsCollectedThroughPendingLine) {
  Open();
  const std::string line = std::string(10000, 'x') + "\r\n";
  SendAll(Peer, line);
  ASSERT_TRUE(WaitLines(1));
  EXPECT_EQ(Owner.Lines(), std::vector<std::string>{line});
  // A delivered line must leave the collecting buffer empty, or its bytes would turn up in front
  // of the next line.
  EXPECT_TRUE(Socket().PendingLine().empty());
}

TEST_F(DataSocketTest, EndlessLineIsDroppedEachMebibyteAndReadingGoesOn) {
  Open();
  const std::size_t total = 3 << 20;
  // The sender needs its own thread: 3 MiB do not fit into the socket buffers, so it blocks until
  // this thread reads, which happens inside RunUntil.
  std::thread sender([&] { SendAll(Peer, std::string(total, 'z')); });
  std::size_t mostPending = 0;
  const bool done = Owner.RunUntil(
      [&] {
        // Samples the capacity and not the size, so the memory really held is checked, including
        // what the string reserves while it grows.
        mostPending = std::max(mostPending, Socket().PendingLine().capacity());
        return Received() == total;
      },
      20);
  // Join before the first ASSERT. A failed ASSERT returns from the test, and destroying a thread
  // that is still joinable ends the whole program.
  sender.join();
  ASSERT_TRUE(done);
  // The limit has to be exceeded, not just reached, before a line is dropped. The 3145728 bytes
  // therefore give two errors, and the rest stays pending.
  ASSERT_EQ(Owner.Count("Error"), 2u);
  EXPECT_EQ(Owner.Find("Error")->A, 8001);
  EXPECT_EQ(Owner.Find("Error")->Text, "Received line too long, exceeds MaxLineBuf");
  EXPECT_LE(mostPending, 2 * ip::MaxLineBuf);
  // The first CR LF ends what was left after the second drop. That remainder arrives as a line
  // shorter than MaxLineBuf, and "next" shows that framing works again.
  SendAll(Peer, "\r\nnext\r\n");
  ASSERT_TRUE(WaitLines(2));
  EXPECT_EQ(Owner.Lines().back(), "next\r\n");
  EXPECT_LT(Owner.Lines().front().size(), ip::MaxLineBuf);
}

TEST_F(DataSocketTest, FixedLengthBlocks) {
  TIpDataInits settings;
  settings.SetLineTerminator(ip::ltNone);
  Open(&settings);
  SendAll(Peer, std::string(200, 'b'));
  ASSERT_TRUE(Owner.RunUntil([&] { return Received() == 200; }));
  // The block length is left at its default of 80. Of 200 bytes, 160 go out as two blocks and 40
  // wait, and the 40 sent next complete the third.
  EXPECT_EQ(Owner.Lines(), std::vector<std::string>(2, std::string(80, 'b')));
  SendAll(Peer, std::string(40, 'c'));
  ASSERT_TRUE(WaitLines(3));
  EXPECT_EQ(Owner.Lines()[2], std::string(40, 'b') + std::string(40, 'c'));
}

TEST_F(DataSocketTest, FixedLengthZeroDeliversNothing) {
  TIpDataInits settings;
  settings.SetLineTerminator(ip::ltNone);
  settings.SetFixedLineLength(0);
  Open(&settings);
  SendAll(Peer, "abc\r\n");
  ASSERT_TRUE(Owner.RunUntil([&] { return Received() == 5; }));
  // Events are drained before checking that nothing came, so that a late delivery would still be
  // noticed.
  Owner.Drain();
  EXPECT_TRUE(Owner.Lines().empty());
}

TEST_F(DataSocketTest, ReceiveAnyDeliversWhatHasArrived) {
  TIpDataInits settings;
  settings.SetReceiveMode(ip::rmAny);
  Open(&settings);
  SendAll(Peer, "abc");
  // The first chunk must be delivered before more is sent, or both could arrive as one. In this
  // mode CR LF does not split anything.
  ASSERT_TRUE(WaitLines(1));
  SendAll(Peer, "de\r\nf");
  ASSERT_TRUE(WaitLines(2));
  EXPECT_EQ(Owner.Lines(), (std::vector<std::string>{"abc", "de\r\nf"}));
}

TEST_F(DataSocketTest, ReceiveStreamTakesTheBytes) {
  TIpDataInits settings;
  settings.SetReceiveMode(ip::rmStream);
  Open(&settings);
  ip::TMemoryStream stream;
  Socket().SetReceiveStream(&stream);
  SendAll(Peer, "one\r\ntwo");
  ASSERT_TRUE(Owner.RunUntil([&] { return stream.Size() == 8; }));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Memory()), 8), "one\r\ntwo");
  EXPECT_TRUE(Owner.Lines().empty());
}

TEST_F(DataSocketTest, ReceiveStreamWithoutStreamIsAProgrammerError) {
  TIpDataInits settings;
  settings.SetReceiveMode(ip::rmStream);
  Open(&settings);
  SendAll(Peer, "x");
  // The exception does not leave RunUntil. Owner records it as a call, and the test looks for that
  // record.
  ASSERT_TRUE(Owner.RunUntil([&] { return Owner.Count("Exception") == 1; }));
  EXPECT_EQ(Owner.Find("Exception")->Text, "Stream not assigned");
}

TEST_F(DataSocketTest, BadTerminatorRaises) {
  Open();
  // 9 is no terminator value. Setting it is accepted, and the error comes only when received data
  // has to be split.
  Socket().SetLineTerminator(static_cast<ip::TIpLineTerminator>(9));
  SendAll(Peer, "x\r\n");
  ASSERT_TRUE(Owner.RunUntil([&] { return Owner.Count("Exception") == 1; }));
  EXPECT_EQ(Owner.Find("Exception")->Text, "Bad terminator");
}

TEST_F(DataSocketTest, ItemIdsBeforeTheFirstWriteAndNoneAfter) {
  Owner.MakeSocket();
  // Nothing can be written before the connection exists, so both items stay queued and get the ids
  // 1 and 2.
  EXPECT_EQ(Owner.Socket->QueueData("HELO a\r\n", 8), 1);
  EXPECT_EQ(Owner.Socket->QueueData("NOOP\r\n", 6), 2);
  Owner.ConnectTo(Listener.Port);
  Peer = Listener.Accept();
  ASSERT_TRUE(Owner.RunUntil([&] { return Owner.Count("ItemSent") == 2; }));
  // A pointer into the recorded calls, valid only until another call is recorded, so it is used up
  // before the next QueueData. A is the item's id and B the number of items still waiting: 1, then
  // 0.
  const Call* first = Owner.Find("ItemSent");
  EXPECT_EQ(first->A, 1);
  EXPECT_EQ(first->B, 1);
  EXPECT_EQ((first + 1)->A, 2);
  EXPECT_EQ((first + 1)->B, 0);
  // With an empty queue and a writable socket the data goes out at once. The result is 0 and no
  // ItemSent follows, so the count stays 2 while the bytes sent reach 8 + 6 + 6 = 20.
  EXPECT_EQ(Socket().QueueData("QUIT\r\n", 6), 0);
  EXPECT_EQ(ReadAtLeast(Owner, Peer, 20), "HELO a\r\nNOOP\r\nQUIT\r\n");
  EXPECT_EQ(Owner.Count("ItemSent"), 2u);
  const ip::TIpSockStatRec stats = Socket().Statistics();
  EXPECT_EQ(stats.BytesSent, 20u);
  EXPECT_EQ(stats.TotalRawBytesSent, 20u);
}

TEST_F(DataSocketTest, WouldBlockKeepsTheItemAndContinuesOnTheNextWrite) {
  Open();
  // The peer reads nothing until the socket's buffers are full.
  const std::string block(256 << 10, 'q');
  std::int32_t firstQueued = 0;
  std::size_t queued = 0;
  // A result of 0 means the whole block was sent. The first other value is the id of a block that
  // had to wait. 200 blocks of 256 KiB make 50 MiB, the upper limit for filling the buffers.
  for (int i = 0; i < 200 && firstQueued == 0; ++i) {
    firstQueued = Socket().QueueData(block.data(), static_cast<std::int32_t>(block.size()));
    queued += block.size();
  }
  ASSERT_NE(firstQueued, 0);
  EXPECT_FALSE(Socket().Writable());
  const std::int32_t second = Socket().QueueData("tail", 4);
  EXPECT_EQ(second, firstQueued + 1);
  queued += 4;
  const std::string got = ReadAtLeast(Owner, Peer, queued);
  ASSERT_EQ(got.size(), queued);
  // The last byte of the big block directly before "tail" shows that the second item did not
  // overtake the first.
  EXPECT_EQ(got.substr(got.size() - 5), "qtail");
  EXPECT_EQ(Owner.Count("ItemSent"), 2u);
  EXPECT_EQ(Socket().Statistics().BytesSent, queued);
}

TEST_F(DataSocketTest, SendFailureOnTheFirstTryLeavesTheItemQueued) {
  Open();
  // 1 shuts down the sending half only, so the next send fails while the handle stays open.
  ip::WinSockAccess().shutdown()(Socket().SocketHandle(), 1);
  try {
    Socket().QueueData("NOOP\r\n", 6);
    FAIL() << "no error raised";
  } catch (const ip::EIpWinSockError& error) {
    EXPECT_EQ(error.ErrorCode, platform::WSAESHUTDOWN);
  }
  // The error reaches the caller, yet the 6 bytes stay in the queue. No id was given out and
  // nothing counts as sent.
  EXPECT_EQ(Socket().SendQueue().Count(), 1u);
  EXPECT_EQ(Socket().SendQueue().ByteCount(), 6u);
  EXPECT_EQ(Socket().LastItemId(), 0);
  EXPECT_EQ(Socket().Statistics().TotalBytesSent, 0u);
}

TEST_F(DataSocketTest, StreamItemGoesOutInChunks) {
  Open();
  ip::TMemoryStream stream;
  std::string source;
  // The letters repeat every 26 bytes, so a lost or doubled chunk shows unless its length is a
  // multiple of 26.
  for (int i = 0; i < 5000; ++i) source += static_cast<char>('a' + i % 26);
  stream.WriteBuffer(source.data(), std::ssize(source));
  // Sending begins at the stream's current position: 5000 - 1000 leaves 4000 bytes.
  stream.SetPosition(1000);
  Socket().QueueStream(&stream);
  EXPECT_EQ(ReadAtLeast(Owner, Peer, 4000), source.substr(1000));
  EXPECT_EQ(Socket().Statistics().BytesSent, 4000u);
}

TEST_F(DataSocketTest, CloseAfterReportsDisconnectAndPostsTheFreeMessage) {
  Open();
  Owner.Socket->QueueData("a\r\n", 3);
  const std::int32_t id = Socket().QueueData("bye\r\n", 5, {.CloseAfter = true});
  ASSERT_TRUE(Owner.RunUntil([&] { return !Owner.Posted.empty(); }));
  EXPECT_EQ(Owner.Posted[0].second, static_cast<platform::WPARAM>(Socket().SocketHandle()));
  EXPECT_TRUE(Owner.HasStatus(ip::stDisconnect));
  // Whether the item left at once (id 0) or waited depends on the connection, so both are
  // accepted. Only a waiting item is reported.
  if (id != 0) {
    // Written later: reported before the disconnect.
    ASSERT_NE(Owner.Find("ItemSent"), nullptr);
    EXPECT_LT(Owner.Find("ItemSent"), &Owner.Calls.back());
  }
  EXPECT_EQ(ReadAtLeast(Owner, Peer, 8), "a\r\nbye\r\n");
  char byte;
  pollfd fd{Peer, POLLIN, 0};
  ASSERT_EQ(::poll(&fd, 1, 5000), 1);
  // After the 8 bytes are read, a recv of 0 is the orderly end of the connection; a reset would
  // give -1.
  EXPECT_EQ(::recv(Peer, &byte, 1, 0), 0);
}

TEST_F(DataSocketTest, IdleTimeoutOnTheThirdQuietTickAndEveryTickAfter) {
  TIpDataInits settings;
  settings.SetIdleTimeout(1000);
  Open(&settings);
  Socket().HandleTimer(500);
  // The idle time is now 1000, which equals the limit and does not exceed it.
  Socket().HandleTimer(500);
  EXPECT_EQ(Owner.Count("IdleTimeout"), 0u);
  Socket().HandleTimer(500);  // 1500 > 1000
  EXPECT_EQ(Owner.Count("IdleTimeout"), 1u);
  Socket().HandleTimer(500);
  EXPECT_EQ(Owner.Count("IdleTimeout"), 2u);
  Owner.ResetIdle = true;
  Socket().HandleTimer(500);  // reset to 0
  Socket().HandleTimer(500);
  Socket().HandleTimer(500);
  EXPECT_EQ(Owner.Count("IdleTimeout"), 3u);
  // The fifth tick still reported, as the third call, and then reset the time. Two more ticks
  // bring it to 1000 again, which is not enough for a fourth.
  EXPECT_EQ(Socket().IdleTime(), 1000u);
}

TEST_F(DataSocketTest, ProgressIsReportedOnTheNextTickOnce) {
  Open();
  // Uses up any progress left over from connecting, so that the ticks below report only the byte
  // queued here.
  Socket().HandleTimer(500);
  Owner.Calls.clear();
  Socket().QueueData("x", 1);
  EXPECT_EQ(Owner.Count("Status"), 0u);
  Socket().HandleTimer(500);
  Socket().HandleTimer(500);
  ASSERT_EQ(Owner.Count("Status"), 1u);
  EXPECT_EQ(Owner.Find("Status")->A, ip::stProgress);
}

TEST_F(DataSocketTest, PeerCloseDeliversTheUnterminatedRestBeforeDisconnect) {
  Open();
  SendAll(Peer, "one\r\nabc");
  ::close(Peer);
  Peer = -1;
  ASSERT_TRUE(Owner.RunUntil([&] { return Owner.HasStatus(ip::stDisconnect); }));
  ASSERT_EQ(Owner.Lines(), (std::vector<std::string>{"one\r\n", "abc"}));
  // The disconnect must be the last call: an owner may drop its state on it, and "abc" would then
  // be lost.
  EXPECT_EQ(Owner.Calls.back().What, "Status");
  EXPECT_EQ(Owner.Calls.back().A, ip::stDisconnect);
}

TEST_F(DataSocketTest, ResetInTheMiddleOfALine) {
  Open();
  SendAll(Peer, "half a li");
  // Wait until the bytes are read, because a reset can discard data the receiver has not fetched
  // yet.
  ASSERT_TRUE(Owner.RunUntil([&] { return Received() == 9; }));
  // Lingering for zero seconds makes close send a reset instead of an orderly end, so the socket
  // sees an error as well as the disconnect.
  linger hard{1, 0};
  ::setsockopt(Peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  ::close(Peer);
  Peer = -1;
  ASSERT_TRUE(Owner.RunUntil([&] { return Owner.HasStatus(ip::stDisconnect); }));
  ASSERT_NE(Owner.Find("Error"), nullptr);
  EXPECT_EQ(Owner.Find("Error")->A, platform::WSAECONNRESET);
  EXPECT_FALSE(Socket().IsConnected());
}

TEST_F(DataSocketTest, AfterCloseEveryHandlerIsHarmless) {
  Open();
  Owner.Calls.clear();
  Socket().Close();
  ASSERT_EQ(Owner.Count("Status"), 1u);
  const std::size_t calls = Owner.Calls.size();
  Socket().QueueData("late", 4);
  Socket().HandleRead();
  Socket().HandleWrite();
  Socket().HandleConnect();
  Socket().HandleClose();
  // Far more than an idle limit would normally be, yet a closed socket reports nothing for it.
  Socket().HandleTimer(100000);
  Socket().Close();
  Owner.Drain();
  EXPECT_EQ(Owner.Calls.size(), calls);
}

TEST_F(DataSocketTest, SecretItemsAreLoggedWithoutTheirBytes) {
  TIpDataInits settings;
  settings.SetLogOptions({ip::loHighData, ip::loLowData});
  // The log is in place and enabled before Open makes the socket.
  Owner.Log = std::make_unique<ip::TIpDebugLog>(nullptr);
  Owner.Log->SetEnabled(true);
  Open(&settings);
  Socket().QueueData("dXNlcg==\r\n", 10, {.Secret = true});
  Socket().QueueData("plain\r\n", 7);
  ReadAtLeast(Owner, Peer, 17);
  std::vector<std::pair<std::uint32_t, std::string>> entries;
  ip::TIpLogEntry entry;
  // Reading removes entries oldest first. The filter drops those without data, such as the line
  // about logging being enabled.
  while (Owner.Log->ReadEntry(entry))
    if (entry.Kind & (ip::LogDataFlag | ip::LogWithheldFlag))
      entries.emplace_back(entry.Kind & ~ip::LogDataFlag, ip::TIpDebugLog::EntryText(entry));
  ASSERT_EQ(entries.size(), 4u);
  // Each item is logged twice, first as the send call and then as the written data, which makes
  // four entries for two items. The data flag is masked out on both sides, so only kind and
  // withheld flag are compared.
  EXPECT_EQ(entries[0].first, (ip::LogKindSendApi & ~ip::LogDataFlag) | ip::LogWithheldFlag);
  EXPECT_EQ(entries[1].first, (ip::LogKindWriteData & ~ip::LogDataFlag) | ip::LogWithheldFlag);
  for (int i : {0, 1}) EXPECT_EQ(entries[i].second, "(credentials, 10 bytes, not logged)\r\n");
  EXPECT_EQ(entries[2].first, ip::LogKindSendApi & ~ip::LogDataFlag);
  EXPECT_EQ(entries[3].first, ip::LogKindWriteData & ~ip::LogDataFlag);
}

TEST_F(DataSocketTest, QueueOfShortLinesStaysCompact) {
  Owner.MakeSocket();
  const std::string line = std::string(74, 'm') + "\r\n";
  // 2097152 / 76 gives 27594 lines, together 2097144 bytes. The limit of one and a half times that
  // leaves about 38 bytes of overhead per line.
  const std::size_t lines = (2 << 20) / line.size();
  for (std::size_t i = 0; i < lines; ++i)
    Owner.Socket->QueueData(line.data(), static_cast<std::int32_t>(line.size()));
  // A reference to the live queue, so the checks after sending see it emptied and its memory given
  // back.
  const ip::TIpSendQueue& queue = Owner.Socket->SendQueue();
  EXPECT_EQ(queue.ByteCount(), lines * line.size());
  EXPECT_LE(queue.AllocatedBytes(), queue.ByteCount() * 3 / 2);
  Owner.ConnectTo(Listener.Port);
  Peer = Listener.Accept();
  const std::string got = ReadAtLeast(Owner, Peer, lines * line.size());
  EXPECT_EQ(got.size(), lines * line.size());
  EXPECT_EQ(Owner.Count("ItemSent"), lines);
  EXPECT_EQ(queue.ByteCount(), 0u);
  EXPECT_LT(queue.AllocatedBytes(), 256u << 10);
}

}  // namespace
