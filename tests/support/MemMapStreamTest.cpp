#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/IpStrms.h"
#include "tests/common/RunCommand.h"
#include "tests/common/TestData.h"

namespace {

using testutil::ExpectRaises;

using namespace ip;
using testutil::ReadFile;
using testutil::RunCommand;
using testutil::TempDir;
using testutil::WriteFile;

std::int64_t FileBytes(const std::string& Name) {
  return static_cast<std::int64_t>(std::filesystem::file_size(Name));
}

std::string Bytes(std::size_t N, char First = 'a') {
  std::string s(N, '\0');
  for (std::size_t i = 0; i < N; ++i) s[i] = static_cast<char>(First + i % 26);
  return s;
}

// Plays another local user who watches the temporary folder: the moment a temporary name leaves
// it, a link to a file of ours, or a file of theirs that they keep open, appears under that name.
// This program's unlink() below does it at that exact moment, instead of a race to win.
struct TPlanter {
  std::string Folder;  // armed while not empty: acts on the first "<Folder>IP_…" unlinked
  std::string LinkTo;  // plants a symbolic link to this; a file of theirs when empty
  std::string Name;    // what it planted
  int Theirs = -1;     // their descriptor of the planted file
};
TPlanter Planter;

}  // namespace

extern "C" int unlink(const char* Path) noexcept {
  const int result = unlinkat(AT_FDCWD, Path, 0);
  const std::string name = Path;
  if (result == 0 && !Planter.Folder.empty() && Planter.Name.empty() &&
      name.rfind(Planter.Folder + "IP_", 0) == 0) {
    Planter.Name = name;
    if (!Planter.LinkTo.empty()) {
      symlink(Planter.LinkTo.c_str(), Path);
    } else {
      Planter.Theirs = open(Path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (Planter.Theirs >= 0 && write(Planter.Theirs, "planted", 7) != 7) Planter.Theirs = -1;
    }
  }
  return result;
}

namespace {

// This process's descriptor of the file that had Name before it was deleted; -1 when none.
int DescriptorOfDeleted(const std::string& Name) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error).string() == Name + " (deleted)") {
      return std::stoi(entry.path().filename().string());
    }
  }
  return -1;
}

// The bytes behind a descriptor.
std::string ReadAll(int Fd) {
  std::string all;
  char chunk[4096];
  for (off_t at = 0;;) {
    const ssize_t got = pread(Fd, chunk, sizeof chunk, at);
    if (got <= 0) return all;
    all.append(chunk, static_cast<std::size_t>(got));
    at += got;
  }
}

TEST(MemMapStream, StateErrors) {
  TempDir dir;
  TIpMemMapStream closed(dir.File("x"), false, true);
  char buf[4];
  ExpectRaises([&] { closed.Read(buf, 4); },
               "The Read method requires the TIpMemMapStream instance to be opened");
  ExpectRaises([&] { closed.Write(buf, 4); },
               "The Write method requires the TIpMemMapStream instance to be opened");
  ExpectRaises([&] { closed.Seek(0, soFromBeginning); },
               "The Seek method requires the TIpMemMapStream instance to be opened");
  closed.Open();
  ExpectRaises([&] { closed.Open(); },
               "The Open method requires the TIpMemMapStream instance to be closed");
  TIpMemMapStream unnamed("", false, false);
  ExpectRaises([&] { unnamed.Open(); }, SNoFileName);
}

