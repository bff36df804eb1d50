// The socket control: the hidden window, notification dispatch, the timer, events and the
// socket layer's debug-log texts.

#include "net/SockControl.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <optional>

#include "net/ErrorTexts.h"
#include "net/Exceptions.h"
#include "net/Format.h"
#include "net/WinSockAccess.h"

namespace ip {

namespace {

// SetTimerInterval kills and sets the window's timer under this one id, so a new interval replaces
// the running timer instead of adding a second.
constexpr platform::UINT_PTR TimerId = 1;
// Milliseconds: the constructor starts the timer with this, about two ticks a second.
constexpr std::uint32_t DefaultTimerInterval = 500;

// The count comes before the socket here, while the two API texts below start with the value;
// FormatSockLogEntry must pass its arguments in the matching order.
constexpr const char* SLogRead = "Read - %d %s read from socket %d\r\n";
constexpr const char* SLogWrite = "Write - %d %s written to socket %d\r\n";
constexpr const char* SLogRecv = "[%d] Recv API: %d %s read\r\n";
constexpr const char* SLogSend = "[%d] Send API: %d %s written\r\n";

// One dump row: offset, two groups of eight hexadecimal pairs, the sixteen bytes as characters.
constexpr const char* SLogDumpRow =
    "  %6.6x: 00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00 : 0000000000000000\r\n";
// The three columns are counted from SLogDumpRow after formatting: two spaces, six offset digits,
// a colon and a space make 10; eight pairs of three columns and one extra space lead to 35; eight
// more pairs, the colon and its space lead to 61. A change to the row text must change these too.
constexpr std::size_t DumpFirstGroup = 10;   // 0-based column of the first pair
constexpr std::size_t DumpSecondGroup = 35;  // of the ninth pair
constexpr std::size_t DumpCharacters = 61;   // of the first character

// The function-local static is built on first use, so a display can be set or asked for during
// static initialisation elsewhere.
TIpExceptionDisplay& ExceptionDisplay() {
  static TIpExceptionDisplay display;
  return display;
}

// Formats one template row per 16 bytes and overwrites its zeros in place. With Count 18 the
// second row starts at offset 000010, shows two pairs and blanks the other fourteen. A Count of 0
// gives an empty text.
std::string DumpBytes(const unsigned char* Data, std::size_t Count) {
  static const char hex[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t offset = 0; offset < Count; offset += 16) {
    std::string row = FormatText(SLogDumpRow, static_cast<unsigned>(offset));
    for (std::size_t i = 0; i < 16; ++i) {
      // Each pair takes three columns, and the second group starts afresh at its own column: byte
      // 9 goes to 35 + 1 * 3 = 38.
      const std::size_t pair = (i < 8 ? DumpFirstGroup : DumpSecondGroup) + (i % 8) * 3;
      if (offset + i < Count) {
        const unsigned char b = Data[offset + i];
        row[pair] = hex[b >> 4];
        row[pair + 1] = hex[b & 0x0F];
        // Bytes outside printable ASCII (32 to 126) appear as dots, so control characters in the
        // data cannot break the row.
        row[DumpCharacters + i] = (b < 32 || b > 126) ? '.' : static_cast<char>(b);
      } else {
        // Past the end of the data the template's zeros must go, or they would read as real zero
        // bytes.
        row[pair] = row[pair + 1] = ' ';
        row[DumpCharacters + i] = ' ';
      }
    }
    text += row;
  }
  return text;
}

constexpr const char* BroadcastText = "255.255.255.255";
// All bits set, so the value is the same in host and network byte order.
constexpr std::uint32_t BroadcastAddress = 0xFFFFFFFFu;

bool IsDigitChar(char C) { return C >= '0' && C <= '9'; }

// A server text of a single name before a colon ("localhost:2525") names that host, whatever
// follows the colon. URL splitting reads a dotless word before a colon as a scheme, which would
// send the letter to the port digits taken as an address. A path or a user part after the
// colon leaves the text to URL splitting.
bool SplitNameBeforeColon(const std::string& Text, std::string& Host) {
  const std::string trimmed = TrimSpaces(Text);
  const std::size_t colon = trimmed.find(':');
  if (colon == 0 || colon == std::string::npos) return false;
  const auto isNameChar = [](char C) {
    return std::isalnum(static_cast<unsigned char>(C)) || C == '-' || C == '_';
  };
  if (!std::all_of(trimmed.begin(), trimmed.begin() + colon, isNameChar) ||
      trimmed.find_first_of("/\\@", colon + 1) != std::string::npos) {
    return false;
  }
  Host = trimmed.substr(0, colon);
  return true;
}

// The port exactly as typed: from the colon after the host to the end of the host part (a
// slash, or the end of the text); none without that colon. URL splitting keeps only the leading
// digits, so "host:2525x" would become port 2525, and "host:abc" or "host:" the default port.
std::optional<std::string> TypedPort(const std::string& Text) {
  std::string hostPart = TrimSpaces(Text);
  const std::size_t colon = hostPart.find(':');
  if (colon != std::string::npos && hostPart.compare(colon, 3, "://") == 0)
    hostPart.erase(0, colon + 3);
  // The search gives npos when there is no slash, and erase would throw for that position; the
  // minimum turns it into an erase at the end, which removes nothing.
  hostPart.erase(std::min(hostPart.find_first_of("/\\"), hostPart.size()));
  // The last @ ends the user part, so a password may itself contain one.
  if (const std::size_t at = hostPart.rfind('@'); at != std::string::npos)
    hostPart.erase(0, at + 1);
  const std::size_t portColon = hostPart.find(':');
  if (portColon == std::string::npos) return std::nullopt;
  // "host:" gives an empty text rather than no value, which lets ParseAddresses refuse it instead
  // of taking the default port.
  return hostPart.substr(portColon + 1);
}

// A port is 1 to 65535 in decimal digits; anything else is refused before a socket exists,
// rather than read as its leading digits or as no port at all.
std::uint16_t PortValue(const std::string& AddressText, const std::string& Port) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(Port.data(), Port.data() + Port.size(), value);
  // The conversion stops at the first character that is not a digit and still succeeds, so "2525x"
  // is caught only by the digit test. Numbers too large for 32 bits are caught by the error code,
  // and 0 or 70000 by the range. Leading zeros pass: "0025" is 25.
  if (Port.empty() || !std::all_of(Port.begin(), Port.end(), IsDigitChar) || error != std::errc() ||
      value < 1 || value > 65535) {
    throw EIpWinSockError(FormatText(SInvalidPort, Port.c_str(), AddressText.c_str()));
  }
  return static_cast<std::uint16_t>(value);
}

// The zeroed fields mean any local address and port 0; ParseAddresses starts from the same record
// and fills in both.
sockaddr_in AnyAddress() {
  sockaddr_in any{};
  any.sin_family = AF_INET;
  return any;
}

}  // namespace

