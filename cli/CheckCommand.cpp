// onlysend check: the server checked as a send would reach it, each step's result on standard
// output, the first failure on standard error. Nothing is sent: the check ends with QUIT before
// any MAIL FROM.

#include <cstdio>
#include <string>

#include "cli/Commands.h"
#include "cli/MessageLoop.h"
#include "cli/ServerOptions.h"
#include "net/IpSock.h"
#include "smtp/ServerCheck.h"
#include "support/IpUtils.h"

namespace onlysend {

// Turns the command line into server options, runs one server check on this thread's message loop
// and maps the outcome to an exit code. RunCheck parses first, then hands the options to Check,
// which starts the check and pumps messages until its callbacks have reported the end. Steps are
// printed as they arrive, while the failure text is read from the check object once the loop has
// returned.
const char* const CheckUsage =
    "  check --server HOST[:PORT] [--tls starttls|implicit|none] [--ca-file FILE]\n"
    "       [--fingerprint SHA256] [--domain NAME]\n"
    "       [--user LOGIN (--password-file FILE | --oauth2-token-file FILE)]\n"
    "       [--proxy socks4://HOST:PORT | socks4a://HOST:PORT |\n"
    "                socks5://[USER@]HOST:PORT [--proxy-password-file FILE]]\n"
    "       [--timeout SECONDS]\n"
    "      Checks the server as send would reach it, with the same options: the connection,\n"
    "      the greeting, what EHLO offers (SIZE, 8BITMIME, SMTPUTF8, PIPELINING, STARTTLS,\n"
    "      AUTH), the TLS protocol, cipher and certificate (subject, issuer, expiry, SHA-256\n"
    "      fingerprint, whether it is trusted), the logon when --user is given, then QUIT;\n"
    "      nothing is sent. Each step's result goes to standard output, the first failure to\n"
    "      standard error; exits 0 only when every step passed, 1 when one failed.\n";

namespace {

ServerOptions ParseCheckOptions(const Arguments& Args) {
  ServerOptions options;
  for (std::size_t i = 0; i < Args.size(); ++i) {
    if (!TakeServerOption(Args, i, options)) {
      throw UsageError("unknown option '" + Args[i] + "'");
    }
  }
  // The count covers every secret that would come from standard input; two readers would compete
  // for the same stream, so at most one is accepted.
  if (CheckServerOptions(options) > 1) {
    throw UsageError(
        "only one of the password or token and the proxy password can read "
        "standard input");
  }
  return options;
}

// A server's words reach the terminal with their control characters escaped.
void PrintStep(const ip::TIpCheckStep& Step) {
  std::printf("%s: %s\n", Step.Title.c_str(), Step.Passed ? "passed" : "failed");
  for (const std::string& line : Step.Lines) {
    std::printf("  %s\n", ip::EscapeControls(line).c_str());
  }
  // Standard output to a pipe or file is block buffered; flushing here shows each step at once and
  // ahead of a later failure on standard error.
  std::fflush(stdout);
}

int Check(const ServerOptions& Options) {
  // Declared before the check, so it is destroyed after it and the socket session outlasts the
  // client.
  ip::TIpWinSockSession session;
  ip::TIpServerCheck check;
  check.Client().SetReplyTimeout(Options.TimeoutSeconds * 1000);
  bool done = false;
  check.OnStep = [](ip::TIpServerCheck*, const ip::TIpCheckStep& Step) { PrintStep(Step); };
  check.OnDone = [&](ip::TIpServerCheck*, bool) { done = true; };
  // The secrets are read before the display is set, so that a file that cannot serve leaves
  // nothing behind.
  const ip::TLogOnSettings logOn = ReadLogOnSettings(Options);
  ip::SetExceptionDisplay([](const std::exception& E) {
    std::fprintf(stderr, "onlysend check: %s\n", ip::EscapeControls(E.what()).c_str());
  });

  check.Start(Options.Server, logOn);
  const StopSignals signals;
  bool cancelled = false;
  // A stop signal does not end the loop itself: it cancels the check once, and the loop runs on
  // until OnDone has fired and the queue is empty.
  RunMessageLoop([&] {
    if (StopSignal != 0 && !cancelled) {
      cancelled = true;
      check.Cancel();
    }
    return done && QueueEmpty();
  });
  ip::SetExceptionDisplay(nullptr);
  if (!check.Failure().empty()) {
    std::fprintf(stderr, "onlysend check: %s\n", ip::EscapeControls(check.Failure()).c_str());
  }
  // A cancelled run reports the signal, whatever the steps gave: SIGINT, number 2, exits with 130.
  if (cancelled) return 128 + StopSignal;
  return check.Passed() ? 0 : 1;
}

}  // namespace

int RunCheck(const Arguments& Args) {
  ServerOptions options;
  try {
    // Looked for ahead of parsing, so --help wins with exit code 0 even beside an unknown option.
    for (const std::string& arg : Args) {
      if (arg == "--help") {
        std::printf("%s", CheckUsage);
        return 0;
      }
    }
    options = ParseCheckOptions(Args);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "onlysend check: %s\nUsage:\n%s", e.what(), CheckUsage);
    return 2;
  }
  try {
    return Check(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "onlysend check: %s\n", ip::EscapeControls(e.what()).c_str());
    return 1;
  }
}

}  // namespace onlysend