TEST(MemMapStream, NewFileTakesCapacityAndGrowsByTheLargerStep) {
  TempDir dir;
  struct Case {
    std::int64_t Capacity;
    double Growth;
    std::int64_t At;
    std::int64_t Count;
    std::int64_t Grown;
  };
  const Case cases[] = {
      {1000, 0.25, 0, 1200, 2200},   // the write is larger than a quarter
      {1000, 0.25, 950, 100, 1250},  // a quarter is larger than the write
      {1000, 0.5, 990, 20, 1500},
      {1000, 0.25, 0, 1000, 1000},  // fits exactly: no growth
  };
  for (const Case& c : cases) {
    const std::string name =
        dir.File("grow" + std::to_string(c.At) + "_" + std::to_string(c.Count));
    TIpMemMapStream s(name, false, false);
    s.GrowthFactor = c.Growth;
    s.SetSize(c.Capacity);
    s.Open();
    EXPECT_EQ(FileBytes(name), c.Capacity);
    EXPECT_EQ(s.DataSize(), 0);
    const std::string head = Bytes(static_cast<std::size_t>(c.At), 'A');
    s.WriteBuffer(head.data(), c.At);
    const std::string data = Bytes(static_cast<std::size_t>(c.Count));
    EXPECT_EQ(s.Write(data.data(), c.Count), c.Count);
    EXPECT_EQ(s.Capacity(), c.Grown);
    EXPECT_EQ(s.Size(), c.Grown);
    EXPECT_EQ(FileBytes(name), c.Grown);
    EXPECT_EQ(s.Position(), c.At + c.Count);
    std::string back(static_cast<std::size_t>(c.At + c.Count), '\0');
    s.SetPosition(0);
    s.ReadBuffer(back.data(), c.At + c.Count);
    EXPECT_EQ(back, head + data);
  }
}

TEST(MemMapStream, DefaultCapacityAndResizeKeepsOrResetsPosition) {
  TempDir dir;
  const std::string name = dir.File("resize");
  TIpMemMapStream s(name, false, false);
  s.Open();
  EXPECT_EQ(FileBytes(name), 65536);
  s.SetPosition(100);
  s.SetSize(70000);
  EXPECT_EQ(s.Position(), 100);
  EXPECT_EQ(s.DataSize(), 70000);
  s.SetSize(500);
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(s.Capacity(), 500);
  EXPECT_EQ(FileBytes(name), 500);
  ExpectRaises([&] { s.SetSize(0); }, "Invalid argument Filename: " + name);
  // The next write maps the file again.
  EXPECT_EQ(s.Write("abc", 3), 3);
  EXPECT_EQ(s.Capacity(), 3);
  EXPECT_EQ(FileBytes(name), 3);
}

TEST(MemMapStream, ExistingFileReportsItsSizeAndReadOnlyWritesNothing) {
  TempDir dir;
  const std::string name = dir.File("attached.bin");
  WriteFile(name, "0123456789");
  {
    TIpMemMapStream s(name, true, false);
    s.Open();
    EXPECT_EQ(s.Size(), 10);
    EXPECT_EQ(s.Capacity(), 10);
    char buf[16] = {};
    s.SetPosition(6);
    EXPECT_EQ(s.Read(buf, 16), 4);
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_EQ(s.Read(buf, 16), 0);
    s.SetPosition(0);
    EXPECT_EQ(s.Write("xx", 2), 0);
    EXPECT_EQ(s.Position(), 0);

    struct SeekCase {
      std::int64_t Offset;
      int Origin;
      std::int64_t Expected;
    };
    for (const SeekCase& c :
         {SeekCase{3, soFromBeginning, 3}, SeekCase{2, soFromCurrent, 5},
          SeekCase{-2, soFromEnd, 8}, SeekCase{0, soFromEnd, 10}, SeekCase{4, 7, 10}}) {
      EXPECT_EQ(s.Seek(c.Offset, c.Origin), c.Expected) << c.Offset << " from " << c.Origin;
    }
    ExpectRaises([&] { s.Seek(-1, soFromBeginning); }, SOriginFromBeginning);
    ExpectRaises([&] { s.Seek(1, soFromEnd); }, SOriginFromEnd);
    EXPECT_EQ(s.Position(), 10);
  }
  EXPECT_EQ(ReadFile(name), "0123456789");
}

TEST(MemMapStream, PlatformFailuresNameTheFileAndLeaveTheStreamClosed) {
  TempDir dir;
  const std::string empty = dir.File("empty.txt");
  WriteFile(empty, "");
  const std::string missing = dir.File("no/such.txt");
  struct Case {
    std::string Name;
    std::string Text;
  };
  for (const Case& c : {Case{empty, "Invalid argument Filename: " + empty},
                        Case{missing, "No such file or directory Filename: " + missing}}) {
    TIpMemMapStream s(c.Name, true, false);
    ExpectRaises([&] { s.Open(); }, c.Text);
    EXPECT_FALSE(s.IsOpen());
    EXPECT_EQ(s.Capacity(), 65536);
    ExpectRaises([&] { s.Read(nullptr, 1); },
                 "The Read method requires the TIpMemMapStream instance to be opened");
  }
  EXPECT_TRUE(std::filesystem::exists(empty));
}

