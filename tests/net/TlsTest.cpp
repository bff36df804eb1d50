// TLS on the data socket against a real TLS peer on loopback (Python's ssl module), with
// certificates that a throwaway CA makes for this run: the handshake driven by the readiness
// notifications, lines and statistics in plain text, the certificate verdicts with their
// reasons, failed handshakes, a transfer that has to wait for the socket library, short lines
// that share records, and owners that close the socket from inside the callbacks.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "net/DataSocket.h"
#include "net/Exceptions.h"
#include "net/Tls.h"
#include "support/IpStrms.h"
#include "tests/net/SocketTestOwner.h"

using namespace sockettest;
using ip::TIpTlsSettings;

namespace {

const std::string PeerScript = std::string(ONLYSEND_SOURCE_DIR) + "/tests/net/tls_peer.py";
const std::string CertScript = std::string(ONLYSEND_SOURCE_DIR) + "/tests/net/make_tls_certs.sh";

// The TLS peer as a child process whose output lines the test reads (its port comes first) and
// whose standard input tells a waiting peer to go on.
class TPeerProcess {
 public:
  explicit TPeerProcess(const std::vector<std::string>& Args) {
    std::vector<std::string> all{"/usr/bin/python3", PeerScript};
    all.insert(all.end(), Args.begin(), Args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0) return;
    // A socket pair rather than a pipe: a send to a peer that is gone fails instead of raising
    // SIGPIPE.
    int in[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_adddup2(&actions, in[1], 0);
    if (posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), environ) != 0) FPid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[1]);
    FOutput = out[0];
    FInput = in[0];
  }
  ~TPeerProcess() {
    if (FInput >= 0) ::close(FInput);
    if (FOutput >= 0) ::close(FOutput);
    if (FPid <= 0) return;
    ::kill(FPid, SIGTERM);
    ::waitpid(FPid, nullptr, 0);
  }
  TPeerProcess(const TPeerProcess&) = delete;
  TPeerProcess& operator=(const TPeerProcess&) = delete;

  // The next line the peer printed, without its end; empty when none came within the watchdog.
  // The owner's queue runs meanwhile, so the client side keeps moving.
  std::string NextLine(TSocketTestOwner& Owner) {
    Owner.RunUntil([&] {
      pollfd p{FOutput, POLLIN, 0};
      while (FBuffered.find('\n') == std::string::npos && ::poll(&p, 1, 0) == 1) {
        char bytes[256];
        const ssize_t n = ::read(FOutput, bytes, sizeof bytes);
        if (n <= 0) return true;
        FBuffered.append(bytes, static_cast<std::size_t>(n));
      }
      return FBuffered.find('\n') != std::string::npos;
    });
    const std::size_t end = FBuffered.find('\n');
    if (end == std::string::npos) return {};
    std::string line = FBuffered.substr(0, end);
    FBuffered.erase(0, end + 1);
    return line;
  }
  // Lets a peer that waits before it reads (bulk, sink) begin.
  void Release() { ::send(FInput, "go\n", 3, MSG_NOSIGNAL); }

 private:
  pid_t FPid = -1;
  int FOutput = -1;
  int FInput = -1;
  std::string FBuffered;
};

std::string CertDir;

std::string Cert(const std::string& Name) { return CertDir + "/" + Name; }

// The fingerprint of NAME.pem as `openssl x509 -fingerprint -sha256` printed it.
std::string Fingerprint(const std::string& Name) {
  std::ifstream file(Cert(Name + ".fp"));
  std::string text;
  std::getline(file, text);
  return text;
}

// The expiry of NAME.pem as openssl reads it ("2020-01-31 00:00:00Z"), in the words of
// TIpTlsFacts::NotAfter.
std::string NotAfter(const std::string& Name) {
  const std::string command =
      "openssl x509 -noout -enddate -dateopt iso_8601 -in '" + Cert(Name + ".pem") + "'";
  std::string text;
  if (FILE* out = popen(command.c_str(), "r")) {
    char line[128];
    if (std::fgets(line, sizeof line, out) != nullptr) text = line;
    pclose(out);
  }
  const std::size_t at = text.find('=');
  const std::size_t zone = text.find('Z');
  if (at == std::string::npos || zone == std::string::npos) return "unreadable: " + text;
  return text.substr(at + 1, zone - at - 1) + " UTC";
}

