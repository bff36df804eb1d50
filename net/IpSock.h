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
//   SocketOwner.h    TIpSocketOwner, NumericAddress, LookupHost, ResolveAddress
//   BaseSocket.h     TIpBaseSocket, TIpSocksServerInfo, TIpBaseInits, TIpDataSettings,
//                    TIpDataInits, socket options, log options, receive modes, SOCKS versions
//   DataSocket.h     TIpDataSocket, TIpSendOptions; and the parts a data socket owns:
//     SendQueue.h        TIpSendItem, TIpSendQueue
//     SocksNegotiator.h  TIpSocksNegotiator, the SOCKS 4/4a/5 requests and replies
//     TlsStage.h         TIpTlsStage, a TLS session joined to the socket library
//     Telnet.h           TIpTelnetFilter, TIpTerminal, EscapeIac
//     LineFramer.h       TIpLineFramer, lines, blocks and stream writes from received bytes
//   SockControl.h    TIpSockControl (hidden window, notification dispatch, timer, events), the
//                    layer's window messages, EOutOfResources, ShowException
//   CustomClient.h   TIpCustomClient, the single-connection client
//   Tls.h            TIpTlsSettings, TIpTlsSession (TLS over memory, used by the data socket),
//                    the TLS error codes and texts
//
// Texts: net/IpConst.h.

#include "net/BaseSocket.h"
#include "net/CustomClient.h"
#include "net/DataSocket.h"
#include "net/ErrorTexts.h"
#include "net/Exceptions.h"
#include "net/IpConst.h"
#include "net/Logs.h"
#include "net/SockControl.h"
#include "net/SocketOwner.h"
#include "net/SocketTypes.h"
#include "net/Tls.h"
#include "net/WinSockAccess.h"
