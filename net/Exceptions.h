#pragma once
// The exceptions of the socket layer. EIpBaseException (support/IpUtils.h) is the base of all.

#include <cstdint>
#include <string>

#include "net/IpConst.h"
#include "support/IpUtils.h"

namespace ip {

// An entry point of the socket library cannot be found (or no library is loaded).
class EIpAccessException : public EIpBaseException {
 public:
  using EIpBaseException::EIpBaseException;
};

// A socket-library call failed.
class EIpWinSockError : public EIpBaseException {
 public:
  // "WinSock Error (Code): <text for Code>, on API 'ApiName'"; ErrorCode is Code.
  EIpWinSockError(std::int32_t Code, const std::string& ApiName);
  // A plain message; ErrorCode stays 0.
  explicit EIpWinSockError(const std::string& Message) : EIpBaseException(Message) {}
  // Code with a message of the caller's own, for a failure that names what it was given.
  static EIpWinSockError WithMessage(std::int32_t Code, const std::string& Message) {
    EIpWinSockError error(Message);
    error.ErrorCode = Code;
    return error;
  }

  std::int32_t ErrorCode = 0;
};

// "Cannot set property on an active socket".
class EIpActiveError : public EIpBaseException {
 public:
  EIpActiveError() : EIpBaseException(SActiveErr) {}
  using EIpBaseException::EIpBaseException;
};

// "Index out of range".
class EIpIndexError : public EIpBaseException {
 public:
  EIpIndexError() : EIpBaseException(SIndexErr) {}
  using EIpBaseException::EIpBaseException;
};

// "Socket not assigned".
class EIpNoSocketError : public EIpBaseException {
 public:
  EIpNoSocketError() : EIpBaseException(SNoSocketErr) {}
  using EIpBaseException::EIpBaseException;
};

// "Stream not assigned".
class EIpProgrammerError : public EIpBaseException {
 public:
  EIpProgrammerError() : EIpBaseException(SNoStreamErr) {}
  using EIpBaseException::EIpBaseException;
};

}  // namespace ip
