#pragma once
// IpSock: the socket layer.
//
//   SocketTypes.h    status types, connection and statistics records, lookup kinds
//   Exceptions.h     EIpAccessException, EIpWinSockError, EIpActiveError, EIpIndexError,
//                    EIpNoSocketError, EIpProgrammerError
//   ErrorTexts.h     WinSockErrorText, AsyncRequestName, SocketEventName, SocketErrorMessage
//   WinSockAccess.h  TIpWinSockAccess, the binding to the socket library, and its one global
//                    instance (StartWinSock, WinSockAccess, StopWinSock)
//   Logs.h           TIpBaseLog, TIpDebugLog, TIpEventLog
//   SocketOwner.h    TIpSocketOwner, NumericAddress, LookupHost
//
// Texts: net/IpConst.h.

#include "net/ErrorTexts.h"
#include "net/Exceptions.h"
#include "net/IpConst.h"
#include "net/Logs.h"
#include "net/SocketOwner.h"
#include "net/SocketTypes.h"
#include "net/WinSockAccess.h"
