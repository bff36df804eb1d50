// onlysend send: one letter through the SMTP client, reported on standard error with the lines
// the window writes to its log, in the same order.

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>

#include "cli/Commands.h"
#include "cli/LetterOptions.h"
#include "cli/PasswordFile.h"
#include "mail/Letter.h"
#include "net/IpSock.h"
#include "net/LogFile.h"
#include "net/Tls.h"
#include "platform/MessageQueue.h"
#include "smtp/IpSmtp.h"
#include "smtp/Outcome.h"
#include "smtp/ProxyAddress.h"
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
  std::string Server;
  std::string Domain;
  std::string User;
  std::string PasswordFile;
  std::string TokenFile;
  std::string Tls;  // empty: by the port
  std::string CAFile;
  ip::TStringList Fingerprints;
  std::string Proxy;
  std::string ProxyPasswordFile;
  std::string DebugLog;
  std::string EventLog;
  std::uint32_t TimeoutSeconds = ip::DefaultReplyTimeout / 1000;
  bool Quit = true;
};

// The conversation kept for the debug log: the last 1 MiB of it, enough for the logon and the
// replies around a large letter.
constexpr std::uint32_t DebugLogBufferSize = 1024 * 1024;

// How long the server has to close the connection after its reply to QUIT.
constexpr auto CloseGrace = std::chrono::seconds(10);

// The proxy's text is read here, so that a mistake in it is a usage error and nothing starts.
void CheckProxyOptions(const SendOptions& Options) {
  if (Options.Proxy.empty()) {
    if (!Options.ProxyPasswordFile.empty()) throw UsageError("--proxy-password-file needs --proxy");
    return;
  }
  ip::TProxyAddress proxy;
  try {
    proxy = ip::ParseProxyAddress(Options.Proxy);
  } catch (const ip::EIpBaseException& e) {
    throw UsageError(e.what());
  }
  const bool socks5User = proxy.Version == ip::svSocks5 && !proxy.User.empty();
  if (socks5User && Options.ProxyPasswordFile.empty()) {
    throw UsageError("--proxy with a user name needs --proxy-password-file");
  }
  if (!socks5User && !Options.ProxyPasswordFile.empty()) {
    throw UsageError(
        "--proxy-password-file needs a socks5:// proxy with a user name "
        "(socks5://USER@HOST:PORT)");
  }
}

SendOptions ParseSendOptions(const Arguments& Args) {
  SendOptions options;
  for (std::size_t i = 0; i < Args.size(); ++i) {
    const std::string& arg = Args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= Args.size()) throw UsageError(arg + " needs a value");
      return Args[++i];
    };
    if (arg == "--server") {
      options.Server = value();
    } else if (arg == "--domain") {
      options.Domain = value();
    } else if (arg == "--user") {
      options.User = value();
    } else if (arg == "--password-file") {
      options.PasswordFile = value();
    } else if (arg == "--oauth2-token-file") {
      options.TokenFile = value();
    } else if (arg == "--tls") {
      options.Tls = value();
      if (options.Tls != "starttls" && options.Tls != "implicit" && options.Tls != "none") {
        throw UsageError("--tls takes starttls, implicit or none, not '" + options.Tls + "'");
      }
    } else if (arg == "--timeout") {
      const std::string& text = value();
      std::uint32_t seconds = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
      if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
          seconds == 0 || seconds > 86400) {
        throw UsageError("--timeout takes seconds from 1 to 86400, not '" + text + "'");
      }
      options.TimeoutSeconds = seconds;
    } else if (arg == "--ca-file") {
      options.CAFile = value();
    } else if (arg == "--fingerprint") {
      const std::string& text = value();
      if (ip::ParseFingerprint(text).empty()) {
        throw UsageError(
            "--fingerprint takes a SHA-256 fingerprint: 64 hex digits, with or without colons, or "
            "the line that openssl x509 -fingerprint -sha256 prints, not '" +
            ip::EscapeControls(text) + "'");
      }
      options.Fingerprints.push_back(text);
    } else if (arg == "--proxy") {
      options.Proxy = value();
    } else if (arg == "--proxy-password-file") {
      options.ProxyPasswordFile = value();
    } else if (arg == "--debug-log") {
      options.DebugLog = value();
    } else if (arg == "--event-log") {
      options.EventLog = value();
    } else if (arg == "--password") {
      throw UsageError("a password is never given on the command line; use --password-file");
    } else if (arg == "--no-quit") {
      options.Quit = false;
    } else if (!TakeLetterOption(Args, i, options.Letter)) {
      throw UsageError("unknown option '" + arg + "'");
    }
  }
  if (options.Server.empty()) throw UsageError("--server is required");
  if (!options.PasswordFile.empty() && !options.TokenFile.empty()) {
    throw UsageError("--password-file and --oauth2-token-file exclude each other");
  }
  const std::string& secretFile =
      options.TokenFile.empty() ? options.PasswordFile : options.TokenFile;
  if (!options.User.empty() && secretFile.empty()) {
    throw UsageError("--user needs --password-file or --oauth2-token-file");
  }
  if (options.User.empty() && !secretFile.empty()) {
    throw UsageError((options.TokenFile.empty() ? "--password-file" : "--oauth2-token-file") +
                     std::string(" needs --user"));
  }
  CheckProxyOptions(options);
  const int readers =
      (secretFile == "-") + (options.ProxyPasswordFile == "-") + (options.Letter.TextFile == "-");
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

