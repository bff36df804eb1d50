#pragma once
// A socket library whose peers are scripts, for tests and fuzzers that must choose exactly how
// received bytes are cut: every recv returns the front of the chunks a script delivered, never
// more than one chunk, and the notifications are posted to the owner's window by the rules of
// the real library (FD_CONNECT and FD_WRITE once connected, FD_READ while data waits and none is
// outstanding, re-enabled by the next recv, FD_CLOSE once the last chunk has been read). What the
// client sends is recorded and handed to the script as it is sent.
//
// While it lives it stands in for both library files, so it is made before the socket binding
// starts and outlives it; one at a time. Names, addresses and byte order come from the POSIX
// library, which it starts and stops along with itself. What the product asks of the platform
// directly, past the binding (platform::UnreadBytes, platform::PendingSendBytes), sees nothing of
// these sockets: chunks delivered and not yet read do not count as unread there.

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/MessageQueue.h"
#include "platform/Sockets.h"

namespace scripted {

// One socket the client made, and the peer at its other end.
class ScriptedSocket {
 public:
  // The peer sends Chunk; one recv returns at most these bytes. Nothing happens on a socket the
  // client closed or after the peer closed, and an empty chunk is no chunk.
  void Deliver(const std::string& Chunk);
  // Bytes in pieces of Size bytes (the last one shorter), each its own chunk.
  void DeliverInPieces(const std::string& Bytes, std::size_t Size);
  // The peer closes (Error 0) or resets (WSAECONNRESET): FD_CLOSE, with that error, follows once
  // every chunk delivered before has been read; a reset fails later sends and reads.
  void ClosePeer(int Error = 0);

  platform::SOCKET Handle() const { return FHandle; }
  // Everything the client has sent on this socket, in order.
  const std::string& Sent() const { return FSent; }
  // Chunks delivered and not yet read.
  std::size_t WaitingChunks() const { return FChunks.size(); }
  bool ClosedByClient() const { return FClosed; }
  // Closed with SO_LINGER on and no time: the peer would see a reset.
  bool Aborted() const { return FClosed && FHardClose; }

 private:
  friend class ScriptedSocketLibrary;
  friend struct EntryPoints;

  explicit ScriptedSocket(platform::SOCKET Handle) : FHandle(Handle) {}
  void Notify(long Event, int Error) const;
  // Posts what is due now: FD_READ while chunks wait, else FD_CLOSE once after the peer closed.
  void Pump();

  platform::SOCKET FHandle;
  std::deque<std::string> FChunks;
  std::string FSent;
  sockaddr_in FRemote{};
  platform::HWND FWindow = 0;
  platform::UINT FMessage = 0;
  long FEvents = 0;
  bool FConnected = false;
  bool FReadOutstanding = false;
  bool FPeerClosed = false;
  int FPeerError = 0;
  bool FCloseReported = false;
  bool FClosed = false;
  bool FHardClose = false;
  bool FSendShut = false;
  int FReceiveBufferSize = 0;
  int FSendBufferSize = 0;
};

class ScriptedSocketLibrary : public platform::SocketLibrary {
 public:
  ScriptedSocketLibrary();
  ~ScriptedSocketLibrary() override;
  ScriptedSocketLibrary(const ScriptedSocketLibrary&) = delete;
  ScriptedSocketLibrary& operator=(const ScriptedSocketLibrary&) = delete;

  void* EntryPoint(const std::string& Name) const override;

  // The peer accepts every connect, and OnConnect (when set) speaks first.
  std::function<void(ScriptedSocket& Socket)> OnConnect;
  // Called with the bytes of each successful send, after they were recorded.
  std::function<void(ScriptedSocket& Socket, const std::string& Bytes)> OnSend;

  // Every socket the client made, oldest first; they stay after the client closed them.
  const std::vector<std::unique_ptr<ScriptedSocket>>& Sockets() const { return FSockets; }
  // The newest socket; raises std::logic_error when none was made.
  ScriptedSocket& Last() const;

 private:
  friend struct EntryPoints;

  ScriptedSocket* Find(platform::SOCKET Handle) const;

  std::vector<std::unique_ptr<ScriptedSocket>> FSockets;
};

// Dispatches posted messages (and due timers) until none waits; false when Limit messages did
// not bring the queue to rest, which means the client keeps itself busy.
bool DispatchUntilIdle(std::size_t Limit = 100000);

}  // namespace scripted
