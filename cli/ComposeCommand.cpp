// onlysend compose: one letter's wire text, built as the SMTP client builds it, on standard output.

#include <cstdio>
#include <vector>

#include "cli/Commands.h"
#include "cli/LetterOptions.h"
#include "cli/StandardStreams.h"
#include "mail/IpMsg.h"
#include "net/WinSockAccess.h"

namespace onlysend {

const char* const ComposeUsage =
    "  compose [LETTER OPTIONS] > letter.eml\n"
    "      Writes the letter's wire text (CR LF line ends), exactly as it would be sent. With\n"
    "      --date and --message-id the same options give the same bytes each time.\n";

namespace {

void CopyMessageTo(ip::TIpMessage& Message, ip::TStream& Out) {
  Message.SetMessagePosition(0);
  std::vector<char> chunk(1 << 20);
  for (;;) {
    const std::int64_t n =
        Message.MessageStream().Read(chunk.data(), static_cast<std::int64_t>(chunk.size()));
    if (n <= 0) break;
    Out.WriteBuffer(chunk.data(), n);
  }
}

}  // namespace

int RunCompose(const Arguments& Args) {
  LetterOptions options;
  try {
    for (std::size_t i = 0; i < Args.size(); ++i) {
      if (Args[i] == "--help") {
        std::printf("%s%s", ComposeUsage, LetterOptionsUsage);
        return 0;
      }
      if (!TakeLetterOption(Args, i, options)) throw UsageError("unknown option '" + Args[i] + "'");
    }
    CheckAddressOptions(options);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "onlysend compose: %s\nUsage:\n%s%s", e.what(), ComposeUsage,
                 LetterOptionsUsage);
    return 2;
  }
  try {
    ReadLetterText(options);
    // A Message-ID for a From text without a domain takes this machine's name from the socket
    // library.
    ip::TIpWinSockSession session;
    ip::TIpMailMessage message;
    ComposeFromOptions(options, message);
    // Nothing reaches standard output until the whole letter is composed.
    CopyMessageTo(message, *OpenStandardOutput());
  } catch (const ip::EIpBaseException& e) {
    std::fprintf(stderr, "onlysend compose: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace onlysend
