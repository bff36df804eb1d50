// onlysend send: one letter through the SMTP client, reported on standard error with the lines
// the window writes to its log, in the same order.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "cli/Commands.h"
#include "cli/LetterOptions.h"
#include "cli/MessageLoop.h"
#include "cli/ServerOptions.h"
#include "mail/Letter.h"
#include "net/IpSock.h"
#include "net/LogFile.h"
#include "platform/MessageQueue.h"
#include "smtp/IpSmtp.h"
#include "smtp/Outcome.h"
#include "smtp/SendLetter.h"
#include "support/IpUtils.h"

namespace onlysend {

const char* const SendUsage =
    "  send --server HOST[:PORT] [--tls starttls|implicit|none] [--ca-file FILE]\n"
    "       [--fingerprint SHA256] [--domain NAME]\n"
    "       [--user LOGIN (--password-file FILE | --oauth2-token-file FILE)]\n"
    "       [--proxy socks4://HOST:PORT | socks4a://HOST:PORT |\n"
    "                socks5://[USER@]HOST:PORT [--proxy-password-file FILE]]\n"
    "       [--debug-log FILE] [--event-log FILE]\n"
    "       [--timeout SECONDS] [--no-quit] [LETTER OPTIONS]\n"
    "      Sends the letter (port 25 unless named). --tls: STARTTLS after the greeting\n"
    "      (the default), TLS from the first byte (the default on port 465), or none;\n"
    "      certificates are checked against the system's store and --ca-file, or accepted\n"
    "      when their SHA-256 fingerprint is given with --fingerprint (repeatable; as\n"
    "      openssl x509 -noout -fingerprint -sha256 prints it, or its 64 hex digits).\n"
    "      --domain is the EHLO name (default: this machine's full name); --user logs on\n"
    "      (PLAIN or LOGIN, as the server offers) with the password read from the first line\n"
    "      of FILE ('-' for standard input), or with XOAUTH2 and the access token read the\n"
    "      same way; --timeout is the wait for each reply (default 300; the letter's own\n"
    "      reply gets twice that); --no-quit leaves without sending QUIT.\n"
    "      --proxy connects through a SOCKS proxy (the server's name is resolved here);\n"
    "      a socks5 user's password is read from --proxy-password-file like the logon's.\n"
    "      --debug-log appends the conversation (logon secrets withheld) to FILE when the\n"
    "      send ends; --event-log appends a line for each connect and close. Both files are\n"
    "      made readable by their owner only; a symbolic link there is refused.\n"
    "      Reports on standard error; exits 0 only when the server accepted the letter.\n";

namespace {

struct SendOptions {
  LetterOptions Letter;
  ServerOptions Server;
  std::string DebugLog;
  std::string EventLog;
  bool Quit = true;
};

// The conversation kept for the debug log: the last 1 MiB of it, enough for the logon and the
// replies around a large letter.
constexpr std::uint32_t DebugLogBufferSize = 1024 * 1024;

// How long the server has to close the connection after its reply to QUIT.
constexpr auto CloseGrace = std::chrono::seconds(10);

SendOptions ParseSendOptions(const Arguments& Args) {
  SendOptions options;
  for (std::size_t i = 0; i < Args.size(); ++i) {
    const std::string& arg = Args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= Args.size()) throw UsageError(arg + " needs a value");
      return Args[++i];
    };
    if (TakeServerOption(Args, i, options.Server)) continue;
    if (arg == "--debug-log") {
      options.DebugLog = value();
    } else if (arg == "--event-log") {
      options.EventLog = value();
    } else if (arg == "--no-quit") {
      options.Quit = false;
    } else if (!TakeLetterOption(Args, i, options.Letter)) {
      throw UsageError("unknown option '" + arg + "'");
    }
  }
  const int readers = CheckServerOptions(options.Server) + (options.Letter.TextFile == "-");
  if (readers > 1) {
    throw UsageError(
        "only one of the password or token, the proxy password and --text can read standard "
        "input");
  }
  CheckAddressOptions(options.Letter);
  return options;
}

// Standard error as the window's log and progress bar.
class Report {
 public:
  Report() : FTerminal(isatty(STDERR_FILENO) == 1) {}

  // A server's words reach the terminal with their control characters escaped.
  void Line(const std::string& Text) {
    if (FProgressShown) std::fputs("\r\033[K", stderr);
    FProgressShown = false;
    std::fprintf(stderr, "%s\n", ip::EscapeControls(Text).c_str());
  }

  void Progress(std::uint32_t Chars, std::int64_t Size) {
    if (!FTerminal || Size <= 0) return;
    const int percent = ip::ProgressPercent(Chars, Size);
    if (FProgressShown && percent == FLastPercent) return;
    std::fprintf(stderr, "\rSending: %3d%%", percent);
    std::fflush(stderr);
    FProgressShown = true;
    FLastPercent = percent;
  }

 private:
  bool FTerminal;
  bool FProgressShown = false;
  int FLastPercent = -1;
};

// Each log file is opened once before anything connects, so that a file that cannot be
// written, or a link planted in its place, stops the send at once; it is made private then.
void OpenLogFile(const std::string& Name, const std::string& Label) {
  try {
    ip::TIpLogFile file(Name, ip::TIpLogFile::lfAppend);
    file.MakePrivate();
  } catch (const ip::EIpBaseException& e) {
    throw ip::EIpBaseException(Label + " cannot be written: " + e.what());
  }
}

