#pragma once
// The SOCKS 4/4a/5 negotiation of a data socket on the byte level (RFC 1928, RFC 1929): the
// requests it sends its proxy and the proxy's replies, taken from the front of what the proxy
// sends and collected when they arrive in pieces. The negotiator does no I/O and raises no
// events: the socket sends the requests it is given and acts on the outcome.

#include <netinet/in.h>

#include <cstdint>
#include <string>

#include "net/BaseSocket.h"

namespace ip {

class TIpSocksNegotiator {
 public:
  // What the proxy's answer, as far as it was taken, asks of the socket.
  enum TAction : std::uint8_t {
    saWait,     // the reply is not complete: all bytes were taken, more are awaited
    saSend,     // send Request (Secret: it holds the password), then await its reply
    saGranted,  // the proxy is connected to the server: the socket is connected now
    saFailed,   // the proxy refused or did not answer as one: report ErrorCode and ErrorText
  };
  struct TStep {
    std::uint32_t Taken = 0;  // bytes of the proxy's answer that this step consumed
    TAction Action = saWait;
    std::uint8_t State = 0;  // the socket's SOCKS state after the step (TIpBaseSocket::SocksState)
    std::string Request;
    bool Secret = false;
    // saGranted: the address the proxy reports it connected from, when it names an IPv4 one
    // (always with SOCKS 4); network order.
    bool Bound = false;
    std::uint32_t BoundAddress = 0;
    std::uint16_t BoundPort = 0;
    std::int32_t ErrorCode = 0;
    std::string ErrorText;
  };

  // Info is the socket's proxy settings; it outlives the negotiator.
  explicit TIpSocksNegotiator(TIpSocksServerInfo& Info) : FInfo(Info) {}

  // Forgets a reply collected for an earlier connect.
  void Reset();
  // The request that opens the negotiation once the proxy is connected: the methods offered
  // (SOCKS 5), or the connect request for Target (SOCKS 4 and 4a).
  std::string FirstRequest(const sockaddr_in& Target) const;
  // Takes the proxy's bytes at Data up to the end of the reply awaited in State (2 to 4) and
  // says what they came to; Target is the server the proxy is asked to connect to. After a
  // failure Failed holds, and the socket drops whatever the proxy sends.
  TStep Take(std::uint8_t State, const sockaddr_in& Target, const char* Data, std::uint32_t Count);
  bool Failed() const { return FFailed; }

 private:
  bool Socks5() const { return FInfo.SocksVersion() == svSocks5; }
  // The length of the reply being collected, as far as its first bytes tell.
  std::size_t ReplySize(std::uint8_t State) const;
  // Whether the bytes collected so far can begin the reply awaited.
  bool ReplyFits(std::uint8_t State) const;
  // The step a complete reply leads to.
  TStep Answer(std::uint8_t State, const sockaddr_in& Target, const unsigned char* Reply);
  TStep ConnectRequest(const sockaddr_in& Target) const;
  TStep CredentialsRequest() const;
  TStep Refused(std::uint8_t State, int Code);
  TStep NotUnderstood(std::uint8_t State);

  TIpSocksServerInfo& FInfo;
  std::string FReply;    // a reply collected across reads
  bool FFailed = false;  // the proxy refused or did not answer as one
};

}  // namespace ip
