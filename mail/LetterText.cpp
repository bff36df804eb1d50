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
  std::string Bytes;
  std::size_t Total = 0;
  for (const std::string& Line : Lines) Total += Line.size() + 2;
  Bytes.reserve(Total);
  for (const std::string& Line : Lines) {
    Bytes += Line;
    Bytes += "\r\n";
  }
  return FromBytes(std::move(Bytes));
}

TLetterText TLetterText::FromBytes(std::string Bytes) {
  auto Owner = std::make_shared<const std::string>(std::move(Bytes));
  TLetterText Text;
  Text.FData = Owner->data();
  Text.FSize = Owner->size();
  Text.FOwner = std::move(Owner);
  return Text;
}

TLetterText TLetterText::Read(TStream& Source) {
  const std::int64_t Start = Source.Position();
  const std::int64_t Known = Source.Size() - Start;
  Source.SetPosition(Start);
  TLetterText Text;
  if (Known >= LargeText) {
    // Memory whose pages are made at once: a text of a hundred megabytes would otherwise take a
    // fault on each of its pages as the read fills them.
    auto Block = std::make_shared<TMemoryBlock>();
    if (!platform::MapMemory(Known, Block->View)) {
      throw EIpBaseException("No memory for a text of " + std::to_string(Known) + " bytes (" +
                             platform::LastErrorText() + ")");
    }
    Text.FData = reinterpret_cast<const char*>(Block->View.data);
    const std::int64_t Got = Source.Read(Block->View.data, Known);
    Text.FSize = static_cast<std::size_t>(std::max<std::int64_t>(Got, 0));
    Text.FOwner = std::move(Block);
  }
  // A small text, a pipe that tells no size, and a file that has grown: whatever comes belongs
  // to the text.
  char Chunk[65536];
  std::int64_t Got = Source.Read(Chunk, sizeof Chunk);
  if (Got <= 0) return Text;
  std::string Bytes(Text.View());
  do {
    Bytes.append(Chunk, static_cast<std::size_t>(Got));
  } while ((Got = Source.Read(Chunk, sizeof Chunk)) > 0);
  return FromBytes(std::move(Bytes));
}

}  // namespace ip