void SetUpLogs(const SendOptions& Options, ip::TIpSmtpClient& Client) {
  if (!Options.DebugLog.empty()) {
    OpenLogFile(Options.DebugLog, "The debug log");
    ip::TIpDebugLog& log = *Client.DebugLog();
    log.SetBufferSize(DebugLogBufferSize);
    log.SetWriteMode(ip::wmAppend);
    log.SetFileName(Options.DebugLog);
    log.SetEnabled(true);
  }
  if (!Options.EventLog.empty()) {
    OpenLogFile(Options.EventLog, "The event log");
    ip::TIpEventLog& log = *Client.EventLog();
    log.SetDateTimeFormat(ip::SDefaultDateTimeFormat);
    log.SetFileName(Options.EventLog);
    log.SetEnabled(true);
  }
}

// The debug log goes to its file when the send has ended, whatever the outcome.
class DebugLogWriter {
 public:
  explicit DebugLogWriter(ip::TIpSmtpClient& Client) : FClient(Client) {}
  ~DebugLogWriter() {
    ip::TIpDebugLog& log = *FClient.DebugLog();
    if (!log.Enabled() || log.BufferEmpty()) return;
    try {
      log.WriteLogFile();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "onlysend send: the debug log was not written: %s\n",
                   ip::EscapeControls(e.what()).c_str());
    }
  }
  DebugLogWriter(const DebugLogWriter&) = delete;
  DebugLogWriter& operator=(const DebugLogWriter&) = delete;

 private:
  ip::TIpSmtpClient& FClient;
};

int Send(const SendOptions& Options) {
  Report report;
  bool taskEnded = false;
  bool disconnected = false;
  // The client's events become the window's log lines and its outcome sentence; the reporter
  // outlives the client whose handlers call it.
  ip::TIpOutcomeReporter reporter([&](const std::string& Text) { report.Line(Text); },
                                  [&](const ip::TIpOutcome&) { taskEnded = true; });
  ip::TIpWinSockSession session;
  ip::TIpSmtpClient client;
  SetUpLogs(Options, client);
  const DebugLogWriter debugLog(client);

  reporter.Attach(client);
  client.OnProgress = [&](ip::TIpCustomSmtpClient*, std::uint32_t Chars, std::int64_t Size) {
    report.Progress(Chars, Size);
  };
  ip::OnLetterAccepted(client, [] {});
  client.OnStatus = [&](ip::TIpSockControl*, platform::SOCKET, ip::TIpStatusType Event,
                        const ip::TIpConnRec&, const ip::TIpSockStatRec&) {
    if (Event == ip::stDisconnect) disconnected = true;
  };
  const ip::TLogOnSettings logOn = ReadLogOnSettings(Options.Server);
  client.SetXMailer(Options.Letter.XMailer);
  client.SetReplyTimeout(Options.Server.TimeoutSeconds * 1000);
  client.SetDataTimeout(Options.Server.TimeoutSeconds * 2000);

  // Only what the client cannot tell as a task's end reaches here. Set once nothing above can
  // raise, so that it never outlives the report it writes to.
  ip::SetExceptionDisplay(
      [&](const std::exception& E) { report.Line(std::string("onlysend send: ") + E.what()); });
  try {
    ip::SendLetter(client, Options.Letter.Letter, logOn, Options.Server.Server, Options.Quit,
                   [&](const std::string& Text) { report.Line(Text); });
  } catch (const std::exception& e) {
    reporter.NotStarted(e.what());
  }

  const StopSignals signals;
  bool cancelled = false;
  RunMessageLoop([&] {
    if (StopSignal != 0 && !cancelled) {
      cancelled = true;
      client.Cancel();
    }
    return (taskEnded || disconnected) && QueueEmpty();
  });
  // After QUIT the server closes; the outcome comes after its close.
  if (taskEnded && Options.Quit && client.Connected() && !cancelled) {
    RunMessageLoop([&] { return disconnected && QueueEmpty(); },
                   std::chrono::steady_clock::now() + CloseGrace);
  }
  ip::SetExceptionDisplay(nullptr);
  const std::optional<ip::TIpOutcome>& outcome = reporter.Last();
  std::fprintf(stderr, "onlysend send: %s\n",
               outcome ? ip::EscapeControls(outcome->Sentence).c_str()
                       : ip::NotSentSentence("the server closed the connection").c_str());
  if (cancelled) return 128 + StopSignal;
  return outcome && outcome->Kind == ip::okSent ? 0 : 1;
}

}  // namespace

int RunSend(const Arguments& Args) {
  SendOptions options;
  try {
    for (const std::string& arg : Args) {
      if (arg == "--help") {
        std::printf("%s%s", SendUsage, LetterOptionsUsage);
        return 0;
      }
    }
    options = ParseSendOptions(Args);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "onlysend send: %s\nUsage:\n%s%s", e.what(), SendUsage,
                 LetterOptionsUsage);
    return 2;
  }
  // Once the options are read, whatever fails (the text, a password or log file) leaves the
  // letter unsent and is told as the reporter tells any send that did not start.
  try {
    ReadLetterText(options.Letter);
    return Send(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "onlysend send: %s\n",
                 ip::EscapeControls(ip::NotSentSentence(e.what())).c_str());
    return 1;
  }
}

}  // namespace onlysend
