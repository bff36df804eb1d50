// The send queue: item records and the chunked store of their bytes.

#include "net/SendQueue.h"

#include <cstring>

namespace ip {

TIpSendItem& TIpSendQueue::Push(TIpSendItem Item, const char* Data, std::size_t Size) {
  if (FChunks.empty() || FChunks.back().Capacity - FChunks.back().Used < Size) {
    Chunk chunk;
    chunk.Capacity = Size > ChunkSize ? Size : ChunkSize;
    chunk.Data = std::make_unique_for_overwrite<char[]>(chunk.Capacity);
    if (FByteCount == 0 && FStreams.empty()) {
      // Nothing waits in the old chunks (at most zero-length items): start afresh.
      FChunks.clear();
      FFrontOffset = 0;
    }
    FChunks.push_back(std::move(chunk));
  }
  Chunk& back = FChunks.back();
  if (Size > 0) std::memcpy(back.Data.get() + back.Used, Data, Size);
  back.Used += Size;
  Item.Size = static_cast<std::uint32_t>(Size);
  Item.FromStream = false;
  FByteCount += Size;
  FItems.push_back(Item);
  return FItems.back();
}

TIpSendItem& TIpSendQueue::PushStream(TIpSendItem Item, TStream* Stream) {
  Item.Size = 0;
  Item.FromStream = true;
  FStreams.push_back(StreamSource{Stream, {}});
  FItems.push_back(Item);
  return FItems.back();
}

const char* TIpSendQueue::HeadData() const {
  if (FItems.front().FromStream) return FStreams.front().Buffer.data();
  return FChunks.front().Data.get() + FFrontOffset;
}

TStream* TIpSendQueue::StreamOf(bool AtBack) const {
  const TIpSendItem& item = AtBack ? FItems.back() : FItems.front();
  if (!item.FromStream) return nullptr;
  return (AtBack ? FStreams.back() : FStreams.front()).Stream;
}

void TIpSendQueue::ForgetStream(bool AtBack) {
  (AtBack ? FStreams.back() : FStreams.front()).Stream = nullptr;
}

void TIpSendQueue::SetStreamBuffer(bool AtBack, std::string Bytes) {
  StreamSource& source = AtBack ? FStreams.back() : FStreams.front();
  FByteCount -= source.Buffer.size();
  FByteCount += Bytes.size();
  source.Buffer = std::move(Bytes);
  (AtBack ? FItems.back() : FItems.front()).Size = static_cast<std::uint32_t>(source.Buffer.size());
}

void TIpSendQueue::PopHead() {
  TIpSendItem& head = FItems.front();
  FByteCount -= head.Size;
  if (head.FromStream) {
    FStreams.pop_front();
  } else {
    FFrontOffset += head.Size;
    // Items never straddle chunks, so a consumed front chunk holds nothing more.
    if (FFrontOffset == FChunks.front().Used && FChunks.size() > 1) {
      FChunks.pop_front();
      FFrontOffset = 0;
    }
  }
  FItems.pop_front();
  if (FItems.empty()) {
    // Keep one ordinary chunk for the next lines; give back a large one.
    while (FChunks.size() > 1) FChunks.pop_front();
    if (!FChunks.empty() && FChunks.front().Capacity > ChunkSize) FChunks.clear();
    if (!FChunks.empty()) FChunks.front().Used = 0;
    FFrontOffset = 0;
  }
}

void TIpSendQueue::Clear() {
  FItems.clear();
  FChunks.clear();
  FStreams.clear();
  FFrontOffset = 0;
  FByteCount = 0;
}

std::size_t TIpSendQueue::AllocatedBytes() const {
  // The deque keeps its records in blocks of 512 bytes (at least one record each).
  constexpr std::size_t Block = sizeof(TIpSendItem) < 512 ? 512 : sizeof(TIpSendItem);
  constexpr std::size_t PerBlock = Block / sizeof(TIpSendItem);
  std::size_t bytes = sizeof(*this);
  bytes += (FItems.size() / PerBlock + 1) * Block;
  for (const Chunk& chunk : FChunks) bytes += chunk.Capacity + sizeof(Chunk);
  for (const StreamSource& source : FStreams)
    bytes += sizeof(StreamSource) + source.Buffer.capacity();
  return bytes;
}

}  // namespace ip
