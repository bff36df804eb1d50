// onlysend encode: one of the letter's content transfer encoders over standard input.

#include <cstdio>
#include <map>

#include "cli/Commands.h"
#include "cli/StandardStreams.h"
#include "mail/IpMsg.h"
#include "mail/TextForm.h"

namespace onlysend {

// Printed in two cases: on standard output for --help, and on standard error after the reason when
// the arguments are wrong.
const char* const EncodeUsage =
    "  encode --method base64|quoted|uue|binhex|text [--name NAME] < input > output\n"
    "      Encodes standard input as a letter's body lines (CR LF line ends). NAME is the file\n"
    "      name that uue and binhex carry. quoted keeps the line breaks of text (UTF-8 without\n"
    "      NUL whose lines all end in CR LF); any other input is taken as binary, its CR and\n"
    "      LF bytes written as =0D and =0A, so that decoding gives back exactly the input.\n";

namespace {

// The keys are exactly the values --method accepts, compared case-sensitively: "Base64" is refused
// as unknown. A method added here needs its name in EncodeUsage too.
const std::map<std::string, ip::TIpMimeEncodingMethod> Methods = {
    {"base64", ip::emBase64}, {"quoted", ip::emQuoted}, {"uue", ip::emUUEncode},
    {"binhex", ip::emBinHex}, {"text", ip::em8Bit},
};

int ReportUsage(const std::string& Why) {
  std::fprintf(stderr, "onlysend encode: %s\nUsage:\n%s", Why.c_str(), EncodeUsage);
  return 2;
}

}  // namespace

// Returns 0 after encoding or --help, 1 when an EIpBaseException ends the work, and 2 for wrong
// arguments. Arguments are taken from left to right, so a repeated option keeps its last value.
int RunEncode(const Arguments& Args) {
  std::string method, name;
  for (std::size_t i = 0; i < Args.size(); ++i) {
    const std::string& arg = Args[i];
    if (arg == "--help") {
      std::fputs(EncodeUsage, stdout);
      return 0;
    }
    // Tested before either branch reads Args[++i], which keeps that index in range: a lone
    // "--method" has i = 0 and size 1, so it stops here.
    if ((arg == "--method" || arg == "--name") && i + 1 == Args.size()) {
      return ReportUsage(arg + " needs a value");
    }
    if (arg == "--method") {
      method = Args[++i];
    } else if (arg == "--name") {
      name = Args[++i];
    } else {
      return ReportUsage("unknown option '" + arg + "'");
    }
  }
  const auto found = Methods.find(method);
  if (found == Methods.end()) {
    return ReportUsage(method.empty() ? "--method is required" : "unknown method '" + method + "'");
  }
  try {
    auto input = OpenStandardInput();
    ip::TIpAnsiTextStream target(OpenStandardOutput());
    if (found->second == ip::emQuoted) {
      const ip::TIpQuotedForm form = ip::IsCrLfText(*input) ? ip::qfText : ip::qfBinary;
      // The form check takes the same stream, so the encoder has to be put back to the first byte
      // or it could miss what the check consumed.
      input->SetPosition(0);
      ip::EncodeQuoted(*input, target, {}, form);
    } else {
      ip::EncodeWith(found->second, *input, target, name, {});
    }
    // Flushed inside the try, so that an EIpBaseException from this last write is still reported
    // and gives exit code 1.
    target.FlushBuffer();
  } catch (const ip::EIpBaseException& e) {
    std::fprintf(stderr, "onlysend encode: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace onlysend
