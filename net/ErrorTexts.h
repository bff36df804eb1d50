#pragma once
// The texts for socket-library error codes, lookup kinds and notification events, and the one
// message that joins a code, its text and the failed call.

#include <cstdint>
#include <string>

namespace ip {

// The text for a socket-library error code; a code outside the table gives the system's message
// for it, without trailing blanks, control characters and full stops.
std::string WinSockErrorText(int Code);

// The reason for a socket-library error code in plain words ("connection refused"), for the codes
// that end or refuse a connection; empty for any other code.
std::string PlainSocketReason(int Code);

// "WsaAsyncGetHostByName" .. "WsaAsyncGetServByPort" for kinds 0..3; empty for any other.
std::string AsyncRequestName(int Kind);

// "Fd_Read" .. "Fd_Close" for the event bits 1..32; empty for any other value.
std::string SocketEventName(int Event);

// "WinSock Error (Code): <WinSockErrorText(Code)>, on API 'ApiName'".
std::string SocketErrorMessage(int Code, const std::string& ApiName);

}  // namespace ip
