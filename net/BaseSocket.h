#pragma once
// The object that holds one system socket, and the settings blocks handed to new sockets.
// TIpBaseSocket creates (or adopts) the socket, registers it for notification messages (0x1291 to
// the owner's window), applies the socket options, binds it when asked, connects directly or
// through a SOCKS 4/4a/5 proxy and closes it; it reports to its owner (TIpSocketOwner) only.

#include <netinet/in.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "net/SocketOwner.h"
#include "net/SocketTypes.h"
#include "platform/Sockets.h"
#include "support/IpUtils.h"

namespace ip {

// ---- Small sets -------------------------------------------------------------------------------

// A set of enumeration values held as bits (bit number = the value's ordinal).
template <typename Enum, typename Bits>
class TIpSmallSet {
 public:
  constexpr TIpSmallSet() = default;
  constexpr TIpSmallSet(std::initializer_list<Enum> Items) {
    for (Enum item : Items) FBits = static_cast<Bits>(FBits | Bit(item));
  }
  static constexpr TIpSmallSet FromBits(Bits Value) {
    TIpSmallSet set;
    set.FBits = Value;
    return set;
  }

  constexpr bool Contains(Enum Item) const { return (FBits & Bit(Item)) != 0; }
  constexpr TIpSmallSet& Include(Enum Item) {
    FBits = static_cast<Bits>(FBits | Bit(Item));
    return *this;
  }
  constexpr TIpSmallSet& Exclude(Enum Item) {
    FBits = static_cast<Bits>(FBits & ~Bit(Item));
    return *this;
  }
  constexpr Bits ToBits() const { return FBits; }
  constexpr bool Empty() const { return FBits == 0; }
  friend constexpr bool operator==(TIpSmallSet, TIpSmallSet) = default;

 private:
  static constexpr Bits Bit(Enum Item) {
    return static_cast<Bits>(Bits{1} << static_cast<int>(Item));
  }
  Bits FBits = 0;
};

// Socket options; the value is the bit number in TIpSockOptionSet.
enum TIpSockOptions : std::uint8_t {
  soBroadcast = 0,
  soDebug = 1,
  soDiscardReceived = 2,
  soDontRoute = 3,
  soEchoReceived = 4,
  soEchoSent = 5,
  soKeepAlive = 6,
  soNoDelay = 7,
  soReuseAddr = 8,
  soStripHighBit = 9,
  soTelnet = 10,
};
using TIpSockOptionSet = TIpSmallSet<TIpSockOptions, std::uint16_t>;

// What goes to the debug log: loHighData (bit value 1), loLowData (2), loTelnet (4).
enum TIpLogOption : std::uint8_t { loHighData = 0, loLowData = 1, loTelnet = 2 };
using TIpLogOptions = TIpSmallSet<TIpLogOption, std::uint8_t>;

// How received bytes are handed on.
enum TIpReceiveMode : std::uint8_t { rmLine = 0, rmStream = 1, rmAny = 2 };

enum TIpSocksVersion : std::uint8_t { svSocks4 = 0, svSocks4a = 1, svSocks5 = 2 };

// ---- Texts ------------------------------------------------------------------------------------

inline constexpr const char* SSocksRefused = "SOCKS request refused - %d";
// The proxy's "host:port" and the SOCKS version asked for (4 or 5).
inline constexpr const char* SSocksNotUnderstood =
    "The proxy %s did not answer as a SOCKS %d proxy";
inline constexpr const char* SLineTooLong = "Received line too long, exceeds MaxLineBuf";
inline constexpr const char* SBadTerminator = "Bad terminator";
inline constexpr const char* SCannotAssign = "Cannot assign a %s to a %s";

inline constexpr std::int32_t LineTooLongError = 8001;
// The proxy's answer is no SOCKS reply of the version asked for (SSocksNotUnderstood).
inline constexpr std::int32_t SocksProtocolError = 8020;

// ---- Settings blocks --------------------------------------------------------------------------

// SOCKS proxy settings; an empty Address means no proxy.
class TIpSocksServerInfo : public TIpBasePersistent {
 public:
  TIpSocksServerInfo() = default;
  TIpSocksServerInfo(const TIpSocksServerInfo& Source) : TIpBasePersistent() { Assign(Source); }
  TIpSocksServerInfo& operator=(const TIpSocksServerInfo& Source) {
    Assign(Source);
    return *this;
  }

  // Copies the five values from another TIpSocksServerInfo under this object's lock; raises
  // EIpBaseException "Cannot assign a … to a …" for any other source.
  virtual void Assign(const TIpBasePersistent& Source);