// Handles what waits in the message queue, sleeping on its descriptor in between, until done
// says so or the deadline passes.
template <typename Predicate>
void RunMessageLoop(Predicate Done, std::chrono::steady_clock::time_point Deadline =
                                        std::chrono::steady_clock::time_point::max()) {
  while (!Done() && std::chrono::steady_clock::now() < Deadline) {
    platform::MSG msg;
    if (platform::PeekMessage(msg, 0, platform::PM_REMOVE)) {
      if (msg.message == platform::WM_QUIT) return;
      platform::TranslateMessage(msg);
      platform::DispatchMessage(msg);
      continue;
    }
    platform::RunIdleHooks();
    // The descriptor wakes us for every message, timer and socket event; the bound only lets the
    // deadline be checked.
    pollfd ready{platform::ReadinessDescriptor(), POLLIN, 0};
    poll(&ready, 1, 500);
  }
}

// The signal that asked the send to stop (SIGINT or SIGTERM); 0 while none did.
volatile std::sig_atomic_t StopSignal = 0;

extern "C" void AskToStop(int Signal) { StopSignal = Signal; }

// SIGINT and SIGTERM cancel the send instead of ending the process in the middle of it.
class StopSignals {
 public:
  StopSignals() {
    StopSignal = 0;
    struct sigaction action {};
    action.sa_handler = AskToStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &FSavedInt);
    sigaction(SIGTERM, &action, &FSavedTerm);
  }
  ~StopSignals() {
    sigaction(SIGINT, &FSavedInt, nullptr);
    sigaction(SIGTERM, &FSavedTerm, nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct sigaction FSavedInt {};
  struct sigaction FSavedTerm {};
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

// Whether nothing posted is left to handle: every event of the client waits behind a message of
// its own, so once the queue is empty the last of them (the task's end, the close) has been told.
bool QueueEmpty() {
  platform::MSG msg;
  return !platform::PeekMessage(msg, 0, platform::PM_NOREMOVE);
}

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
  // Only what the client cannot tell as a task's end reaches here.
  ip::SetExceptionDisplay(
      [&](const std::exception& E) { report.Line(std::string("onlysend send: ") + E.what()); });

  ip::TLogOnSettings logOn;
  logOn.AuthorizationRequired = !Options.User.empty();
  if (logOn.AuthorizationRequired) {
    logOn.Login = Options.User;
    if (Options.TokenFile.empty()) {
      logOn.Password = ReadSecretFile(Options.PasswordFile, "Password file");
    } else {
      logOn.Password = ReadSecretFile(Options.TokenFile, "Token file");
      logOn.LogonKind = ip::lkOAuth2Token;
    }
  }
  logOn.Domain = Options.Domain;
  logOn.Security = Options.Tls.empty()         ? ip::DefaultSecurityFor(Options.Server)
                   : Options.Tls == "none"     ? ip::secNone
                   : Options.Tls == "implicit" ? ip::secImplicitTls
                                               : ip::secStartTls;
  logOn.CAFile = Options.CAFile;
  logOn.Proxy = Options.Proxy;
  if (!Options.ProxyPasswordFile.empty()) {
    logOn.ProxyPassword = ReadSecretFile(Options.ProxyPasswordFile, "Proxy password file");
  }
  logOn.TrustedFingerprints = Options.Fingerprints;
  client.SetXMailer(Options.Letter.XMailer);
  client.SetReplyTimeout(Options.TimeoutSeconds * 1000);
  client.SetDataTimeout(Options.TimeoutSeconds * 2000);

  try {
    ip::SendLetter(client, Options.Letter.Letter, logOn, Options.Server, Options.Quit,
                   [&](const std::string& Text) { report.Line(Text); });
  } catch (const ip::EIpBaseException& e) {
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
  try {
    ReadLetterText(options.Letter);
    return Send(options);
  } catch (const ip::EIpBaseException& e) {
    std::fprintf(stderr, "onlysend send: %s\n", ip::EscapeControls(e.what()).c_str());
    return 1;
  }
}

}  // namespace onlysend