void SetExceptionDisplay(TIpExceptionDisplay Display) { ExceptionDisplay() = std::move(Display); }

// Does nothing when no display is set, so the exceptions that end here are then dropped silently.
void ShowException(const std::exception& E) {
  if (ExceptionDisplay()) ExceptionDisplay()(E);
}

// ---- Life -------------------------------------------------------------------------------------

TIpSockControl::TIpSockControl() {
  // The window comes first because the timer set below belongs to it. The callback holds this
  // object's address, so the window must not outlive the control; the destructor destroys it last.
  FWindowHandle = platform::CreateWindow(
      [this](platform::UINT Msg, platform::WPARAM WParam, platform::LPARAM LParam) {
        TIpWindowMessage message{Msg, WParam, LParam, 0};
        HandleNotification(message);
        return message.Result;
      });
  FDebugLog = std::make_unique<TIpDebugLog>(this);
  FEventLog = std::make_unique<TIpEventLog>(this);
  FDataInits = std::make_unique<TIpDataInits>();
  FEventLog->SetDateTimeFormat(SDefaultDateTimeFormat);
  FEventLog->SetFileName("event.log");
  FBindAddress = AnyAddress();
  // When a constructor throws, the destructor does not run, so the window has to be destroyed here
  // if no timer is to be had; the logs and the other members release themselves.
  try {
    SetTimerInterval(DefaultTimerInterval);
  } catch (...) {
    platform::DestroyWindow(FWindowHandle);
    throw;
  }
  FStatusEvents = AllStatusEvents;
  SetSocketKind(0);
}

