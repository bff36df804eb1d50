/*
 * Presents a file's base64 text as a seekable stream without storing it whole. Read copies from a
 * window of encoded lines, and LoadWindow refills it from the file when the position leaves it.
 * Fixed line sizes let any text position be turned into a file offset by division.
 */
#include "mail/Base64File.h"

#include <algorithm>
#include <cstring>

#include "mail/Encoders.h"

namespace ip {

TIpBase64FileStream::TIpBase64FileStream(std::shared_ptr<TIpMemMapStream> File, std::int64_t Bytes)
    : FFile(std::move(File)), FBytes(Bytes), FSize(EncodedSize(Bytes)) {}

std::unique_ptr<TIpBase64FileStream> TIpBase64FileStream::NewReader() const {
  return std::make_unique<TIpBase64FileStream>(FFile, FBytes);
}

std::int64_t TIpBase64FileStream::EncodedSize(std::int64_t Bytes) {
  const std::int64_t rest = Bytes % LineBytes;
  // For 100 bytes: one full line of 78, then 43 bytes make 15 groups, 60 characters and CR LF, 140
  // in all.
  return Bytes / LineBytes * LineSize + (rest == 0 ? 0 : (rest + 2) / 3 * 4 + 2);
}

std::int64_t TIpBase64FileStream::Read(void* Buffer, std::int64_t Count) {
  Count = std::min(Count, FSize - FPosition);
  if (Count <= 0) return 0;
  auto* to = static_cast<char*>(Buffer);
  std::int64_t done = 0;
  while (done < Count) {
    if (FPosition < FWindowStart || FPosition >= FWindowStart + FWindowSize) LoadWindow(FPosition);
    const std::int64_t n = std::min(Count - done, FWindowStart + FWindowSize - FPosition);
    std::memcpy(to + done, FWindow.get() + (FPosition - FWindowStart), static_cast<std::size_t>(n));
    FPosition += n;
    done += n;
  }
  return Count;
}

std::int64_t TIpBase64FileStream::Write(const void*, std::int64_t) { return 0; }

std::int64_t TIpBase64FileStream::Seek(std::int64_t Offset, int Origin) {
  FPosition = std::clamp<std::int64_t>(SeekTarget(FPosition, FSize, Offset, Origin), 0, FSize);
  return FPosition;
}

void TIpBase64FileStream::LoadWindow(std::int64_t Position) {
  if (!FCoder) {
    FCoder = std::make_unique<TSixBitCoder>(Base64Alphabet);
    FInput = std::make_unique_for_overwrite<std::uint8_t[]>(WindowLines * LineBytes);
    FChars = std::make_unique_for_overwrite<char[]>(WindowLines * (LineSize - 2));
    FWindow = std::make_unique_for_overwrite<char[]>(WindowLines * LineSize);
  }
  // Marks the window empty first, so if the read below raises, a later Read loads again instead of
  // using old text.
  FWindowSize = 0;
  const std::int64_t line = Position / LineSize;
  const std::int64_t from = line * LineBytes;
  const std::int64_t bytes = std::min(WindowLines * LineBytes, FBytes - from);
  // Readers share the file and its position, so each load seeks anew.
  FFile->Seek(from, soFromBeginning);
  // The file raises when it has fewer bytes than it had: a letter must not carry a shorter file.
  FFile->ReadBuffer(FInput.get(), bytes);
  // A full window is 58368 bytes, a multiple of 3, so padding can arise only at the end of the
  // text.
  const std::int64_t whole = bytes / 3 * 3;
  int chars = FCoder->EncodeWholeGroups(FInput.get(), static_cast<int>(whole), FChars.get());
  chars += EncodeBase64Piece(FInput.get() + whole, static_cast<int>(bytes - whole),
                             FChars.get() + chars);
  char* out = FWindow.get();
  for (int at = 0; at < chars; at += LineSize - 2) {
    // Only the last line can be shorter than 76 characters.
    const int n = std::min<int>(LineSize - 2, chars - at);
    std::memcpy(out, FChars.get() + at, static_cast<std::size_t>(n));
    out += n;
    *out++ = '\r';
    *out++ = '\n';
  }
  FWindowStart = line * LineSize;
  FWindowSize = out - FWindow.get();
}

}  // namespace ip
