/*
 * Holds outgoing bytes in a queue of fixed-size blocks. Append fills the last block, Gather
 * describes the bytes as iovecs without copying, and Consume drops what was written, moving
 * emptied blocks to a spare list that TakeBlock draws on first. Gather changes nothing, so bytes
 * come up again until Consume is told of them.
 */
#include "platform/SendBuffer.h"

#include <algorithm>
#include <cstring>

namespace platform {

std::unique_ptr<char[]> SendBuffer::TakeBlock() {
  if (FSpare.empty()) return std::make_unique_for_overwrite<char[]>(BlockSize);
  std::unique_ptr<char[]> block = std::move(FSpare.back());
  FSpare.pop_back();
  return block;
}

void SendBuffer::Append(const char* Data, std::size_t Count) {
  while (Count > 0) {
    const std::size_t end = FHead + FSize;
    // Used length of the last block, consumed front included: FHead 100 and 65536 bytes in two
    // blocks give 65636 - 65536 = 100.
    std::size_t fill = end - (FBlocks.empty() ? 0 : (FBlocks.size() - 1) * BlockSize);
    if (FBlocks.empty() || fill == BlockSize) {
      FBlocks.push_back(TakeBlock());
      fill = 0;
    }
    const std::size_t taken = std::min(Count, BlockSize - fill);
    std::memcpy(FBlocks.back().get() + fill, Data, taken);
    Data += taken;
    Count -= taken;
    FSize += taken;
  }
}

int SendBuffer::Gather(iovec* Vectors, int Most) const {
  int filled = 0;
  std::size_t offset = FHead;
  std::size_t left = FSize;
  for (auto block = FBlocks.begin(); block != FBlocks.end() && filled < Most && left > 0; ++block) {
    const std::size_t length = std::min(left, BlockSize - offset);
    Vectors[filled++] = iovec{block->get() + offset, length};
    left -= length;
    // Only the front block starts part-way in.
    offset = 0;
  }
  return filled;
}

void SendBuffer::Consume(std::size_t Count) {
  Count = std::min(Count, FSize);
  FSize -= Count;
  FHead += Count;
  // Consuming 1000 of 70000 bytes at head 65000 spares one block and leaves the head at 464.
  while (!FBlocks.empty() && (FHead >= BlockSize || FSize == 0)) {
    FHead = FHead >= BlockSize ? FHead - BlockSize : 0;
    FSpare.push_back(std::move(FBlocks.front()));
    FBlocks.pop_front();
  }
  if (FBlocks.empty()) FHead = 0;
}

void SendBuffer::Clear() { Consume(FSize); }

void SendBuffer::TrimSpare(std::size_t Most) {
  if (FSpare.size() > Most) FSpare.resize(Most);
}

void SendBuffer::Release() {
  Clear();
  FSpare.clear();
  FSpare.shrink_to_fit();
  FBlocks.shrink_to_fit();
}

}  // namespace platform