TIpSockControl::~TIpSockControl() {
  // Stops the ticks before anything they could use is taken down.
  SetTimerInterval(0);
  {
    std::lock_guard lock(FPendingLookupsLock);
    // Each lookup is cancelled before its record goes, because removing the record frees the
    // buffer the reply is written into.
    while (!FPendingLookups.empty()) {
      if (WinSockStarted()) WinSockAccess().WSACancelAsyncRequest()(FPendingLookups.back().Handle);
      FPendingLookups.pop_back();
    }
  }
  if (FDebugLog && !FDebugLog->BufferEmpty()) {
    // The log is written while the component goes; a file that cannot be written must not
    // stop the rest of the teardown.
    try {
      FDebugLog->WriteLogFile();
    } catch (const std::exception& e) {
      ShowException(e);
    }
  }
  // Frees the sockets still waiting, whatever their use counts say, while the window and the other
  // members still exist.
  FreeReleasedSockets();
  platform::DestroyWindow(FWindowHandle);
}

// ---- Properties -------------------------------------------------------------------------------

void TIpSockControl::SetSocketKind(std::uint8_t Kind) {
  // The kind decides the protocol name and socket type, so it can change only while the control is
  // inactive.
  if (IsActive()) throw EIpActiveError();
  // A kind other than 0 or 1 is stored but leaves the protocol name and socket type as they were.
  FSocketKind = Kind;
  if (Kind == 0) {
    FProtocolName = "tcp";
    FSocketType = 1;
  } else if (Kind == 1) {
    FProtocolName = "udp";
    FSocketType = 2;
  }
}

void TIpSockControl::SetTimerInterval(std::uint32_t Value) {
  // Setting the current interval again leaves the running timer undisturbed, so its next tick is
  // not put off.
  if (Value == FTimerInterval) return;
  FTimerInterval = Value;
  platform::KillTimer(FWindowHandle, TimerId);
  if (Value == 0) return;
  if (platform::SetTimer(FWindowHandle, TimerId, Value) == 0) throw EOutOfResources(SNoTimers);
  // Time is counted from here, so the first tick does not report the period in which no timer ran.
  FLastTick = platform::GetTickCount();
}

// ---- Operations -------------------------------------------------------------------------------

std::int32_t TIpSockControl::SendText(platform::SOCKET Socket, std::string_view Text,
                                      const TIpSendOptions& Options) {
  // Holds the socket for the length of the call: if a handler run by QueueData releases it,
  // LeaveSocketUse frees it only on the way out, and the pointer below stays good until then. The
  // hold also ends when SocketByHandle raises for an unknown handle.
  TIpSocketUse use(*this, Socket);
  TIpDataSocket* socket = SocketByHandle(Socket, true);
  return socket->QueueData(Text.data(), static_cast<std::int32_t>(Text.size()), Options);
}

std::string TIpSockControl::LocalHostName() {
  char name[256] = {};
  // A failed call gives an empty name. The length search is bounded by the buffer, so a name that
  // fills it without a terminator is not read past its end.
  if (WinSockAccess().gethostname()(name, sizeof name) != 0) return {};
  return std::string(name, strnlen(name, sizeof name));
}

void TIpSockControl::ResetStatistics(platform::SOCKET Socket) {
  TIpDataSocket* socket = SocketByHandle(Socket, true);
  auto lock = socket->Guard();
  socket->ResetStatistics();
}

void TIpSockControl::GetStatistics(platform::SOCKET Socket, TIpSockStatRec& StatRec) {
  TIpDataSocket* socket = SocketByHandle(Socket, true);
  // The record is copied under the socket's lock, so the counters in it belong to the same moment.
  auto lock = socket->Guard();
  StatRec = socket->Statistics();
}

std::string TIpSockControl::WinSockDescription() { return WinSockAccess().WsaData.szDescription; }

std::string TIpSockControl::WinSockSystemStatus() { return WinSockAccess().WsaData.szSystemStatus; }

std::uint16_t TIpSockControl::WinSockVersion() { return WinSockAccess().WsaData.wVersion; }

void TIpSockControl::ParseAddress(const std::string& AddressText, sockaddr_in& RemoteAddr,
                                  std::uint16_t DefaultPort) {
  // Keeps the first address only; ParseAddresses gives them all, for a caller that wants to try
  // the next one.
  RemoteAddr = ParseAddresses(AddressText, DefaultPort).front();
}

