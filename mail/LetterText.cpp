#include "mail/LetterText.h"

#include <algorithm>

namespace ip {

namespace {

// From this size on a text that lies in a stream of known size is left there; a smaller one is
// read into memory, where it costs less than keeping the stream.
constexpr std::int64_t LargeText = std::int64_t{1} << 20;
// Bytes surveyed at a time when a text is left in its stream.
constexpr std::size_t SurveyPiece = 256 << 10;

[[noreturn]] void RaiseChanged(const std::string& Name) {
  throw EIpBaseException(std::string(SFileChanged) + " Filename: " + Name);
}

// Reads a text left in its stream. The bytes that pass in order are surveyed again, so a stream
// changed since the text was made cannot send out what its first survey did not see.
class TLeftTextReader : public TStream {
 public:
  TLeftTextReader(std::shared_ptr<TStream> ASource, std::int64_t AStart, TTextSurvey AExpected,
                  std::string AName)
      : Source(std::move(ASource)), Start(AStart), Expected(AExpected), Name(std::move(AName)) {}

  std::int64_t Read(void* Buffer, std::int64_t Count) override {
    Count = std::min(Count, Expected.Size() - Pos);
    if (Pos < 0 || Count <= 0) return 0;
    if (Source->Seek(Start + Pos, soFromBeginning) != Start + Pos) RaiseChanged(Name);
    if (Source->Read(Buffer, Count) != Count) RaiseChanged(Name);
    if (Pos == Surveyed) {
      Again.Add({static_cast<const char*>(Buffer), static_cast<std::size_t>(Count)});
      Surveyed += Count;
      if (Surveyed == Expected.Size()) {
        Again.Finish();
        if (!(Again == Expected)) RaiseChanged(Name);
      }
    }
    Pos += Count;
    return Count;
  }
  std::int64_t Write(const void*, std::int64_t) override { return 0; }
  std::int64_t Seek(std::int64_t Offset, int Origin) override {
    if (Origin == soFromBeginning) Pos = Offset;
    if (Origin == soFromCurrent) Pos += Offset;
    if (Origin == soFromEnd) Pos = Expected.Size() + Offset;
    return Pos;
  }

 private:
  const std::shared_ptr<TStream> Source;
  const std::int64_t Start;
  const TTextSurvey Expected;
  const std::string Name;
  std::int64_t Pos = 0;
  TTextSurvey Again;
  std::int64_t Surveyed = 0;  // the bytes from the start that Again has seen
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
  TLetterText Text;
  Text.FMemory = std::make_shared<const std::string>(std::move(Bytes));
  Text.FSurvey.Add(*Text.FMemory);
  Text.FSurvey.Finish();
  return Text;
}

TLetterText TLetterText::Read(std::shared_ptr<TStream> Source, const std::string& Name) {
  const std::int64_t Start = Source->Position();
  const std::int64_t Known = Source->Size() - Start;
  Source->SetPosition(Start);
  const auto Piece = std::make_unique_for_overwrite<char[]>(SurveyPiece);
  if (Known >= LargeText) {
    TLetterText Text;
    for (std::int64_t Done = 0; Done < Known;) {
      const auto Want = std::min<std::int64_t>(Known - Done, SurveyPiece);
      const std::int64_t Got = Source->Read(Piece.get(), Want);
      if (Got <= 0) break;
      Text.FSurvey.Add({Piece.get(), static_cast<std::size_t>(Got)});
      Done += Got;
    }
    Text.FSurvey.Finish();
    Text.FSource = std::move(Source);
    Text.FStart = Start;
    Text.FName = Name;
    return Text;
  }
  std::string Bytes;
  for (std::int64_t Got; (Got = Source->Read(Piece.get(), SurveyPiece)) > 0;) {
    Bytes.append(Piece.get(), static_cast<std::size_t>(Got));
  }
  return FromBytes(std::move(Bytes));
}

std::unique_ptr<TStream> TLetterText::Open() const {
  if (FSource) return std::make_unique<TLeftTextReader>(FSource, FStart, FSurvey, FName);
  if (!FMemory) return std::make_unique<TMemoryViewStream>(nullptr, 0);
  return std::make_unique<TMemoryViewStream>(FMemory->data(),
                                             static_cast<std::int64_t>(FMemory->size()));
}

std::string TLetterText::Bytes() const {
  if (FMemory) return *FMemory;
  std::string All(static_cast<std::size_t>(Size()), '\0');
  if (!All.empty()) Open()->ReadBuffer(All.data(), Size());
  return All;
}

}  // namespace ip
