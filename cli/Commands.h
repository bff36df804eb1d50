#pragma once
// The commands of onlysend. Each takes the arguments after its name and returns the exit code:
// 0 done, 1 failed (the reason on standard error), 2 wrong usage.

#include <stdexcept>
#include <string>
#include <vector>

namespace onlysend {

using Arguments = std::vector<std::string>;

// A command line that cannot be understood; the command prints it with its usage and exits 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

int RunEncode(const Arguments& Args);
int RunCompose(const Arguments& Args);
int RunSend(const Arguments& Args);
int RunCheck(const Arguments& Args);

extern const char* const EncodeUsage;
extern const char* const ComposeUsage;
extern const char* const SendUsage;
extern const char* const CheckUsage;

}  // namespace onlysend