std::string TIpSockControl::HostOfAddress(const std::string& AddressText) {
  std::string host;
  if (!SplitNameBeforeColon(AddressText, host)) {
    TIpAddrRec rec;
    ParseUrl(AddressText, rec);
    host = rec.Host;
  }
  return host;
}

std::string TIpSockControl::PortOfAddress(const std::string& AddressText) {
  // Here a missing port and an empty one ("host:") look the same; ParseAddresses asks TypedPort
  // itself because it must tell them apart.
  return TypedPort(AddressText).value_or("");
}

std::vector<sockaddr_in> TIpSockControl::ParseAddresses(const std::string& AddressText,
                                                        std::uint16_t DefaultPort) {
  const std::string host = HostOfAddress(AddressText);
  // Refused before the port is looked at or a name is resolved.
  if (host.empty()) throw EIpWinSockError(SNoDestination);
  const std::optional<std::string> port = TypedPort(AddressText);
  sockaddr_in remote = AnyAddress();
  // Only a text without a port colon gets DefaultPort. The port is checked before the host is
  // resolved, so a bad one costs no lookup.
  remote.sin_port = WinSockAccess().htons()(port ? PortValue(AddressText, *port) : DefaultPort);
  // The broadcast address is recognised by its text and never goes to the resolver.
  const std::vector<std::uint32_t> addresses =
      host == BroadcastText ? std::vector<std::uint32_t>{BroadcastAddress} : ResolveAddresses(host);
  std::vector<sockaddr_in> remotes;
  for (const std::uint32_t address : addresses) {
    // Addresses are kept in network byte order throughout, so they are stored without conversion;
    // family and port carry over from one copy to the next.
    remote.sin_addr.s_addr = address;
    remotes.push_back(remote);
  }
  return remotes;
}

std::string TIpSockControl::AddressToText(std::uint32_t Address) {
  in_addr in{};
  in.s_addr = Address;
  const char* text = WinSockAccess().inet_ntoa()(in);
  return text ? text : "";
}

int TIpSockControl::AddressCount(const hostent* Entry) {
  if (Entry == nullptr || Entry->h_addr_list == nullptr) return 0;
  // The list ends at a null pointer; the limit of 256 bounds the walk if none turns up.
  int count = 0;
  while (count < 256 && Entry->h_addr_list[count] != nullptr) ++count;
  return count;
}

std::uint32_t TIpSockControl::HostAddress(const hostent* Entry, int Index) {
  // Index 0 is exempt from the check, so a reply without any address gives 0 instead of raising.
  // With one address, index 1 raises.
  if (Index != 0 && Index >= AddressCount(Entry)) throw EIpIndexError();
  if (Entry == nullptr || Entry->h_addr_list == nullptr || Entry->h_addr_list[Index] == nullptr)
    return 0;
  std::uint32_t address = 0;
  // The list holds plain char pointers with no promised alignment, hence a copy rather than a
  // cast. The result stays in network order.
  std::memcpy(&address, Entry->h_addr_list[Index], sizeof address);
  return address;
}

char* TIpSockControl::AddPendingLookup(platform::HANDLE Handle, TIpAsyncRequestKind Kind) {
  std::lock_guard lock(FPendingLookupsLock);
  TIpLookupRecord record;
  record.Handle = Handle;
  record.Kind = Kind;
  record.Buffer = std::make_unique<char[]>(LookupBufferSize);
  // Taken before the record is moved, which empties its pointer. The buffer itself stays where it
  // is when records move, so the returned address holds until the lookup's record is removed.
  char* buffer = record.Buffer.get();
  FPendingLookups.push_back(std::move(record));
  return buffer;
}

std::size_t TIpSockControl::PendingLookupCount() {
  std::lock_guard lock(FPendingLookupsLock);
  return FPendingLookups.size();
}

void TIpSockControl::RegisterWindow(platform::HWND Window) { FNotifyWindows.push_back(Window); }

// Removes one entry per call, so a window registered twice needs two calls; an unknown window is
// ignored.
void TIpSockControl::UnregisterWindow(platform::HWND Window) {
  auto it = std::find(FNotifyWindows.begin(), FNotifyWindows.end(), Window);
  if (it != FNotifyWindows.end()) FNotifyWindows.erase(it);
}

