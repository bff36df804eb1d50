#include "mail/LetterText.h"

#include <algorithm>

#include "platform/Files.h"

namespace ip {

namespace {

// From this size on a text read from a stream gets memory of its own in huge pages; a smaller
// one would leave most of such a page unused.
constexpr std::int64_t LargeText = std::int64_t{1} << 20;

// Memory of its own for a text read from a stream.
struct TMemoryBlock {
  platform::MappedView View;
  TMemoryBlock() = default;
  TMemoryBlock(const TMemoryBlock&) = delete;
  TMemoryBlock& operator=(const TMemoryBlock&) = delete;
  ~TMemoryBlock() { platform::UnmapView(View); }
};

}  // namespace

TLetterText TLetterText::FromLines(const TStringList& Lines) {
  std::string bytes;
  std::size_t total = 0;
  for (const std::string& line : Lines) total += line.size() + 2;
  bytes.reserve(total);
  for (const std::string& line : Lines) {
    bytes += line;
    bytes += "\r\n";
  }
  return FromBytes(std::move(bytes));
}

TLetterText TLetterText::FromBytes(std::string Bytes) {
  auto owner = std::make_shared<const std::string>(std::move(Bytes));
  TLetterText text;
  text.FData = owner->data();
  text.FSize = owner->size();
  text.FOwner = std::move(owner);
  return text;
}

TLetterText TLetterText::Read(TStream& Source, std::int64_t MaxBytes) {
  const std::int64_t start = Source.Position();
  const std::int64_t known = Source.Size() - start;
  const auto tooLong = [&](std::int64_t Bytes) { return MaxBytes >= 0 && Bytes > MaxBytes; };
  const auto refuse = [&] {
    throw ETextTooLong("The text is longer than " + std::to_string(MaxBytes) + " bytes");
  };
  if (tooLong(known)) refuse();
  Source.SetPosition(start);
  TLetterText text;
  if (known >= LargeText) {
    // Memory whose pages are made at once: a text of a hundred megabytes would otherwise take a
    // fault on each of its pages as the read fills them.
    auto block = std::make_shared<TMemoryBlock>();
    if (!platform::MapMemory(known, block->View)) {
      throw EIpBaseException("No memory for a text of " + std::to_string(known) + " bytes (" +
                             platform::LastErrorText() + ")");
    }
    text.FData = reinterpret_cast<const char*>(block->View.Data);
    const std::int64_t got = Source.Read(block->View.Data, known);
    text.FSize = static_cast<std::size_t>(std::max<std::int64_t>(got, 0));
    text.FOwner = std::move(block);
  }
  // A small text, a pipe that tells no size, and a file that has grown: whatever comes belongs
  // to the text.
  char chunk[65536];
  std::int64_t got = Source.Read(chunk, sizeof chunk);
  if (got <= 0) return text;
  std::string bytes(text.View());
  do {
    if (tooLong(static_cast<std::int64_t>(bytes.size()) + got)) refuse();
    bytes.append(chunk, static_cast<std::size_t>(got));
  } while ((got = Source.Read(chunk, sizeof chunk)) > 0);
  return FromBytes(std::move(bytes));
}

}  // namespace ip
