#pragma once
// TIpSockControl: the base of the socket components. It owns a hidden window on the GUI thread's
// message queue that receives every socket notification, lookup reply, timer tick and the
// layer's own messages, and turns each into a call on the socket concerned or into an event. It
// owns what its sockets share (data settings, debug and event logs, socket kind, bind address)
// and is the owner its sockets report to.

#include <netinet/in.h>

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "net/DataSocket.h"
#include "net/Logs.h"
#include "net/SocketOwner.h"
#include "net/SocketTypes.h"
#include "platform/MessageQueue.h"
#include "platform/Sockets.h"
#include "support/IpUtils.h"

namespace ip {

// ---- Window messages --------------------------------------------------------------------------

// wParam lookup handle; lParam buffer length (low 16 bits) and error (high 16 bits).
inline constexpr platform::UINT IpLookupReplyMessage = 0x1290;
// wParam socket; lParam FD_ event (low 16 bits) and error (high 16 bits).
inline constexpr platform::UINT IpSocketNotifyMessage = 0x1291;
// To the registered windows: wParam socket, lParam IpConnectedNotice or IpDisconnectedNotice.
inline constexpr platform::UINT IpConnectionNotifyMessage = 0x1292;
// 0x1293 (CloseAfterMessage): a CloseAfter item has been written; the socket object is freed.
// A received line whose event is still to come: wParam socket, lParam a TIpLineRecord*.
inline constexpr platform::UINT IpReadLineMessage = 0x1294;
// 0x1295 (ReceiveMonitorMessage) goes to the receive monitors, not to this window.
// The attached terminal changed its size: wParam socket.
inline constexpr platform::UINT IpTerminalSizeMessage = 0x1296;

inline constexpr platform::LPARAM IpConnectedNotice = 0x00010001;
inline constexpr platform::LPARAM IpDisconnectedNotice = 0x00010002;

// The line carried by IpReadLineMessage, copied.
struct TIpLineRecord {
  std::string Line;
};

// A message as the hidden window's procedure sees it; Result goes back to the sender.
struct TIpWindowMessage {
  platform::UINT Msg = 0;
  platform::WPARAM WParam = 0;
  platform::LPARAM LParam = 0;
  platform::LRESULT Result = 0;
};

// ---- Exceptions and the application's exception display ---------------------------------------

// The system refused a resource (the component's timer).
class EOutOfResources : public EIpBaseException {
 public:
  using EIpBaseException::EIpBaseException;
};

inline constexpr const char* SNoTimers = "Not enough system timers available";

inline constexpr const char* SNoDestination = "Destination address required";
// The port as typed, then the whole address text.
inline constexpr const char* SInvalidPort =
    "Invalid port '%s' in address '%s' (a port is a number from 1 to 65535)";

// Where an exception that leaves a window message ends up: the application's standard display.
// Without one the exception is dropped, as when no application object exists.
using TIpExceptionDisplay = std::function<void(const std::exception& E)>;
void SetExceptionDisplay(TIpExceptionDisplay Display);
void ShowException(const std::exception& E);

// ---- Events -----------------------------------------------------------------------------------

class TIpSockControl;

// The status events for which OnStatus fires: bit (1 << TIpStatusType).
using TIpStatusSet = std::uint8_t;
inline constexpr TIpStatusSet StatusBit(TIpStatusType Event) {
  return static_cast<TIpStatusSet>(Event < 8 ? 1u << Event : 0u);
}
inline constexpr TIpStatusSet AllStatusEvents =
    StatusBit(stConnect) | StatusBit(stDisconnect) | StatusBit(stProgress);

using TIpAddressReplyEvent =
    std::function<void(TIpSockControl* Sender, platform::HANDLE Handle, std::uint32_t Address)>;
using TIpErrorEvent = std::function<void(TIpSockControl* Sender, platform::SOCKET Socket,
                                         std::int32_t ErrCode, const std::string& ErrStr)>;
using TIpErrorReplyEvent = std::function<void(TIpSockControl* Sender, platform::HANDLE Handle,
                                              std::int32_t ErrCode, const std::string& ErrStr)>;
using TIpIdleTimeoutEvent =
    std::function<void(TIpSockControl* Sender, platform::SOCKET Socket, bool& Reset)>;
using TIpItemSentEvent = std::function<void(TIpSockControl* Sender, platform::SOCKET Socket,
                                            std::int32_t ItemId, std::int32_t Remaining)>;
using TIpNameReplyEvent =
    std::function<void(TIpSockControl* Sender, platform::HANDLE Handle, const std::string& Name)>;
using TIpPortReplyEvent =
    std::function<void(TIpSockControl* Sender, platform::HANDLE Handle, std::int32_t Port)>;
using TIpReadLineEvent =
    std::function<void(TIpSockControl* Sender, platform::SOCKET Socket, const std::string& Line)>;
using TIpServiceReplyEvent = std::function<void(TIpSockControl* Sender, platform::HANDLE Handle,
                                                const std::string& Service)>;
using TIpStatusEvent =
    std::function<void(TIpSockControl* Sender, platform::SOCKET Socket, TIpStatusType Event,
                       const TIpConnRec& Connection, const TIpSockStatRec& StatRec)>;

// ---- TIpSockControl ---------------------------------------------------------------------------

class TIpSockControl : public TIpBaseComponent, public TIpSocketOwner {
 public:
  // Creates the hidden window, the logs and the data settings; starts the 500 ms timer; TCP.
  // Raises EOutOfResources when the timer cannot be set.
  TIpSockControl();
  // Stops the timer, cancels pending lookups, writes the debug log when it holds entries, then
  // destroys the window.
  ~TIpSockControl() override;
  TIpSockControl(const TIpSockControl&) = delete;
  TIpSockControl& operator=(const TIpSockControl&) = delete;

