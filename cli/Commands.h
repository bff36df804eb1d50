#pragma once
// The commands of onlysend. Each takes the arguments after its name and returns the exit code:
// 0 done, 1 failed (the reason on standard error), 2 wrong usage.

#include <string>
#include <vector>

namespace onlysend {

using Arguments = std::vector<std::string>;

int RunEncode(const Arguments& args);

extern const char* const EncodeUsage;

}  // namespace onlysend