std::string Lower(std::string Text) {
  std::transform(Text.begin(), Text.end(), Text.begin(),
                 [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
  return Text;
}

std::string Sha256Hex(const std::string& Bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(Bytes.data(), Bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

std::string WithoutColons(std::string Text) {
  std::erase(Text, ':');
  return Text;
}

class TlsTest : public SocketTest {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/IP_tls_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    CertDir = pattern;
    const std::string command = "sh '" + CertScript + "' '" + CertDir + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(CertDir); }

  // Starts the peer serving NAME.pem and connects a data socket to it. Returns right after the
  // connect completed, before anything was read: TLS begins there, as for a server that speaks
  // TLS from the first byte.
  void Connect(std::vector<std::string> Args, const std::string& Name = "server") {
    Args.insert(Args.end(), {"--cert", Cert(Name + ".pem"), "--key", Cert(Name + ".key")});
    Peer = std::make_unique<TPeerProcess>(Args);
    PeerPort = Peer->NextLine(Owner);
    ASSERT_FALSE(PeerPort.empty()) << "the TLS peer did not start";
    if (PeerPort == "unsupported") return;
    Owner.MakeSocket();
    Owner.ConnectTo(static_cast<std::uint16_t>(std::stoi(PeerPort)));
    ASSERT_TRUE(Owner.RunUntil([&] { return Socket().IsConnected(); }));
  }
  static TIpTlsSettings TrustingTheCa() {
    TIpTlsSettings settings;
    settings.HostName = "localhost";
    settings.CAFile = Cert("ca.pem");
    return settings;
  }
  ip::TIpDataSocket& Socket() { return *Owner.Socket; }
  bool WaitFor(const std::string& What, std::size_t Count = 1, int Seconds = 5) {
    return Owner.RunUntil([&] { return Owner.Count(What) >= Count; }, Seconds);
  }
  const Call& ErrorCall() { return *Owner.Find("Error"); }
  // Runs until the socket library has reported data after the owner heard of the failure, so
  // that whatever the socket would wrongly do with it has happened.
  void RunUntilDataAfterTheError() {
    const std::size_t seen = Owner.NotifyEvents.size();
    ASSERT_TRUE(Owner.RunUntil([&] {
      return std::count(Owner.NotifyEvents.begin() + static_cast<std::ptrdiff_t>(seen),
                        Owner.NotifyEvents.end(), platform::FD_READ) > 0;
    }));
    Owner.Drain();
  }

  std::unique_ptr<TPeerProcess> Peer;
  std::string PeerPort;
};

TEST_F(TlsTest, LinesGoBothWaysInPlainTextAndTheCloseIsAnnounced) {
  for (const char* version : {"1.2", "1.3"}) {
    SCOPED_TRACE(version);
    Owner.Calls.clear();
    Connect({"--mode", "echo", "--tls", version});
    Socket().StartTls(TrustingTheCa());
    EXPECT_TRUE(Socket().TlsActive());
    // Held back until the handshake is over, then sent before what the owner adds.
    EXPECT_NE(Socket().QueueData("early\r\n", 7), 0);
    Owner.OnTlsStarted = [&] {
      EXPECT_EQ(Socket().TlsDescription().rfind(std::string("TLSv") + version + ", ", 0), 0u)
          << Socket().TlsDescription();
      Socket().QueueData("a\r\nb", 4);
      Socket().QueueData("\r\n", 2);
    };
    ASSERT_TRUE(Owner.RunUntil([&] { return Owner.Lines().size() >= 4; }));
    EXPECT_EQ(Owner.Lines(), (std::vector<std::string>{"220 ready\r\n", "echo: early\r\n",
                                                       "echo: a\r\n", "echo: b\r\n"}));
    EXPECT_EQ(Owner.Count("TlsStarted"), 1u);
    EXPECT_EQ(Owner.Count("Error"), 0u);
    EXPECT_EQ(Socket().PeerFingerprint(), Fingerprint("server"));
    EXPECT_EQ(Socket().CertificateProblem(), "");
    const ip::TIpTlsFacts facts = Socket().TlsFacts();
    EXPECT_EQ(facts.Protocol, std::string("TLSv") + version);
    EXPECT_EQ(Socket().TlsDescription(), facts.Protocol + ", " + facts.Cipher);
    EXPECT_EQ(facts.Subject, "CN=localhost");
    EXPECT_EQ(facts.Issuer, "CN=Only send mail test CA");
    EXPECT_EQ(facts.NotAfter, NotAfter("server"));

    // Every counter sees the plain text, the raw ones included.
    const ip::TIpSockStatRec stats = Socket().Statistics();
    EXPECT_EQ(stats.TotalBytesSent, 13u);
    EXPECT_EQ(stats.TotalRawBytesSent, 13u);
    EXPECT_EQ(stats.TotalBytesReceived, 11u + 13u + 9u + 9u);
    EXPECT_EQ(stats.TotalRawBytesReceived, stats.TotalBytesReceived);

    Socket().Close();
    EXPECT_TRUE(Owner.HasStatus(ip::stDisconnect));
    EXPECT_EQ(Peer->NextLine(Owner), "close_notify");
  }
}

TEST_F(TlsTest, StartTlsFromALineDropsWhatCameInPlainAfterIt) {
  Connect({"--mode", "starttls", "--inject"});
  Owner.OnLine = [&](const std::string& Line) {
    if (Line == "220 plain\r\n") Socket().QueueData("STARTTLS\r\n", 10);
    if (Line == "220 go ahead\r\n") Socket().StartTls(TrustingTheCa());
  };
  ASSERT_TRUE(WaitFor("TlsStarted"));
  ASSERT_TRUE(Owner.RunUntil([&] { return Owner.Lines().size() >= 3; }));
  EXPECT_EQ(Owner.Lines(),
            (std::vector<std::string>{"220 plain\r\n", "220 go ahead\r\n", "220 ready\r\n"}));
}

TEST_F(TlsTest, CertificateVerdicts) {
  struct Row {
    const char* Served;
    std::function<void(TIpTlsSettings&)> Adjust;
    const char* Problem;         // empty: accepted
    const char* Overruled = "";  // what the chain check found when a fingerprint overruled it
  };
  const std::vector<Row> rows = {
      {"server", [](TIpTlsSettings&) {}, ""},
      {"server", [](TIpTlsSettings& S) { S.HostName = "127.0.0.1"; }, ""},
      {"server", [](TIpTlsSettings& S) { S.HostName = "127.0.0.2"; }, "IP address mismatch"},
      {"server", [](TIpTlsSettings& S) { S.CAFile = Cert("server.pem"); }, ""},
      {"server", [](TIpTlsSettings& S) { S.CAFile.clear(); },
       "unable to get local issuer certificate"},
      {"wrong", [](TIpTlsSettings&) {}, "hostname mismatch"},
      {"wrong", [](TIpTlsSettings& S) { S.TrustedFingerprints = {Fingerprint("wrong")}; }, "",
       "hostname mismatch"},
      {"expired", [](TIpTlsSettings&) {}, "certificate has expired"},
      {"self", [](TIpTlsSettings&) {}, "self-signed certificate"},
      {"self", [](TIpTlsSettings& S) { S.CAFile = Cert("self.pem"); }, ""},
      {"self", [](TIpTlsSettings& S) { S.TrustedFingerprints = {Fingerprint("self")}; }, "",
       "self-signed certificate"},
      {"self",
       [](TIpTlsSettings& S) {
         S.TrustedFingerprints = {Fingerprint("server"), Lower(WithoutColons(Fingerprint("self")))};
       },
       "", "self-signed certificate"},
      {"self", [](TIpTlsSettings& S) { S.TrustedFingerprints = {Fingerprint("server")}; },
       "self-signed certificate"},
  };
  for (const Row& row : rows) {
    TIpTlsSettings settings = TrustingTheCa();
    row.Adjust(settings);
    SCOPED_TRACE(std::string(row.Served) + " as " + settings.HostName + " trusting '" +
                 settings.CAFile + "', expecting '" + row.Problem + "'");
    Owner.Calls.clear();
    Connect({"--mode", "echo"}, row.Served);
    Socket().StartTls(settings);
    ASSERT_TRUE(
        Owner.RunUntil([&] { return Owner.Count("TlsStarted") + Owner.Count("Error") > 0; }));
    EXPECT_EQ(Socket().PeerFingerprint(), Fingerprint(row.Served));
    EXPECT_EQ(Socket().CertificateProblem(), row.Problem);
    // The facts are there whatever the verdict; a trusted fingerprint keeps the problem it
    // overruled.
    const ip::TIpTlsFacts facts = Socket().TlsFacts();
    EXPECT_EQ(facts.Fingerprint, Fingerprint(row.Served));
    EXPECT_EQ(
        facts.Subject,
        std::string("CN=") + (std::string(row.Served) == "wrong" ? "wrong.example" : "localhost"));
    EXPECT_EQ(facts.Issuer,
              std::string(row.Served) == "self" ? "CN=localhost" : "CN=Only send mail test CA");
    EXPECT_EQ(facts.NotAfter, NotAfter(row.Served));
    EXPECT_EQ(facts.Protocol.rfind("TLSv1.", 0), 0u) << facts.Protocol;
    EXPECT_FALSE(facts.Cipher.empty());
    EXPECT_EQ(facts.Trusted, std::string(row.Problem).empty());
    EXPECT_EQ(facts.TrustedByFingerprint, std::string(row.Overruled) != "");
    EXPECT_EQ(facts.Problem, std::string(row.Problem) + row.Overruled);
    if (std::string(row.Problem).empty()) {
      EXPECT_EQ(Owner.Count("Error"), 0u);
      EXPECT_TRUE(WaitFor("ReadLine"));
      EXPECT_EQ(Owner.Lines().front(), "220 ready\r\n");
      continue;
    }
    EXPECT_EQ(ErrorCall().A, ip::TlsCertificateError);
    EXPECT_EQ(ErrorCall().Text, std::string("Certificate refused: ") + row.Problem +
                                    " (SHA-256 fingerprint " + Fingerprint(row.Served) + ")");
    EXPECT_EQ(Socket().TlsDescription(), "");
    // The peer's greeting comes after the refusal and is neither delivered nor reported again.
    RunUntilDataAfterTheError();
    EXPECT_EQ(Owner.Count("TlsStarted"), 0u);
    EXPECT_EQ(Owner.Count("Error"), 1u);
    EXPECT_EQ(Owner.Count("ReadLine"), 0u);
  }
}

TEST_F(TlsTest, PeerSpeakingPlainTextFailsTheHandshakeOnce) {
  Connect({"--mode", "plain"});
  Socket().StartTls(TrustingTheCa());
  ASSERT_TRUE(WaitFor("Error"));
  EXPECT_EQ(ErrorCall().A, ip::TlsHandshakeError);
  EXPECT_EQ(ErrorCall().Text.rfind("TLS handshake failed: ", 0), 0u);
  EXPECT_GT(ErrorCall().Text.size(), std::string("TLS handshake failed: ").size());
  // What the peer said instead is kept, so that the owner can tell the user.
  EXPECT_EQ(Socket().TlsPeerOpening(), "220 plain text\r\n");
  EXPECT_EQ(Socket().PeerFingerprint(), "");
  EXPECT_EQ(Socket().TlsDescription(), "");
  // Nothing is sent in plain text after the failure.
  EXPECT_NE(Socket().QueueData("secret\r\n", 8), 0);
  Socket().HandleWrite();
  Owner.Drain();
  EXPECT_EQ(Owner.Count("ItemSent"), 0u);
  EXPECT_EQ(Owner.Count("Error"), 1u);
  EXPECT_EQ(Owner.Count("ReadLine"), 0u);
}

TEST_F(TlsTest, PeerClosingDuringTheHandshake) {
  TListener listener;
  Owner.MakeSocket();
  Owner.ConnectTo(listener.Port);
  const int peer = listener.Accept();
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(Owner.RunUntil([&] { return Socket().IsConnected(); }));
  Socket().StartTls(TrustingTheCa());
  // The client hello is read before the close, so the close is an orderly one.
  ASSERT_TRUE(Owner.RunUntil([&] {
    pollfd p{peer, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  }));
  EXPECT_FALSE(ReadAvailable(peer).empty());
  ::close(peer);
  ASSERT_TRUE(Owner.RunUntil([&] { return Owner.HasStatus(ip::stDisconnect); }));
  ASSERT_EQ(Owner.Count("Error"), 1u);
  EXPECT_EQ(ErrorCall().A, ip::TlsHandshakeError);
  EXPECT_EQ(ErrorCall().Text, "TLS handshake failed: the connection was closed");
}

TEST_F(TlsTest, ServerOfferingOnlyTls11IsRefused) {
  Connect({"--mode", "echo", "--tls", "1.1"});
  if (PeerPort == "unsupported") GTEST_SKIP() << "this OpenSSL cannot speak TLS 1.1 at all";
  Socket().StartTls(TrustingTheCa());
  ASSERT_TRUE(WaitFor("Error"));
  EXPECT_EQ(ErrorCall().A, ip::TlsHandshakeError);
  EXPECT_EQ(ErrorCall().Text.rfind("TLS handshake failed: ", 0), 0u);
  EXPECT_NE(ErrorCall().Text.find("protocol"), std::string::npos) << ErrorCall().Text;
  EXPECT_EQ(Owner.Count("TlsStarted"), 0u);
}

TEST_F(TlsTest, LargeTransferWaitsForTheSocketLibraryAndArrivesIntact) {
  // 4 MiB of numbered lines, more than the socket library holds while the peer does not read.
  std::string data;
  for (int i = 0; data.size() < (4u << 20); ++i) {
    char line[80];
    std::snprintf(line, sizeof line,
                  "%08d abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQ\r\n", i);
    data += line;
  }
  ip::TMemoryStream stream;
  stream.WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
  stream.SetPosition(0);
  Connect({"--mode", "bulk", "--bytes", std::to_string(data.size())});
  Socket().StartTls(TrustingTheCa());
  ASSERT_TRUE(WaitFor("TlsStarted"));
  // The peer reads nothing until the library has refused ciphertext: the transfer goes on from
  // FD_WRITE.
  Socket().QueueStream(&stream);
  ASSERT_TRUE(Owner.RunUntil([&] { return !Socket().Writable(); }));
  Peer->Release();
  const std::string answer = "received " + std::to_string(data.size()) + "\r\n";
  ASSERT_TRUE(Owner.RunUntil(
      [&] { return Socket().Statistics().TotalBytesReceived >= answer.size() + data.size(); }, 20));
  std::vector<std::string> lines = Owner.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), answer);
  std::string echoed;
  for (std::size_t i = 1; i < lines.size(); ++i) echoed += lines[i];
  EXPECT_TRUE(echoed == data) << "the bytes that came back differ";
  EXPECT_EQ(Socket().Statistics().TotalBytesSent, data.size());
  EXPECT_EQ(Socket().Statistics().TotalBytesReceived, answer.size() + data.size());
}

TEST_F(TlsTest, CiphertextTheLibraryRefusedGoesOutOnTheNextWriteWithNothingQueued) {
  Connect({"--mode", "sink"});
  Socket().StartTls(TrustingTheCa());
  ASSERT_TRUE(WaitFor("TlsStarted"));
  // Records of one block each, written at once, until the library refuses one while the peer
  // does not read: that block counts as written, its ciphertext waits, and the queue is empty.
  std::string sent;
  for (int i = 0; i < 4096 && Socket().Writable(); ++i) {
    const std::string block(16384, static_cast<char>('a' + i % 26));
    EXPECT_EQ(Socket().QueueData(block.data(), static_cast<std::int32_t>(block.size())), 0);
    sent += block;
  }
  ASSERT_FALSE(Socket().Writable());
  EXPECT_TRUE(Socket().SendQueue().Empty());
  EXPECT_EQ(Socket().Statistics().TotalBytesSent, sent.size());
  Peer->Release();
  // Only the next FD_WRITE can move the rest now.
  const std::string expected = std::to_string(sent.size()) + " " + Sha256Hex(sent);
  std::string report;
  while (report.rfind(std::to_string(sent.size()) + " ", 0) != 0) {
    report = Peer->NextLine(Owner);
    ASSERT_FALSE(report.empty()) << "the peer stopped short of " << sent.size() << " bytes";
  }
  EXPECT_EQ(report, expected);
}

TEST_F(TlsTest, ShortLinesShareRecordsAndTheLastGoesOutBeforeTheQueueWaitsOrAtTheClose) {
  for (const bool closeAtOnce : {false, true}) {
    SCOPED_TRACE(closeAtOnce ? "closed right after the lines" : "left to the queue");
    Owner.Calls.clear();
    // TLS 1.2: a TLS 1.3 server sends its session tickets after the handshake, and a ticket
    // that came after the close would make the system answer with a reset.
    Connect({"--mode", "sink", "--tls", "1.2"});
    Socket().StartTls(TrustingTheCa());
    ASSERT_TRUE(WaitFor("TlsStarted"));
    std::string sent;
    for (int i = 0; i < 400; ++i) {
      char line[80];
      std::snprintf(line, sizeof line,
                    "%04d abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQ\r\n", i);
      sent += line;
      EXPECT_EQ(Socket().QueueData(line, static_cast<std::int32_t>(std::strlen(line))), 0);
    }
    EXPECT_TRUE(Socket().HoldsUnsentData());
    if (closeAtOnce) Socket().Close();
    Peer->Release();
    // The peer reads a record at a time and reports after each read: the 400 lines (about
    // 25 KiB) fill two records, not one each, and none is left behind.
    int reads = 0;
    std::string report;
    while (report.rfind(std::to_string(sent.size()) + " ", 0) != 0) {
      report = Peer->NextLine(Owner);
      ASSERT_FALSE(report.empty()) << "the peer stopped short of " << sent.size() << " bytes";
      ++reads;
    }
    EXPECT_EQ(report, std::to_string(sent.size()) + " " + Sha256Hex(sent));
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(Socket().Statistics().TotalBytesSent, sent.size());
    if (!closeAtOnce) Socket().Close();
  }
}

TEST_F(TlsTest, OwnerMayCloseInsideTheCallbacks) {
  Connect({"--mode", "echo"});
  Owner.OnTlsStarted = [&] { Socket().Close(); };
  Socket().StartTls(TrustingTheCa());
  ASSERT_TRUE(Owner.RunUntil([&] { return Owner.HasStatus(ip::stDisconnect); }));
  EXPECT_EQ(Owner.Count("TlsStarted"), 1u);
  EXPECT_EQ(Owner.Count("Error"), 0u);

  Owner.Calls.clear();
  Owner.OnTlsStarted = nullptr;
  Owner.OnError = [&](std::int32_t) { Socket().Close(); };
  Connect({"--mode", "echo"}, "self");
  Socket().StartTls(TrustingTheCa());
  ASSERT_TRUE(Owner.RunUntil([&] { return Owner.HasStatus(ip::stDisconnect); }));
  EXPECT_EQ(Owner.Count("Error"), 1u);
  EXPECT_EQ(ErrorCall().A, ip::TlsCertificateError);
  Socket().HandleRead();
  Socket().HandleWrite();
  Owner.Drain();
  EXPECT_EQ(Owner.Count("Error"), 1u);
}

TEST_F(TlsTest, StartTlsRefusesWhatCannotWork) {
  Owner.MakeSocket();
  EXPECT_THROW(Socket().StartTls(TrustingTheCa()), ip::EIpBaseException);
  Connect({"--mode", "echo"});
  TIpTlsSettings missing = TrustingTheCa();
  missing.CAFile = CertDir + "/none.pem";
  try {
    Socket().StartTls(missing);
    ADD_FAILURE() << "a CA file that does not exist was taken";
  } catch (const ip::EIpWinSockError& e) {
    EXPECT_EQ(e.ErrorCode, ip::TlsHandshakeError);
    EXPECT_EQ(std::string(e.what()).rfind(
                  "TLS handshake failed: cannot load the CA file '" + missing.CAFile + "': ", 0),
              0u)
        << e.what();
  }
  EXPECT_FALSE(Socket().TlsActive());
  Socket().StartTls(TrustingTheCa());
  EXPECT_THROW(Socket().StartTls(TrustingTheCa()), ip::EIpBaseException);
  EXPECT_TRUE(WaitFor("TlsStarted"));
}

TEST(TlsFingerprint, NormalizedSpellingsCompareEqual) {
  EXPECT_EQ(ip::NormalizeFingerprint("ab:CD:0f"), "ABCD0F");
  EXPECT_EQ(ip::NormalizeFingerprint("abcd0f"), ip::NormalizeFingerprint("AB:CD:0F"));
}

TEST(TlsFingerprint, UsersFormsParseToTheDigitsAndAnythingElseToNothing) {
  const std::string digits = "57DA0F1E2D3C4B5A69788796A5B4C3D2E1F00F1E2D3C4B5A69788796A5B4C3D2";
  std::string pairs;
  for (std::size_t i = 0; i < digits.size(); i += 2) pairs += (i ? ":" : "") + digits.substr(i, 2);
  std::string lower = pairs;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::pair<std::string, std::string> rows[] = {
      {digits, digits},
      {pairs, digits},
      {lower, digits},
      {"sha256 Fingerprint=" + pairs, digits},
      {"SHA256 Fingerprint=" + pairs + "\n", digits},
      {"  sha256 fingerprint=" + digits + " ", digits},
      {"nonsense", ""},
      {"", ""},
      {digits.substr(1), ""},
      {digits + "0", ""},
      {pairs.substr(0, 92) + ";" + pairs.substr(93), ""},
      {":" + digits.substr(1), ""},
      {"5:7" + pairs.substr(3), ""},
      {"sha1 Fingerprint=" + pairs, ""},
      {"sha256 Fingerprint=", ""},
      {digits.substr(0, 63) + "G", ""},
  };
  for (const auto& [text, parsed] : rows) EXPECT_EQ(ip::ParseFingerprint(text), parsed) << text;
}

}  // namespace
