/*
 * Presents one continuous text whose bytes lie partly in a store and partly in separate body
 * streams. Until the first splice, reads and writes pass straight to the store; from then on an
 * ordered list of adjoining pieces maps each text position to its source. Later writes still land
 * in the store, behind what it already holds, and extend the last piece or open a new one. All
 * operations share one position, and sources are sought afresh before each transfer.
 */
#include "mail/LetterStream.h"

#include <algorithm>

namespace ip {

TIpLetterStream::TIpLetterStream(std::unique_ptr<TStream> Store) : FStore(std::move(Store)) {}

std::int64_t TIpLetterStream::TextSize() const {
  if (FPieces.empty()) return FStoreEnd;
  return FPieces.back().Start + FPieces.back().Size;
}

void TIpLetterStream::Splice(std::unique_ptr<TStream> Body) {
  // The first splice turns what the store holds so far into piece one, so that the body starts
  // right after it. An empty store needs no piece.
  if (FPieces.empty()) {
    if (FStoreEnd > 0) FPieces.push_back({0, FStoreEnd, 0, nullptr});
  }
  const std::int64_t start = TextSize();
  const std::int64_t size = Body->Size();
  Body->Seek(0, soFromBeginning);
  FPieces.push_back({start, size, 0, std::move(Body)});
}

std::int64_t TIpLetterStream::Read(void* Buffer, std::int64_t Count) {
  if (FPieces.empty()) {
    FStore->Seek(FPosition, soFromBeginning);
    const std::int64_t got = FStore->Read(Buffer, Count);
    if (got > 0) FPosition += got;
    return got;
  }
  // Cutting Count to what remains keeps the loop below from running past the last piece.
  Count = std::min(Count, TextSize() - FPosition);
  if (Count <= 0) return 0;
  auto* to = static_cast<char*>(Buffer);
  // The piece that holds the position: the last one that starts at or before it.
  auto piece = std::upper_bound(FPieces.begin(), FPieces.end(), FPosition,
                                [](std::int64_t At, const TPiece& P) { return At < P.Start; }) -
               1;
  std::int64_t done = 0;
  for (; done < Count; ++piece) {
    const std::int64_t offset = FPosition - piece->Start;
    // With pieces at 0 (100 bytes), 100 (a body of 50) and 150, a read of 20 at 140 takes 10 bytes
    // from the body at offset 40, then 10 from the third piece.
    const std::int64_t n = std::min(Count - done, piece->Size - offset);
    TStream& source = piece->Body ? *piece->Body : *FStore;
    source.Seek(piece->Body ? offset : piece->StoreAt + offset, soFromBeginning);
    source.ReadBuffer(to + done, n);
    FPosition += n;
    done += n;
  }
  return done;
}

std::int64_t TIpLetterStream::Write(const void* Buffer, std::int64_t Count) {
  if (Count <= 0) return 0;
  if (FPieces.empty()) {
    FStore->Seek(FPosition, soFromBeginning);
    const std::int64_t taken = FStore->Write(Buffer, Count);
    if (taken > 0) FPosition += taken;
    FStoreEnd = std::max(FStoreEnd, FPosition);
    return taken;
  }
  // In a text of 100 bytes, a write of 30 at 90 has 10 known bytes; only the other 20 are
  // appended, and the position becomes 120.
  const std::int64_t known = std::min(Count, std::max<std::int64_t>(TextSize() - FPosition, 0));
  Append(static_cast<const char*>(Buffer) + known, Count - known);
  FPosition += Count;
  return Count;
}

void TIpLetterStream::Append(const char* Data, std::int64_t Count) {
  if (Count == 0) return;
  FStore->Seek(FStoreEnd, soFromBeginning);
  FStore->WriteBuffer(Data, Count);
  TPiece& last = FPieces.back();
  // Text that directly follows the last piece in the store lengthens it, so many small writes
  // after a splice make one piece.
  if (!last.Body && last.StoreAt + last.Size == FStoreEnd) {
    last.Size += Count;
  } else {
    FPieces.push_back({last.Start + last.Size, Count, FStoreEnd, nullptr});
  }
  FStoreEnd += Count;
}

std::int64_t TIpLetterStream::Seek(std::int64_t Offset, int Origin) {
  const std::int64_t size = TextSize();
  FPosition = std::clamp<std::int64_t>(SeekTarget(FPosition, size, Offset, Origin), 0, size);
  return FPosition;
}

void TIpLetterStream::SetSize(std::int64_t NewSize) {
  // Once pieces exist, their sizes define the text, and resizing the store would not match them.
  if (!FPieces.empty()) return;
  FStore->SetSize(NewSize);
  FStoreEnd = std::min(FStoreEnd, NewSize);
}

}  // namespace ip
