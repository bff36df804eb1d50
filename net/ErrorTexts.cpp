// Texts for socket-library error codes, lookup kinds and notification events; the exception
// that carries a failed call's code.

#include "net/ErrorTexts.h"

#include <iterator>

#include "net/Exceptions.h"
#include "net/Format.h"
#include "net/IpConst.h"
#include "platform/Files.h"

namespace ip {

namespace {

// The system's messages may end in a full stop or a line break, which would stand in the
// middle of the socket error message.
std::string TrimSystemText(std::string Text) {
  while (!Text.empty()) {
    unsigned char last = static_cast<unsigned char>(Text.back());
    if (last > ' ' && last != '.' && last != 127) break;
    Text.pop_back();
  }
  return Text;
}

}  // namespace

std::string WinSockErrorText(int Code) {
  for (const TIpErrorText& row : WinSockErrorTexts)
    if (row.Code == Code) return row.Text;
  return TrimSystemText(platform::SystemErrorText(Code));
}

std::string PlainSocketReason(int Code) {
  for (const TIpErrorText& row : PlainSocketReasons)
    if (row.Code == Code) return row.Text;
  return {};
}

std::string AsyncRequestName(int Kind) {
  if (Kind < 0 || Kind >= static_cast<int>(std::size(AsyncRequestNames))) return {};
  return AsyncRequestNames[Kind];
}

std::string SocketEventName(int Event) {
  for (std::size_t bit = 0; bit < std::size(SocketEventNames); ++bit)
    if (Event == (1 << bit)) return SocketEventNames[bit];
  return {};
}

std::string SocketErrorMessage(int Code, const std::string& ApiName) {
  return FormatText(SWinSockErr, Code, WinSockErrorText(Code).c_str(), ApiName.c_str());
}

EIpWinSockError::EIpWinSockError(std::int32_t Code, const std::string& ApiName)
    : EIpBaseException(SocketErrorMessage(Code, ApiName)), ErrorCode(Code) {}

}  // namespace ip
