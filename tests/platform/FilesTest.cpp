/*
 * Exercises the platform file helpers on the real system and checks them from outside with fstat,
 * flock, uname and whole-file reads. Cases that touch files build their own TempDir and work on
 * names below it, so one case cannot see another's files. Where an error code or text is checked,
 * it is read straight after the failing call, before another call can replace it. The temp-folder
 * case changes the process environment and depends on a scope guard to undo that.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "platform/Files.h"
#include "tests/common/RunCommand.h"

namespace {

using platform::FileAccess;
using testutil::ReadFile;
using testutil::RunCommand;
using testutil::TempDir;
using testutil::WriteFile;

// Sets $TMPDIR (or removes it) for one test and puts the old value back.
class TmpdirOverride {
 public:
  // Null means "run with TMPDIR absent", which is a different case from an empty string. The old
  // value is copied into a string because setenv and unsetenv may invalidate the pointer getenv
  // returned.
  explicit TmpdirOverride(const char* Value) {
    if (const char* old = std::getenv("TMPDIR")) FOld = old;
    if (Value) {
      setenv("TMPDIR", Value, 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  ~TmpdirOverride() {
    if (FOld) {
      setenv("TMPDIR", FOld->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

 private:
  // Empty when the variable did not exist, so the destructor can tell "remove it" from "set it to
  // an empty string".
  std::optional<std::string> FOld;
};

TEST(Files, TempFolderHonoursTmpdirAndEndsInSlash) {
  struct Case {
    const char* Tmpdir;
    const char* Expected;
  };
  // A missing slash is added and an existing one is not doubled; empty and unset both fall back to
  // /tmp/.
  for (const Case& c : {Case{"/var/spool/x", "/var/spool/x/"}, Case{"/srv/t/", "/srv/t/"},
                        Case{"", "/tmp/"}, Case{nullptr, "/tmp/"}}) {
    // Lives for one iteration, so the original value is back before the next case saves it again.
    TmpdirOverride env(c.Tmpdir);
    EXPECT_EQ(platform::TempFolder(), c.Expected) << (c.Tmpdir ? c.Tmpdir : "(unset)");
  }
}

TEST(Files, CreateTempFileMakesNewEmptyFiles) {
  TempDir dir;
  // The folder is passed with its slash, since the name is expected to follow it directly: folder,
  // "IP_", then six generated characters.
  const std::string first = platform::CreateTempFile(dir.Path + "/");
  const std::string second = platform::CreateTempFile(dir.Path + "/");
  const std::string prefix = dir.Path + "/IP_";
  ASSERT_EQ(first.compare(0, prefix.size(), prefix), 0) << first;
  EXPECT_EQ(first.size(), prefix.size() + 6);
  EXPECT_NE(first, second);
  EXPECT_TRUE(platform::FileExists(first));
  EXPECT_EQ(ReadFile(first), "");

  // The folder does not exist, so failure shows as an empty name with the cause kept for
  // LastError.
  EXPECT_EQ(platform::CreateTempFile(dir.File("missing/")), "");
  EXPECT_EQ(platform::LastError(), ENOENT);
  EXPECT_EQ(platform::LastErrorText(), "No such file or directory");
}

TEST(Files, UnnamedTempFileIsOwnerOnlyAndGoneFromTheFolder) {
  TempDir dir;
  std::string name;
  // Returns the descriptor and reports through the second argument the name the file had, although
  // nothing is left under that name.
  const int fd = platform::CreateUnnamedTempFile(dir.Path + "/", name);
  ASSERT_GE(fd, 0);
  const std::string prefix = dir.Path + "/IP_";
  EXPECT_EQ(name.compare(0, prefix.size(), prefix), 0) << name;
  EXPECT_EQ(name.size(), prefix.size() + 6);
  EXPECT_FALSE(platform::FileExists(name));
  struct stat info {};
  ASSERT_EQ(fstat(fd, &info), 0);
  // No links left means the descriptor alone keeps the file alive; closing it frees the storage.
  EXPECT_EQ(info.st_nlink, 0u);
  // The mask drops the file type bits and leaves only the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_TRUE(platform::WriteAt(fd, "abc", 0, 3));
  char back[3];
  EXPECT_EQ(platform::ReadAt(fd, back, 0, 3), 3);
  EXPECT_EQ(std::string(back, 3), "abc");
  platform::CloseFile(fd);

  // On failure the name argument must keep its old value, so a caller never sees a half-built one.
  std::string untouched = "before";
  EXPECT_EQ(platform::CreateUnnamedTempFile(dir.File("missing/"), untouched), -1);
  EXPECT_EQ(platform::LastError(), ENOENT);
  EXPECT_EQ(untouched, "before");
}

TEST(Files, MapOfEmptyFileFailsWithEinval) {
  TempDir dir;
  const std::string name = dir.File("empty");
  WriteFile(name, "");
  const int fd = platform::OpenFile(name, FileAccess::ReadOnly, false);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(platform::FileSize(fd), 0);
  platform::MappedView view;
  // mmap refuses a length of zero with EINVAL, so a caller must treat an empty file separately.
  // The view has to stay null.
  EXPECT_FALSE(platform::MapFile(fd, platform::FileSize(fd), FileAccess::ReadOnly, view));
  EXPECT_EQ(platform::LastError(), EINVAL);
  EXPECT_EQ(platform::LastErrorText(), "Invalid argument");
  EXPECT_EQ(view.Data, nullptr);
  platform::CloseFile(fd);
}

TEST(Files, MapOfNewFileGivesItTheSizeAndWritesReachIt) {
  TempDir dir;
  const std::string name = dir.File("new");
  const int fd = platform::OpenFile(name, FileAccess::ReadWrite, true);
  ASSERT_GE(fd, 0);
  platform::MappedView view;
  // The file is still empty here, so mapping must first extend it to 10 bytes; touching a page
  // wholly past the end of a file would raise SIGBUS.
  ASSERT_TRUE(platform::MapFile(fd, 10, FileAccess::ReadWrite, view));
  std::copy_n("0123456789", 10, view.Data);
  // Flushing has to come before unmapping, which resets Data to null.
  EXPECT_TRUE(platform::FlushView(view));
  platform::UnmapView(view);
  EXPECT_EQ(view.Data, nullptr);
  platform::CloseFile(fd);
  EXPECT_EQ(ReadFile(name), "0123456789");
}

TEST(Files, SetFileEndGrowsWithZerosAndTruncates) {
  TempDir dir;
  const std::string name = dir.File("f");
  WriteFile(name, "abc");
  const int fd = platform::OpenFile(name, FileAccess::ReadWrite, false);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(platform::SetFileEnd(fd, 6));
  EXPECT_EQ(platform::FileSize(fd), 6);
  // The explicit length 6 is needed, because a plain literal would end at the first zero byte.
  EXPECT_EQ(ReadFile(name), std::string("abc\0\0\0", 6));
  ASSERT_TRUE(platform::SetFileEnd(fd, 2));
  EXPECT_EQ(ReadFile(name), "ab");
  platform::CloseFile(fd);
}

TEST(Files, WriteAtAndReadAtWorkExactlyThereAndReportFailures) {
  TempDir dir;
  const std::string name = dir.File("f");
  WriteFile(name, std::string(200000, 'x'));
  const int fd = platform::OpenFile(name, FileAccess::ReadWrite, false);
  ASSERT_GE(fd, 0);
  const std::string middle(100000, 'm');
  // Overwrites bytes 70000 to 169999, leaving 70000 x's before and 30000 after. The next write
  // starts at 250000, so 200000 to 249999 becomes a gap that reads as zeros.
  ASSERT_TRUE(platform::WriteAt(fd, middle.data(), 70000, 100000));
  ASSERT_TRUE(platform::WriteAt(fd, "end", 250000, 3));  // past the end: the file grows
  std::string back(100010, '?');
  // Starts five bytes before the overwritten part and ends five after it, so an offset wrong by
  // one shows up.
  EXPECT_EQ(platform::ReadAt(fd, back.data(), 69995, 100010), 100010);
  EXPECT_TRUE(back == std::string(5, 'x') + middle + std::string(5, 'x'));
  // The file is 250003 bytes long, so only four remain from 249999: the last zero of the gap and
  // "end".
  EXPECT_EQ(platform::ReadAt(fd, back.data(), 249999, 100), 4) << "stops at the end";
  EXPECT_EQ(back.substr(0, 4), std::string("\0end", 4));
  platform::CloseFile(fd);
  const std::string expected =
      std::string(70000, 'x') + middle + std::string(30000, 'x') + std::string(50000, '\0') + "end";
  EXPECT_TRUE(ReadFile(name) == expected);

  // Every write to /dev/full fails with ENOSPC, which gives a disk-full error without filling a
  // disk.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  errno = 0;
  EXPECT_FALSE(platform::WriteAt(full, middle.data(), 0, 4096));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(platform::ReadAt(full, back.data(), 0, 10), -1) << "opened for writing only";
  EXPECT_EQ(errno, EBADF);
  ::close(full);
}

TEST(Files, OpenFileLocksOutOtherOpenersAndKeepsTheirHandsOffTheContents) {
  TempDir dir;
  const std::string name = dir.File("locked");
  WriteFile(name, "in use");
  const int fd = platform::OpenFile(name, FileAccess::ReadWrite, false);
  ASSERT_GE(fd, 0);

  // A second opener asking to replace the file must not empty it on the way to being refused.
  EXPECT_EQ(platform::OpenFile(name, FileAccess::ReadWrite, true), -1);
  EXPECT_EQ(platform::LastError(), EWOULDBLOCK);
  EXPECT_EQ(platform::OpenFile(name, FileAccess::ReadOnly, false), -1);
  // The lock is advisory: a plain read still works, and it shows that the refused opener truncated
  // nothing.
  EXPECT_EQ(ReadFile(name), "in use");
  // With -n flock does not wait and exits with 1 when another holder has the lock.
  EXPECT_EQ(RunCommand("flock -n '" + name + "' true").ExitCode, 1);

  platform::CloseFile(fd);
  EXPECT_EQ(RunCommand("flock -n '" + name + "' true").ExitCode, 0);
  // The same request that was refused above now gets the lock, and only then is the file emptied.
  const int again = platform::OpenFile(name, FileAccess::ReadWrite, true);
  ASSERT_GE(again, 0);
  EXPECT_EQ(platform::FileSize(again), 0);
  platform::CloseFile(again);
}

TEST(Files, OpenFileReportsMissingFile) {
  TempDir dir;
  EXPECT_EQ(platform::OpenFile(dir.File("none"), FileAccess::ReadOnly, false), -1);
  EXPECT_EQ(platform::LastErrorText(), platform::SystemErrorText(ENOENT));
  EXPECT_FALSE(platform::FileExists(dir.File("none")));
}

TEST(Files, OperatingSystemVersionMatchesUname) {
  const platform::OsVersion version = platform::OperatingSystemVersion();
  EXPECT_EQ(version.System + "\n", RunCommand("uname -s").Output);
  EXPECT_EQ(version.Release + "\n", RunCommand("uname -r").Output);
  EXPECT_EQ(version.Machine + "\n", RunCommand("uname -m").Output);
  // Takes the leading three numbers of the release, so "6.8.0-45-generic" gives "6.8.0". The
  // command output ends in a newline, hence the one added to the expected side.
  const std::string dotted = RunCommand("uname -r | grep -o '^[0-9]*\\.[0-9]*\\.[0-9]*'").Output;
  EXPECT_EQ(std::to_string(version.Major) + "." + std::to_string(version.Minor) + "." +
                std::to_string(version.Build) + "\n",
            dotted);
}

}  // namespace

namespace {

TEST(Files, CreatedFilesAreOwnerOnlyAndNoPlantedLinkIsFollowed) {
  testutil::TempDir dir;
  const std::string name = dir.File("IP_new");
  const int fd = platform::OpenFile(name, platform::FileAccess::ReadWrite, true);
  ASSERT_GE(fd, 0);
  struct stat info {};
  ASSERT_EQ(fstat(fd, &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  platform::CloseFile(fd);

  const std::string victim = dir.File("victim"), planted = dir.File("IP_planted");
  testutil::WriteFile(victim, "keep me");
  ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
  // Opening for creation must fail on a symbolic link instead of truncating what it points to; the
  // contents check below proves the target was not touched.
  EXPECT_EQ(platform::OpenFile(planted, platform::FileAccess::ReadWrite, true), -1);
  EXPECT_EQ(testutil::ReadFile(victim), "keep me");
}

}  // namespace
