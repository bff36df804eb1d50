// TIpBufferedStream: one block-aligned buffer in front of another stream, so that line-by-line
// and byte-by-byte access touches the underlying stream once per block.

#include <algorithm>
#include <cstring>

#include "support/IpStrms.h"

namespace ip {

TIpBufferedStream::TIpBufferedStream(TStream* Stream) : Buffer(new char[BufferSize]) {
  if (Stream == nullptr) throw EIpBaseException(SStreamNotAssigned);
  FStream = Stream;
  ResetStream();
}

TIpBufferedStream::TIpBufferedStream(std::unique_ptr<TStream> Stream)
    : TIpBufferedStream(Stream.get()) {
  FOwnedStream = std::move(Stream);
}

TIpBufferedStream::TIpBufferedStream() : Buffer(new char[BufferSize]) { ResetStream(); }

TIpBufferedStream::~TIpBufferedStream() {
  if (FStream == nullptr || !FDirty) return;
  try {
    WriteBufferBlock();
  } catch (...) {
    // A destructor cannot report it; whoever needs the bytes calls FlushBuffer first.
  }
}

void TIpBufferedStream::ReadBufferBlock() {
  if (FStream->Seek(BufferOffset, soFromBeginning) != BufferOffset) {
    throw EIpBaseException(SNoSeekForRead);
  }
  BufferCount =
      static_cast<std::int32_t>(std::max<std::int64_t>(FStream->Read(Buffer.get(), BufferSize), 0));
}

void TIpBufferedStream::WriteBufferBlock() {
  if (FStream->Seek(BufferOffset, soFromBeginning) != BufferOffset) {
    throw EIpBaseException(SNoSeekForWrite);
  }
  if (FStream->Write(Buffer.get(), BufferCount) != BufferCount) {
    throw EIpBaseException(SCannotWriteToStream);
  }
  FDirty = false;
}

void TIpBufferedStream::NextBlock() {
  if (FDirty) WriteBufferBlock();
  BufferPos = 0;
  BufferOffset += BufferSize;
  ReadBufferBlock();
}

bool TIpBufferedStream::LoadForRead() {
  if (LogicalPosition() >= FStreamSize) return false;
  if (BufferCount == 0) {
    ReadBufferBlock();
  } else if (BufferPos == BufferCount) {
    NextBlock();
  }
  // Only an underlying stream shorter than StreamSize leaves nothing here.
  return BufferPos < BufferCount;
}

std::int64_t TIpBufferedStream::Read(void* Data, std::int64_t Count) {
  if (FStream == nullptr) return 0;
  Count = std::min(Count, FStreamSize - LogicalPosition());
  if (Count <= 0) return Count;
  if (BufferCount == 0) {
    ReadBufferBlock();
    if (BufferCount == 0) return 0;  // the underlying stream ended before StreamSize
  }
  auto* to = static_cast<char*>(Data);
  std::int64_t done = 0;
  for (;;) {
    const std::int64_t n = std::min<std::int64_t>(Count - done, BufferCount - BufferPos);
    if (n > 0) {
      std::memcpy(to + done, Buffer.get() + BufferPos, static_cast<std::size_t>(n));
      BufferPos += static_cast<std::int32_t>(n);
      done += n;
    }
    if (done == Count) break;
    if (BufferPos == BufferSize && Count - done >= BufferSize) {
      const std::int64_t whole = (Count - done) / BufferSize * BufferSize;
      const std::int64_t got = ReadThrough(to + done, whole);
      done += got;
      if (done == Count || got < whole) break;  // done, or the underlying stream ended
      ReadBufferBlock();
    } else {
      NextBlock();
    }
    if (BufferCount == 0) break;  // the underlying stream ended before StreamSize
  }
  return done;
}

// Whole blocks after a spent buffer go straight from the underlying stream to the caller. The
// buffer is left empty at the start of the block after the bytes read, which is where reading
// block by block stops too when the underlying stream ends early.
std::int64_t TIpBufferedStream::ReadThrough(char* To, std::int64_t Whole) {
  if (FDirty) WriteBufferBlock();
  BufferOffset += BufferSize;
  BufferPos = 0;
  BufferCount = 0;
  if (FStream->Seek(BufferOffset, soFromBeginning) != BufferOffset) {
    throw EIpBaseException(SNoSeekForRead);
  }
  const std::int64_t got = std::max<std::int64_t>(FStream->Read(To, Whole), 0);
  BufferOffset += (got + BufferSize - 1) / BufferSize * BufferSize;
  return got;
}

std::int64_t TIpBufferedStream::Write(const void* Data, std::int64_t Count) {
  if (FStream == nullptr) return 0;
  if (Count <= 0) return Count;
  const auto* from = static_cast<const char*>(Data);
  std::int64_t done = 0;
  for (;;) {
    if (BufferPos == 0 && BufferOffset >= FStreamSize && Count - done >= BufferSize) {
      const std::int64_t whole = (Count - done) / BufferSize * BufferSize;
      WriteThrough(from + done, whole);
      done += whole;
      if (done == Count) break;
    }
    // The block's bytes that are not overwritten must survive, also when writing starts at the
    // end of a stream whose last block was never loaded.
    if (BufferCount == 0 && BufferOffset < FStreamSize) ReadBufferBlock();
    const auto n =
        static_cast<std::int32_t>(std::min<std::int64_t>(Count - done, BufferSize - BufferPos));
    std::memcpy(Buffer.get() + BufferPos, from + done, static_cast<std::size_t>(n));
    FDirty = true;
    BufferPos += n;
    done += n;
    // Past the block's valid bytes the stream ends here, even when the underlying stream is
    // larger (a pre-sized mapped file).
    if (BufferPos > BufferCount) {
      BufferCount = BufferPos;
      FStreamSize = BufferOffset + BufferPos;
    }
    if (done == Count) break;
    WriteBufferBlock();
    BufferPos = 0;
    BufferOffset += BufferSize;
    BufferCount = 0;
  }
  return Count;
}

// Whole blocks appended at the end go straight to the underlying stream, and the stream ends
// after them. Only appending qualifies: inside the stream a block written through the buffer
// sets the end from the bytes the underlying stream really holds there (a pre-sized mapped file
// holds fewer than its size says). The buffer holds nothing past the end, so it stays empty.
void TIpBufferedStream::WriteThrough(const char* From, std::int64_t Whole) {
  if (FStream->Seek(BufferOffset, soFromBeginning) != BufferOffset) {
    throw EIpBaseException(SNoSeekForWrite);
  }
  if (FStream->Write(From, Whole) != Whole) throw EIpBaseException(SCannotWriteToStream);
  BufferOffset += Whole;
  FStreamSize = BufferOffset;
}

std::int64_t TIpBufferedStream::Seek(std::int64_t Offset, int Origin) {
  if (FStream == nullptr) return 0;
  if (Offset == 0 && Origin == soFromCurrent) return LogicalPosition();
  std::int64_t base = 0;
  switch (Origin) {
    case soFromBeginning:
      break;
    case soFromCurrent:
      base = LogicalPosition();
      break;
    case soFromEnd:
      base = FStreamSize;
      break;
    default:
      throw EIpBaseException(SInvalidSeekOrigin);
  }
  // base and the clamp range are never negative, so a sum that overflows lands past the end.
  std::int64_t target = 0;
  if (__builtin_add_overflow(base, Offset, &target)) target = FStreamSize;
  target = std::clamp<std::int64_t>(target, 0, FStreamSize);
  const std::int64_t block = BufferSize * (target / BufferSize);
  if (block != BufferOffset) {
    if (FDirty) WriteBufferBlock();
    BufferOffset = block;
    BufferCount = 0;
  }
  BufferPos = static_cast<std::int32_t>(target - BufferOffset);
  return target;
}

bool TIpBufferedStream::ReadChar(char& Ch) {
  if (FStream == nullptr || !LoadForRead()) return false;
  Ch = Buffer[BufferPos++];
  return true;
}

void TIpBufferedStream::AssignStream(TStream* NewStream) {
  if (NewStream == FStream) return;
  if (FStream != nullptr && FDirty) WriteBufferBlock();
  const std::unique_ptr<TStream> old = std::move(FOwnedStream);
  FStream = NewStream;
  ResetStream();
}

void TIpBufferedStream::AssignStream(std::unique_ptr<TStream> NewStream) {
  AssignStream(NewStream.get());
  FOwnedStream = std::move(NewStream);
}

void TIpBufferedStream::FreeStream() {
  if (FStream == nullptr) return;
  if (FDirty) WriteBufferBlock();
  FStream = nullptr;
  FOwnedStream.reset();
}

void TIpBufferedStream::FlushBuffer() {
  if (FStream != nullptr && FDirty) WriteBufferBlock();
}

void TIpBufferedStream::ResetStream() {
  // A pipe reports no size (-1); it then counts as empty until written.
  FStreamSize = FStream != nullptr ? std::max<std::int64_t>(FStream->Size(), 0) : 0;
  BufferCount = 0;
  BufferOffset = 0;
  BufferPos = 0;
  FDirty = false;
}

}  // namespace ip
