#pragma once
// IpConst: the texts of the socket layer. Messages are used as they stand; the ones with
// conversions are printf formats filled by the code that raises or logs them.

#include <cstdint>

namespace ip {

// ---- Exception messages -----------------------------------------------------------------------

// Code, WinSockErrorText(Code), name of the failed call.
inline constexpr const char* SWinSockErr = "WinSock Error (%d): %s, on API '%s'";
// Entry point name, the loader's text for the failed lookup.
inline constexpr const char* SAccessProcErr = "Win32 error loading '%s' pointer: %s";
inline constexpr const char* SActiveErr = "Cannot set property on an active socket";
inline constexpr const char* SIndexErr = "Index out of range";
inline constexpr const char* SNoSocketErr = "Socket not assigned";
inline constexpr const char* SNoStreamErr = "Stream not assigned";
// Asking for the binding outside StartWinSock() .. StopWinSock() is a fault of the caller.
inline constexpr const char* SWinSockNotStarted = "Socket library not started";

// ---- Socket library error codes ---------------------------------------------------------------

struct TIpErrorText {
  int Code;
  const char* Text;
};

inline constexpr TIpErrorText WinSockErrorTexts[] = {
    {10004, "Interrupted function call"},
    {10009, "Bad file descriptor"},
    {10013, "Permission denied"},
    {10014, "Bad address"},
    {10022, "Invalid argument"},
    {10024, "Too many open files"},
    {10035, "Resource temporarily unavailable"},
    {10036, "Operation now in progress"},
    {10037, "Operation already in progress"},
    {10038, "Socket operation on nonsocket"},
    {10039, "Destination address required"},
    {10040, "Message too long"},
    {10041, "Protocol wrong type for socket"},
    {10042, "Bad protocol option"},
    {10043, "Protocol not supported"},
    {10044, "Socket type not supported"},
    {10045, "Operation not supported"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported by protocol family"},
    {10048, "Address already in use"},
    {10049, "Cannot assign requested address"},
    {10050, "Network is down"},
    {10051, "Network is unreachable"},
    {10052, "Network dropped connection on reset"},
    {10053, "Software caused connection abort"},
    {10054, "Connection reset by peer"},
    {10055, "No buffer space available"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Cannot send after socket shutdown"},
    {10059, "Too many references; cannot splice"},
    {10060, "Connection timed out"},
    {10061, "Connection refused"},
    {10062, "Too many levels of symbolic links"},
    {10063, "File name too long"},
    {10064, "Host is down"},
    {10065, "No route to host"},
    {10066, "Directory not empty"},
    {10067, "Too many processes"},
    {10068, "Too many users"},
    {10069, "Disk quota exceeded"},
    {10070, "Stale NFS file handle"},
    {10071, "Too many levels of remote in path"},
    {10091, "Network subsystem is unavailable"},
    {10092, "WinSock DLL version not supported"},
    {10093, "Successful WSAStartup not yet performed"},
    {10101, "Graceful shutdown in progress"},
    {10102, "No more data available"},
    {10103, "Cancelled"},
    {10104, "Invalid procedure table from service provider"},
    {10105, "Invalid service provider version number"},
    {10106, "Unable to initialize a service provider"},
    {10107, "System call failure"},
    {10108, "Service not found"},
    {10109, "Type not found"},
    {10110, "No more data available"},
    {10111, "Lookup cancelled"},
    {10112, "Refused"},
    {11001, "Host not found"},
    {11002, "Nonauthoritative host not found"},
    {11003, "This is a nonrecoverable error"},
    {11004, "Valid name, no data record of requested type"},
    {11005, "At least one Reserve has arrived"},
    {11006, "At least one Path has arrived"},
    {11007, "There are no senders"},
    {11008, "There are no receivers"},
    {11009, "Reserve has been confirmed"},
    {11010, "Error due to lack of resources"},
    {11011, "Rejected for administrative reasons - bad credentials"},
    {11012, "Unknown or conflicting style"},
    {11013, "Problem filterspec or providerspecific buffer"},
    {11014, "Problem with some part of the flowspec"},
    {11015, "General error"},
};

// The reasons a user reads when a connection cannot be made or is lost, in plain words for the
// codes the socket library only names ("Could not connect to smtp.example.com:25: connection
// refused"); a code not listed here has no plain reason.
inline constexpr TIpErrorText PlainSocketReasons[] = {
    {10050, "the network is down"},
    {10051, "the network is unreachable"},
    {10052, "the network dropped the connection"},
    {10053, "the connection was aborted on this machine"},
    {10054, "connection reset by peer"},
    // A send after the peer closed: this library's own shutdown never lets one happen.
    {10058, "connection closed by peer"},
    {10060, "connection timed out"},
    {10061, "connection refused"},
    {10064, "the host is down"},
    {10065, "the host is unreachable"},
};

// Names of the asynchronous lookup kinds (TIpAsyncRequestKind 0..3) and of the notification
// events by bit (1, 2, 4, 8, 16, 32).
inline constexpr const char* AsyncRequestNames[] = {
    "WsaAsyncGetHostByName", "WsaAsyncGetHostByAddr", "WsaAsyncGetServByName",
    "WsaAsyncGetServByPort"};
inline constexpr const char* SocketEventNames[] = {"Fd_Read",   "Fd_Write",   "Fd_Oob",
                                                   "Fd_Accept", "Fd_Connect", "Fd_Close"};

// ---- Debug log --------------------------------------------------------------------------------

inline constexpr const char* SLogEnabled = "**** Logging Enabled\r\n";
inline constexpr const char* SLogDisabled = "**** Logging Disabled\r\n";
// Value, Kind, Data, Count.
inline constexpr const char* SLogUnknownEntry =
    "!!!! Unknown log entry : [%d][%8.8x][%8.8x][%8.8x]\r\n";
// Byte count of a data entry whose bytes were withheld (passwords, user names).
inline constexpr const char* SLogWithheldEntry = "(credentials, %u bytes, not logged)\r\n";
// Milliseconds since the log was made; a "." goes before the fifth character. The zero flag is
// moot beside the precision, which pads to seven digits already; the text stands as it always has.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
inline constexpr const char* SLogTimeStamp = "%07.7d : ";
#pragma GCC diagnostic pop

inline constexpr const char* SLogHeaderProduct = "RuvurOveve Darodari Zezodidevodu ";
inline constexpr const char* SLogHeaderCompiledWith = " compiled with ";
inline constexpr const char* SLogHeaderCompiler = "Unknown Compiler";
inline constexpr const char* SLogHeaderOs = "Operating System : ";
inline constexpr const char* SLogHeaderDescription = "Description : ";
inline constexpr const char* SLogHeaderVersion = "Negotiated Version : $%4.4x";
inline constexpr const char* SLogHeaderStatus = "System Status : ";

// Platform ids of the version record 0, 1, 2; any other id reads "Unknown".
inline constexpr const char* SOsPlatformNames[] = {"Win32s on Windows ", "Win32 on Windows ",
                                                   "Windows NT "};
inline constexpr const char* SOsUnknown = "Unknown";

// Value, command, option, direction.
inline constexpr const char* SLogTelnet = "[%d] Telnet %s %s %s";
// Commands 251..254.
inline constexpr const char* STelnetCommands[] = {"WILL", "WON'T", "DO", "DON'T"};
inline constexpr const char* STelnetReceived = "received.";
inline constexpr const char* STelnetSent = "sent.";
inline constexpr const char* STelnetUnknownByte = "[%d]";
inline constexpr const char* STelnetUnknownDirection = "[%8.8x]";
// Options 0..49 by number.
inline constexpr const char* STelnetOptions[] = {
    "transmit binary",
    "echo",
    "reconnect",
    "suppress go-ahead",
    "approx msg size",
    "status",
    "timing mark",
    "remote trans & echo",
    "output line width",
    "output page size",
    "output C/R disp",
    "output horz tabs",
    "output horz tab disp",
    "output FF disp",
    "output vert tabs",
    "output vert tab disp",
    "output linefeed disp",
    "extended ASCII",
    "logout",
    "byte macro",
    "data entry terminal subcommands",
    "SUPDUP",
    "SUPDUP output",
    "send location",
    "terminal type",
    "end of record",
    "TACACS user ID",
    "output marking",
    "terminal loc num",
    "Telnet3270 Regime",
    "X.3-Pad operations",
    "negotiate about window size",
    "terminal speed",
    "toggle flow control",
    "line mode",
    "X display location",
    "environment variables",
    "authentication",
    "encryption option",
    "new environment variables",
    "TN3270E",
    "XAUTH",
    "character set",
    "telnet remote serial port (RSP)",
    "com port control option",
    "telnet suppress local echo",
    "telnet start TLS",
    "KERMIT",
    "SEND-URL",
    "FORWARD_X",
};

// ---- Event log --------------------------------------------------------------------------------

inline constexpr const char* SDefaultDateTimeFormat = "yyyy.mm.dd hh:nn:ss";
// Local then remote "address:port".
inline constexpr const char* SEventConnect = "Connect: Loc: %s Rem: %s";
inline constexpr const char* SEventClose = "Close:   Loc: %s Rem: %s";

}  // namespace ip
