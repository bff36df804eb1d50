/*
 * Tests the stream classes from the bottom up: memory and file streams first, then the buffered
 * stream laid over them, then the text and byte streams that read through a buffer of their own.
 * Most tests put a CountingStream or a real descriptor underneath, drive the upper stream, and
 * compare both what it returns and what reached the lower one. The numbers rest on 4096-byte
 * blocks: the buffered stream holds one block, writes it back when it must move on, on a flush, or
 * at destruction. Inner scopes therefore matter, since leaving one is often what writes the last
 * bytes.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/IpStrms.h"
#include "tests/common/RunCommand.h"
#include "tests/common/TestData.h"

namespace {

using testutil::ExpectRaises;

using namespace ip;
using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

// A memory stream that counts how often it is read and written.
class CountingStream : public TMemoryStream {
 public:
  // The qualified calls go past the counting overrides, so Reads and Writes start at 0 although
  // the stream is already filled. The seek puts the position back at the first byte.
  explicit CountingStream(const std::string& Bytes = {}) {
    TMemoryStream::Write(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
    TMemoryStream::Seek(0, soFromBeginning);
  }
  // Records the contents at the moment of destruction, which shows both that the stream was freed
  // and what had been written by then. The string pointed to must outlive the stream.
  ~CountingStream() override {
    if (TextWhenFreed) *TextWhenFreed = Text();
  }
  std::int64_t Read(void* Buffer, std::int64_t Count) override {
    ++Reads;
    return TMemoryStream::Read(Buffer, Count);
  }
  std::int64_t Write(const void* Buffer, std::int64_t Count) override {
    ++Writes;
    return TMemoryStream::Write(Buffer, Count);
  }
  // Takes the bytes straight from memory, so looking at them does not raise Reads.
  std::string Text() { return std::string(reinterpret_cast<const char*>(Memory()), Size()); }

  int Reads = 0;
  int Writes = 0;
  std::string* TextWhenFreed = nullptr;
};

// A byte depends on its index alone, so a shorter pattern is a prefix of a longer one, and
// Pattern(15).substr(10) equals bytes 10 to 14 of any longer one. Adding i / 26 shifts each run of
// 26: index 0 gives 'a' and index 26 gives 'b'. The sequence repeats after 676 bytes, which does
// not divide 4096, so swapped neighbouring blocks would be noticed.
std::string Pattern(std::size_t N) {
  std::string s(N, '\0');
  for (std::size_t i = 0; i < N; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return s;
}

// A pipe whose write end is fed in pieces of the given size by a thread.
class FedPipe {
 public:
  FedPipe(std::string Bytes, std::size_t Piece) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    ReadEnd = fds[0];
    // The thread owns the write end and its own copy of the bytes. Closing that end is what gives
    // the reader its end of file.
    FWriter = std::thread([fd = fds[1], bytes = std::move(Bytes), Piece] {
      for (std::size_t at = 0; at < bytes.size(); at += Piece) {
        const std::size_t n = std::min(Piece, bytes.size() - at);
        if (write(fd, bytes.data() + at, n) != static_cast<ssize_t>(n)) break;
      }
      close(fd);
    });
  }
  // The join comes first because closing the read end while the thread still writes would raise
  // SIGPIPE. A test has to read whatever does not fit into the pipe, or the join never returns.
  ~FedPipe() {
    FWriter.join();
    close(ReadEnd);
  }
  int ReadEnd = -1;

 private:
  std::thread FWriter;
};

// ---- TStream, TMemoryStream, TFileStream -------------------------------------------------------

TEST(MemoryStream, SeeksReadsWritesAndKeepsPositionAcrossSize) {
  TMemoryStream m;
  EXPECT_EQ(m.Write("hello world", 11), 11);
  // Five back from the end of 11 bytes is position 6, the 'w'; asking for Size afterwards must
  // leave it there.
  EXPECT_EQ(m.Seek(-5, soFromEnd), 6);
  EXPECT_EQ(m.Size(), 11);
  EXPECT_EQ(m.Position(), 6);
  char buf[8] = {};
  EXPECT_EQ(m.Read(buf, 8), 5);
  EXPECT_EQ(std::string(buf, 5), "world");
  EXPECT_EQ(m.Read(buf, 8), 0);
  m.SetPosition(2);
  m.WriteBuffer("LLO", 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.Memory()), 11), "heLLO world");
  // The write ended at position 5, which now lies past the end, so the position is pulled back to
  // 4.
  m.SetSize(4);
  EXPECT_EQ(m.Size(), 4);
  EXPECT_EQ(m.Position(), 4);
  m.SetPosition(0);
  // Read returns fewer bytes at the end, but ReadBuffer needs the full count: 5 are asked for and
  // 4 exist.
  ExpectRaises([&] { m.ReadBuffer(buf, 5); }, "Stream read error");
}

TEST(MemoryStream, CopyFromZeroCopiesAllOfSourceFromItsStart) {
  CountingStream source(Pattern(150000));
  // With a count of 0 this position is ignored and the copy starts at the first byte. With a count
  // of 5, further down, the copy starts at the current position, 10.
  source.SetPosition(1000);
  TMemoryStream target;
  EXPECT_EQ(target.CopyFrom(source, 0), 150000);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(target.Memory()), 150000), Pattern(150000));
  source.SetPosition(10);
  TMemoryStream part;
  EXPECT_EQ(part.CopyFrom(source, 5), 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(part.Memory()), 5), Pattern(15).substr(10));
  // A pipe reports no size: nothing is copied, and nothing is asked of the memory.
  FedPipe pipe("abc", 3);
  TFileStream unsized(pipe.ReadEnd, false);
  TMemoryStream none;
  EXPECT_EQ(none.CopyFrom(unsized, 0), 0);
  EXPECT_EQ(none.Size(), 0);
}

TEST(FileStream, CreatesReadsAndReportsMissingFile) {
  TempDir dir;
  const std::string name = dir.File("out.txt");
  {
    TFileStream f(name, TFileStream::fmCreate);
    f.WriteBuffer("first line\n", 11);
  }
  EXPECT_EQ(ReadFile(name), "first line\n");
  {
    TFileStream f(name, TFileStream::fmOpenReadWrite);
    EXPECT_EQ(f.Size(), 11);
    EXPECT_EQ(f.Seek(6, soFromBeginning), 6);
    f.WriteBuffer("LINE", 4);
    // The file stream answers an unknown origin with -1, whereas the buffered stream raises
    // SInvalidSeekOrigin.
    EXPECT_EQ(f.Seek(0, 7), -1);
  }
  EXPECT_EQ(ReadFile(name), "first LINE\n");
  ExpectRaises([&] { TFileStream f(dir.File("none"), TFileStream::fmOpenRead); },
               "No such file or directory Filename: " + dir.File("none"));
}

TEST(FileStream, PipeGathersPiecesAndSeeksOnlyToItsOwnPosition) {
  const std::string data = Pattern(10000);
  // One-byte and seven-byte pieces make reads come back short, which must not be taken for the end
  // of the data.
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, data.size()}) {
    FedPipe pipe(data, piece);
    TFileStream in(pipe.ReadEnd, false);
    TIpByteStream bytes(in);
    std::string got;
    std::uint8_t b;
    while (bytes.ReadByte(b)) got += static_cast<char>(b);
    EXPECT_EQ(got, data) << "piece " << piece;
    EXPECT_EQ(bytes.Position(), 10000);
    // A pipe cannot seek, so the stream goes by its own count of bytes read: a seek to where it
    // already stands succeeds, and any other target gives -1.
    EXPECT_EQ(in.Seek(10000, soFromBeginning), 10000);
    EXPECT_EQ(in.Seek(0, soFromBeginning), -1);
    EXPECT_EQ(in.Seek(0, soFromEnd), -1);
  }
}

// The command line writes letters to standard output through a text stream.
TEST(FileStream, TextStreamWritesThroughPipeAndRefusesToSeekBack) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string received;
  // Draining the pipe while the lines are written keeps the writer from blocking once the pipe is
  // full. The main thread looks at received after the join, so the two never touch it at once.
  std::thread reader([&] {
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) received.append(buf, n);
  });
  std::string expected;
  {
    // The stream owns the write end and closes it when the scope ends. The reader's loop ends on
    // that, so the join must stay outside the scope.
    TFileStream out(fds[1], true);
    TIpAnsiTextStream text(&out);
    for (int i = 0; i < 200; ++i) {
      const std::string line = Pattern(50 + i);
      text.WriteLine(line);
      expected += line + "\r\n";
    }
    text.FlushBuffer();
    // The seek itself moves just the buffer's position. The following WriteLine needs the first
    // block back from the pipe, and there the error appears.
    text.Seek(0, soFromBeginning);
    ExpectRaises([&] { text.WriteLine("x"); }, SNoSeekForRead);
  }
  reader.join();
  close(fds[0]);
  EXPECT_EQ(received, expected);
}

// Standard output may be a file opened to append, or /dev/null, whose seeks succeed without
// moving anything: adopted forward only, each is written from where it stands, through a text
// stream as the encoders write, and refuses a seek anywhere but its own position.
TEST(FileStream, ForwardOnlyDescriptorWritesFromWhereItStands) {
  TempDir dir;
  const std::string name = dir.File("appended.txt");
  WriteFile(name, "before\n");
  std::string lines;
  for (int i = 0; i < 300; ++i) lines += Pattern(40 + i % 50) + "\r\n";
  for (const char* target : {"file", "/dev/null"}) {
    SCOPED_TRACE(target);
    const bool file = std::string(target) == "file";
    // With O_APPEND the writes land after "before\n", whatever the descriptor's position says.
    const int fd = open(file ? name.c_str() : target, O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    TFileStream out(fd, true, TFileStream::trForwardOnly);
    {
      TIpAnsiTextStream text(&out);
      for (std::size_t at = 0; at < lines.size(); at += 1000) {
        // Pieces of 1000 do not divide 4096, so block boundaries fall inside calls; the last piece
        // may be shorter.
        text.WriteBuffer(lines.data() + at, std::min<std::int64_t>(1000, lines.size() - at));
      }
      text.FlushBuffer();
    }
    EXPECT_EQ(out.Size(), -1);
    // Position counts the bytes written through this stream, so the 7 bytes already in the file
    // are not part of it.
    EXPECT_EQ(out.Position(), static_cast<std::int64_t>(lines.size()));
    EXPECT_EQ(out.Seek(0, soFromBeginning), -1);
  }
  EXPECT_EQ(ReadFile(name), "before\n" + lines);
}

// An adopted descriptor says which one failed and why, where a named file's stream leaves the
// words to the stream above it.
TEST(FileStream, FailureOnAnAdoptedDescriptorNamesItAndTheCause) {
  // Writing to /dev/full fails with "no space left", which gives a real write error without
  // filling a disk.
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  TFileStream out(full, true, TFileStream::trForwardOnly, "standard output");
  ExpectRaises([&] { out.Write("abc", 3); },
               "Cannot write to standard output: No space left on device");
  // Reading from a descriptor opened for writing fails with "bad file descriptor".
  const int writeOnly = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writeOnly, 0);
  TFileStream in(writeOnly, true, TFileStream::trAsItSeeks, "standard input");
  char buffer[4];
  ExpectRaises([&] { in.Read(buffer, 4); }, "Cannot read standard input: Bad file descriptor");
}

// ---- TIpBufferedStream -------------------------------------------------------------------------

TEST(BufferedStream, NeedsAStreamOrDoesNothingWithoutOne) {
  // Passing a null stream to the constructor raises, while default construction is allowed and
  // then behaves like an empty stream until AssignStream supplies one.
  ExpectRaises([] { TIpBufferedStream s(nullptr); }, SStreamNotAssigned);
  TIpBufferedStream empty;
  char buf[4];
  char ch;
  EXPECT_EQ(empty.Write("abc", 3), 0);
  EXPECT_EQ(empty.Read(buf, 4), 0);
  EXPECT_EQ(empty.Seek(2, soFromBeginning), 0);
  EXPECT_FALSE(empty.ReadChar(ch));
  CountingStream m("abc");
  empty.AssignStream(&m);
  EXPECT_EQ(empty.StreamSize(), 3);
  ASSERT_TRUE(empty.ReadChar(ch));
  EXPECT_EQ(ch, 'a');
}

TEST(BufferedStream, Write5000KeepsTheTailInTheBufferUntilFlush) {
  const std::string data = Pattern(5000);
  CountingStream m;
  {
    TIpBufferedStream s(&m);
    EXPECT_EQ(s.Write(data.data(), 5000), 5000);
    EXPECT_EQ(s.StreamSize(), 5000);
    EXPECT_EQ(s.Position(), 5000);
    // 5000 is one full block of 4096 and a tail of 904. The block has already gone out, while the
    // tail sits in the buffer and counts in StreamSize and Position.
    EXPECT_EQ(m.Text(), data.substr(0, 4096));
    EXPECT_TRUE(s.Dirty());
    s.FlushBuffer();
    EXPECT_FALSE(s.Dirty());
    EXPECT_EQ(m.Text(), data);
    // Going back to 10 brings the first block into the buffer again, and the two bytes make it
    // dirty without a flush.
    s.Seek(10, soFromBeginning);
    s.Write("XY", 2);
  }
  // Destruction writes the dirty block.
  EXPECT_EQ(m.Text(), data.substr(0, 10) + "XY" + data.substr(12));
}

TEST(BufferedStream, SequentialAccessTouchesTheUnderlyingStreamOncePerBlock) {
  const std::string data = Pattern(10000);
  CountingStream source(data);
  TIpBufferedStream reader(&source);
  std::string got;
  char ch;
  while (reader.ReadChar(ch)) got += ch;
  EXPECT_EQ(got, data);
  // 10000 bytes are two blocks of 4096 and one of 1808, hence three reads; finding the end costs
  // no further one.
  EXPECT_EQ(source.Reads, 3);

  CountingStream target;
  TIpBufferedStream writer(&target);
  for (std::size_t at = 0; at < data.size(); at += 100) writer.Write(data.data() + at, 100);
  // Blocks go out as the 100-byte calls fill them, so the 1808 bytes of the third wait for the
  // flush. Reads stays 0 because appending to an empty stream has nothing to load.
  EXPECT_EQ(target.Writes, 2);
  EXPECT_EQ(target.Reads, 0);
  writer.FlushBuffer();
  EXPECT_EQ(target.Writes, 3);
  EXPECT_EQ(target.Text(), data);

  // A whole read in one call, and a seek inside the block costs nothing.
  TIpBufferedStream whole(&target);
  std::string all(10000, '\0');
  whole.Seek(5, soFromBeginning);
  whole.Seek(0, soFromBeginning);
  EXPECT_EQ(whole.Read(all.data(), 20000), 10000);
  EXPECT_EQ(all, data);
  EXPECT_EQ(target.Reads, 3);
}

TEST(BufferedStream, WholeBlocksOfALargeCallGoStraightThrough) {
  const std::string data = Pattern(3 * 4096 + 100);
  CountingStream target;
  TIpBufferedStream writer(&target);
  // Two whole blocks in one call reach the target as a single write, not two.
  writer.Write(data.data(), 2 * 4096);
  EXPECT_EQ(writer.StreamSize(), 2 * 4096);
  writer.Write(data.data() + 2 * 4096, 4096 + 100);
  EXPECT_EQ(target.Writes, 2);  // a call's whole blocks at once; the tail waits in the buffer
  EXPECT_EQ(target.Text(), data.substr(0, 3 * 4096));
  writer.FlushBuffer();
  EXPECT_EQ(target.Text(), data);

  TIpBufferedStream reader(&target);
  std::string head(10, '\0');
  std::string rest(data.size() - 10, '\0');
  // Ten bytes load the first block, so the large read that follows begins inside the buffer and
  // not on a block boundary.
  reader.Read(head.data(), 10);
  const int before = target.Reads;
  EXPECT_EQ(reader.Read(rest.data(), static_cast<std::int64_t>(rest.size())),
            static_cast<std::int64_t>(rest.size()));
  EXPECT_EQ(head + rest, data);
  EXPECT_EQ(target.Reads - before, 2);  // blocks two and three at once, then the last one

  // An underlying stream that ends early ends the read there; the position moves on to the
  // next block, as when reading block by block.
  for (const std::int64_t size : {std::int64_t{2 * 4096 + 50}, std::int64_t{2 * 4096}}) {
    CountingStream under(data);
    TIpBufferedStream shorter(&under);
    shorter.Read(head.data(), 10);
    // The stream below shrinks after the first block was buffered, so the reader meets an end it
    // did not expect.
    under.SetSize(size);
    EXPECT_EQ(shorter.Read(rest.data(), static_cast<std::int64_t>(rest.size())), size - 10);
    // Rounds the size up to a block: 8242 gives 12288, and 8192, already a multiple, stays 8192.
    EXPECT_EQ(shorter.Position(), (size + 4095) / 4096 * 4096);
  }
}

// Over a file sized ahead, the stream ends where the writing ended, however large the calls.
TEST(BufferedStream, WholeBlocksWrittenIntoAPresizedFileMoveItsEnd) {
  TempDir dir;
  TIpMemMapStream file(dir.File("IP_presized"), false, true);
  file.SetSize(150000);
  file.Open();
  TIpBufferedStream s(&file);
  EXPECT_EQ(s.StreamSize(), 150000);
  const std::string data = Pattern(3 * 4096);
  s.Write(data.data(), 2 * 4096);
  // The size given ahead, 150000, is replaced by the end of what was written, 8192.
  EXPECT_EQ(s.StreamSize(), 2 * 4096);
  s.Write(data.data() + 2 * 4096, 4096);
  EXPECT_EQ(s.StreamSize(), 3 * 4096);
  EXPECT_EQ(s.Seek(0, soFromEnd), 3 * 4096);
  std::string back(data.size(), '\0');
  s.Seek(0, soFromBeginning);
  EXPECT_EQ(s.Read(back.data(), 150000), 3 * 4096);
  EXPECT_EQ(back, data);
}

// Reads, writes and seeks of every size in a random order give what a plain string gives.
TEST(BufferedStream, MixedSizesAndPositionsKeepEveryByte) {
  // The fixed seed gives the same sequence of steps on each run, so a failing step number can be
  // reproduced.
  std::mt19937 random(11);
  std::string model = Pattern(30000);
  CountingStream under(model);
  TIpBufferedStream s(&under);
  std::int64_t at = 0;
  for (int step = 0; step < 3000; ++step) {
    const auto size = static_cast<std::int64_t>(model.size());
    const int sizes[] = {1, 100, 4095, 4096, 4097, 8192, 12000, 20000};
    // Adds -1, 0 or 1 to a size, which tries both sides of each block multiple. The smallest
    // result is 1 - 1 = 0, so empty calls occur too.
    const std::int64_t count = sizes[random() % 8] + static_cast<std::int64_t>(random() % 3) - 1;
    switch (random() % 3) {
      case 0:
        // The remainder by size + 1 lets the end itself be chosen, so some writes append.
        at = static_cast<std::int64_t>(random() % static_cast<std::uint32_t>(size + 1));
        ASSERT_EQ(s.Seek(at, soFromBeginning), at);
        break;
      case 1: {
        // Makes count bytes starting at a shift that changes with the step, so overwriting a place
        // normally changes its contents and a lost write shows.
        const std::string bytes =
            Pattern(static_cast<std::size_t>(count) + step % 26).substr(step % 26);
        ASSERT_EQ(s.Write(bytes.data(), count), count);
        // Replaces what exists and appends the rest, as a stream does. At position 29990 of 30000,
        // a write of 100 replaces 10 bytes and leaves 30090.
        model.replace(static_cast<std::size_t>(at),
                      std::min<std::size_t>(bytes.size(), model.size() - at), bytes);
        at += count;
        break;
      }
      default: {
        std::string got(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)), '\0');
        const std::int64_t n = s.Read(got.data(), count);
        // A read gives what is left up to the end, and 0 when the position is already there.
        ASSERT_EQ(n, std::max<std::int64_t>(0, std::min(count, size - at))) << "step " << step;
        ASSERT_EQ(got.substr(0, static_cast<std::size_t>(n)),
                  model.substr(static_cast<std::size_t>(at), n))
            << "step " << step;
        at += n;
        break;
      }
    }
    ASSERT_EQ(s.Position(), at) << "step " << step;
    ASSERT_EQ(s.StreamSize(), static_cast<std::int64_t>(model.size())) << "step " << step;
  }
  s.FlushBuffer();
  EXPECT_TRUE(under.Text() == model);
}

TEST(BufferedStream, SeekClampsAndRejectsUnknownOrigin) {
  CountingStream m(Pattern(5000));
  TIpBufferedStream s(&m);
  struct Case {
    std::int64_t Offset;
    int Origin;
    std::int64_t Expected;
  };
  // The rows run in order on one stream, and those from the current position build on the row
  // before: 5000 - 100 gives 4900. Results are held between 0 and the size of 5000. The INT64 rows
  // demand this without overflow, since adding INT64_MAX to 5000 would not fit.
  const Case cases[] = {{-1, soFromBeginning, 0},         {10, soFromEnd, 5000},
                        {-10, soFromEnd, 4990},           {6000, soFromBeginning, 5000},
                        {-100, soFromCurrent, 4900},      {4096, soFromBeginning, 4096},
                        {0, soFromCurrent, 4096},         {-5000, soFromCurrent, 0},
                        {INT64_MAX, soFromEnd, 5000},     {INT64_MIN, soFromEnd, 0},
                        {INT64_MAX, soFromCurrent, 5000}, {INT64_MIN, soFromCurrent, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(s.Seek(c.Offset, c.Origin), c.Expected) << c.Offset << " from " << c.Origin;
    EXPECT_EQ(s.Position(), c.Expected);
  }
  // The last row left the position at 0, and the refused seek must not change it.
  ExpectRaises([&] { s.Seek(1, 7); }, SInvalidSeekOrigin);
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(m.Reads, 0);  // seeking alone never refills the buffer
}

TEST(BufferedStream, WritingKeepsTheRestOfTheBlock) {
  const std::string data = Pattern(5000);
  struct Case {
    std::int64_t Offset;
    int Origin;
    std::string Expected;
  };
  const Case cases[] = {
      {4100, soFromBeginning, data.substr(0, 4100) + "XY" + data.substr(4102)},
      {10, soFromBeginning, data.substr(0, 10) + "XY" + data.substr(12)},
      // The end lies inside a block that was never loaded.
      {0, soFromEnd, data + "XY"},
      {-1, soFromEnd, data.substr(0, 4999) + "XY"},
  };
  // Each write lands in a block that was not loaded by the seek, so its old bytes must be fetched
  // first. Appending at 5000 falls into the block starting at 4096, and without loading, the 904
  // bytes before it would be lost. Writing at 4999 replaces one byte and adds one.
  for (const Case& c : cases) {
    CountingStream m(data);
    {
      TIpBufferedStream s(&m);
      s.Seek(c.Offset, c.Origin);
      s.Write("XY", 2);
    }
    EXPECT_EQ(m.Text(), c.Expected) << c.Offset << " from " << c.Origin;
  }
}

TEST(BufferedStream, RefusedWriteRaisesAndKeepsTheBufferDirty) {
  // The three bytes are accepted into the buffer, so the refusal by the device appears at the
  // flush. The buffer stays dirty, which keeps the bytes for another try.
  TFileStream full("/dev/full", TFileStream::fmOpenReadWrite);
  TIpBufferedStream s(&full);
  s.Write("abc", 3);
  ExpectRaises([&] { s.FlushBuffer(); }, SCannotWriteToStream);
  EXPECT_TRUE(s.Dirty());
  EXPECT_EQ(s.StreamSize(), 3);
  s.ResetStream();  // so that destruction has nothing to write
}

// An underlying stream whose writes fail with something other than the unit's exception.
class ThrowingStream : public TMemoryStream {
 public:
  std::int64_t Write(const void*, std::int64_t) override { throw std::bad_alloc(); }
};

TEST(BufferedStream, DestructionSwallowsAnyFailureOfTheLastWrite) {
  ThrowingStream target;
  {
    TIpBufferedStream s(&target);
    s.Write("abc", 3);
    // The foreign exception passes through FlushBuffer unchanged and the buffer stays dirty.
    // Destruction therefore tries the same write again, and a destructor that let it out would
    // call std::terminate.
    EXPECT_THROW(s.FlushBuffer(), std::bad_alloc);
    EXPECT_TRUE(s.Dirty());
  }  // must not end the program
  EXPECT_EQ(target.Size(), 0);
}

TEST(BufferedStream, NoSeekForWriteWhenTheDirtyBlockIsBehindAPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  TFileStream out(fds[1], true);
  TIpBufferedStream s(&out);
  s.Write("abc", 3);
  s.FlushBuffer();  // the pipe is now at 3, the buffer still starts at 0
  // The block is written from its start, so the second flush would have to take the pipe back from
  // 3 to 0, which it cannot do.
  s.Write("d", 1);
  ExpectRaises([&] { s.FlushBuffer(); }, SNoSeekForWrite);
  EXPECT_TRUE(s.Dirty());
  // Drops the pending bytes, so the destructor does not try this write once more.
  s.ResetStream();
  close(fds[0]);
}

TEST(BufferedStream, AssignFreeAndResetHandleTheDirtyBuffer) {
  std::string textWhenFreed = "(not freed)";
  // The unique_ptr stays the owner while the buffered stream merely borrows the raw pointer;
  // ownership moves with the later AssignStream.
  auto owned = std::make_unique<CountingStream>();
  CountingStream* first = owned.get();
  first->TextWhenFreed = &textWhenFreed;
  CountingStream second("0123456789");
  TIpBufferedStream s(first);
  s.Write("abc", 3);
  s.AssignStream(first);  // the current stream: nothing happens
  EXPECT_TRUE(s.Dirty());
  EXPECT_EQ(first->Writes, 0);
  // Switching to another stream first writes the dirty buffer to the old one, then takes size and
  // position from the new.
  s.AssignStream(&second);
  EXPECT_EQ(first->Text(), "abc");
  EXPECT_EQ(s.StreamSize(), 10);
  EXPECT_FALSE(s.Dirty());

  // From here the buffered stream owns it. Seeking to the end puts "def" after the "abc" written
  // earlier.
  s.AssignStream(std::move(owned));
  s.Seek(0, soFromEnd);
  s.Write("def", 3);
  // The dirty buffer must be written before the stream is deleted, so the text recorded at
  // deletion is complete. The pointer first is invalid from here on.
  s.FreeStream();
  EXPECT_EQ(textWhenFreed, "abcdef");
  EXPECT_EQ(s.Stream(), nullptr);

  s.AssignStream(&second);
  s.Write("XYZ", 3);
  s.ResetStream();  // forgets the written bytes
  EXPECT_EQ(second.Text(), "0123456789");
  EXPECT_EQ(s.Position(), 0);
}

// A stream handed over owned is freed when another takes its place or the buffered stream ends;
// one lent by pointer never is.
TEST(BufferedStream, FreesOnlyTheStreamsItOwns) {
  std::string replaced = "(not freed)", atEnd = "(not freed)";
  // Declared outside the scope, since a lent stream has to live longer than the buffered stream
  // using it.
  CountingStream lent("lent");
  {
    auto first = std::make_unique<CountingStream>();
    first->TextWhenFreed = &replaced;
    TIpBufferedStream s(std::move(first));
    s.Write("one", 3);
    // Assigning a lent stream frees the owned one, after its pending "one" was written.
    s.AssignStream(&lent);
    EXPECT_EQ(replaced, "one");
    s.FreeStream();
    EXPECT_EQ(lent.Text(), "lent") << "a lent stream outlives FreeStream";

    auto second = std::make_unique<CountingStream>();
    second->TextWhenFreed = &atEnd;
    s.AssignStream(std::move(second));
    s.Write("two", 3);
  }
  EXPECT_EQ(atEnd, "two");
}

// Sizes past 4 GiB, in a sparse file.
TEST(BufferedStream, PositionsBeyond4GiBDoNotWrap) {
  TempDir dir;
  const std::string name = dir.File("large");
  // Six bytes below a block boundary past 4 GiB, so 6 of the 10 bytes go into one block and 4 into
  // the next. A position cut to 32 bits would wrap to 4090.
  const std::int64_t at = (std::int64_t{1} << 32) + 4090;
  {
    TFileStream f(name, TFileStream::fmCreate);
    f.SetSize(at + 100);
    // Declared after the file stream and so destroyed before it, which leaves the file open for
    // the last block.
    TIpBufferedStream s(&f);
    EXPECT_EQ(s.StreamSize(), at + 100);
    EXPECT_EQ(s.Seek(at, soFromBeginning), at);
    s.Write("0123456789", 10);  // crosses a block boundary
  }
  // The file is 100 bytes longer than the write position, so its last 100 bytes begin exactly
  // where the digits were written. Reading them with another program keeps the stream classes out
  // of the check.
  const auto r = testutil::RunCommand("tail -c 100 '" + name + "' | head -c 10");
  EXPECT_EQ(r.Output, "0123456789");
}

// ---- TIpAnsiTextStream -------------------------------------------------------------------------

struct LineCase {
  const char* Name;
  TIpLineTerminator Terminator;
  char TermChar;
  std::string Text;
  std::vector<std::string> Lines;
};

// The limit on lines ends the loop even if a reader that makes no progress never reports the end.
std::vector<std::string> ReadAllLines(TIpAnsiTextStream& T) {
  std::vector<std::string> lines;
  while (!T.AtEndOfStream() && lines.size() < 100000) lines.push_back(T.ReadLine());
  return lines;
}

TEST(TextStream, ReadLineForEveryTerminator) {
  // With ltCRLF a bare LF also ends a line, but a lone CR stays in the text. A terminator at the
  // very end opens no further empty line. With ltNone lines are cut by length alone, and the last
  // is padded with blanks: ten letters at width 4 give "abcd", "efgh" and "ij  ".
  const LineCase cases[] = {
      {"crlf mixed", ltCRLF, '\n', "a\r\nb\nc\rd", {"a", "b", "c\rd"}},
      {"crlf empty lines", ltCRLF, '\n', "\r\n\r\nx\r\n", {"", "", "x"}},
      {"crlf last line bare", ltCRLF, '\n', "abc", {"abc"}},
      {"crlf ends in cr", ltCRLF, '\n', "abc\r", {"abc\r"}},
      {"cr", ltCR, '\n', "a\rb\nc\r", {"a", "b\nc"}},
      {"lf keeps cr", ltLF, '\n', "a\r\nb", {"a\r", "b"}},
      {"other", ltOther, '|', "x|y||z", {"x", "y", "", "z"}},
      {"none pads", ltNone, '\n', "abcdefghij", {"abcd", "efgh", "ij  "}},
  };
  for (const LineCase& c : cases) {
    CountingStream m(c.Text);
    TIpAnsiTextStream t(&m);
    t.LineTerminator = c.Terminator;
    t.LineTermChar = c.TermChar;
    t.FixedLineLength = 4;
    EXPECT_EQ(ReadAllLines(t), c.Lines) << c.Name;
    EXPECT_TRUE(t.AtEndOfStream()) << c.Name;
    // Reading past the end gives an empty line, or a full line of blanks at fixed length, and does
    // not move the position.
    EXPECT_EQ(t.ReadLine(), c.Terminator == ltNone ? "    " : "") << c.Name;
    EXPECT_EQ(t.Position(), static_cast<std::int64_t>(c.Text.size())) << c.Name;
  }
}

TEST(TextStream, EmptyStreamGivesEmptyLineAndStays) {
  CountingStream m;
  TIpAnsiTextStream t(&m);
  EXPECT_TRUE(t.AtEndOfStream());
  EXPECT_EQ(t.ReadLine(), "");
  EXPECT_EQ(t.Position(), 0);
  // Without a stream below, reading gives an empty line and writing is ignored, with no error
  // raised.
  TIpAnsiTextStream detached;
  EXPECT_EQ(detached.ReadLine(), "");
  detached.WriteLine("ignored");
  EXPECT_EQ(detached.Position(), 0);
}

// Lines around and beyond the block size, with CR and LF on either side of a block boundary.
TEST(TextStream, LinesCrossingBlocksAndLongerThanABlock) {
  std::vector<std::string> lines;
  std::string text;
  // The first two lines, 4094 letters and CR LF, fill a block exactly. The third has 4095, so its
  // CR is the last byte of a block and its LF the first of the next. The line of 10000 spans
  // several blocks.
  for (std::size_t length : {4094u, 4094u, 4095u, 1u, 4096u, 0u, 10000u, 76u, 4097u, 3u}) {
    lines.push_back(Pattern(length));
    text += lines.back() + "\r\n";
  }
  lines.push_back("tail");
  text += "tail";
  CountingStream m(text);
  TIpAnsiTextStream t(&m);
  EXPECT_EQ(ReadAllLines(t), lines);
  // The text is 30580 bytes long, so 8 reads: each block is loaded once, and a line crossing a
  // boundary never causes a second load.
  EXPECT_EQ(m.Reads, static_cast<int>((text.size() + 4095) / 4096));
}

// The same lines written in one-byte, small and whole pieces, then read back from the start of
// the same stream.
TEST(TextStream, LinesWrittenInPiecesReadBack) {
  std::vector<std::string> lines;
  std::string text;
  for (int i = 0; i < 300; ++i) {
    // Lengths run from 0 to 129 in a scattered order, so empty lines and boundaries at varying
    // places occur.
    lines.push_back(Pattern(static_cast<std::size_t>(i * 37 % 130)));
    text += lines.back() + "\r\n";
  }
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, text.size()}) {
    CountingStream m;
    TIpAnsiTextStream t(&m);
    for (std::size_t at = 0; at < text.size(); at += piece) {
      t.Write(text.data() + at, static_cast<std::int64_t>(std::min(piece, text.size() - at)));
    }
    // No flush comes before this, so the tail may still be in the buffer; it must be written back
    // before another block replaces it, or the last lines would be missing.
    t.Seek(0, soFromBeginning);
    EXPECT_EQ(ReadAllLines(t), lines) << "piece " << piece;
    t.FlushBuffer();
    EXPECT_EQ(m.Text(), text) << "piece " << piece;
  }
}

TEST(TextStream, WriteLineForEveryTerminator) {
  struct Case {
    TIpLineTerminator Terminator;
    std::function<void(TIpAnsiTextStream&)> Write;
    std::string Expected;
  };
  // A null pointer writes an empty line, even when a length of 5 comes with it. With ltNone a line
  // is brought to the fixed length of 5: "ab" gets three blanks and "abcdefg" is cut to "abcde".
  const Case cases[] = {
      {ltCRLF, [](auto& T) { T.WriteLine(""); }, "\r\n"},
      {ltCRLF, [](auto& T) { T.WriteLine("ab"); }, "ab\r\n"},
      {ltCRLF, [](auto& T) { T.WriteLineZ(nullptr); }, "\r\n"},
      {ltCRLF, [](auto& T) { T.WriteLineArray(nullptr, 5); }, "\r\n"},
      {ltCRLF, [](auto& T) { T.WriteLineArray("abcdef", 3); }, "abc\r\n"},
      {ltCR, [](auto& T) { T.WriteLineZ("ab"); }, "ab\r"},
      {ltLF, [](auto& T) { T.WriteLine("ab"); }, "ab\n"},
      {ltOther, [](auto& T) { T.WriteLine("ab"); }, "ab|"},
      {ltNone, [](auto& T) { T.WriteLine("ab"); }, "ab   "},
      {ltNone, [](auto& T) { T.WriteLine("abcdefg"); }, "abcde"},
      {ltNone, [](auto& T) { T.WriteLine(""); }, "     "},
  };
  for (const Case& c : cases) {
    CountingStream m;
    {
      TIpAnsiTextStream t(&m);
      t.LineTerminator = c.Terminator;
      // Set for each row, although it appears in the output of the ltOther row alone.
      t.LineTermChar = '|';
      t.FixedLineLength = 5;
      c.Write(t);
    }
    EXPECT_EQ(m.Text(), c.Expected);
  }
}

TEST(TextStream, InvalidTerminatorRaisesAndWritesNothing) {
  CountingStream m("abc\r\n");
  {
    TIpAnsiTextStream t(&m);
    // A value outside the enumeration has to be refused before anything is read or written, so the
    // position is still 0 after both calls.
    t.LineTerminator = static_cast<TIpLineTerminator>(9);
    ExpectRaises([&] { t.ReadLine(); }, SInvalidLineTerminator);
    ExpectRaises([&] { t.WriteLine("x"); }, SInvalidLineTerminator);
    EXPECT_EQ(t.Position(), 0);
  }
  EXPECT_EQ(m.Text(), "abc\r\n");
}

// ---- TIpByteStream ------------------------------------------------------------------------------

TEST(ByteStream, ReadsThroughItsOwnBuffer) {
  CountingStream empty;
  TIpByteStream none(empty);
  std::uint8_t b;
  EXPECT_FALSE(none.ReadByte(b));
  // A single read that returns nothing is enough to report the end.
  EXPECT_EQ(empty.Reads, 1);

  const std::string data = Pattern(1025);
  CountingStream m(data);
  TIpByteStream bytes(m);
  std::string got;
  while (bytes.ReadByte(b)) {
    got += static_cast<char>(b);
    if (got.size() == 1000) {
      // Position counts the bytes handed out; the stream below is already further on, because the
      // buffer reads ahead.
      EXPECT_EQ(bytes.Position(), 1000);
    }
  }
  EXPECT_EQ(got, data);
  // Two reads bring the 1025 bytes and a third finds the end, so the buffer holds fewer bytes than
  // this text.
  EXPECT_EQ(m.Reads, 3);
  EXPECT_EQ(bytes.Position(), 1025);
  EXPECT_EQ(bytes.Size(), 1025);
}

}  // namespace
