// SOCKS 4 and 5 replies from a proxy that sends arbitrary bytes in arbitrary reads, through the
// client's data socket: the connect is reported at most once and only once the negotiation is
// over, each request goes out at most once, and the proxy's close ends the connection.

#include <cstddef>
#include <cstdint>
#include <string>

#include "net/CustomClient.h"
#include "tests/fuzz/ScriptedSession.h"

using fuzzing::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  FuzzedDataProvider input(Data, Size);
  fuzzing::ScriptedSession session;
  ip::TIpCustomClient client;
  const auto version = static_cast<ip::TIpSocksVersion>(input.ConsumeIntegralInRange(0, 2));
  const bool withUser = input.ConsumeBool();
  const std::string user = withUser ? "alice" : "";
  const std::string password = withUser ? "s3cret" : "";
  client.SocksInfo().SetAddress("127.0.0.1");
  client.SocksInfo().SetSocksVersion(version);
  client.SocksInfo().SetUserCode(user);
  client.SocksInfo().SetPassword(password);

  int connects = 0;
  client.OnStatus = [&](ip::TIpSockControl*, platform::SOCKET Socket, ip::TIpStatusType Event,
                        const ip::TIpConnRec&, const ip::TIpSockStatRec&) {
    if (Event != ip::stConnect) return;
    ++connects;
    const ip::TIpDataSocket* data = client.SocketByHandle(Socket, false);
    Require(data != nullptr && data->SocksState() == 5, "connected only after the negotiation");
  };

  client.ConnectSocket("127.0.0.1:25");
  scripted::ScriptedSocket& proxy = session.Library.Last();
  fuzzing::Settle();
  const bool reset = input.ConsumeBool();
  while (input.remaining_bytes() > 0) {
    proxy.Deliver(fuzzing::NextChunk(input));
    if (input.ConsumeBool()) fuzzing::Settle();
  }
  fuzzing::Settle();
  proxy.ClosePeer(reset ? platform::WSAECONNRESET : 0);
  fuzzing::Settle();

  Require(connects <= 1, "one connect at most");
  const std::size_t requests =
      version == ip::svSocks5 ? 4 + 3 + user.size() + password.size() + 10 : 8 + user.size() + 1;
  Require(proxy.Sent().size() <= requests, "each request goes out once at most");
  Require(!client.IsActive() && proxy.ClosedByClient(), "the proxy's close ends the connection");
  return 0;
}