// This class keeps no sockets of its own, so every handle is missing here: it raises or returns
// null as asked, and callers passing false must test for null.
TIpDataSocket* TIpSockControl::SocketByHandle(platform::SOCKET, bool RaiseIfMissing) {
  if (RaiseIfMissing) throw EIpNoSocketError();
  return nullptr;
}

// ---- Debug-log texts --------------------------------------------------------------------------

std::string TIpSockControl::FormatSockLogEntry(std::uint32_t Value, std::uint32_t Kind,
                                               const void* Data, std::int32_t Count) {
  const char* unit = Count == 1 ? "byte" : "bytes";
  const int value = static_cast<int>(Value);
  std::string text;
  switch (Kind) {
    case LogKindReadData:
      text = FormatText(SLogRead, Count, unit, value);
      break;
    case LogKindWriteData:
      text = FormatText(SLogWrite, Count, unit, value);
      break;
    case LogKindRecvApi:
      text = FormatText(SLogRecv, value, Count, unit);
      break;
    case LogKindSendApi:
      text = FormatText(SLogSend, value, Count, unit);
      break;
    default:
      // An empty text tells the caller that the kind is not one of these four.
      return {};
  }
  // An entry with a count but no data gets the heading line alone. The test for a positive Count
  // also keeps a negative one from turning into a huge size in the cast.
  if (Data != nullptr && Count > 0)
    text += DumpBytes(static_cast<const unsigned char*>(Data), static_cast<std::size_t>(Count));
  return text;
}

std::string TIpSockControl::FormatLogEntry(std::uint32_t Value, std::uint32_t Kind,
                                           const void* Data, std::int32_t Count) const {
  return FormatSockLogEntry(Value, Kind, Data, Count);
}

// ---- Dispatchers ------------------------------------------------------------------------------

void TIpSockControl::DoAddressReply(platform::HANDLE Handle, std::uint32_t Address) {
  if (OnAddressReply) OnAddressReply(this, Handle, Address);
}

void TIpSockControl::DoError(platform::SOCKET Socket, std::int32_t ErrCode,
                             const std::string& ErrStr) {
  if (OnError) OnError(this, Socket, ErrCode, ErrStr);
}

void TIpSockControl::DoErrorReply(platform::HANDLE Handle, std::int32_t ErrCode,
                                  const std::string& ErrStr) {
  if (OnErrorReply) OnErrorReply(this, Handle, ErrCode, ErrStr);
}

void TIpSockControl::DoIdleTimeout(platform::SOCKET Socket, bool& Reset) {
  // Reset is passed by reference for the handler to change; without a handler the caller's value
  // stands.
  if (OnIdleTimeout) OnIdleTimeout(this, Socket, Reset);
}

void TIpSockControl::DoItemSent(platform::SOCKET Socket, std::int32_t ItemId,
                                std::int32_t Remaining) {
  if (OnItemSent) OnItemSent(this, Socket, ItemId, Remaining);
}

void TIpSockControl::DoNameReply(platform::HANDLE Handle, const std::string& HostName) {
  if (OnNameReply) OnNameReply(this, Handle, HostName);
}

void TIpSockControl::DoPortReply(platform::HANDLE Handle, std::int32_t Port) {
  if (OnPortReply) OnPortReply(this, Handle, Port);
}

void TIpSockControl::DoServiceReply(platform::HANDLE Handle, const std::string& Service) {
  if (OnServiceReply) OnServiceReply(this, Handle, Service);
}

void TIpSockControl::DoReadLine(platform::SOCKET Socket, const std::string& Line) {
  // Direct delivery runs the handler inside the caller, before the socket has finished with its
  // received data.
  if (FDirectLineEvents) {
    if (OnReadLine) OnReadLine(this, Socket, Line);
    return;
  }
  // Posting lets the socket's receive loop finish before application code runs.
  auto record = std::make_unique<TIpLineRecord>(TIpLineRecord{Line});
  // The message carries only the record's address, while FPostedLines owns the record until
  // HandlePostedLine takes it out. A failed post adds nothing to the list.
  if (platform::PostMessage(FWindowHandle, IpReadLineMessage, static_cast<platform::WPARAM>(Socket),
                            reinterpret_cast<platform::LPARAM>(record.get())))
    FPostedLines.push_back(std::move(record));
}