TEST(MemMapStream, OpenFileIsNotShared) {
  TempDir dir;
  const std::string name = dir.File("letter.txt");
  WriteFile(name, "body");
  TIpMemMapStream first(name, false, false);
  first.Open();
  TIpMemMapStream second(name, true, false);
  ExpectRaises([&] { second.Open(); }, "Resource temporarily unavailable Filename: " + name);
  EXPECT_EQ(RunCommand("flock -n '" + name + "' true").ExitCode, 1);
}

TEST(MemMapStream, DestructionDeletesOnlyWhenAsked) {
  TempDir dir;
  for (bool deleteOnFree : {true, false}) {
    const std::string name = dir.File(deleteOnFree ? "temp" : "kept");
    {
      TIpMemMapStream s(name, false, deleteOnFree);
      s.SetSize(1000);
      s.Open();
      const std::string data = Bytes(1200);
      s.WriteBuffer(data.data(), 1200);
    }
    EXPECT_EQ(std::filesystem::exists(name), !deleteOnFree);
    if (!deleteOnFree) {
      EXPECT_EQ(FileBytes(name), 2200);  // never cut back to the written size
      EXPECT_EQ(ReadFile(name).substr(0, 1200), Bytes(1200));
    }
  }
}

// How the message backs a body: a pre-sized temporary file written line by line, then read back.
TEST(MemMapStream, TextWrittenSequentiallyReadsBackToTheWrittenEnd) {
  TempDir dir;
  const std::string name = dir.File("IP_body");
  for (std::int64_t presize : {100000, 1000}) {  // room to spare, and growth on the way
    TIpMemMapStream backing(name, false, true);
    backing.SetSize(presize);
    backing.Open();
    TIpAnsiTextStream text(&backing);
    std::vector<std::string> lines;
    for (int i = 0; i < 150; ++i) {
      lines.push_back(Bytes(static_cast<std::size_t>(i % 77)));
      text.WriteLine(lines.back());
    }
    text.Seek(0, soFromBeginning);
    std::vector<std::string> back;
    while (!text.AtEndOfStream()) back.push_back(text.ReadLine());
    EXPECT_EQ(back, lines) << presize;
    EXPECT_GT(backing.Size(), text.StreamSize());
  }
}

// Writes that reach past the written stretch go through the file, the others into the view; the
// two must agree wherever the writes land and however the file grows.
TEST(MemMapStream, WritesAnywhereKeepEveryByteWritten) {
  TempDir dir;
  TIpMemMapStream stream(dir.File("IP_scattered"), false, true);
  stream.SetSize(3 << 20);
  stream.Open();
  std::string model(3 << 20, '\0');
  const struct {
    std::int64_t At;
    std::size_t Count;
  } writes[] = {
      {0, 100},                      // the start
      {(1 << 20) - 10, 30},          // across the first step
      {(2 << 20) + 5, 4096},         // a jump ahead, leaving a stretch unwritten
      {(1 << 20) + 100, 200000},     // back into that stretch
      {50, 10},                      // inside written bytes
      {(3 << 20) - 20, 1000},        // past the end: the file grows
      {(3 << 20) + 2000000, 70000},  // far past the end
  };
  char first = 'a';
  for (const auto& write : writes) {
    const std::string bytes = Bytes(write.Count, first++);
    stream.Seek(write.At, soFromBeginning);
    ASSERT_EQ(stream.Write(bytes.data(), std::ssize(bytes)), std::ssize(bytes));
    const auto end = static_cast<std::size_t>(write.At) + write.Count;
    if (model.size() < end) model.resize(end, '\0');
    model.replace(static_cast<std::size_t>(write.At), write.Count, bytes);
  }
  std::string back(model.size(), '\1');
  stream.Seek(0, soFromBeginning);
  ASSERT_EQ(stream.Read(back.data(), std::ssize(back)), std::ssize(back));
  EXPECT_TRUE(back == model);
  EXPECT_EQ(ReadFile(stream.FileName()).substr(0, model.size()), model) << "the file itself";
  // Small and large reads in turns, after writes through the view and through the file.
  std::string pieces;
  stream.Seek(0, soFromBeginning);
  for (std::int64_t size = 100; stream.Position() < std::ssize(model); size = 100 + 70000 - size) {
    std::string piece(static_cast<std::size_t>(size), '\1');
    piece.resize(static_cast<std::size_t>(stream.Read(piece.data(), size)));
    if (piece.empty()) break;
    pieces += piece;
  }
  EXPECT_TRUE(pieces == model);
}

