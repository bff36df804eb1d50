#pragma once
// Files, memory mapping, temporary files and the system's error texts, as the streams and the
// message need them. Every call reports failure by returning false (or -1) and leaving the errno
// value for LastErrorText().

#include <cstdint>
#include <string>

namespace platform {

// The system's message for an error number ("No such file or directory").
std::string SystemErrorText(int ErrorNumber);
// The message for the error of the last failed call of this thread.
std::string LastErrorText();
int LastError();

// The temporary folder: $TMPDIR when set and not empty, else /tmp; always ending in "/".
std::string TempFolder();
// Creates a new empty file "<dir>IP_XXXXXX" and returns its full name; empty on failure.
std::string CreateTempFile(const std::string& Dir, const std::string& Prefix = "IP_");
// Creates a new file "<dir>IP_XXXXXX", readable by its owner only, and takes its name out of the
// folder at once: the descriptor returned (read-write) is the only way to the file from then on,
// so nobody can plant a file or a link under the name for this program to open, and the file is
// gone however the program ends. Name receives the name it had, for messages. -1 on failure.
int CreateUnnamedTempFile(const std::string& Dir, std::string& Name,
                          const std::string& Prefix = "IP_");

bool FileExists(const std::string& Path);

// What a name refers to, symbolic links followed.
enum class FileKind { Regular, Directory, Fifo, CharacterDevice, BlockDevice, Socket, Other };
// The kind of the file named; false when the name cannot be examined.
bool GetFileKind(const std::string& Path, FileKind& Kind);
// Whether the file opens for reading. It is opened without waiting (a FIFO without a writer
// would block an ordinary open) and closed again at once; false when the open is refused.
bool CanOpenForReading(const std::string& Path);
bool DeleteFile(const std::string& Path);

enum class FileAccess { ReadOnly, ReadWrite };
// Opens an existing file or creates a new one (replacing one of the same name); -1 on failure.
// The file is locked against other openers while open (flock, exclusive) and given the access
// pattern hint (sequential for read-only, random for read-write). A file it creates is readable by
// its owner only, and a symbolic link under the name is refused when creating.
int OpenFile(const std::string& Path, FileAccess Access, bool Create);
void CloseFile(int Fd);
// The file's size in bytes, or -1.
std::int64_t FileSize(int Fd);
// Sets the end of the file (grows with zeros or truncates).
bool SetFileEnd(int Fd, std::int64_t Size);
// Writes Size bytes of Data at Offset through the file itself, not through a mapping of it.
bool WriteAt(int Fd, const void* Data, std::int64_t Offset, std::int64_t Size);
// Reads up to Size bytes at Offset through the file itself; the count read (short only at the
// file's end), or -1.
std::int64_t ReadAt(int Fd, void* Data, std::int64_t Offset, std::int64_t Size);

// A whole-file mapping. A mapping of 0 bytes is refused (EINVAL): an empty file has nothing to
// map.
struct MappedView {
  unsigned char* Data = nullptr;
  std::int64_t Size = 0;
};
bool MapFile(int Fd, std::int64_t Size, FileAccess Access, MappedView& View);
bool FlushView(const MappedView& View);
void UnmapView(MappedView& View);
// At least Size bytes of zeroed memory of its own (view.size says how many), given back with
// UnmapView. Its pages are huge ones where the system allows, and all made in this call rather
// than by a fault at the first touch of each, which in a virtual machine costs more than filling
// the page does. false (ENOMEM, EINVAL for 0 bytes) when there is no room.
bool MapMemory(std::int64_t Size, MappedView& View);

// "Linux 6.1.0-18-amd64 x86_64" from uname; the parts as numbers for the version record.
struct OsVersion {
  std::string System;   // sysname
  std::string Release;  // release
  std::string Machine;  // machine
  int Major = 0;
  int Minor = 0;
  int Build = 0;
};
OsVersion OperatingSystemVersion();

}  // namespace platform