void TIpSockControl::DoStatus(platform::SOCKET Socket, TIpStatusType Event,
                              const TIpConnRec& Connection) {
  // The statistics are fetched only when a handler wants this event, and GetStatistics raises when
  // the socket cannot be found, so the handle must still be known here.
  if (OnStatus && (FStatusEvents & StatusBit(Event)) != 0) {
    TIpSockStatRec statistics;
    GetStatistics(Socket, statistics);
    RaiseStatus(Socket, Event, Connection, statistics);
  }
  if (Event != stConnect && Event != stDisconnect) return;
  const std::string local =
      AddressToText(Connection.LocalAddress) + ":" + std::to_string(Connection.LocalPort);
  const std::string remote =
      AddressToText(Connection.RemoteAddress) + ":" + std::to_string(Connection.RemotePort);
  if (FEventLog)
    FEventLog->AddEvent(FormatText(Event == stConnect ? SEventConnect : SEventClose, local.c_str(),
                                   remote.c_str()));
}

void TIpSockControl::RaiseStatus(platform::SOCKET Socket, TIpStatusType Event,
                                 const TIpConnRec& Connection, const TIpSockStatRec& StatRec) {
  // Calls the handler without a test; DoStatus has made sure that one is set.
  OnStatus(this, Socket, Event, Connection, StatRec);
}

// ---- The window procedure ---------------------------------------------------------------------

void TIpSockControl::HandleNotification(TIpWindowMessage& Message) {
  // Exceptions are caught within this method, so a failing handler does not unwind into the
  // window's message dispatch.
  if (Message.Msg == platform::WM_TIMER) {
    try {
      TimerTick();
    } catch (const std::exception& e) {
      // The timer is stopped before the exception is shown; otherwise a lasting fault would be
      // shown again at every tick, even while a display that runs messages is still open.
      SetTimerInterval(0);
      ShowException(e);
    }
    return;
  }
  if (Message.Msg == platform::WM_QUERYENDSESSION) {
    // A nonzero result tells the system that this window does not object to the session ending.
    Message.Result = 1;
    return;
  }
  // For most messages WParam is the socket; for a lookup reply it is the lookup's handle.
  const auto socket = static_cast<platform::SOCKET>(Message.WParam);
  try {
    switch (Message.Msg) {
      case IpLookupReplyMessage:
        HandleLookupReply(static_cast<platform::HANDLE>(Message.WParam), Message.LParam);
        break;
      case IpSocketNotifyMessage:
        HandleSocketNotify(socket, Message.LParam);
        break;
      case CloseAfterMessage:
        HandleFreeSocket(socket);
        break;
      case IpReadLineMessage:
        HandlePostedLine(socket, Message.LParam);
        break;
      case IpTerminalSizeMessage:
        HandleTerminalSize(socket);
        break;
      default:
        break;
    }
  } catch (const EIpWinSockError& e) {
    // DoError runs application code that may raise in its turn, and a neighbouring catch clause
    // does not cover this one, hence the inner try.
    try {
      DoError(socket, e.ErrorCode, e.what());
    } catch (const std::exception& again) {
      ShowException(again);
    }
  } catch (const std::exception& e) {
    ShowException(e);
  }
}

void TIpSockControl::HandleSocketNotify(platform::SOCKET Socket, platform::LPARAM LParam) {
  // Handlers may close the socket they are called for; the hold keeps an object given to
  // ReleaseSocket alive until the notification is done.
  TIpSocketUse use(*this, Socket);
  // The low word is the event and the high word the error: 0x274D0010 is FD_CONNECT with error
  // 10061, connection refused.
  const int event = platform::WSAGETSELECTEVENT(LParam);
  const int error = platform::WSAGETSELECTERROR(LParam);
  if (error != 0) {
    // A retry that takes over hides the failure from the application; only when it declines is the
    // error reported.
    if (event == platform::FD_CONNECT && RetryConnect(Socket, error)) return;
    DoError(Socket, error, SocketErrorMessage(error, SocketEventName(event)));
    // A close that arrives with an error still has to tear the socket down. The error goes out
    // first, while the socket can still be found.
    if (event == platform::FD_CLOSE) HandleCloseEvent(Socket);
    return;
  }
  switch (event) {
    case platform::FD_READ:
      HandleReadEvent(Socket);
      break;
    case platform::FD_WRITE:
      HandleWriteEvent(Socket);
      break;
    case platform::FD_OOB:
      HandleOobEvent(Socket);
      break;
    case platform::FD_ACCEPT:
      HandleAcceptEvent(Socket);
      break;
    case platform::FD_CONNECT:
      HandleConnectEvent(Socket);
      break;
    case platform::FD_CLOSE:
      HandleCloseEvent(Socket);
      break;
    default:
      break;
  }
}

