// Queuing a large letter line by line: 100 MiB of 76-byte lines handed to SendText, as the SMTP
// client queues a message, to a loopback peer that reads as fast as it can (and once to one that
// starts late). Reports the throughput, the peak of the send queue's bytes and memory, and the
// same bytes written with one write() per 64 KiB to the same kind of peer.
// Usage: send_text_bench [MiB]

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include "net/CustomClient.h"
#include "net/WinSockAccess.h"
#include "platform/MessageQueue.h"
#include "platform/Sockets.h"
#include "support/IpUtils.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t LineLength = 76;  // 74 characters and CR LF
constexpr int PeerBuffer = 1 << 20;

double Seconds(Clock::time_point From, Clock::time_point To) {
  return std::chrono::duration<double>(To - From).count();
}

// A listening socket on 127.0.0.1 and a child process that accepts one connection and reads it
// to its end with a 1 MiB buffer, as a real peer would: the sender stays a single-threaded
// process, like the program. The child reports how much came and when the last byte came.
class Sink {
 public:
  // A peer that starts reading LateStart after it accepted, so that the sender's queue must hold
  // what the system buffers cannot.
  explicit Sink(std::size_t Expected, std::chrono::milliseconds LateStart = {}) {
    const int listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen, 1);
    socklen_t len = sizeof a;
    ::getsockname(listen, reinterpret_cast<sockaddr*>(&a), &len);
    Port = ntohs(a.sin_port);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) std::exit(8);
    FChild = ::fork();
    if (FChild == 0) {
      ::close(report[0]);
      const Report result = Run(listen, Expected, LateStart);
      (void)!::write(report[1], &result, sizeof result);
      ::_exit(0);
    }
    ::close(listen);
    ::close(report[1]);
    FReportPipe = report[0];
  }
  ~Sink() {
    ::close(FReportPipe);
    ::waitpid(FChild, nullptr, 0);
  }

  // Whether the child has reported (it has read everything and the connection ended).
  bool Finished() {
    pollfd p{FReportPipe, POLLIN, 0};
    if (FGot || ::poll(&p, 1, 0) <= 0) return FGot;
    FGot = ::read(FReportPipe, &FResult, sizeof FResult) == static_cast<ssize_t>(sizeof FResult);
    return FGot;
  }
  std::size_t Received() const { return FResult.Received; }
  Clock::time_point Done() const { return Clock::time_point(Clock::duration(FResult.DoneTicks)); }

  std::uint16_t Port = 0;

 private:
  struct Report {
    std::size_t Received = 0;
    Clock::rep DoneTicks = 0;  // the steady clock is the same in both processes
  };

  static Report Run(int Listen, std::size_t Expected, std::chrono::milliseconds LateStart) {
    Report r;
    const int conn = ::accept4(Listen, nullptr, nullptr, SOCK_CLOEXEC);
    ::setsockopt(conn, SOL_SOCKET, SO_RCVBUF, &PeerBuffer, sizeof PeerBuffer);
    std::this_thread::sleep_for(LateStart);
    std::string buffer(PeerBuffer, '\0');
    ssize_t n;
    while ((n = ::recv(conn, buffer.data(), buffer.size(), 0)) > 0) {
      r.Received += static_cast<std::size_t>(n);
      if (r.Received >= Expected) r.DoneTicks = Clock::now().time_since_epoch().count();
    }
    ::close(conn);
    return r;
  }
  pid_t FChild = -1;
  int FReportPipe = -1;
  bool FGot = false;
  Report FResult;
};

std::string MakeLine(std::size_t Index) {
  std::string line = std::to_string(Index) + " ";
  while (line.size() < LineLength - 2) line += static_cast<char>('A' + line.size() % 26);
  return line + "\r\n";
}

// Handles the queue until Done holds, running the idle hooks when nothing waits, as the
// application's loop does. False after 120 s.
template <typename Pred>
bool RunUntil(Pred Done) {
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  while (!Done()) {
    if (ip::PumpMessages() != 0) continue;
    platform::RunIdleHooks();
    if (Done()) break;
    if (Clock::now() > deadline) return false;
    pollfd p{platform::ReadinessDescriptor(), POLLIN, 0};
    ::poll(&p, 1, 5);
  }
  return true;
}

struct Result {
  double Seconds = 0;
  double QueueSeconds = 0;  // the SendText calls alone
  std::size_t PeakQueueBytes = 0;
  std::size_t PeakQueueAllocated = 0;
};

