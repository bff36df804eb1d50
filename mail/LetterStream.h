#pragma once
// The wire text of a composed letter: what composing wrote, kept in a store (memory, or a
// temporary file for a large letter), with the bodies of large attachments spliced in where they
// belong. A spliced body is read from its own stream as the text is read, never copied, so a
// letter costs its headers and short parts, not its size.

#include <cstdint>
#include <memory>
#include <vector>

#include "support/IpStrms.h"

namespace ip {

class TIpLetterStream : public TStream {
 public:
  // Owns Store, a new and empty stream.
  explicit TIpLetterStream(std::unique_ptr<TStream> Store);

  // The store (tests).
  TStream* Store() const { return FStore.get(); }
  // Appends Body's whole text (from its start) at the end.
  void Splice(std::unique_ptr<TStream> Body);

  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  // Before a splice, as the store writes. After one the text only grows: bytes written before
  // its end are taken to be those already there (a buffered writer writes back the block it
  // began in), and only what reaches past the end is added.
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, int Origin) override;
  void SetSize(std::int64_t NewSize) override;

 private:
  // A stretch of the text: from the store at StoreAt, or the whole of Body.
  struct TPiece {
    std::int64_t Start = 0;
    std::int64_t Size = 0;
    std::int64_t StoreAt = 0;
    std::unique_ptr<TStream> Body;  // nullptr: from the store
  };

  std::int64_t TextSize() const;
  void Append(const char* Data, std::int64_t Count);

  std::unique_ptr<TStream> FStore;
  std::int64_t FStoreEnd = 0;   // bytes written to the store (a mapped file may be larger)
  std::vector<TPiece> FPieces;  // empty until the first splice: the text is the store
  std::int64_t FPosition = 0;
};

}  // namespace ip
