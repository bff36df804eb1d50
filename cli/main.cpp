// onlysend: the command-line companion of Only send mail.

#include <cstdio>
#include <string>

#include "cli/Commands.h"
#include "cli/LetterOptions.h"

namespace {

// To is standard output when help was asked for and standard error after a wrong call, which keeps
// the text out of piped output.
void PrintUsage(std::FILE* To) {
  std::fprintf(To,
               "Usage: onlysend COMMAND [OPTIONS]\n"
               "\n"
               "Commands:\n"
               "%s%s%s%s"
               "\n"
               "Letter options:\n"
               "%s"
               "\n"
               "onlysend COMMAND --help describes one command.\n",
               onlysend::EncodeUsage, onlysend::ComposeUsage, onlysend::SendUsage,
               onlysend::CheckUsage, onlysend::LetterOptionsUsage);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage(stderr);
    return 2;
  }
  const std::string command = argv[1];
  // Relies on the argc check above: with a command alone, both pointers are equal and the list is
  // empty.
  const onlysend::Arguments args(argv + 2, argv + argc);
  // Looks at the first argument alone, so in "send --help" the option is passed on to RunSend.
  if (command == "--help" || command == "-h" || command == "help") {
    PrintUsage(stdout);
    return 0;
  }
  if (command == "encode") return onlysend::RunEncode(args);
  if (command == "compose") return onlysend::RunCompose(args);
  if (command == "send") return onlysend::RunSend(args);
  if (command == "check") return onlysend::RunCheck(args);
  std::fprintf(stderr, "onlysend: unknown command '%s'\n", command.c_str());
  PrintUsage(stderr);
  return 2;
}