  std::string Address();
  void SetAddress(const std::string& Value);
  std::string Password();
  void SetPassword(const std::string& Value);
  std::uint16_t Port();
  void SetPort(std::uint16_t Value);
  TIpSocksVersion SocksVersion();
  void SetSocksVersion(TIpSocksVersion Value);
  std::string UserCode();
  void SetUserCode(const std::string& Value);

 private:
  std::string FAddress;
  std::string FPassword;
  std::uint16_t FPort = 1080;
  TIpSocksVersion FSocksVersion = svSocks4;
  std::string FUserCode;
};

// Settings every socket takes at creation.
class TIpBaseInits : public TIpBasePersistent {
 public:
  TIpSockOptionSet SocketOptions() const { return FSocketOptions; }
  void SetSocketOptions(TIpSockOptionSet Value) { FSocketOptions = Value; }

 private:
  TIpSockOptionSet FSocketOptions;  // empty
};

// The settings of a data socket, declared once: TIpDataInits holds the ones each new data socket
// copies as a whole, and the socket reads its own copy.
struct TIpDataSettings {
  std::uint32_t FixedLineLength = 80;  // the block length while LineTerminator is ltNone
  std::uint32_t IdleTimeout = 0;       // 0: no idle timeout
  char LineTermChar = '\n';            // the terminator of ltOther
  TIpLineTerminator LineTerminator = ltCRLF;
  TIpLogOptions LogOptions{loHighData, loTelnet};
  std::int32_t ReceiveBufferSize = 4096;  // the system's buffers, asked for at creation
  TIpReceiveMode ReceiveMode = rmLine;
  std::int32_t SendBufferSize = 4096;
  bool StripLineTerminator = false;  // lines are handed on without their terminator
};

// The settings a data socket and the block it is made from share, read and set one by one.
class TIpDataSettingsAccess {
 public:
  // All of them, as a new data socket takes them.
  const TIpDataSettings& Settings() const { return FSettings; }

  std::uint32_t FixedLineLength() const { return FSettings.FixedLineLength; }
  void SetFixedLineLength(std::uint32_t Value) { FSettings.FixedLineLength = Value; }
  char LineTermChar() const { return FSettings.LineTermChar; }
  void SetLineTermChar(char Value) { FSettings.LineTermChar = Value; }
  TIpLineTerminator LineTerminator() const { return FSettings.LineTerminator; }
  void SetLineTerminator(TIpLineTerminator Value) { FSettings.LineTerminator = Value; }
  TIpLogOptions LogOptions() const { return FSettings.LogOptions; }
  void SetLogOptions(TIpLogOptions Value) { FSettings.LogOptions = Value; }
  TIpReceiveMode ReceiveMode() const { return FSettings.ReceiveMode; }
  void SetReceiveMode(TIpReceiveMode Value) { FSettings.ReceiveMode = Value; }
  bool StripLineTerminator() const { return FSettings.StripLineTerminator; }
  void SetStripLineTerminator(bool Value) { FSettings.StripLineTerminator = Value; }
  std::uint32_t IdleTimeout() const { return FSettings.IdleTimeout; }

 protected:
  TIpDataSettings FSettings;
};

// Settings a data socket copies at creation.
class TIpDataInits : public TIpBaseInits, public TIpDataSettingsAccess {
 public:
  void SetIdleTimeout(std::uint32_t Value) { FSettings.IdleTimeout = Value; }
  // The system's buffer sizes, asked for when the socket is made.
  std::int32_t ReceiveBufferSize() const { return FSettings.ReceiveBufferSize; }
  void SetReceiveBufferSize(std::int32_t Value) { FSettings.ReceiveBufferSize = Value; }
  std::int32_t SendBufferSize() const { return FSettings.SendBufferSize; }
  void SetSendBufferSize(std::int32_t Value) { FSettings.SendBufferSize = Value; }
};

// ---- Addresses --------------------------------------------------------------------------------

// The 16-byte IPv4 socket address record: family 2, port 0, address 0, eight zero bytes.
sockaddr_in AnyAddressRecord();
// An IPv4 record from an address and a port, both in network byte order.
sockaddr_in SockAddr(std::uint32_t AddressNet, std::uint16_t PortNet);

// ---- TIpBaseSocket ----------------------------------------------------------------------------

class TIpBaseSocket : public TIpLockable {
 public:
  // Creates a socket of the owner's SocketType (ExistingHandle -1) or adopts ExistingHandle,
  // registers it (FD_CONNECT | FD_CLOSE here), applies Settings' options when given and binds to
  // BindAddress unless it is the any-address record. Raises EIpWinSockError with "Socket",
  // "GetSockOpt", "WsaAsyncSelect", "SetSockOpt" or "Bind".
  TIpBaseSocket(TIpSocketOwner* Owner, const TIpSocksServerInfo* SocksInfo,
                const TIpBaseInits* Settings, const sockaddr_in& BindAddress,
                platform::SOCKET ExistingHandle = platform::INVALID_SOCKET);
  // Releases the system socket unless Close already did; reports nothing.
  virtual ~TIpBaseSocket();
  TIpBaseSocket(const TIpBaseSocket&) = delete;
  TIpBaseSocket& operator=(const TIpBaseSocket&) = delete;

