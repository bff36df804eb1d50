// A fast SMTP sink with STARTTLS for the TLS send benchmark: it accepts every envelope and
// throws the letter away, so that the time measured is the client's. Single-threaded and
// blocking, one connection at a time, until it is killed.
// Usage: tls_smtp_sink CERT.pem KEY.pem [PORT]   (listens on 127.0.0.1; prints the port)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// SSL_read returns one record (16 KiB) at most; plain recv may return more.
constexpr std::size_t ReadSize = 256 * 1024;
constexpr std::string_view EndOfData = "\r\n.\r\n";

[[noreturn]] void Die(const char* What) {
  std::fprintf(stderr, "tls_smtp_sink: %s: %s\n", What, std::strerror(errno));
  ERR_print_errors_fp(stderr);
  std::exit(1);
}

// One client connection, in plain text until StartTls.
class Connection {
 public:
  Connection(int Socket, SSL_CTX* Context) : FSocket(Socket), FContext(Context) {}
  ~Connection() {
    if (FSsl != nullptr) {
      SSL_shutdown(FSsl);
      SSL_free(FSsl);
    }
    ::close(FSocket);
  }

  void Serve() {
    if (!Send("220 sink.test ESMTP\r\n")) return;
    std::string line;
    while (ReadLine(line)) {
      const std::string verb = Verb(line);
      bool ok = true;
      if (verb == "EHLO") {
        ok =
            Send(FSsl == nullptr ? "250-sink.test\r\n250-8BITMIME\r\n250-SIZE 0\r\n250 STARTTLS\r\n"
                                 : "250-sink.test\r\n250-8BITMIME\r\n250 SIZE 0\r\n");
      } else if (verb == "HELO" || verb == "MAIL" || verb == "RCPT" || verb == "RSET" ||
                 verb == "NOOP") {
        ok = Send("250 OK\r\n");
      } else if (verb == "STARTTLS" && FSsl == nullptr) {
        ok = Send("220 Go ahead\r\n") && StartTls();
      } else if (verb == "DATA") {
        ok = Send("354 End with <CRLF>.<CRLF>\r\n") && SkipLetter() && Send("250 OK\r\n");
      } else if (verb == "QUIT") {
        Send("221 Bye\r\n");
        return;
      } else {
        ok = Send("502 Not implemented\r\n");
      }
      if (!ok) return;
    }
  }

 private:
  static std::string Verb(const std::string& Line) {
    std::string verb = Line.substr(0, Line.find(' '));
    for (char& c : verb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return verb;
  }

  bool StartTls() {
    // Commands pipelined behind STARTTLS came in plain text and are not honoured.
    FBuffer.clear();
    FSsl = SSL_new(FContext);
    if (FSsl == nullptr || SSL_set_fd(FSsl, FSocket) != 1) return false;
    if (SSL_accept(FSsl) != 1) {
      ERR_print_errors_fp(stderr);
      return false;
    }
    return true;
  }

  // Reads what arrives next into FChunk; 0 at the end of the connection.
  std::size_t Receive() {
    if (FSsl != nullptr) {
      std::size_t count = 0;
      return SSL_read_ex(FSsl, FChunk, sizeof FChunk, &count) == 1 ? count : 0;
    }
    const ssize_t got = ::recv(FSocket, FChunk, sizeof FChunk, 0);
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }

  bool ReadLine(std::string& Line) {
    std::size_t end;
    while ((end = FBuffer.find("\r\n")) == std::string::npos) {
      const std::size_t got = Receive();
      if (got == 0) return false;
      FBuffer.append(FChunk, got);
    }
    Line.assign(FBuffer, 0, end);
    FBuffer.erase(0, end + 2);
    return true;
  }

  // Discards the letter up to and including the line with the single dot. The search starts
  // with the CR LF that ended DATA, so an empty letter ends at once. Each piece is scanned where
  // it was read; the last four bytes before it are searched again with its first four, so a
  // terminator split between two reads is found.
  bool SkipLetter() {
    constexpr std::size_t Overlap = EndOfData.size() - 1;
    std::string edge = "\r\n" + FBuffer;
    FBuffer.clear();
    if (const std::size_t at = edge.find(EndOfData); at != std::string::npos) {
      FBuffer = edge.substr(at + EndOfData.size());
      return true;
    }
    for (;;) {
      if (edge.size() > Overlap) edge.erase(0, edge.size() - Overlap);
      const std::size_t got = Receive();
      if (got == 0) return false;
      const std::size_t head = std::min(got, Overlap);
      const std::size_t before = edge.size();
      edge.append(FChunk, head);
      std::size_t end = std::string::npos;  // where the terminator ends in FChunk
      if (const std::size_t at = edge.find(EndOfData); at != std::string::npos) {
        end = at + EndOfData.size() - before;
      } else if (const void* found = ::memmem(FChunk, got, EndOfData.data(), EndOfData.size())) {
        end = static_cast<std::size_t>(static_cast<const char*>(found) - FChunk) + EndOfData.size();
      }
      if (end != std::string::npos) {
        FBuffer.assign(FChunk + end, got - end);
        return true;
      }
      if (got > head) edge.assign(FChunk + got - Overlap, Overlap);
    }
  }

  bool Send(std::string_view Text) {
    if (FSsl != nullptr) {
      std::size_t written = 0;
      return SSL_write_ex(FSsl, Text.data(), Text.size(), &written) == 1;
    }
    return ::send(FSocket, Text.data(), Text.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(Text.size());
  }

  int FSocket;
  SSL_CTX* FContext;
  SSL* FSsl = nullptr;
  std::string FBuffer;  // received command text not yet taken as lines
  char FChunk[ReadSize];
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: tls_smtp_sink CERT.pem KEY.pem [PORT]\n");
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (context == nullptr || SSL_CTX_use_certificate_chain_file(context, argv[1]) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, argv[2], SSL_FILETYPE_PEM) != 1)
    Die("loading the certificate and key");
  // A client that drops the connection after QUIT without close_notify is no error here.
  SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
  // Records are read ahead in large pieces: without it every record costs two recv calls, and
  // a client that sends many small records would be timed by the sink's system calls.
  SSL_CTX_set_read_ahead(context, 1);
  SSL_CTX_set_default_read_buffer_len(context, ReadSize);

  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(argc == 4 ? std::atoi(argv[3]) : 0));
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) Die("bind");
  if (::listen(listener, 16) != 0) Die("listen");
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::printf("%u\n", ntohs(address.sin_port));
  std::fflush(stdout);

  for (;;) {
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // Replies and handshake messages go out as written, not held back for the client's
    // delayed acknowledgement.
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    Connection(client, context).Serve();
    ERR_clear_error();
  }
}