void TIpSockControl::HandleLookupReply(platform::HANDLE Handle, platform::LPARAM LParam) {
  TIpLookupRecord record;
  {
    std::lock_guard lock(FPendingLookupsLock);
    auto it = std::find_if(FPendingLookups.begin(), FPendingLookups.end(),
                           [Handle](const TIpLookupRecord& R) { return R.Handle == Handle; });
    // A reply whose lookup is no longer pending is ignored.
    if (it == FPendingLookups.end()) return;
    // The record moves into the local one, which keeps the reply buffer alive until the handlers
    // return. They run after the lock is released, since one that starts another lookup needs the
    // same lock.
    record = std::move(*it);
    FPendingLookups.erase(it);
  }
  // The error is in the high word, 0x2AF90000 giving 11001, host not found. The unsigned cast
  // keeps sign bits out of the shift.
  const int error = static_cast<int>((static_cast<std::uint32_t>(LParam) >> 16) & 0xFFFF);
  if (error != 0) {
    DoErrorReply(Handle, error, SocketErrorMessage(error, AsyncRequestName(record.Kind)));
    return;
  }
  // Both pointers view the same buffer; the record's kind decides which of the two may be read.
  const auto* host = reinterpret_cast<const hostent*>(record.Buffer.get());
  const auto* service = reinterpret_cast<const servent*>(record.Buffer.get());
  switch (record.Kind) {
    case arkHostByName:
      // A reply without an address is passed on as 0.
      DoAddressReply(Handle, HostAddress(host, 0));
      break;
    case arkHostByAddr:
      DoNameReply(Handle, host->h_name ? host->h_name : "");
      break;
    case arkServByName:
      // The service record holds the port in network byte order, and the handler gets the plain
      // number.
      DoPortReply(Handle, ntohs(static_cast<std::uint16_t>(service->s_port)));
      break;
    case arkServByPort:
      DoServiceReply(Handle, service->s_name ? service->s_name : "");
      break;
  }
}

void TIpSockControl::HandlePostedLine(platform::SOCKET Socket, platform::LPARAM LParam) {
  const auto* posted = reinterpret_cast<const TIpLineRecord*>(LParam);
  // The address from the message is only compared until it is found in the list, so a message
  // whose record is gone is dropped without touching freed memory.
  auto it = std::find_if(FPostedLines.begin(), FPostedLines.end(),
                         [posted](const auto& R) { return R.get() == posted; });
  if (it == FPostedLines.end()) return;
  // The line is taken out and its record erased before the handler runs, so nothing is left behind
  // if the handler raises or lets further messages in.
  const std::string line = std::move((*it)->Line);
  FPostedLines.erase(it);
  TIpSocketUse use(*this, Socket);
  if (OnReadLine) OnReadLine(this, Socket, line);
}

void TIpSockControl::HandleFreeSocket(platform::SOCKET Socket) {
  // The application may have closed and freed the socket before this message came up.
  if (SocketByHandle(Socket, false) != nullptr) FreeSocket(Socket);
}

void TIpSockControl::HandleTerminalSize(platform::SOCKET Socket) {
  TIpSocketUse use(*this, Socket);
  if (TIpDataSocket* socket = SocketByHandle(Socket, false)) socket->SendWindowSize();
}

// ---- Notification handlers --------------------------------------------------------------------

void TIpSockControl::HandleAcceptEvent(platform::SOCKET) {}

void TIpSockControl::HandleCloseEvent(platform::SOCKET Socket) {
  if (TIpDataSocket* socket = SocketByHandle(Socket, false)) socket->HandleClose();
  // A handler run during the close may have freed the socket already.
  if (SocketByHandle(Socket, false) != nullptr) FreeSocket(Socket);
}

void TIpSockControl::HandleConnectEvent(platform::SOCKET Socket) {
  // A notification can arrive after its socket has gone, so a missing one is passed over here, as
  // in the handlers below, rather than raised.
  if (TIpDataSocket* socket = SocketByHandle(Socket, false)) socket->HandleConnect();
}

