#pragma once
// The records and small enumerations that the socket objects, the control and its events share.

#include <cstdint>

#include "support/IpUtils.h"  // TIpLineTerminator

namespace ip {

// What a status report is about: connection made, connection closed, bytes moved.
enum TIpStatusType : std::uint8_t { stConnect = 0, stDisconnect = 1, stProgress = 2 };

// The kind of an asynchronous lookup.
enum TIpAsyncRequestKind : std::uint8_t {
  arkHostByName = 0,
  arkHostByAddr = 1,
  arkServByName = 2,
  arkServByPort = 3,
};

#pragma pack(push, 1)
// Both ends of a connection as a status report gives them: addresses in network order, ports in
// host order. 12 bytes, packed.
struct TIpConnRec {
  std::uint32_t RemoteAddress = 0;
  std::uint16_t RemotePort = 0;
  std::uint32_t LocalAddress = 0;
  std::uint16_t LocalPort = 0;
};
#pragma pack(pop)
static_assert(sizeof(TIpConnRec) == 12);

// A socket's byte counters. The first four count since the last reset, the last four since
// connect; the raw ones count what went over the wire.
struct TIpSockStatRec {
  std::uint32_t BytesReceived = 0;
  std::uint32_t BytesSent = 0;
  std::uint32_t RawBytesReceived = 0;
  std::uint32_t RawBytesSent = 0;
  std::uint32_t TotalBytesReceived = 0;
  std::uint32_t TotalBytesSent = 0;
  std::uint32_t TotalRawBytesReceived = 0;
  std::uint32_t TotalRawBytesSent = 0;
};
static_assert(sizeof(TIpSockStatRec) == 32);

}  // namespace ip