  // ---- What the sockets take from their owner
  platform::HWND WindowHandle() const override { return FWindowHandle; }
  std::int32_t SocketType() const override { return FSocketType; }
  TIpDebugLog* DebugLog() const override { return FDebugLog.get(); }
  // Socket data entries are written by this class's formatter, whatever the component.
  TIpLogFormatter LogFormatter() const override { return &FormatSockLogEntry; }

  // ---- Operations
  // Queues Text on the socket; 0 when it was written at once, else the item's id. Raises
  // EIpNoSocketError for a foreign handle and EIpWinSockError when send fails.
  std::int32_t SendText(platform::SOCKET Socket, std::string_view Text,
                        const TIpSendOptions& Options = {});
  // This machine's name; empty when the socket library cannot tell.
  static std::string LocalHostName();
  // Zeroes the four counters since the last reset. Raises EIpNoSocketError.
  void ResetStatistics(platform::SOCKET Socket);
  // Copies the socket's counters. Raises EIpNoSocketError.
  void GetStatistics(platform::SOCKET Socket, TIpSockStatRec& StatRec);
  // What the socket library said when it started.
  static std::string WinSockDescription();
  static std::string WinSockSystemStatus();
  static std::uint16_t WinSockVersion();
  // Family AF_INET; the port from the text ("host:2525") or DefaultPort when the text has no
  // colon after the host; the address numeric, 0xFFFFFFFF for "255.255.255.255", else looked
  // up. Raises EIpWinSockError: "Destination address required" for an empty host, "Invalid
  // port '…' in address '…' …" when the text after that colon is not 1 to 65535 in decimal
  // digits, and 11001 "Host not found: <host>" for a name that does not resolve.
  void ParseAddress(const std::string& AddressText, sockaddr_in& RemoteAddr,
                    std::uint16_t DefaultPort);
  // As ParseAddress, with one record for every address the host resolves to, in the resolver's
  // order (one for a dotted address); raises as ParseAddress does.
  std::vector<sockaddr_in> ParseAddresses(const std::string& AddressText,
                                          std::uint16_t DefaultPort);
  // Dotted text of an address in network order.
  static std::string AddressToText(std::uint32_t Address);
  // The host and the port as typed in an address text ("name", "name:port", a URL); the port is
  // empty when the text names none.
  static std::string HostOfAddress(const std::string& AddressText);
  static std::string PortOfAddress(const std::string& AddressText);
  // Address Index of a host entry (0 for a null entry). Raises EIpIndexError for an Index other
  // than 0 at or past AddressCount.
  static std::uint32_t HostAddress(const hostent* Entry, int Index);
  // Entries of the address list before the first null, counted up to 256.
  static int AddressCount(const hostent* Entry);

