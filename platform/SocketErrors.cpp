/*
 * Translates errno values into WinSock error codes through one switch that keeps no state. Several
 * errno values share a code, so the result cannot be turned back into the errno it came from.
 */
#include <cerrno>

#include "platform/Sockets.h"

namespace platform {

int ErrnoToWinSockError(int ErrnoValue) {
  switch (ErrnoValue) {
    // Zero stays zero, so a stored error that was never set can be passed through: a close without
    // a reset reports FD_CLOSE with error 0.
    case 0:
      return 0;
    case EINTR:
      return WSAEINTR;
    case EBADF:
      return WSAENOTSOCK;  // a handle that is no open socket
    case EPERM:
    case EACCES:
      return WSAEACCES;
    case EFAULT:
      return WSAEFAULT;
    case EINVAL:
      return WSAEINVAL;
    // The per-process and the system-wide descriptor limit look the same to the caller.
    case EMFILE:
    case ENFILE:
      return WSAEMFILE;
    // A separate EWOULDBLOCK label would be a duplicate case and not compile.
    case EAGAIN:  // EWOULDBLOCK is the same value here
    // A non-blocking connect that has started: the library says "would block" and reports the
    // outcome with FD_CONNECT.
    case EINPROGRESS:
      return WSAEWOULDBLOCK;
    case EALREADY:
      return WSAEALREADY;
    case ENOTSOCK:
      return WSAENOTSOCK;
    case EDESTADDRREQ:
      return WSAEDESTADDRREQ;
    case EMSGSIZE:
      return WSAEMSGSIZE;
    case EPROTOTYPE:
      return WSAEPROTOTYPE;
    case ENOPROTOOPT:
      return WSAENOPROTOOPT;
    case EPROTONOSUPPORT:
      return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT:
      return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP:
      return WSAEOPNOTSUPP;  // ENOTSUP is the same value here
    case EPFNOSUPPORT:
      return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT:
      return WSAEAFNOSUPPORT;
    case EADDRINUSE:
      return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
      return WSAEADDRNOTAVAIL;
    case ENETDOWN:
      return WSAENETDOWN;
    case ENETUNREACH:
      return WSAENETUNREACH;
    case ENETRESET:
      return WSAENETRESET;
    case ECONNABORTED:
      return WSAECONNABORTED;
    case ECONNRESET:
      return WSAECONNRESET;
    case ENOMEM:
    case ENOBUFS:
      return WSAENOBUFS;
    case EISCONN:
      return WSAEISCONN;
    case ENOTCONN:
      return WSAENOTCONN;
    // A write to a connection that can no longer send gives EPIPE, reported like a send after
    // shutdown.
    case ESHUTDOWN:
    case EPIPE:
      return WSAESHUTDOWN;
    case ETIMEDOUT:
      return WSAETIMEDOUT;
    case ECONNREFUSED:
      return WSAECONNREFUSED;
    case ELOOP:
      return WSAELOOP;
    case ENAMETOOLONG:
      return WSAENAMETOOLONG;
    case EHOSTDOWN:
      return WSAEHOSTDOWN;
    case EHOSTUNREACH:
      return WSAEHOSTUNREACH;
    // An errno without a case of its own is indistinguishable from EINVAL.
    default:
      return WSAEINVAL;
  }
}

}  // namespace platform
