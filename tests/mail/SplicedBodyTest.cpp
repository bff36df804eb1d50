// A large file's base64 form made as it is read, and the letter's text with such bodies spliced
// in: both read the same bytes as the encoder writing into a store, however they are read.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "mail/Base64File.h"
#include "mail/Encoders.h"
#include "mail/LetterStream.h"
#include "tests/common/RunCommand.h"

using namespace ip;

namespace {

std::string RandomBytes(std::size_t Size, unsigned Seed) {
  std::mt19937 Gen(Seed);
  std::string Bytes(Size, '\0');
  for (char& B : Bytes) B = static_cast<char>(Gen());
  return Bytes;
}

std::string EncodedInStore(const std::string& Bytes) {
  TMemoryStream Source;
  Source.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
  Source.Seek(0, soFromBeginning);
  TIpAnsiTextStream Target(new TMemoryStream);
  EncodeBase64(Source, Target, nullptr);
  Target.FlushBuffer();
  std::string Text(static_cast<std::size_t>(Target.StreamSize()), '\0');
  Target.Seek(0, soFromBeginning);
  Target.ReadBuffer(Text.data(), Target.StreamSize());
  Target.FreeStream();
  return Text;
}

std::shared_ptr<TIpMemMapStream> OpenFile(const std::string& Path) {
  auto File = std::make_shared<TIpMemMapStream>(Path, true, false);
  File->Open();
  return File;
}

// Reads the whole stream in pieces of Piece bytes, each after a seek to where it should be.
std::string ReadInPieces(TStream& Stream, std::int64_t Piece) {
  std::string Text;
  const std::int64_t Size = Stream.Size();
  for (std::int64_t At = 0; At < Size; At += Piece) {
    Stream.Seek(At, soFromBeginning);
    std::string Chunk(static_cast<std::size_t>(std::min(Piece, Size - At)), '\0');
    Stream.ReadBuffer(Chunk.data(), static_cast<std::int64_t>(Chunk.size()));
    Text += Chunk;
  }
  return Text;
}

TEST(Base64File, ReadsAsTheEncoderWritesAtEverySizeThatMatters) {
  testutil::TempDir Dir;
  constexpr std::int64_t Window = 1024 * TIpBase64FileStream::LineBytes;
  for (const std::int64_t Size : {std::int64_t{1}, std::int64_t{56}, std::int64_t{57},
                                  std::int64_t{58}, std::int64_t{59}, Window - 1, Window,
                                  Window + 1, 3 * Window + 2}) {
    SCOPED_TRACE(Size);
    const std::string Bytes = RandomBytes(static_cast<std::size_t>(Size), 7);
    const std::string Path = Dir.File("f.bin");
    testutil::WriteFile(Path, Bytes);
    const std::string Expected = EncodedInStore(Bytes);
    TIpBase64FileStream Stream(OpenFile(Path), Size);
    EXPECT_EQ(Stream.Size(), static_cast<std::int64_t>(Expected.size()));
    EXPECT_EQ(TIpBase64FileStream::EncodedSize(Size), static_cast<std::int64_t>(Expected.size()));
    for (const std::int64_t Piece : {std::int64_t{1} << 20, std::int64_t{77}, std::int64_t{4096}}) {
      EXPECT_TRUE(ReadInPieces(Stream, Piece) == Expected) << "pieces of " << Piece;
    }
    // A second reader keeps its own place while the first one moves.
    const auto Other = Stream.NewReader();
    Stream.Seek(Stream.Size() / 2, soFromBeginning);
    EXPECT_TRUE(ReadInPieces(*Other, 1000) == Expected);
  }
}

// Bodies spliced between the stored text, and text written after them through a buffered
// writer (which writes back the block it began in): the letter reads as one text.
TEST(LetterStream, SplicedBodiesReadInPlaceAndTheStoreKeepsOnlyTheRest) {
  testutil::TempDir Dir;
  const std::string First = RandomBytes(150000, 1), Second = RandomBytes(5, 2);
  testutil::WriteFile(Dir.File("a.bin"), First);
  testutil::WriteFile(Dir.File("b.bin"), Second);
  auto* Letter = new TIpLetterStream(std::make_unique<TMemoryStream>());
  TIpAnsiTextStream Text(Letter);
  Text.WriteLine("header: 1");
  Text.FlushBuffer();
  Letter->Splice(std::make_unique<TIpBase64FileStream>(OpenFile(Dir.File("a.bin")), 150000));
  Text.ResetStream();
  Text.Seek(0, soFromEnd);
  Text.WriteLine("--between");
  Text.FlushBuffer();
  Letter->Splice(std::make_unique<TIpBase64FileStream>(OpenFile(Dir.File("b.bin")), 5));
  Letter->Splice(std::make_unique<TIpBase64FileStream>(OpenFile(Dir.File("b.bin")), 5));
  Text.ResetStream();
  Text.Seek(0, soFromEnd);
  Text.WriteLine("--end--");
  Text.FlushBuffer();

  const std::string Expected = "header: 1\r\n" + EncodedInStore(First) + "--between\r\n" +
                               EncodedInStore(Second) + EncodedInStore(Second) + "--end--\r\n";
  EXPECT_EQ(Letter->Size(), static_cast<std::int64_t>(Expected.size()));
  const std::string Stored = "header: 1\r\n--between\r\n--end--\r\n";
  EXPECT_EQ(Letter->Store()->Size(), static_cast<std::int64_t>(Stored.size()));
  for (const std::int64_t Piece : {std::int64_t{1} << 20, std::int64_t{3}, std::int64_t{4096}}) {
    EXPECT_TRUE(ReadInPieces(*Letter, Piece) == Expected) << "pieces of " << Piece;
  }
  Text.Seek(0, soFromBeginning);
  EXPECT_EQ(Text.ReadLine(), "header: 1");
  Text.FreeStream();
}

}  // namespace
