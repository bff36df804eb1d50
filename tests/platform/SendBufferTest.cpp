/*
 * Checks a byte queue kept in fixed-size blocks by comparing it with a plain string after each
 * append and consume. Gather exposes the waiting bytes as iovec entries without removing them, and
 * Consume then drops bytes from the front. A second case follows how drained blocks are kept,
 * trimmed and released.
 */
#include "platform/SendBuffer.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/Sockets.h"

namespace {

using platform::SendBuffer;

// What Gather offers, joined, taking at most Most vectors.
std::string Gathered(const SendBuffer& Buffer, int Most = 64) {
  // Most must not exceed 64, the size of this array.
  iovec vectors[64];
  const int filled = Buffer.Gather(vectors, Most);
  std::string bytes;
  for (int i = 0; i < filled; ++i)
    bytes.append(static_cast<const char*>(vectors[i].iov_base), vectors[i].iov_len);
  return bytes;
}

// The period of 23 makes bytes lost or swapped at a block edge likely to show.
std::string Pattern(std::size_t N, char First) {
  std::string s(N, '\0');
  for (std::size_t i = 0; i < N; ++i) s[i] = static_cast<char>(First + i % 23);
  return s;
}

TEST(SendBuffer, KeepsTheOrderAcrossBlocksWhileDrainingAndRefilling) {
  constexpr std::size_t Block = SendBuffer::BlockSize;
  SendBuffer buffer;
  // Holds what the buffer should contain; both get the same changes.
  std::string model;
  // Appends and partial drains that end inside blocks, on their edges, and empty the buffer.
  const struct {
    std::size_t Append;
    std::size_t Consume;
  } steps[] = {{10, 3}, {Block, 7},     {Block - 7 + 1, Block}, {3 * Block + 5, 2 * Block},
               {1, 0},  {0, Block + 7}, {Block / 2, Block / 2}};
  // Each step starts its pattern one letter later, so neighbouring appends differ.
  char first = 'a';
  for (const auto& step : steps) {
    const std::string bytes = Pattern(step.Append, first++);
    buffer.Append(bytes.data(), bytes.size());
    model += bytes;
    ASSERT_EQ(buffer.Size(), model.size());
    ASSERT_TRUE(Gathered(buffer) == model);
    buffer.Consume(step.Consume);
    model.erase(0, step.Consume);
    ASSERT_EQ(buffer.Size(), model.size());
    ASSERT_TRUE(Gathered(buffer) == model);
  }
  // Gather offers a prefix when there are more blocks than vectors.
  EXPECT_TRUE(Gathered(buffer, 1) == model.substr(0, Gathered(buffer, 1).size()));
}

TEST(SendBuffer, DrainedBlocksServeAgainUntilTrimmedOrReleased) {
  SendBuffer buffer;
  const std::string bytes(3 * SendBuffer::BlockSize, 'x');
  buffer.Append(bytes.data(), bytes.size());
  EXPECT_EQ(buffer.StorageBlocks(), 3u);
  buffer.Clear();
  EXPECT_EQ(buffer.Size(), 0u);
  buffer.Append(bytes.data(), bytes.size());
  EXPECT_EQ(buffer.StorageBlocks(), 3u) << "no new storage for the next burst";
  buffer.Clear();
  // Clearing alone keeps all three blocks as spares; trimming to one returns two.
  buffer.TrimSpare(1);
  EXPECT_EQ(buffer.StorageBlocks(), 1u) << "the rest given back";
  buffer.Append(bytes.data(), bytes.size());
  EXPECT_EQ(buffer.StorageBlocks(), 3u);
  EXPECT_TRUE(Gathered(buffer) == bytes);
  buffer.Release();
  EXPECT_EQ(buffer.StorageBlocks(), 0u);
  EXPECT_EQ(buffer.Size(), 0u);
}

}  // namespace