TEST(MemMapStream, ExistingFileKeepsItsBytesThroughShrinkGrowAndWrites) {
  TempDir dir;
  const std::string name = dir.File("existing");
  WriteFile(name, Bytes(3 << 20));
  {
    TIpMemMapStream stream(name, false, false);
    stream.Open();
    stream.SetSize(1 << 20);
    stream.SetSize(3 << 20);
    for (const std::int64_t at : {std::int64_t{100}, std::int64_t{(2 << 20) + 7}}) {
      stream.Seek(at, soFromBeginning);
      ASSERT_EQ(stream.Write("written", 7), 7);
    }
  }
  std::string expected = Bytes(1 << 20) + std::string(2 << 20, '\0');
  expected.replace(100, 7, "written");
  expected.replace((2 << 20) + 7, 7, "written");
  EXPECT_TRUE(ReadFile(name) == expected);
}

// A sparse file larger than 2 GiB: positions and sizes must not wrap.
TEST(MemMapStream, PositionsPast2GiB) {
  TempDir dir;
  const std::string name = dir.File("large");
  const std::int64_t size = std::int64_t{3} << 30;
  const std::int64_t at = (std::int64_t{1} << 31) + 5;
  TIpMemMapStream s(name, false, true);
  s.SetSize(size);
  s.Open();
  EXPECT_EQ(s.Size(), size);
  EXPECT_EQ(s.Seek(at, soFromBeginning), at);
  EXPECT_EQ(s.Write("abc", 3), 3);
  EXPECT_EQ(s.DataSize(), at + 3);
  EXPECT_EQ(s.Capacity(), size);
  char buf[3];
  s.SetPosition(at);
  EXPECT_EQ(s.Read(buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "abc");
}

// Another user who puts a file or a link under the temporary name, in the moment it leaves the
// folder, gets nothing: the stream's file has no name to be opened again by.
TEST(MemMapStream, TemporaryFileIsNeverOpenedAgainByName) {
  TempDir dir;
  const std::string folder = dir.Path + "/";
  const std::string victim = dir.File("victim");
  std::optional<std::string> oldTmpdir;
  if (const char* old = std::getenv("TMPDIR")) oldTmpdir = old;
  setenv("TMPDIR", folder.c_str(), 1);
  const std::string letter = "the letter's private text " + Bytes(5000);
  for (const bool link : {true, false}) {
    SCOPED_TRACE(link ? "a link to a file of ours" : "a file of theirs");
    WriteFile(victim, "keep me");
    Planter = {folder, link ? victim : "", "", -1};
    {
      auto stream = OpenTemporaryMemMapStream(1000);
      ASSERT_EQ(Planter.Name.rfind(folder + "IP_", 0), 0u) << "the name left the folder";
      EXPECT_EQ(stream->FileName(), Planter.Name);
      stream->WriteBuffer(letter.data(), std::ssize(letter));
      std::string back(letter.size(), '\0');
      stream->SetPosition(0);
      stream->ReadBuffer(back.data(), std::ssize(back));
      EXPECT_EQ(back, letter);
      struct stat info {};
      const int fd = DescriptorOfDeleted(Planter.Name);
      EXPECT_GE(fd, 0) << "the file it made is the file it uses";
      if (fd >= 0 && fstat(fd, &info) == 0) {
        EXPECT_EQ(info.st_nlink, 0u) << "no name anywhere";
        EXPECT_EQ(info.st_mode & 0777, 0600u);
      }
    }
    EXPECT_EQ(ReadFile(victim), "keep me");
    if (link) {
      EXPECT_TRUE(std::filesystem::is_symlink(Planter.Name)) << "their link is not ours to remove";
    } else {
      EXPECT_EQ(ReadAll(Planter.Theirs), "planted");
      close(Planter.Theirs);
    }
    std::filesystem::remove(Planter.Name);
  }
  Planter = {};
  if (oldTmpdir) {
    setenv("TMPDIR", oldTmpdir->c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

// Small reads come out of a stretch read ahead; a write anywhere must not leave them showing
// what was there before, nor a resize what is gone.
TEST(MemMapStream, SmallReadsSeeEveryEarlierWrite) {
  TempDir dir;
  TIpMemMapStream stream(dir.File("IP_ahead"), false, true);
  stream.SetSize(10000);
  stream.Open();
  const std::string before = Bytes(8000, 'a');
  stream.WriteBuffer(before.data(), 8000);
  char got[5];
  const auto smallRead = [&](std::int64_t At) {
    stream.SetPosition(At);
    stream.ReadBuffer(got, 5);
    return std::string(got, 5);
  };
  EXPECT_EQ(smallRead(100), before.substr(100, 5));
  stream.SetPosition(100);
  stream.WriteBuffer("XXXXX", 5);  // into the written stretch: the view
  EXPECT_EQ(smallRead(100), "XXXXX");
  stream.SetPosition(9000);
  stream.WriteBuffer("YYYYY", 5);  // past it: the file
  EXPECT_EQ(smallRead(9000), "YYYYY");
  EXPECT_EQ(smallRead(200), before.substr(200, 5));
  stream.SetSize(100);    // cut below what was read ahead
  stream.SetSize(10000);  // and grown again with zeros
  EXPECT_EQ(smallRead(200), std::string(5, '\0'));
}

// Another program cuts an attached file short while it is read: the next read of the file that
// finds it shorter raises, where a copy out of the view would kill the program with SIGBUS.
TEST(MemMapStream, FileCutShortBetweenReadsRaisesNamingIt) {
  TempDir dir;
  const std::string name = dir.File("attached.bin");
  struct Case {
    std::int64_t At;
    std::int64_t Count;
    std::int64_t CutTo;
  };
  for (const Case& c : {Case{100000, 100, 1000},    // a small read wholly past the new end
                        Case{100000, 20000, 1000},  // a large one
                        Case{500, 8192, 1000},      // a large read across the new end
                        Case{70000, 100, 100000},   // the bytes are there, not those around
                        Case{70000, 100, 0}}) {     // emptied
    SCOPED_TRACE(std::to_string(c.At) + "+" + std::to_string(c.Count) + " cut to " +
                 std::to_string(c.CutTo));
    WriteFile(name, Bytes(200000));
    TIpMemMapStream stream(name, true, false);
    stream.Open();
    char first[10];
    stream.ReadBuffer(first, 10);
    ASSERT_EQ(truncate(name.c_str(), c.CutTo), 0);
    stream.SetPosition(c.At);
    std::string buffer(static_cast<std::size_t>(c.Count), '\0');
    ExpectRaises([&] { stream.Read(buffer.data(), c.Count); },
                 "File changed while being read (" + std::to_string(c.CutTo) +
                     " bytes now, 200000 before) Filename: " + name);
    EXPECT_EQ(stream.Position(), c.At);
  }
}

// Offsets at the ends of the 64-bit range stop there instead of wrapping round.
TEST(MemMapStream, SeekAndWriteAtTheEndOfThe64BitRange) {
  TempDir dir;
  TIpMemMapStream s(dir.File("m"), false, true);
  s.SetSize(100);
  s.Open();
  EXPECT_EQ(s.Seek(10, soFromBeginning), 10);
  EXPECT_EQ(s.Seek(INT64_MAX, soFromCurrent), INT64_MAX);
  EXPECT_EQ(s.Write("abc", 3), 0);
  EXPECT_EQ(s.Capacity(), 100);
  EXPECT_EQ(s.Seek(0, soFromBeginning), 0);
  EXPECT_EQ(s.Seek(-5, soFromCurrent), -5);
  EXPECT_EQ(s.Seek(INT64_MIN, soFromCurrent), INT64_MIN);
  EXPECT_EQ(s.Write("abc", 3), 0);
  EXPECT_EQ(FileBytes(dir.File("m")), 100);
}

}  // namespace
