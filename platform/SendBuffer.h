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

  std::size_t Size() const { return FSize; }
  // Blocks held, in use or spare.
  std::size_t StorageBlocks() const { return FBlocks.size() + FSpare.size(); }

  void Append(const char* Data, std::size_t Count);
  // Fills at most Most entries with the buffered bytes in order; returns the number filled.
  int Gather(iovec* Vectors, int Most) const;
  // Forgets the first count bytes (count <= Size()).
  void Consume(std::size_t Count);
  // Forgets every byte; the storage stays for the next burst.
  void Clear();
  // Forgets every byte and gives the storage back.
  void Release();
  // Keeps at most Most drained blocks for reuse.
  void TrimSpare(std::size_t Most);

 private:
  std::unique_ptr<char[]> TakeBlock();

  std::deque<std::unique_ptr<char[]>> FBlocks;
  std::vector<std::unique_ptr<char[]>> FSpare;
  std::size_t FHead = 0;  // offset of the first byte in blocks.front()
  std::size_t FSize = 0;
};

}  // namespace platform