// No retry at this level, so each failed connect is reported through DoError.
bool TIpSockControl::RetryConnect(platform::SOCKET, std::int32_t) { return false; }

void TIpSockControl::HandleOobEvent(platform::SOCKET Socket) {
  if (TIpDataSocket* socket = SocketByHandle(Socket, false)) socket->HandleOutOfBand();
}

void TIpSockControl::HandleReadEvent(platform::SOCKET Socket) {
  if (TIpDataSocket* socket = SocketByHandle(Socket, false)) socket->HandleRead();
}

void TIpSockControl::HandleWriteEvent(platform::SOCKET Socket) {
  if (TIpDataSocket* socket = SocketByHandle(Socket, false)) socket->HandleWrite();
}

// ---- Timer ------------------------------------------------------------------------------------

void TIpSockControl::TimerTick() {
  const std::uint32_t now = platform::GetTickCount();
  // A count below the last one means the 32-bit millisecond counter has wrapped, which happens
  // about every 49.7 days.
  const std::uint32_t elapsed = now < FLastTick ? (0xFFFFFFFFu - FLastTick) + now : now - FLastTick;
  // Moved on before TimerElapsed, so that an exception or a nested tick there does not count the
  // same interval twice.
  FLastTick = now;
  TimerElapsed(elapsed);
}

void TIpSockControl::TimerElapsed(std::uint32_t) {}

// ---- Deferred freeing -------------------------------------------------------------------------

TIpSockControl::TIpSocketUse::TIpSocketUse(TIpSockControl& Control, platform::SOCKET Socket)
    : FControl(Control), FSocket(Socket) {
  Control.EnterSocketUse(Socket);
}

TIpSockControl::TIpSocketUse::~TIpSocketUse() { FControl.LeaveSocketUse(FSocket); }

void TIpSockControl::EnterSocketUse(platform::SOCKET Socket) {
  // One record per handle with a count, since uses nest: a notification handler may call SendText
  // for the same socket.
  for (TIpSocketUseCount& use : FSocketUses)
    if (use.Socket == Socket) {
      ++use.Count;
      return;
    }
  FSocketUses.push_back({Socket, 1});
}

void TIpSockControl::LeaveSocketUse(platform::SOCKET Socket) {
  auto it = std::find_if(FSocketUses.begin(), FSocketUses.end(),
                         [Socket](const TIpSocketUseCount& U) { return U.Socket == Socket; });
  // Only the end of the outermost use goes on to free anything.
  if (it == FSocketUses.end() || --it->Count > 0) return;
  // SocketInUse goes by the presence of a record, not its count, so the record must go before the
  // partition below or this handle's sockets would still seem in use.
  FSocketUses.erase(it);
  if (FReleasedSockets.empty()) return;
  // Free what waited for this handle's operations; the others still wait for theirs.
  auto waiting = std::stable_partition(
      FReleasedSockets.begin(), FReleasedSockets.end(),
      [this](const std::unique_ptr<TIpBaseSocket>& S) { return SocketInUse(S->SocketHandle()); });
  // The finished sockets move to a local list that is destroyed on return, after the member list
  // has been trimmed, so a destructor that comes back here finds it in order.
  std::vector<std::unique_ptr<TIpBaseSocket>> done;
  std::move(waiting, FReleasedSockets.end(), std::back_inserter(done));
  FReleasedSockets.erase(waiting, FReleasedSockets.end());
}

bool TIpSockControl::SocketInUse(platform::SOCKET Socket) const {
  return std::any_of(FSocketUses.begin(), FSocketUses.end(),
                     [Socket](const TIpSocketUseCount& U) { return U.Socket == Socket; });
}

void TIpSockControl::ReleaseSocket(std::unique_ptr<TIpBaseSocket> Socket) {
  if (!Socket) return;
  // Takes ownership either way: a socket in use waits in FReleasedSockets for LeaveSocketUse, any
  // other is destroyed at once.
  if (SocketInUse(Socket->SocketHandle()))
    FReleasedSockets.push_back(std::move(Socket));
  else
    Socket.reset();
}

// Does not look at the use counts, so it suits only the teardown, when no operation on these
// sockets is still running.
void TIpSockControl::FreeReleasedSockets() { FReleasedSockets.clear(); }

}  // namespace ip
