#include <cstring>

#include "net/DataSocket.h"

namespace ip {

TIpSendItem& TIpSendQueue::Push(TIpSendItem Item, const char* Data, std::size_t Size) {
  if (Chunks.empty() || Chunks.back().Capacity - Chunks.back().Used < Size) {
    Chunk chunk;
    chunk.Capacity = Size > ChunkSize ? Size : ChunkSize;
    chunk.Data = std::make_unique_for_overwrite<char[]>(chunk.Capacity);
    if (FByteCount == 0 && Streams.empty()) {
      // Nothing waits in the old chunks (at most zero-length items): start afresh.
      Chunks.clear();
      FrontOffset = 0;
    }
    Chunks.push_back(std::move(chunk));
  }
  Chunk& back = Chunks.back();
  if (Size > 0) std::memcpy(back.Data.get() + back.Used, Data, Size);
  back.Used += Size;
  Item.Size = static_cast<std::uint32_t>(Size);
  Item.FromStream = false;
  FByteCount += Size;
  Items.push_back(Item);
  return Items.back();
}

TIpSendItem& TIpSendQueue::PushStream(TIpSendItem Item, TStream* Stream) {
  Item.Size = 0;
  Item.FromStream = true;
  Streams.push_back(StreamSource{Stream, {}});
  Items.push_back(Item);
  return Items.back();
}

const char* TIpSendQueue::HeadData() const {
  if (Items.front().FromStream) return Streams.front().Buffer.data();
  return Chunks.front().Data.get() + FrontOffset;
}

TStream* TIpSendQueue::StreamOf(bool AtBack) const {
  const TIpSendItem& item = AtBack ? Items.back() : Items.front();
  if (!item.FromStream) return nullptr;
  return (AtBack ? Streams.back() : Streams.front()).Stream;
}

void TIpSendQueue::ForgetStream(bool AtBack) {
  (AtBack ? Streams.back() : Streams.front()).Stream = nullptr;
}

void TIpSendQueue::SetStreamBuffer(bool AtBack, std::string Bytes) {
  StreamSource& source = AtBack ? Streams.back() : Streams.front();
  FByteCount -= source.Buffer.size();
  FByteCount += Bytes.size();
  source.Buffer = std::move(Bytes);
  (AtBack ? Items.back() : Items.front()).Size = static_cast<std::uint32_t>(source.Buffer.size());
}

void TIpSendQueue::PopHead() {
  TIpSendItem& head = Items.front();
  FByteCount -= head.Size;
  if (head.FromStream) {
    Streams.pop_front();
  } else {
    FrontOffset += head.Size;
    // Items never straddle chunks, so a consumed front chunk holds nothing more.
    if (FrontOffset == Chunks.front().Used && Chunks.size() > 1) {
      Chunks.pop_front();
      FrontOffset = 0;
    }
  }
  Items.pop_front();
  if (Items.empty()) {
    // Keep one ordinary chunk for the next lines; give back a large one.
    while (Chunks.size() > 1) Chunks.pop_front();
    if (!Chunks.empty() && Chunks.front().Capacity > ChunkSize) Chunks.clear();
    if (!Chunks.empty()) Chunks.front().Used = 0;
    FrontOffset = 0;
  }
}

void TIpSendQueue::Clear() {
  Items.clear();
  Chunks.clear();
  Streams.clear();
  FrontOffset = 0;
  FByteCount = 0;
}

std::size_t TIpSendQueue::AllocatedBytes() const {
  // The deque keeps its records in blocks of 512 bytes (at least one record each).
  constexpr std::size_t block = sizeof(TIpSendItem) < 512 ? 512 : sizeof(TIpSendItem);
  constexpr std::size_t perBlock = block / sizeof(TIpSendItem);
  std::size_t bytes = sizeof(*this);
  bytes += (Items.size() / perBlock + 1) * block;
  for (const Chunk& chunk : Chunks) bytes += chunk.Capacity + sizeof(Chunk);
  for (const StreamSource& source : Streams) bytes += sizeof(StreamSource) + source.Buffer.capacity();
  return bytes;
}

}  // namespace ip
