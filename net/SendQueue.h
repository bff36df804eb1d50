#pragma once
// The send queue of a data socket: the items waiting to be written and their bytes.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "support/IpStrms.h"

namespace ip {

// One queued write. The bytes themselves live in the queue's shared store.
struct TIpSendItem {
  std::int32_t ItemId = 0;       // 0 when written at once, else 1, 2, 3 …
  std::uint32_t Size = 0;        // bytes to write (after Telnet escaping)
  std::uint32_t SentCount = 0;   // bytes already written
  std::uint32_t DataLength = 0;  // caller bytes the buffer stands for (before escaping)
  bool CloseAfter = false;       // close the socket once written
  bool Internal = false;         // not caller data: not counted in BytesSent, not logged high
  bool Secret = false;           // logged with LogWithheldFlag (credentials)
  bool FromStream = false;       // the bytes are a chunk of a stream
};

// The send queue: fixed-size records plus one chunked byte store, so that many short lines cost
// little more than their bytes. An item's bytes never straddle two chunks.
class TIpSendQueue {
 public:
  TIpSendQueue() = default;
  TIpSendQueue(const TIpSendQueue&) = delete;
  TIpSendQueue& operator=(const TIpSendQueue&) = delete;

  // Appends an item holding a copy of Size bytes (Item.Size is set from Size).
  TIpSendItem& Push(TIpSendItem Item, const char* Data, std::size_t Size);
  // Appends an item whose bytes come in chunks from Stream (its buffer starts empty).
  TIpSendItem& PushStream(TIpSendItem Item, TStream* Stream);

  bool Empty() const { return FItems.empty(); }
  std::size_t Count() const { return FItems.size(); }
  TIpSendItem& Head() { return FItems.front(); }
  TIpSendItem& Back() { return FItems.back(); }
  // The head item's bytes (Head().Size of them).
  const char* HeadData() const;
  // The stream of the head item (AtBack false) or of the last item (AtBack true) while more
  // chunks may follow; null for other items and after the last chunk.
  TStream* StreamOf(bool AtBack) const;
  void ForgetStream(bool AtBack);
  // Replaces that stream item's bytes with its next chunk.
  void SetStreamBuffer(bool AtBack, std::string Bytes);
  void PopHead();
  void Clear();

  // Bytes held for items not yet removed.
  std::size_t ByteCount() const { return FByteCount; }
  // Memory the queue holds for records and bytes.
  std::size_t AllocatedBytes() const;

 private:
  static constexpr std::size_t ChunkSize = 64 * 1024;
  struct Chunk {
    std::unique_ptr<char[]> Data;
    std::size_t Capacity = 0;
    std::size_t Used = 0;
  };
  struct StreamSource {
    TStream* Stream = nullptr;
    std::string Buffer;
  };

  std::deque<TIpSendItem> FItems;
  std::deque<Chunk> FChunks;
  std::size_t FFrontOffset = 0;       // where the head's bytes start in the front chunk
  std::deque<StreamSource> FStreams;  // one per FromStream item, in queue order
  std::size_t FByteCount = 0;
};

}  // namespace ip