  // Registers an asynchronous lookup started with Handle; returns the result buffer (of
  // LookupBufferSize bytes) to hand to the lookup call. The reply comes as IpLookupReplyMessage.
  static constexpr std::size_t LookupBufferSize = 1024;
  char* AddPendingLookup(platform::HANDLE Handle, TIpAsyncRequestKind Kind);
  std::size_t PendingLookupCount();

  // Windows told of connects and disconnects (IpConnectionNotifyMessage).
  virtual void RegisterWindow(platform::HWND Window);
  void UnregisterWindow(platform::HWND Window);
  const std::vector<platform::HWND>& NotifyWindows() const { return FNotifyWindows; }

  // The text of one of the socket layer's debug-log entries (kinds 0x80000001..0x80000004):
  // a header line and a hex dump of the bytes. Other kinds give an empty text. The debug log
  // calls it without an instance.
  static std::string FormatSockLogEntry(std::uint32_t Value, std::uint32_t Kind, const void* Data,
                                        std::int32_t Count);
  std::string FormatLogEntry(std::uint32_t Value, std::uint32_t Kind, const void* Data,
                             std::int32_t Count) const override;

  // ---- Properties
  bool DirectLineEvents() const { return FDirectLineEvents; }
  void SetDirectLineEvents(bool Value) { FDirectLineEvents = Value; }
  TIpEventLog* EventLog() const { return FEventLog.get(); }
  TIpDataInits* DataInits() const { return FDataInits.get(); }
  std::uint8_t SocketKind() const { return FSocketKind; }
  // 0 TCP, 1 UDP. Raises EIpActiveError while IsActive.
  virtual void SetSocketKind(std::uint8_t Kind);
  const std::string& ProtocolName() const { return FProtocolName; }
  TIpStatusSet StatusEvents() const { return FStatusEvents; }
  void SetStatusEvents(TIpStatusSet Value) { FStatusEvents = Value; }
  std::uint32_t TimerInterval() const { return FTimerInterval; }
  // A new value restarts timer 1 with that period (0 stops it). Raises EOutOfResources when the
  // system refuses the timer; the value stays stored.
  void SetTimerInterval(std::uint32_t Value);
  std::uint32_t LastTick() const { return FLastTick; }
  // Local address for new sockets; the any-address record means "do not bind".
  const sockaddr_in& BindAddress() const { return FBindAddress; }
  void SetBindAddress(const sockaddr_in& Value) { FBindAddress = Value; }
  virtual bool IsActive() const { return false; }

  // The data socket with this handle; none here. Raises EIpNoSocketError when asked to.
  virtual TIpDataSocket* SocketByHandle(platform::SOCKET Socket, bool RaiseIfMissing);

  // ---- Dispatchers
  void DoError(platform::SOCKET Socket, std::int32_t ErrCode, const std::string& ErrStr) override;
  void DoIdleTimeout(platform::SOCKET Socket, bool& Reset) override;
  void DoItemSent(platform::SOCKET Socket, std::int32_t ItemId, std::int32_t Remaining) override;
  void DoReadLine(platform::SOCKET Socket, const std::string& Line) override;
  void DoStatus(platform::SOCKET Socket, TIpStatusType Event,
                const TIpConnRec& Connection) override;
  // Does nothing; a component that starts TLS continues its conversation here.
  void DoTlsStarted(platform::SOCKET Socket) override { (void)Socket; }
  virtual void DoAddressReply(platform::HANDLE Handle, std::uint32_t Address);
  virtual void DoErrorReply(platform::HANDLE Handle, std::int32_t ErrCode,
                            const std::string& ErrStr);
  virtual void DoNameReply(platform::HANDLE Handle, const std::string& HostName);
  virtual void DoPortReply(platform::HANDLE Handle, std::int32_t Port);
  virtual void DoServiceReply(platform::HANDLE Handle, const std::string& Service);

  // ---- Events (raised only when set)
  TIpAddressReplyEvent OnAddressReply;
  TIpErrorEvent OnError;
  TIpErrorReplyEvent OnErrorReply;
  TIpIdleTimeoutEvent OnIdleTimeout;
  TIpItemSentEvent OnItemSent;
  TIpNameReplyEvent OnNameReply;
  TIpPortReplyEvent OnPortReply;
  TIpReadLineEvent OnReadLine;
  TIpServiceReplyEvent OnServiceReply;
  TIpStatusEvent OnStatus;

  // The hidden window's procedure. A component that adds messages handles its own first and
  // passes the rest here.
  virtual void HandleNotification(TIpWindowMessage& Message);

