#pragma once
// The bytes that a socket holds for the kernel, kept in blocks: growing or draining never moves
// what is already there, and drained blocks serve again until the storage is released.

#include <sys/uio.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

namespace platform {

class SendBuffer {
 public:
  static constexpr std::size_t BlockSize = 64 << 10;

  std::size_t Size() const { return size; }
  // Blocks held, in use or spare.
  std::size_t StorageBlocks() const { return blocks.size() + spare.size(); }

  void Append(const char* data, std::size_t count);
  // Fills at most Most entries with the buffered bytes in order; returns the number filled.
  int Gather(iovec* vectors, int most) const;
  // Forgets the first count bytes (count <= Size()).
  void Consume(std::size_t count);
  // Forgets every byte; the storage stays for the next burst.
  void Clear();
  // Forgets every byte and gives the storage back.
  void Release();
  // Keeps at most Most drained blocks for reuse.
  void TrimSpare(std::size_t Most);

 private:
  std::unique_ptr<char[]> TakeBlock();

  std::deque<std::unique_ptr<char[]>> blocks;
  std::vector<std::unique_ptr<char[]>> spare;
  std::size_t head = 0;  // offset of the first byte in blocks.front()
  std::size_t size = 0;
};

}  // namespace platform
