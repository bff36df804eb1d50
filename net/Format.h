#pragma once
// printf-style formatting into a string, for the resource texts of the socket layer.

#include <string>

namespace ip {

std::string FormatText(const char* Format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace ip