 protected:
  // Raises OnStatus. A component that delivers its events through a queue of its own queues it
  // there instead.
  virtual void RaiseStatus(platform::SOCKET Socket, TIpStatusType Event,
                           const TIpConnRec& Connection, const TIpSockStatRec& StatRec);
  virtual void CreateSocket() = 0;
  virtual void FreeSocket(platform::SOCKET Socket) = 0;

  virtual void HandleAcceptEvent(platform::SOCKET Socket);
  virtual void HandleCloseEvent(platform::SOCKET Socket);
  virtual void HandleConnectEvent(platform::SOCKET Socket);
  virtual void HandleOobEvent(platform::SOCKET Socket);
  virtual void HandleReadEvent(platform::SOCKET Socket);
  virtual void HandleWriteEvent(platform::SOCKET Socket);
  // The connect of Socket failed with ErrCode. True when the component has taken the failure in
  // hand (started another attempt in its place), so that nobody is told of it; false here.
  virtual bool RetryConnect(platform::SOCKET Socket, std::int32_t ErrCode);
  virtual void TimerTick();
  virtual void TimerElapsed(std::uint32_t Elapsed);

  // Marks an operation of Socket as running for its lifetime. A socket object handed to
  // ReleaseSocket while any operation of its handle runs further up the stack (a handler that
  // re-entered the message loop) is deleted only when the last of them returns.
  class TIpSocketUse {
   public:
    TIpSocketUse(TIpSockControl& Control, platform::SOCKET Socket);
    ~TIpSocketUse();
    TIpSocketUse(const TIpSocketUse&) = delete;
    TIpSocketUse& operator=(const TIpSocketUse&) = delete;

   private:
    TIpSockControl& FControl;
    platform::SOCKET FSocket;
  };
  // Deletes a socket object that its owner gave up, now or once no operation of it runs.
  void ReleaseSocket(std::unique_ptr<TIpBaseSocket> Socket);
  bool SocketInUse(platform::SOCKET Socket) const;
  // Deletes every socket object still waiting for its operations to return.
  void FreeReleasedSockets();
  // Socket objects given up and still waiting.
  std::size_t ReleasedSocketCount() const { return FReleasedSockets.size(); }

 private:
  struct TIpLookupRecord {
    platform::HANDLE Handle = 0;
    TIpAsyncRequestKind Kind = arkHostByName;
    std::unique_ptr<char[]> Buffer;  // LookupBufferSize bytes, the lookup's result
  };
  struct TIpSocketUseCount {
    platform::SOCKET Socket;
    int Count;
  };

  void HandleSocketNotify(platform::SOCKET Socket, platform::LPARAM LParam);
  void HandleLookupReply(platform::HANDLE Handle, platform::LPARAM LParam);
  void HandlePostedLine(platform::SOCKET Socket, platform::LPARAM LParam);
  void HandleFreeSocket(platform::SOCKET Socket);
  void HandleTerminalSize(platform::SOCKET Socket);
  void EnterSocketUse(platform::SOCKET Socket);
  void LeaveSocketUse(platform::SOCKET Socket);

  std::unique_ptr<TIpDebugLog> FDebugLog;
  bool FDirectLineEvents = false;
  std::unique_ptr<TIpEventLog> FEventLog;
  platform::HWND FWindowHandle = 0;
  std::unique_ptr<TIpDataInits> FDataInits;
  std::uint8_t FSocketKind = 0;
  TIpStatusSet FStatusEvents = AllStatusEvents;
  std::uint32_t FTimerInterval = 0;
  std::uint32_t FLastTick = 0;
  std::string FProtocolName = "tcp";
  std::int32_t FSocketType = 1;
  std::recursive_mutex FPendingLookupsLock;
  std::vector<TIpLookupRecord> FPendingLookups;
  std::vector<platform::HWND> FNotifyWindows;
  sockaddr_in FBindAddress{};
  // Lines posted and not yet raised, in posting order; what a destroyed window never
  // delivers goes with the component.
  std::deque<std::unique_ptr<TIpLineRecord>> FPostedLines;
  std::vector<TIpSocketUseCount> FSocketUses;                    // operations running per handle
  std::vector<std::unique_ptr<TIpBaseSocket>> FReleasedSockets;  // waiting for them to return
};

}  // namespace ip
