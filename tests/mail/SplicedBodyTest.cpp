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
  std::mt19937 gen(Seed);
  std::string bytes(Size, '\0');
  for (char& b : bytes) b = static_cast<char>(gen());
  return bytes;
}

std::string EncodedInStore(const std::string& Bytes) {
  TMemoryStream source;
  source.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
  source.Seek(0, soFromBeginning);
  TIpAnsiTextStream target(std::make_unique<TMemoryStream>());
  EncodeBase64(source, target, nullptr);
  target.FlushBuffer();
  std::string text(static_cast<std::size_t>(target.StreamSize()), '\0');
  target.Seek(0, soFromBeginning);
  target.ReadBuffer(text.data(), target.StreamSize());
  target.FreeStream();
  return text;
}

std::shared_ptr<TIpMemMapStream> OpenFile(const std::string& Path) {
  auto file = std::make_shared<TIpMemMapStream>(Path, true, false);
  file->Open();
  return file;
}

// Reads the whole stream in pieces of Piece bytes, each after a seek to where it should be.
std::string ReadInPieces(TStream& Stream, std::int64_t Piece) {
  std::string text;
  const std::int64_t size = Stream.Size();
  for (std::int64_t at = 0; at < size; at += Piece) {
    Stream.Seek(at, soFromBeginning);
    std::string chunk(static_cast<std::size_t>(std::min(Piece, size - at)), '\0');
    Stream.ReadBuffer(chunk.data(), static_cast<std::int64_t>(chunk.size()));
    text += chunk;
  }
  return text;
}

TEST(Base64File, ReadsAsTheEncoderWritesAtEverySizeThatMatters) {
  testutil::TempDir dir;
  constexpr std::int64_t Window = 1024 * TIpBase64FileStream::LineBytes;
  for (const std::int64_t size :
       {std::int64_t{1}, std::int64_t{56}, std::int64_t{57}, std::int64_t{58}, std::int64_t{59},
        Window - 1, Window, Window + 1, 3 * Window + 2}) {
    SCOPED_TRACE(size);
    const std::string bytes = RandomBytes(static_cast<std::size_t>(size), 7);
    const std::string path = dir.File("f.bin");
    testutil::WriteFile(path, bytes);
    const std::string expected = EncodedInStore(bytes);
    TIpBase64FileStream stream(OpenFile(path), size);
    EXPECT_EQ(stream.Size(), static_cast<std::int64_t>(expected.size()));
    EXPECT_EQ(TIpBase64FileStream::EncodedSize(size), static_cast<std::int64_t>(expected.size()));
    for (const std::int64_t piece : {std::int64_t{1} << 20, std::int64_t{77}, std::int64_t{4096}}) {
      EXPECT_TRUE(ReadInPieces(stream, piece) == expected) << "pieces of " << piece;
    }
    // A second reader keeps its own place while the first one moves.
    const auto other = stream.NewReader();
    stream.Seek(stream.Size() / 2, soFromBeginning);
    EXPECT_TRUE(ReadInPieces(*other, 1000) == expected);
  }
}

// Bodies spliced between the stored text, and text written after them through a buffered
// writer (which writes back the block it began in): the letter reads as one text.
TEST(LetterStream, SplicedBodiesReadInPlaceAndTheStoreKeepsOnlyTheRest) {
  testutil::TempDir dir;
  const std::string first = RandomBytes(150000, 1), second = RandomBytes(5, 2);
  testutil::WriteFile(dir.File("a.bin"), first);
  testutil::WriteFile(dir.File("b.bin"), second);
  auto owned = std::make_unique<TIpLetterStream>(std::make_unique<TMemoryStream>());
  TIpLetterStream* letter = owned.get();
  TIpAnsiTextStream text(std::move(owned));
  text.WriteLine("header: 1");
  text.FlushBuffer();
  letter->Splice(std::make_unique<TIpBase64FileStream>(OpenFile(dir.File("a.bin")), 150000));
  text.ResetStream();
  text.Seek(0, soFromEnd);
  text.WriteLine("--between");
  text.FlushBuffer();
  letter->Splice(std::make_unique<TIpBase64FileStream>(OpenFile(dir.File("b.bin")), 5));
  letter->Splice(std::make_unique<TIpBase64FileStream>(OpenFile(dir.File("b.bin")), 5));
  text.ResetStream();
  text.Seek(0, soFromEnd);
  text.WriteLine("--end--");
  text.FlushBuffer();

  const std::string expected = "header: 1\r\n" + EncodedInStore(first) + "--between\r\n" +
                               EncodedInStore(second) + EncodedInStore(second) + "--end--\r\n";
  EXPECT_EQ(letter->Size(), static_cast<std::int64_t>(expected.size()));
  const std::string stored = "header: 1\r\n--between\r\n--end--\r\n";
  EXPECT_EQ(letter->Store()->Size(), static_cast<std::int64_t>(stored.size()));
  for (const std::int64_t piece : {std::int64_t{1} << 20, std::int64_t{3}, std::int64_t{4096}}) {
    EXPECT_TRUE(ReadInPieces(*letter, piece) == expected) << "pieces of " << piece;
  }
  text.Seek(0, soFromBeginning);
  EXPECT_EQ(text.ReadLine(), "header: 1");
  text.FreeStream();
}

}  // namespace
