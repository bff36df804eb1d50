#include "platform/SendBuffer.h"

#include <algorithm>
#include <cstring>

namespace platform {

std::unique_ptr<char[]> SendBuffer::TakeBlock() {
  if (spare.empty()) return std::make_unique_for_overwrite<char[]>(BlockSize);
  std::unique_ptr<char[]> block = std::move(spare.back());
  spare.pop_back();
  return block;
}

void SendBuffer::Append(const char* data, std::size_t count) {
  while (count > 0) {
    const std::size_t end = head + size;
    std::size_t fill = end - (blocks.empty() ? 0 : (blocks.size() - 1) * BlockSize);
    if (blocks.empty() || fill == BlockSize) {
      blocks.push_back(TakeBlock());
      fill = 0;
    }
    const std::size_t taken = std::min(count, BlockSize - fill);
    std::memcpy(blocks.back().get() + fill, data, taken);
    data += taken;
    count -= taken;
    size += taken;
  }
}

int SendBuffer::Gather(iovec* vectors, int most) const {
  int filled = 0;
  std::size_t offset = head;
  std::size_t left = size;
  for (auto block = blocks.begin(); block != blocks.end() && filled < most && left > 0; ++block) {
    const std::size_t length = std::min(left, BlockSize - offset);
    vectors[filled++] = iovec{block->get() + offset, length};
    left -= length;
    offset = 0;
  }
  return filled;
}

void SendBuffer::Consume(std::size_t count) {
  count = std::min(count, size);
  size -= count;
  head += count;
  while (!blocks.empty() && (head >= BlockSize || size == 0)) {
    head = head >= BlockSize ? head - BlockSize : 0;
    spare.push_back(std::move(blocks.front()));
    blocks.pop_front();
  }
  if (blocks.empty()) head = 0;
}

void SendBuffer::Clear() { Consume(size); }

void SendBuffer::TrimSpare(std::size_t Most) {
  if (spare.size() > Most) spare.resize(Most);
}

void SendBuffer::Release() {
  Clear();
  spare.clear();
  spare.shrink_to_fit();
  blocks.shrink_to_fit();
}

}  // namespace platform