  // Starts connecting to RemoteAddr, or to the SOCKS proxy when one is configured. Completion
  // comes as FD_CONNECT. Raises EIpWinSockError ("Connect" / "SocksConnect") unless the
  // connect would block, and 11001 "Host not found: <proxy>" before any connect when the proxy's
  // name does not resolve.
  virtual void Connect(const sockaddr_in& RemoteAddr, const std::string& AddressText);
  // closesocket, then stDisconnect (also for a socket that never connected). Once closed, every
  // Handle… operation is a no-op, so an owner may keep the object until its own call returns.
  virtual void Close();

  // Notification handlers, called by the owner.
  virtual void HandleConnect();  // FD_CONNECT without error (and at the end of SOCKS)
  virtual void HandleClose();    // FD_CLOSE
  virtual void HandleOutOfBand() {}
  virtual void HandleRead() {}
  virtual void HandleTimer(std::uint32_t Elapsed) { (void)Elapsed; }
  virtual void HandleWrite() {}

  bool IsConnected() const { return FIsConnected; }
  // The identity of the socket until the object goes, also after Close.
  platform::SOCKET SocketHandle() const { return FSocketHandle; }
  bool Closed() const { return FClosed; }
  const std::string& AddressText() const { return FAddressText; }
  const sockaddr_in& LocalSockAddr() const { return FLocalSockAddr; }
  const sockaddr_in& RemoteSockAddr() const { return FRemoteSockAddr; }
  // Both ends as a status report gives them, built now.
  TIpConnRec Connection() const;
  // 0 no proxy, 1 connecting to it, 2 first request sent, 3 SOCKS 5 user/password sent,
  // 4 SOCKS 5 connect request sent, 5 negotiation finished.
  std::uint8_t SocksState() const { return FSocksState; }
  std::int32_t SocketType() const { return FSocketType; }
  TIpSocksServerInfo& SocksInfo() { return FSocksInfo; }
  TIpSocketOwner* Owner() const { return FOwner; }

  bool DiscardReceived() const { return FDiscardReceived; }
  bool EchoReceived() const { return FEchoReceived; }
  bool EchoSent() const { return FEchoSent; }
  bool StripHighBit() const { return FStripHighBit; }
  bool Telnet() const { return FTelnet; }

 protected:
  // For derived sockets that register more events than FD_CONNECT | FD_CLOSE.
  TIpBaseSocket(TIpSocketOwner* Owner, const TIpSocksServerInfo* SocksInfo,
                const TIpBaseInits* Settings, const sockaddr_in& BindAddress,
                platform::SOCKET ExistingHandle, long EventMask);

  // Sends the first SOCKS request once the proxy connection is up (nothing here).
  virtual void SendSocksRequest() {}
  // WSAAsyncSelect with this socket's event mask; raises EIpWinSockError "WsaAsyncSelect".
  virtual void SelectEvents();
  // Switches each option on or off as the set says; raises EIpWinSockError "SetSockOpt".
  void ApplyOptions(TIpSockOptionSet Options);
  // The handle is open and Close has not run.
  bool Live() const { return FSocketHandle != platform::INVALID_SOCKET && !FClosed; }

  bool FIsConnected = false;
  platform::SOCKET FSocketHandle = platform::INVALID_SOCKET;
  std::string FAddressText;
  bool FDiscardReceived = false;
  bool FEchoReceived = false;
  bool FEchoSent = false;  // stored, without effect
  bool FStripHighBit = false;
  bool FTelnet = false;
  sockaddr_in FLocalSockAddr = AnyAddressRecord();
  sockaddr_in FRemoteSockAddr = AnyAddressRecord();
  TIpSocksServerInfo FSocksInfo;
  std::uint8_t FSocksState = 0;
  std::int32_t FSocketType = 1;
  TIpSocketOwner* FOwner;  // not owned; outlives the socket

 private:
  void CreateHandle(const TIpBaseInits* Settings, const sockaddr_in& BindAddress);
  void AdoptHandle(platform::SOCKET Handle, const TIpBaseInits* Settings);

  long FEventMask;
  bool FClosed = false;  // Close has released the system socket
};

}  // namespace ip
