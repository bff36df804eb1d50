/*
 * Drives a WinSock-style interface laid over POSIX sockets and compares its results, error numbers
 * and window messages with what plain kernel sockets see at the other end of loopback connections.
 * The main fixture starts the library and opens a window whose procedure records each socket
 * notification in Events. Its helpers play the application's message loop: they dispatch queued
 * messages, run the idle hooks that write out buffered bytes, then sleep on the readiness
 * descriptor. Tests therefore act, pump until a condition holds, and compare Events. Separate
 * tests cover error translation, counted start-up and the registry that maps library file names to
 * implementations.
 */
#include "platform/Sockets.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace platform;

namespace {

// Limit for one wait, not for a whole test: each PumpUntil and each Accept gets its own 4000 ms. A
// wait that succeeds returns early, so the full time is spent just on failures.
constexpr int WatchdogMs = 4000;
constexpr UINT SocketMessage = 0x1291;
constexpr long DataEvents = FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE;

// With the default timeout of 0 this is a pure check that never sleeps. A timeout, a failed poll
// and a hang-up without POLLIN all give false.
bool Readable(int Fd, int TimeoutMs = 0) {
  pollfd p{Fd, POLLIN, 0};
  return poll(&p, 1, TimeoutMs) == 1 && (p.revents & POLLIN);
}

// The entry points as the socket binding gets them: loaded by file name, looked up by name.
struct SocketApi {
  explicit SocketApi(LibraryHandle Loaded) : Library(Loaded) {}
  // The cast is unchecked, so Fn has to match the signature behind Name. A name the library does
  // not offer yields a null member.
  template <typename Fn>
  Fn Get(const char* Name) const {
    return reinterpret_cast<Fn>(GetProcAddress(Library, Name));
  }
  // Has to stay the first data member: members are initialized in declaration order, and the
  // initializers below call Get, which reads Library.
  LibraryHandle Library;
  WSAStartup_fn Startup = Get<WSAStartup_fn>("WSAStartup");
  WSACleanup_fn Cleanup = Get<WSACleanup_fn>("WSACleanup");
  WSAGetLastError_fn LastError = Get<WSAGetLastError_fn>("WSAGetLastError");
  WSAAsyncSelect_fn AsyncSelect = Get<WSAAsyncSelect_fn>("WSAAsyncSelect");
  WSACancelAsyncRequest_fn CancelAsync = Get<WSACancelAsyncRequest_fn>("WSACancelAsyncRequest");
  // From here on the members share their names with the POSIX functions. In the tests Api.send is
  // the call under test and ::send is the kernel's own.
  socket_fn socket = Get<socket_fn>("socket");
  bind_fn bind = Get<bind_fn>("bind");
  connect_fn connect = Get<connect_fn>("connect");
  closesocket_fn closesocket = Get<closesocket_fn>("closesocket");
  send_fn send = Get<send_fn>("send");
  recv_fn recv = Get<recv_fn>("recv");
  shutdown_fn shutdown = Get<shutdown_fn>("shutdown");
  getsockname_fn getsockname = Get<getsockname_fn>("getsockname");
  getpeername_fn getpeername = Get<getpeername_fn>("getpeername");
  getsockopt_fn getsockopt = Get<getsockopt_fn>("getsockopt");
  setsockopt_fn setsockopt = Get<setsockopt_fn>("setsockopt");
  gethostbyname_fn gethostbyname = Get<gethostbyname_fn>("gethostbyname");
  gethostname_fn gethostname = Get<gethostname_fn>("gethostname");
  inet_addr_fn inet_addr = Get<inet_addr_fn>("inet_addr");
  inet_ntoa_fn inet_ntoa = Get<inet_ntoa_fn>("inet_ntoa");
  htons_fn htons = Get<htons_fn>("htons");
  ntohs_fn ntohs = Get<ntohs_fn>("ntohs");
};

// Takes the port in host order and stores port and address in network order. Port 0 lets the
// kernel pick a free one on bind.
sockaddr_in Loopback(std::uint16_t Port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(Port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A plain POSIX server on 127.0.0.1, port 0: the peer of the sockets under test.
class Listener {
 public:
  explicit Listener(int ReceiveBuffer = 0) {
    FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before listen, because accepted sockets take their receive buffer size from the
    // listening one. 0 keeps the kernel's default.
    if (ReceiveBuffer > 0)
      ::setsockopt(FFd, SOL_SOCKET, SO_RCVBUF, &ReceiveBuffer, sizeof ReceiveBuffer);
    sockaddr_in address = Loopback(0);
    ::bind(FFd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(FFd, 4);
    // Port 0 was bound above, so the number the kernel chose has to be read back before a test can
    // connect to it.
    socklen_t length = sizeof address;
    ::getsockname(FFd, reinterpret_cast<sockaddr*>(&address), &length);
    FPort = ntohs(address.sin_port);
  }
  ~Listener() { ::close(FFd); }
  std::uint16_t Port() const { return FPort; }
  // The accepted peer (non-blocking), or -1 when none came within the watchdog.
  int Accept() const {
    // The listening socket itself blocks, so the poll in front is what bounds the wait.
    if (!Readable(FFd, WatchdogMs)) return -1;
    // Non-blocking matters to PeerReads, which calls recv until nothing is left and would
    // otherwise hang there. The caller owns the descriptor and normally puts it in Peers.
    return ::accept4(FFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  }

 private:
  int FFd = -1;
  std::uint16_t FPort = 0;
};

// One notification as the window got it: the socket comes from WPARAM, event and error from the
// two halves of LPARAM. The defaulted comparison lets a test check the whole recorded sequence at
// once, order and extra entries included.
struct SocketEvent {
  SOCKET socket;
  int Event;
  int Error;
  bool operator==(const SocketEvent&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print readable events when a
// comparison fails.
std::ostream& operator<<(std::ostream& Out, const SocketEvent& E) {
  return Out << "{socket " << E.socket << ", event " << E.Event << ", error " << E.Error << "}";
}

class SocketsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMessageQueue();
    // Api is a member and was filled when the fixture was constructed, before this line runs. It
    // loaded its library from the registry as the previous test left it, so tests that change the
    // registry must restore it themselves.
    ResetSocketLibraries();
    // 0x0202 asks for version 2.2. A failure here is fatal, so the test body is skipped, but
    // TearDown still runs.
    ASSERT_EQ(Api.Startup(0x0202, &Data), 0);
    Window = CreateWindow([this](UINT Msg, WPARAM WParam, LPARAM LParam) -> LRESULT {
      if (Msg == SocketMessage)
        Events.push_back(SocketEvent{static_cast<SOCKET>(WParam), WSAGETSELECTEVENT(LParam),
                                     WSAGETSELECTERROR(LParam)});
      return 0;
    });
  }
  // Whatever a test closes itself must leave Peers or Sockets first. Descriptor numbers are
  // reused, so a second close could hit an unrelated one. A -1 from a failed Accept does no harm
  // here, as close just rejects it.
  void TearDown() override {
    for (int fd : Peers) ::close(fd);
    for (SOCKET s : Sockets) Api.closesocket(s);
    // Balances the one Startup of SetUp, since the library counts its starts.
    Api.Cleanup();
  }

  // Takes and dispatches messages as the window's loop does (idle hooks when nothing waits) until
  // done() holds; false when the watchdog expires first.
  bool PumpUntil(const std::function<bool()>& Done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WatchdogMs);
    while (!Done()) {
      MSG msg;
      if (PeekMessage(msg, 0, PM_REMOVE)) {
        // Done is checked again after each message, so pumping stops at the first one that
        // satisfies it and leaves the later ones queued. The idle hooks and the deadline are
        // reached only once the queue is empty.
        DispatchMessage(msg);
        continue;
      }
      RunIdleHooks();
      // The idle hooks may have met the condition without posting a message, for example by
      // writing the last buffered bytes, so it is checked before sleeping.
      if (Done()) break;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      // Sleeps until the library has something to do, but for 50 ms at most, because Done may
      // depend on something this descriptor does not signal, such as bytes arriving at a peer.
      // With 4000 ms left it waits up to 50, with 20 ms left up to 20.
      Readable(ReadinessDescriptor(), static_cast<int>(std::min<long>(left.count(), 50)));
    }
    return true;
  }
  // Dispatches everything that waits now, until the readiness descriptor is quiet.
  void Settle() {
    MSG msg;
    // One round empties the queue, runs the hooks and polls without waiting; the first quiet poll
    // ends it. A descriptor still readable after 100 rounds would keep a real loop spinning, so
    // that counts as a failure.
    for (int round = 0; round < 100; ++round) {
      while (PeekMessage(msg, 0, PM_REMOVE)) DispatchMessage(msg);
      RunIdleHooks();
      if (!Readable(ReadinessDescriptor())) return;
    }
    ADD_FAILURE() << "the readiness descriptor stays readable";
  }
  // Count is the total recorded since Events was last cleared, not the number of new ones: a test
  // that already holds one event waits for 2 to get the next. If enough are there already, nothing
  // is pumped.
  bool WaitForEvents(std::size_t Count) {
    return PumpUntil([&] { return Events.size() >= Count; });
  }
  std::size_t Count(int Event) const {
    std::size_t n = 0;
    for (const SocketEvent& e : Events) n += e.Event == Event;
    return n;
  }

  // Registering before the connect makes the socket non-blocking and lets FD_CONNECT be reported.
  // With SelectEvents 0 there is no registration and the socket stays blocking.
  SOCKET NewSocket(long SelectEvents = DataEvents) {
    SOCKET s = Api.socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_NE(s, INVALID_SOCKET);
    Sockets.push_back(s);
    if (SelectEvents) {
      EXPECT_EQ(Api.AsyncSelect(s, Window, SocketMessage, SelectEvents), 0);
    }
    return s;
  }
  // Starts a connect to port and checks that it would block.
  void StartConnect(SOCKET S, std::uint16_t Port) {
    sockaddr_in address = Loopback(Port);
    // Would block because AsyncSelect made the socket non-blocking. The ASSERT leaves just this
    // helper on failure; the calling test goes on.
    ASSERT_EQ(Api.connect(S, reinterpret_cast<sockaddr*>(&address), sizeof address), SOCKET_ERROR);
    EXPECT_EQ(Api.LastError(), WSAEWOULDBLOCK);
  }
  // A socket connected to the listener with FD_CONNECT and FD_WRITE taken; peer is the server end.
  SOCKET Connected(const Listener& Listener, int& Peer) {
    SOCKET s = NewSocket();
    StartConnect(s, Listener.Port());
    // Needs no pumping beforehand: the kernel completes the handshake on its own, and the two
    // messages are collected afterwards.
    Peer = Listener.Accept();
    Peers.push_back(Peer);
    EXPECT_TRUE(WaitForEvents(2));
    // Compares the full list, so Events has to be empty on entry and the socket registered for
    // both events. FD_CONNECT must come before FD_WRITE.
    EXPECT_EQ(Events, (std::vector<SocketEvent>{{s, FD_CONNECT, 0}, {s, FD_WRITE, 0}}));
    // Cleared so that the test's own counts start from zero.
    Events.clear();
    return s;
  }
  // The same, with the kernel's own send buffer made small (the library leaves it alone), so that
  // bytes stay in the library's buffer.
  SOCKET ConnectedWithSmallKernelBuffer(const Listener& Listener, int& Peer) {
    SOCKET s = Connected(Listener, Peer);
    int small = 4096;
    // Goes past the library straight to the kernel, which works because a SOCKET here is the
    // descriptor number itself.
    EXPECT_EQ(::setsockopt(s, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    return s;
  }
  // Sends Count lines "<Word> <n>" CR LF, one send each, and returns them joined.
  std::string SendLines(SOCKET S, const std::string& Word, int Count) {
    std::string sent;
    for (int i = 0; i < Count; ++i) {
      const std::string line = Word + " " + std::to_string(i) + "\r\n";
      const int result = Api.send(S, line.data(), static_cast<int>(line.size()), 0);
      EXPECT_EQ(result, static_cast<int>(line.size())) << "line " << i;
      // Stops at the first send that fails or takes less than a line, so the returned text holds
      // just the lines taken whole. The EXPECT above does not stop the caller, which is why the
      // tests check HasFailure() next.
      if (result != static_cast<int>(line.size())) break;
      sent += line;
    }
    return sent;
  }
  // Closes the server end with a reset (no orderly close).
  void ResetPeer(int Peer) {
    // Lingering switched on with a time of 0 makes close drop the connection with a reset instead
    // of the normal end of stream.
    linger abort{1, 0};
    ::setsockopt(Peer, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(Peer);
    // The descriptor is closed already, so TearDown must not close its number again.
    Peers.erase(std::remove(Peers.begin(), Peers.end(), Peer), Peers.end());
  }
  // End of stream and an error both come back as an empty string. Tests that need to tell them
  // apart call Api.recv directly.
  std::string Recv(SOCKET S, int Max) {
    std::string text(static_cast<std::size_t>(Max), '\0');
    int n = Api.recv(S, text.data(), Max, 0);
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return text;
  }
  // Reads from the peer while the queue runs until it has `size` bytes or sees end of stream.
  bool PeerReads(int Peer, std::string& Received, std::size_t Size, bool& Ended) {
    // The peer is drained inside the Done check, so its reads alternate with the idle hooks: each
    // read makes room in the kernel, and the next turn can write more. recv gives -1 when nothing
    // waits, which ends the inner loop; 0 means the stream has ended. Received is appended to, so
    // bytes collected earlier count towards Size.
    return PumpUntil([&] {
      char chunk[65536];
      ssize_t n;
      while ((n = ::recv(Peer, chunk, sizeof chunk, 0)) > 0)
        Received.append(chunk, static_cast<std::size_t>(n));
      if (n == 0) Ended = true;
      return Ended || Received.size() >= Size;
    });
  }

  SocketApi Api{LoadLibrary("ws2_32.dll")};
  WSADATA Data;
  HWND Window = 0;
  std::vector<SocketEvent> Events;
  std::vector<SOCKET> Sockets;
  std::vector<int> Peers;
};

// ---- Notifications
// --------------------------------------------------------------------------------

TEST_F(SocketsTest, ConnectPostsConnectThenWriteOnce) {
  Listener listener;
  int peer = -1;
  SOCKET s = Connected(listener, peer);
  ASSERT_GE(peer, 0);
  // Nothing is outstanding and nothing repeats: the loop does not wake again.
  EXPECT_FALSE(Readable(ReadinessDescriptor()));
  Settle();
  EXPECT_TRUE(Events.empty());

  sockaddr_in local{}, remote{};
  int length = sizeof local;
  ASSERT_EQ(Api.getsockname(s, reinterpret_cast<sockaddr*>(&local), &length), 0);
  length = sizeof remote;
  ASSERT_EQ(Api.getpeername(s, reinterpret_cast<sockaddr*>(&remote), &length), 0);
  // The parentheses keep a function-like ntohs macro, which some C libraries define, from
  // expanding here.
  EXPECT_EQ((Api.ntohs)(remote.sin_port), listener.Port());
  EXPECT_EQ(std::string(Api.inet_ntoa(local.sin_addr)), "127.0.0.1");
}

TEST_F(SocketsTest, RefusedConnectReportsErrorOnceAndGoesQuiet) {
  std::uint16_t closedPort;
  {
    // Binds a port and gives it up at the end of the block, which leaves a number that was just
    // valid but has no listener, so the connect is refused.
    Listener gone;
    closedPort = gone.Port();
  }
  SOCKET s = NewSocket();
  StartConnect(s, closedPort);
  ASSERT_TRUE(WaitForEvents(1));
  EXPECT_EQ(Events, (std::vector<SocketEvent>{{s, FD_CONNECT, WSAECONNREFUSED}}));
  // The dead socket keeps hanging up; that must not wake the loop.
  EXPECT_FALSE(Readable(ReadinessDescriptor()));
  Settle();
  EXPECT_EQ(Events.size(), 1u);
}

TEST_F(SocketsTest, ReadIsNotRepeatedUntilRecvAndRepeatedWhileDataRemains) {
  Listener listener;
  int peer = -1;
  SOCKET s = Connected(listener, peer);
  ASSERT_EQ(::send(peer, "abcdef", 6, 0), 6);
  ASSERT_TRUE(WaitForEvents(1));
  EXPECT_EQ(Events, (std::vector<SocketEvent>{{s, FD_READ, 0}}));

  // Outstanding: more data and polling leave the loop quiet until recv.
  ASSERT_EQ(::send(peer, "ghi", 3, 0), 3);
  EXPECT_FALSE(Readable(ReadinessDescriptor()));
  Settle();
  EXPECT_EQ(Events.size(), 1u);

  // Nine bytes are waiting, "abcdef" and "ghi". Taking 4 leaves 5, and this recv both re-arms
  // FD_READ and finds data left, so a second event follows. The next recv empties the socket and
  // no third one comes.
  EXPECT_EQ(Recv(s, 4), "abcd");
  ASSERT_TRUE(WaitForEvents(2));
  EXPECT_EQ(Events[1], (SocketEvent{s, FD_READ, 0}));
  EXPECT_EQ(Recv(s, 100), "efghi");
  Settle();
  EXPECT_EQ(Count(FD_READ), 2u);

  char byte;
  // An empty but open connection must fail with "would block"; a result of 0 would mean the peer
  // had closed.
  EXPECT_EQ(Api.recv(s, &byte, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(Api.LastError(), WSAEWOULDBLOCK);
}

TEST_F(SocketsTest, OrderlyCloseDeliversReadThenCloseOnce) {
  Listener listener;
  int peer = -1;
  SOCKET s = Connected(listener, peer);
  ASSERT_EQ(::send(peer, "bye\r\n", 5, 0), 5);
  ::shutdown(peer, SHUT_WR);
  ASSERT_TRUE(WaitForEvents(1));
  EXPECT_EQ(Events, (std::vector<SocketEvent>{{s, FD_READ, 0}}));
  Settle();
  EXPECT_EQ(Events.size(), 1u) << "FD_CLOSE must wait for the data";

  EXPECT_EQ(Recv(s, 100), "bye\r\n");
  ASSERT_TRUE(WaitForEvents(2));
  EXPECT_EQ(Events[1], (SocketEvent{s, FD_CLOSE, 0}));
  // A read at end of stream gives 0 and must not post FD_CLOSE a second time. The null buffer is
  // fine because the length is 0.
  EXPECT_EQ(Api.recv(s, nullptr, 0, 0), 0);
  Settle();
  EXPECT_EQ(Events.size(), 2u);
  EXPECT_FALSE(Readable(ReadinessDescriptor()));
}

TEST_F(SocketsTest, ResetReportsCloseWithConnectionReset) {
  Listener listener;
  int peer = -1;
  SOCKET s = Connected(listener, peer);
  ResetPeer(peer);
  ASSERT_TRUE(WaitForEvents(1));
  // No data was waiting, so the close is reported directly, with the reset as its error and no
  // FD_READ before it.
  EXPECT_EQ(Events, (std::vector<SocketEvent>{{s, FD_CLOSE, WSAECONNRESET}}));
  Settle();
  EXPECT_EQ(Events.size(), 1u);
}

TEST_F(SocketsTest, CloseOnlyRegistrationIgnoresWaitingData) {
  Listener listener;
  // Connected() cannot be used here, as it expects FD_WRITE too. Without FD_READ in the mask,
  // waiting data neither wakes the loop nor holds back FD_CLOSE, unlike in the orderly close
  // above.
  SOCKET s = NewSocket(FD_CONNECT | FD_CLOSE);
  StartConnect(s, listener.Port());
  int peer = listener.Accept();
  Peers.push_back(peer);
  ASSERT_TRUE(WaitForEvents(1));
  EXPECT_EQ(Events, (std::vector<SocketEvent>{{s, FD_CONNECT, 0}}));
  ASSERT_EQ(::send(peer, "data", 4, 0), 4);
  EXPECT_FALSE(Readable(ReadinessDescriptor()));
  ::shutdown(peer, SHUT_WR);
  ASSERT_TRUE(WaitForEvents(2));
  EXPECT_EQ(Events[1], (SocketEvent{s, FD_CLOSE, 0}));
}

TEST_F(SocketsTest, SelectingNoEventsStopsNotifications) {
  Listener listener;
  int peer = -1;
  SOCKET s = Connected(listener, peer);
  // An empty mask ends the registration, so neither the byte nor the end of stream sent next may
  // wake the loop.
  ASSERT_EQ(Api.AsyncSelect(s, Window, SocketMessage, 0), 0);
  ASSERT_EQ(::send(peer, "x", 1, 0), 1);
  ::shutdown(peer, SHUT_WR);
  EXPECT_FALSE(Readable(ReadinessDescriptor()));
  Settle();
  EXPECT_TRUE(Events.empty());
  EXPECT_EQ(Recv(s, 10), "x");  // still non-blocking and usable
}

// ---- Sending
// --------------------------------------------------------------------------------------

TEST_F(SocketsTest, SmallSendsWaitForTheIdleHookAndArriveInOrder) {
  Listener listener;
  int peer = -1;
  SOCKET s = Connected(listener, peer);
  std::string expected;
  // The 200 lines come to 6090 bytes. The batch has to stay small, because a large enough amount
  // makes send() write to the kernel by itself and the pending count below would no longer equal
  // the total.
  for (int i = 0; i < 200; ++i) {
    std::string line = "RCPT TO:<user" + std::to_string(i) + "@example.org>\r\n";
    ASSERT_EQ(Api.send(s, line.data(), static_cast<int>(line.size()), 0),
              static_cast<int>(line.size()));
    expected += line;
  }
  // Copied, not yet written: the wire gets them in one piece when the loop goes idle.
  EXPECT_EQ(PendingSendBytes(s), expected.size());
  std::string received;
  bool ended = false;
  ASSERT_TRUE(PeerReads(peer, received, expected.size(), ended));
  EXPECT_EQ(received, expected);
  EXPECT_EQ(PendingSendBytes(s), 0u);
  Settle();
  EXPECT_TRUE(Events.empty()) << "no FD_WRITE without a send that would block";
}

TEST_F(SocketsTest, ManySmallSendsThenCloseLingerUntilWrittenInOrder) {
  Listener listener(4096);  // a peer that takes little at a time keeps bytes in the buffer
  int peer = -1;
  SOCKET s = ConnectedWithSmallKernelBuffer(listener, peer);
  // 30000 lines make 348890 bytes, far more than the two small kernel buffers hold, so a good part
  // must still be in the library when the socket is closed.
  const std::string expected = SendLines(s, "line", 30000);
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(Api.closesocket(s), 0);
  // The handle is closed, so TearDown must not close it again.
  Sockets.clear();
  EXPECT_EQ(LingeringSocketCount(), 1u);
  // The byte count is still available for the closed handle while its socket lingers.
  EXPECT_GT(PendingSendBytes(s), 0u);
  // The handle is gone for its owner at once.
  EXPECT_EQ(Api.send(s, "x", 1, 0), SOCKET_ERROR);
  EXPECT_EQ(Api.LastError(), WSAENOTSOCK);

  std::string received;
  bool ended = false;
  // One byte more than was sent can never arrive, so this wait ends successfully only at end of
  // stream. That proves the lingering socket was closed after its last byte.
  ASSERT_TRUE(PeerReads(peer, received, expected.size() + 1, ended));
  EXPECT_TRUE(ended);
  EXPECT_EQ(received.size(), expected.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print hundreds of kilobytes.
  EXPECT_TRUE(received == expected);
  EXPECT_EQ(LingeringSocketCount(), 0u);
  EXPECT_TRUE(Events.empty()) << "a closed socket posts nothing";
}

TEST_F(SocketsTest, WriteComesAgainOnlyAfterSendWouldBlock) {
  Listener listener(4096);
  int peer = -1;
  SOCKET s = ConnectedWithSmallKernelBuffer(listener, peer);

  // Fill against a peer that does not read: the buffer takes all it can, then would block.
  std::string chunk(16384, '\0');
  std::string sent;
  int result = 0;
  // The cap of 1000 chunks, about 16 MB, ends the loop even if send never blocks; the ASSERT below
  // then fails.
  for (int i = 0; i < 1000 && result != SOCKET_ERROR; ++i) {
    // Each chunk starts one letter later, the first with 'a', the second with 'b', so a lost,
    // repeated or swapped chunk shows up in the final comparison.
    for (std::size_t k = 0; k < chunk.size(); ++k) chunk[k] = static_cast<char>('a' + (i + k) % 26);
    result = Api.send(s, chunk.data(), static_cast<int>(chunk.size()), 0);
    // A send may take part of a chunk when the buffer is nearly full, so just the accepted bytes
    // are expected at the peer.
    if (result > 0) sent.append(chunk, 0, static_cast<std::size_t>(result));
    if (i % 8 == 0) Settle();  // idle turns in between, as in a real loop
  }
  ASSERT_EQ(result, SOCKET_ERROR);
  EXPECT_EQ(Api.LastError(), WSAEWOULDBLOCK);
  EXPECT_GE(sent.size(), SendBufferLimit);
  // Full to the last byte. The kernel holds some bytes as well, which is why the total sent is
  // only checked as a lower bound.
  EXPECT_EQ(PendingSendBytes(s), SendBufferLimit);
  Settle();
  EXPECT_EQ(Count(FD_WRITE), 0u) << "no FD_WRITE while the buffer is full";

  std::string received;
  bool ended = false;
  ASSERT_TRUE(PeerReads(peer, received, sent.size(), ended));
  // Reading at the peer lets the library's buffer drain, and the send that would have blocked is
  // now owed its single FD_WRITE.
  ASSERT_TRUE(WaitForEvents(1));
  EXPECT_EQ(Events, (std::vector<SocketEvent>{{s, FD_WRITE, 0}}));
  EXPECT_TRUE(received == sent);
  Settle();
  EXPECT_EQ(Events.size(), 1u);
}

// A caller that hands over a long burst without returning to the loop keeps the wire busy: once
// the peer reads again, the kernel is asked again from inside send().
TEST_F(SocketsTest, FullKernelIsAskedAgainAsTheBurstGoesOn) {
  Listener listener;
  int peer = -1;
  SOCKET s = Connected(listener, peer);
  std::string chunk(16384, 'x');
  std::size_t sent = 0;
  // Nothing is pumped and the peer does not read, so the kernel fills up and the rest collects in
  // the library.
  while (PendingSendBytes(s) < 4 * SendFlushThreshold) {
    ASSERT_EQ(Api.send(s, chunk.data(), static_cast<int>(chunk.size()), 0),
              static_cast<int>(chunk.size()));
    sent += chunk.size();
  }
  std::string received;
  char scrap[65536];
  // Empties the kernel's buffers without a turn of the message loop, so just a later send() can
  // notice the new room.
  for (ssize_t n; (n = ::recv(peer, scrap, sizeof scrap, 0)) > 0;)
    received.append(scrap, static_cast<std::size_t>(n));
  ASSERT_FALSE(received.empty());
  const std::size_t before = PendingSendBytes(s);
  // Sends about one threshold's worth more. If send() did not ask the kernel again, the pending
  // count would grow by that amount; ending below the earlier count means more was written than
  // added.
  for (std::size_t i = 0; i < SendFlushThreshold / chunk.size(); ++i) {
    ASSERT_EQ(Api.send(s, chunk.data(), static_cast<int>(chunk.size()), 0),
              static_cast<int>(chunk.size()));
    sent += chunk.size();
  }
  EXPECT_LT(PendingSendBytes(s), before) << "the kernel took more without a turn of the loop";
  bool ended = false;
  ASSERT_TRUE(PeerReads(peer, received, sent, ended));
  EXPECT_EQ(received.size(), sent);
}

TEST_F(SocketsTest, LargeSendGoesToTheKernelAtOnce) {
  Listener listener;
  int peer = -1;
  SOCKET s = Connected(listener, peer);
  std::string block(3 * SendFlushThreshold, 'x');
  ASSERT_EQ(Api.send(s, block.data(), static_cast<int>(block.size()), 0),
            static_cast<int>(block.size()));
  // Three thresholds in one call, and no loop turn since: some of it must have gone out from
  // within send(). How much depends on the kernel, so just "less than all" is checked.
  EXPECT_LT(PendingSendBytes(s), block.size());
  std::string received;
  bool ended = false;
  ASSERT_TRUE(PeerReads(peer, received, block.size(), ended));
  EXPECT_TRUE(received == block);
}

TEST_F(SocketsTest, AskedBufferSizesAreKeptWithoutShrinkingTheKernelsBuffers) {
  Listener listener(4096);
  int peer = -1;
  SOCKET s = Connected(listener, peer);
  int kernelBefore = 0;
  socklen_t length = sizeof kernelBefore;
  ASSERT_EQ(::getsockopt(s, SOL_SOCKET, SO_SNDBUF, &kernelBefore, &length), 0);
  for (int option : {SO_SNDBUF, SO_RCVBUF}) {
    int asked = 4096;
    ASSERT_EQ(Api.setsockopt(s, SOL_SOCKET, option, reinterpret_cast<char*>(&asked), sizeof asked),
              0);
    int reported = 0;
    int size = sizeof reported;
    ASSERT_EQ(Api.getsockopt(s, SOL_SOCKET, option, reinterpret_cast<char*>(&reported), &size), 0);
    // Linux reports double the size it was asked for, so exactly 4096 shows that the library
    // answers from its own record.
    EXPECT_EQ(reported, 4096);
  }
  int kernelAfter = 0;
  length = sizeof kernelAfter;
  ASSERT_EQ(::getsockopt(s, SOL_SOCKET, SO_SNDBUF, &kernelAfter, &length), 0);
  EXPECT_EQ(kernelAfter, kernelBefore);
  int negative = -1;
  EXPECT_EQ(
      Api.setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char*>(&negative), sizeof negative),
      SOCKET_ERROR);
  EXPECT_EQ(Api.LastError(), WSAEINVAL);
}

TEST_F(SocketsTest, ShutdownWaitsForBufferedBytes) {
  Listener listener(4096);
  int peer = -1;
  SOCKET s = ConnectedWithSmallKernelBuffer(listener, peer);
  const std::string expected = SendLines(s, "data", 20000);
  ASSERT_FALSE(HasFailure());
  // 1 stands for the sending side. The call succeeds at once although bytes are still buffered;
  // new sends are refused, while the end of stream goes out behind the buffered data.
  ASSERT_EQ(Api.shutdown(s, 1), 0);
  EXPECT_GT(PendingSendBytes(s), 0u);
  EXPECT_EQ(Api.send(s, "x", 1, 0), SOCKET_ERROR);
  EXPECT_EQ(Api.LastError(), WSAESHUTDOWN);
  std::string received;
  bool ended = false;
  // The extra byte again makes end of stream the one way to succeed.
  ASSERT_TRUE(PeerReads(peer, received, expected.size() + 1, ended));
  EXPECT_TRUE(ended) << "the end of sending follows the last byte";
  EXPECT_TRUE(received == expected);
}

TEST_F(SocketsTest, SendAfterPeerResetFails) {
  Listener listener;
  int peer = -1;
  SOCKET s = Connected(listener, peer);
  ResetPeer(peer);
  // Waits until the library has noticed the reset, so the send below meets a connection already
  // known to be dead.
  ASSERT_TRUE(WaitForEvents(1));
  EXPECT_EQ(Api.send(s, "MAIL\r\n", 6, 0), SOCKET_ERROR);
  EXPECT_EQ(Api.LastError(), WSAECONNRESET);
  EXPECT_EQ(PendingSendBytes(s), 0u);
}

// ---- Entry point errors
// ---------------------------------------------------------------------------

TEST_F(SocketsTest, CallsOnWrongStatesFailWithTheLibrarysNumbers) {
  Listener listener;
  SOCKET s = NewSocket();
  EXPECT_EQ(Api.send(s, "x", 1, 0), SOCKET_ERROR);
  EXPECT_EQ(Api.LastError(), WSAENOTCONN);
  sockaddr_in address{};
  int length = sizeof address;
  EXPECT_EQ(Api.getpeername(s, reinterpret_cast<sockaddr*>(&address), &length), SOCKET_ERROR);
  EXPECT_EQ(Api.LastError(), WSAENOTCONN);

  StartConnect(s, listener.Port());
  sockaddr_in target = Loopback(listener.Port());
  // No message has been pumped since the first connect, so the library still counts it as under
  // way, even if the kernel has finished the handshake.
  EXPECT_EQ(Api.connect(s, reinterpret_cast<sockaddr*>(&target), sizeof target), SOCKET_ERROR);
  EXPECT_EQ(Api.LastError(), WSAEALREADY);

  EXPECT_EQ(Api.closesocket(-1), SOCKET_ERROR);
  EXPECT_EQ(Api.LastError(), WSAENOTSOCK);
  // A registration with events needs a window to post to.
  EXPECT_EQ(Api.AsyncSelect(s, 0, SocketMessage, FD_READ), SOCKET_ERROR);
  EXPECT_EQ(Api.LastError(), WSAEINVAL);
  EXPECT_EQ(Api.CancelAsync(1), SOCKET_ERROR);
  EXPECT_EQ(Api.LastError(), WSAEINVAL);

  SOCKET other = NewSocket(0);
  sockaddr_in taken = Loopback(listener.Port());
  // The listener still holds this port, so a second bind to it must fail.
  EXPECT_EQ(Api.bind(other, reinterpret_cast<sockaddr*>(&taken), sizeof taken), SOCKET_ERROR);
  EXPECT_EQ(Api.LastError(), WSAEADDRINUSE);
  EXPECT_EQ(Api.socket(AF_INET, 99, 0), INVALID_SOCKET);
  EXPECT_NE(Api.LastError(), 0);
}

TEST_F(SocketsTest, BlockingSocketBeforeAsyncSelect) {
  Listener listener;
  SOCKET s = NewSocket(0);
  sockaddr_in local = Loopback(0);
  ASSERT_EQ(Api.bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  sockaddr_in target = Loopback(listener.Port());
  // The unregistered socket blocks, so connect returns success directly. It does not need Accept
  // first, because the kernel queues the finished connection at the listener.
  ASSERT_EQ(Api.connect(s, reinterpret_cast<sockaddr*>(&target), sizeof target), 0);
  int peer = listener.Accept();
  Peers.push_back(peer);
  ASSERT_EQ(Api.send(s, "EHLO\r\n", 6, 0), 6);
  EXPECT_EQ(PendingSendBytes(s), 0u);  // straight to the kernel
  char text[16] = {};
  // The peer is non-blocking, so its recv has to wait until the bytes have arrived.
  ASSERT_TRUE(Readable(peer, WatchdogMs));
  EXPECT_EQ(::recv(peer, text, sizeof text, 0), 6);

  // Registering on a connected socket reports that it can write.
  ASSERT_EQ(Api.AsyncSelect(s, Window, SocketMessage, DataEvents), 0);
  ASSERT_TRUE(WaitForEvents(1));
  // No FD_CONNECT here: the connect was over before the registration.
  EXPECT_EQ(Events, (std::vector<SocketEvent>{{s, FD_WRITE, 0}}));

  int value = 0;
  int length = sizeof value;
  ASSERT_EQ(Api.getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&value), &length), 0);
  EXPECT_EQ(value, SOCK_STREAM);
  // Any non-zero value switches the option on, and -1 must be accepted as such.
  int on = -1;
  EXPECT_EQ(Api.setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&on), sizeof on),
            0);
  EXPECT_EQ(Api.getsockopt(s, SOL_SOCKET, 0x7777, reinterpret_cast<char*>(&value), &length),
            SOCKET_ERROR);
  EXPECT_EQ(Api.LastError(), WSAENOPROTOOPT);
}

TEST(SocketErrors, ErrnoMapsToTheLibrarysNumbers) {
  // Several errno values share one result. EINPROGRESS becomes WSAEWOULDBLOCK because that is how
  // a started connect reports itself to WinSock callers, as StartConnect expects. EBADF and
  // ENOTSOCK both mean an unusable handle.
  const std::pair<int, int> table[] = {
      {0, 0},
      {EWOULDBLOCK, WSAEWOULDBLOCK},
      {EAGAIN, WSAEWOULDBLOCK},
      {EINPROGRESS, WSAEWOULDBLOCK},
      {EALREADY, WSAEALREADY},
      {ECONNREFUSED, WSAECONNREFUSED},
      {ETIMEDOUT, WSAETIMEDOUT},
      {ECONNRESET, WSAECONNRESET},
      {ECONNABORTED, WSAECONNABORTED},
      {ENOTCONN, WSAENOTCONN},
      {EISCONN, WSAEISCONN},
      {EHOSTUNREACH, WSAEHOSTUNREACH},
      {ENETUNREACH, WSAENETUNREACH},
      {ENETDOWN, WSAENETDOWN},
      {EADDRINUSE, WSAEADDRINUSE},
      {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
      {EBADF, WSAENOTSOCK},
      {ENOTSOCK, WSAENOTSOCK},
      {EINVAL, WSAEINVAL},
      {EACCES, WSAEACCES},
      {EMFILE, WSAEMFILE},
      {ENOBUFS, WSAENOBUFS},
      {EPIPE, WSAESHUTDOWN},
      {EINTR, WSAEINTR},
      {EFAULT, WSAEFAULT},
      {EMSGSIZE, WSAEMSGSIZE},
      {ENOPROTOOPT, WSAENOPROTOOPT},
      {EAFNOSUPPORT, WSAEAFNOSUPPORT},
      {EOPNOTSUPP, WSAEOPNOTSUPP},
  };
  for (const auto& [errnoValue, expected] : table)
    EXPECT_EQ(ErrnoToWinSockError(errnoValue), expected) << std::strerror(errnoValue);
}

// ---- Start-up ---------------------------------------------------------------------------------

TEST(SocketStartup, VersionIsNegotiatedAndCallsNeedAStart) {
  ResetSocketLibraries();
  SocketApi api(LoadLibrary("wsock32.dll"));
  // Nothing else in this process holds the library started.
  while (api.Cleanup() == 0) {
  }
  EXPECT_EQ(api.socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(api.LastError(), WSANOTINITIALISED);
  char name[256];
  EXPECT_EQ(api.gethostname(name, sizeof name), SOCKET_ERROR);
  EXPECT_EQ(api.LastError(), WSANOTINITIALISED);
  EXPECT_EQ(api.Cleanup(), SOCKET_ERROR);
  EXPECT_EQ(api.LastError(), WSANOTINITIALISED);

  // The low byte of a version is the major number and the high byte the minor: 0x0102 is 2.1, not
  // 1.2.
  struct Case {
    std::uint16_t Requested;
    int Result;
    std::uint16_t Negotiated;
  };
  const Case cases[] = {
      {0x0000, WSAVERNOTSUPPORTED, 0},  // 0.0
      {0x0001, WSAVERNOTSUPPORTED, 0},  // 1.0
      {0x0101, 0, 0x0101},              // 1.1
      {0x0102, 0, 0x0102},              // 2.1
      {0x0202, 0, 0x0202},              // 2.2
      {0x0203, 0, 0x0202},              // 3.2: the highest there is
  };
  for (const Case& c : cases) {
    WSADATA data;
    EXPECT_EQ(api.Startup(c.Requested, &data), c.Result) << std::hex << c.Requested;
    // A refused version does not count as a start, so the four accepted rows are what the cleanups
    // below have to balance.
    if (c.Result != 0) continue;
    EXPECT_EQ(data.wVersion, c.Negotiated) << std::hex << c.Requested;
    EXPECT_EQ(data.wHighVersion, 0x0202);
    EXPECT_STRNE(data.szDescription, "");
    EXPECT_STREQ(data.szSystemStatus, "Running");
  }
  // Four starts: the fourth cleanup balances them.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(api.Cleanup(), 0);
  // Three cleanups against four starts leave one, so sockets can still be created.
  SOCKET s = api.socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_NE(s, INVALID_SOCKET);
  EXPECT_EQ(api.closesocket(s), 0);
  EXPECT_EQ(api.Cleanup(), 0);
  EXPECT_EQ(api.socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(api.LastError(), WSANOTINITIALISED);
}

// ---- Names and addresses
// --------------------------------------------------------------------------

TEST_F(SocketsTest, AddressTextBothWays) {
  const std::pair<const char*, std::uint32_t> table[] = {
      {"127.0.0.1", htonl(0x7F000001)},
      {"192.0.2.33", htonl(0xC0000221)},
      {"0.0.0.0", 0},
      {"255.255.255.255", INADDR_NONE},
      {"1.2.3", INADDR_NONE},
      {"256.1.1.1", INADDR_NONE},
      {"1.2.3.4 ", INADDR_NONE},
      {"mail.example.org", INADDR_NONE},
      {"", INADDR_NONE},
      {nullptr, INADDR_NONE},
  };
  for (const auto& [text, expected] : table)
    EXPECT_EQ(Api.inet_addr(text), expected) << (text ? text : "null");

  in_addr address{Api.inet_addr("10.20.30.40")};
  EXPECT_STREQ(Api.inet_ntoa(address), "10.20.30.40");
  EXPECT_EQ((Api.htons)(0x1234), htons(0x1234));
  EXPECT_EQ((Api.ntohs)((Api.htons)(25)), 25);
}

TEST_F(SocketsTest, HostLookup) {
  hostent* host = Api.gethostbyname("localhost");
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->h_addrtype, AF_INET);
  EXPECT_EQ(host->h_length, 4);
  bool loopback = false;
  for (char** a = host->h_addr_list; *a; ++a)
    loopback |= reinterpret_cast<in_addr*>(*a)->s_addr == htonl(INADDR_LOOPBACK);
  EXPECT_TRUE(loopback);

  // Dotted text must give exactly that one address, followed by the null that ends the list.
  host = Api.gethostbyname("127.0.0.2");
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(reinterpret_cast<in_addr*>(host->h_addr_list[0])->s_addr, htonl(0x7F000002));
  EXPECT_EQ(host->h_addr_list[1], nullptr);

  EXPECT_EQ(Api.gethostbyname(""), nullptr);
  EXPECT_EQ(Api.LastError(), WSAHOST_NOT_FOUND);

  char name[256];
  char expected[256] = {};
  ::gethostname(expected, sizeof expected - 1);
  ASSERT_EQ(Api.gethostname(name, sizeof name), 0);
  EXPECT_STREQ(name, expected);
  // The length leaves no room for the terminating null: a name of 4 characters needs 5 bytes, and
  // this passes 4.
  EXPECT_EQ(Api.gethostname(name, static_cast<int>(std::strlen(expected))), SOCKET_ERROR);
  EXPECT_EQ(Api.LastError(), WSAEFAULT);
}

// Every IPv4 address the resolver knows for a name, once each, in its order, and the canonical
// name as h_name. The resolver itself is asked without a socket type, so that it repeats each
// address (stream, datagram, raw) and the entry has to fold them.
TEST_F(SocketsTest, HostLookupListsEveryIPv4AddressOnceInOrder) {
  char machine[256] = {};
  ASSERT_EQ(::gethostname(machine, sizeof machine - 1), 0);
  for (const char* name : {"localhost", static_cast<const char*>(machine)}) {
    SCOPED_TRACE(name);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    // The machine's own name may not resolve.
    if (::getaddrinfo(name, nullptr, &hints, &found) != 0) continue;
    // The resolver puts the canonical name in the first entry. It is copied here because the list
    // is freed before the comparison.
    const std::string canonical = found->ai_canonname ? found->ai_canonname : name;
    std::vector<std::uint32_t> expected;
    int answers = 0;
    for (addrinfo* ai = found; ai; ai = ai->ai_next, ++answers) {
      const std::uint32_t address = reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
      // Keeps the first occurrence of each address and so the resolver's order. One address
      // answered three times gives answers 3 and one expected entry.
      if (std::find(expected.begin(), expected.end(), address) == expected.end())
        expected.push_back(address);
    }
    ::freeaddrinfo(found);
    // Makes sure the resolver really repeated something; otherwise the folding would not be
    // tested.
    EXPECT_GT(answers, static_cast<int>(expected.size()));

    hostent* host = Api.gethostbyname(name);
    ASSERT_NE(host, nullptr);
    std::vector<std::uint32_t> listed;
    for (char** a = host->h_addr_list; *a; ++a)
      listed.push_back(reinterpret_cast<in_addr*>(*a)->s_addr);
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(std::string(host->h_name), canonical);
  }
}

// ---- The library registry
// -------------------------------------------------------------------------

class SocketLibraryRegistryTest : public ::testing::Test {
 protected:
  // The registry outlives a test, and the socket fixture loads its library before its own reset,
  // so changes have to be undone here.
  void TearDown() override { ResetSocketLibraries(); }
};

// The same names that SocketApi looks up; an entry point added there belongs here too.
const char* const EntryPoints[] = {"bind",
                                   "closesocket",
                                   "connect",
                                   "gethostbyname",
                                   "gethostname",
                                   "getpeername",
                                   "getsockname",
                                   "getsockopt",
                                   "htons",
                                   "inet_addr",
                                   "inet_ntoa",
                                   "ntohs",
                                   "recv",
                                   "send",
                                   "setsockopt",
                                   "shutdown",
                                   "socket",
                                   "WSAAsyncSelect",
                                   "WSACancelAsyncRequest",
                                   "WSACleanup",
                                   "WSAGetLastError",
                                   "WSAStartup"};

TEST_F(SocketLibraryRegistryTest, BothLibrariesOfferEveryEntryPoint) {
  for (const char* file : {"ws2_32.dll", "wsock32.dll"}) {
    ASSERT_TRUE(LibraryFileExists(file));
    LibraryHandle library = LoadLibrary(file);
    // A library handle is the address of the implementation, and both file names lead to the same
    // one.
    ASSERT_EQ(library, &PosixSocketLibrary());
    for (const char* name : EntryPoints) EXPECT_NE(GetProcAddress(library, name), nullptr) << name;
    FreeLibrary(library);
  }
}

TEST_F(SocketLibraryRegistryTest, OneOrNoneRegistered) {
  UnregisterSocketLibrary("ws2_32.dll");
  EXPECT_FALSE(LibraryFileExists("ws2_32.dll"));
  EXPECT_EQ(LoadLibrary("ws2_32.dll"), nullptr);
  EXPECT_EQ(LoaderErrorText(), "The specified module could not be found");
  // The two file names are registered separately, so removing one leaves the other loadable.
  EXPECT_NE(LoadLibrary("wsock32.dll"), nullptr);

  UnregisterSocketLibrary("wsock32.dll");
  EXPECT_FALSE(LibraryFileExists("wsock32.dll"));
  EXPECT_EQ(LoadLibrary("wsock32.dll"), nullptr);

  ResetSocketLibraries();
  EXPECT_TRUE(LibraryFileExists("ws2_32.dll"));
  EXPECT_TRUE(LibraryFileExists("wsock32.dll"));
}

TEST_F(SocketLibraryRegistryTest, ReplacementWithoutAnEntryPoint) {
  // Everything of the POSIX library except connect.
  struct WithoutConnect : SocketLibrary {
    void* EntryPoint(const std::string& Name) const override {
      return Name == "connect" ? nullptr : PosixSocketLibrary().EntryPoint(Name);
    }
  } replacement;
  // The registry is given just the address of this local object, so nothing may load the name
  // after the test ends until TearDown has reset it.
  RegisterSocketLibrary("ws2_32.dll", &replacement);
  LibraryHandle library = LoadLibrary("ws2_32.dll");
  ASSERT_EQ(library, &replacement);
  EXPECT_NE(GetProcAddress(library, "send"), nullptr);
  // The library still loads with an entry point missing; the gap shows when that name is looked
  // up, with its own error text.
  EXPECT_EQ(GetProcAddress(library, "connect"), nullptr);
  EXPECT_EQ(LoaderErrorText(), "The specified procedure could not be found");
  // Names are case-sensitive.
  EXPECT_EQ(GetProcAddress(&PosixSocketLibrary(), "Connect"), nullptr);
  EXPECT_EQ(GetProcAddress(&PosixSocketLibrary(), "wsastartup"), nullptr);
}

}  // namespace