// SendBufferSize is the data settings' SO_SNDBUF; 0 leaves the kernel's own sizing.
Result ThroughSendText(std::size_t Lines, std::int32_t SendBufferSize,
                       std::chrono::milliseconds LateStart = {}) {
  const std::size_t total = Lines * LineLength;
  Sink sink(total, LateStart);
  ip::TIpCustomClient client;
  client.DataInits()->SetSendBufferSize(SendBufferSize);
  bool connected = false;
  client.OnStatus = [&](ip::TIpSockControl*, platform::SOCKET, ip::TIpStatusType Event,
                        const ip::TIpConnRec&, const ip::TIpSockStatRec&) {
    if (Event == ip::stConnect) connected = true;
  };
  const platform::SOCKET handle = client.ConnectSocket("127.0.0.1:" + std::to_string(sink.Port));
  ip::TIpDataSocket* socket = client.SocketByHandle(handle, true);
  if (!RunUntil([&] { return connected && socket->Writable(); })) std::exit(2);

  Result r;
  auto sample = [&] {
    const std::size_t bytes = socket->SendQueue().ByteCount();
    if (bytes > r.PeakQueueBytes) {
      r.PeakQueueBytes = bytes;
      r.PeakQueueAllocated = socket->SendQueue().AllocatedBytes();
    }
  };
  std::string line = MakeLine(0);
  const auto start = Clock::now();
  for (std::size_t i = 0; i < Lines; ++i) {
    // Vary the line a little without building a new string each time.
    line[0] = static_cast<char>('0' + i % 10);
    client.SendText(handle, line);
    if ((i & 1023) == 0) sample();
  }
  sample();
  r.QueueSeconds = Seconds(start, Clock::now());
  if (!RunUntil(
          [&] { return socket->SendQueue().Empty() && platform::PendingSendBytes(handle) == 0; }))
    std::exit(3);
  client.CloseSocket(handle);
  if (!RunUntil([&] { return sink.Finished(); })) std::exit(4);
  r.Seconds = Seconds(start, sink.Done());
  if (sink.Received() != total) {
    std::fprintf(stderr, "peer got %zu of %zu bytes\n", sink.Received(), total);
    std::exit(5);
  }
  return r;
}

double PlainWrites(std::size_t Lines) {
  const std::size_t total = Lines * LineLength;
  std::string bytes;
  bytes.reserve(total);
  std::string line = MakeLine(0);
  for (std::size_t i = 0; i < Lines; ++i) {
    line[0] = static_cast<char>('0' + i % 10);
    bytes += line;
  }
  Sink sink(total);
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(sink.Port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::exit(6);
  const auto start = Clock::now();
  for (std::size_t done = 0; done < total;) {
    const ssize_t n =
        ::write(s, bytes.data() + done, std::min<std::size_t>(64 << 10, total - done));
    if (n <= 0) std::exit(7);
    done += static_cast<std::size_t>(n);
  }
  ::close(s);
  while (!sink.Finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return Seconds(start, sink.Done());
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
  const std::size_t lines = (mib << 20) / LineLength;
  const double megabytes = static_cast<double>(lines * LineLength) / 1e6;

  ip::TIpWinSockSession session;
  const double plain = PlainWrites(lines);
  const double plainRate = megabytes / plain;
  std::printf("%zu lines of %zu bytes (%.1f MB)\n", lines, LineLength, megabytes);
  std::printf("write() per 64 KiB:                   %8.3f s  %7.1f MB/s\n", plain, plainRate);

  // The data settings' default (4096) and the kernel's own send buffer sizing, then a reader that
  // starts late, so that nearly everything waits in the send queue.
  const std::chrono::milliseconds late(500);
  for (const auto& [sendBuffer, lateStart] :
       {std::pair{4096, std::chrono::milliseconds{}}, std::pair{0, std::chrono::milliseconds{}},
        std::pair{4096, late}}) {
    const Result ours = ThroughSendText(lines, sendBuffer, lateStart);
    const double rate = megabytes / ours.Seconds;
    if (lateStart.count() == 0) {
      std::printf(
          "SendText, SendBufferSize %-5d:       %8.3f s  %7.1f MB/s  %5.1f %% of write() "
          "(goal >= 60 %%)\n",
          sendBuffer, ours.Seconds, rate, 100.0 * rate / plainRate);
    } else {
      std::printf("SendText to a reader that starts %lld ms late: %.3f s\n",
                  static_cast<long long>(lateStart.count()), ours.Seconds);
    }
    std::printf("  SendText calls alone: %.3f s\n", ours.QueueSeconds);
    std::printf("  send queue peak: %zu bytes held, %zu allocated, ratio %.3f (goal <= 1.5)\n",
                ours.PeakQueueBytes, ours.PeakQueueAllocated,
                ours.PeakQueueBytes ? static_cast<double>(ours.PeakQueueAllocated) /
                                          static_cast<double>(ours.PeakQueueBytes)
                                    : 0.0);
  }
  return 0;
}
