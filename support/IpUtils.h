#pragma once
// IpUtils: the bottom of the component pack. Base exception and base classes, the line-end
// enumeration, the message pump, address and URL splitting, temporary files and small text and
// byte helpers.

#include <cstdint>
#include <locale>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include <sys/single_threaded.h>

namespace ip {

// ---- Exceptions -------------------------------------------------------------------------------

// Every failure of the network components is raised as this or one of its descendants.
class EIpBaseException : public std::runtime_error {
 public:
  explicit EIpBaseException(const std::string& Message) : std::runtime_error(Message) {}
  std::string Message() const { return what(); }
};

// ---- Shared types -----------------------------------------------------------------------------

// How lines end in text streams and data sockets; the system uses ltCRLF throughout.
enum TIpLineTerminator : std::uint8_t { ltNone = 0, ltCR = 1, ltLF = 2, ltCRLF = 3, ltOther = 4 };

// The parts of an address or URL text, as ParseUrl fills them.
struct TIpAddrRec {
  std::string Scheme;
  std::string UserName;
  std::string Password;
  std::string Host;
  std::string Port;
  std::string Path;
  std::string Fragment;
  std::string Query;
  char QueryDelimiter = 0;  // '?' or '&', whichever opened Query; 0 when none
};

// ---- Base classes -----------------------------------------------------------------------------

// Guard() serialises access to an object that another thread could reach. The lock is taken only
// once the process has started a second thread, so a single-threaded process (the program
// itself) pays nothing for it. The lock is reentrant.
class TIpLockable {
 public:
  std::unique_lock<std::recursive_mutex> Guard() {
    std::unique_lock<std::recursive_mutex> lock(FMutex, std::defer_lock);
    if (!__libc_single_threaded) lock.lock();
    return lock;
  }

 private:
  std::recursive_mutex FMutex;
};

// Base of objects that hold a dynamically loaded library (the socket library binding).
class TIpBaseAccess : public TIpLockable {
 public:
  virtual ~TIpBaseAccess() = default;
  void* LibraryHandle = nullptr;  // none until a derived class loads one
};

// Base of settings objects that can be assigned as a whole.
class TIpBasePersistent : public TIpLockable {
 public:
  virtual ~TIpBasePersistent() = default;
};

// Base of the components: the Version text and the debug-log formatter.
class TIpBaseComponent {
 public:
  virtual ~TIpBaseComponent() = default;

  // The same text in every instance (VersionText); setting it is accepted and ignored.
  std::string Version() const;
  void SetVersion(const std::string&) {}

  // Turns one debug-log entry of this component's kinds into text.
  virtual std::string FormatLogEntry(std::uint32_t Value, std::uint32_t Kind, const void* Data,
                                     std::int32_t Count) const;

  std::string Name;
};

// ---- Functions --------------------------------------------------------------------------------

// Handles at most one waiting message of the calling thread's queue. Returns 0 when none waited;
// otherwise (low 16 bits of the window handle << 16) | low 16 bits of the message. A quit
// request is put back (PostQuitMessage) and not dispatched, so it yields exactly 18.
std::uint32_t PumpMessages();

// Splits an address or URL text into its parts. Empties the eight text fields first;
// QueryDelimiter keeps what the caller put there unless a query is found.
void ParseUrl(const std::string& Text, TIpAddrRec& Rec);

// The temporary folder, ending in "/".
std::string TempPath();
// Creates a new empty file with the prefix "IP_" in Dir and returns its full name.
// Raises EIpBaseException with the system's message when the file cannot be made. The file
// stays under its name for the caller; the letter's own temporary files never take a name back
// (OpenTemporaryMemMapStream), since another user can put something else under it meanwhile.
std::string TempFileName(const std::string& Dir);

// "v1.15", with the decimal separator of the user's locale ("v1,15" where numbers use a comma).
std::string VersionText();
// The same with the decimal separator of Numbers.
std::string VersionText(const std::locale& Numbers);

// S without leading and trailing spaces (code 32 only).
std::string TrimSpaces(const std::string& S);
// A blank: space or TAB.
inline bool IsBlank(char C) { return C == ' ' || C == '\t'; }
// A byte of 32 or less: a blank, CR, LF or another control character.
inline bool IsBlankOrControl(char C) { return static_cast<unsigned char>(C) <= ' '; }
// S without blanks and control characters (IsBlankOrControl) at either end.
std::string Trim(const std::string& S);
// Text with its ASCII letters in lower case; other bytes stay as they are.
std::string LowerCase(std::string_view Text);
// Text with its ASCII letters in upper case; other bytes stay as they are.
std::string UpperCase(std::string_view Text);
// Whether S begins with Prefix, ASCII letters compared without regard to case.
bool StartsWithNoCase(std::string_view S, std::string_view Prefix);
// Whether A and B are the same text, ASCII letters compared without regard to case.
bool SameTextNoCase(std::string_view A, std::string_view B);
// The value of the hexadecimal digit C (either case); -1 when C is none.
int HexDigitValue(char C);
// S with every control character but TAB written as "\x1b" and the like, so that a peer's text
// shown to the user cannot move the cursor, ring the bell or hide a line: 0 to 31 and 127, the C1
// controls U+0080 to U+009F in UTF-8 ("\xc2\x9b"), and bytes 0x80 to 0x9F that are not part of a
// well-formed UTF-8 character (an 8-bit terminal reads 0x9B as CSI). Other UTF-8 stays as it is.
std::string EscapeControls(const std::string& S);
// The length of the well-formed UTF-8 character at P, before End (RFC 3629 section 4: no
// overlong forms, no surrogates, nothing above U+10FFFF): 1 for ASCII, 0 when none stands there.
std::size_t Utf8SequenceLength(const unsigned char* P, const unsigned char* End);
// S without one line end at its end (CR LF, LF or CR).
std::string WithoutLineEnd(const std::string& S);
// 1-based index of the first Ch in S; 0 when none.
int CharPos(char Ch, const std::string& S);
// 1-based index of the first Ch in S at or after Start; 0 when none or Start is out of 1..length.
int CharPosFrom(char Ch, const std::string& S, int Start);
// 0 when the first Len bytes are equal; else 1 or -1 by the first differing byte (unsigned).
int CompareBytes(const void* A, const void* B, std::size_t Len);
// How many of the first Len bytes at P equal Ch.
std::size_t CountChar(const void* P, std::size_t Len, char Ch);
inline std::int32_t MinOf(std::int32_t A, std::int32_t B) { return A < B ? A : B; }

// Empties the owner first, then frees the object, so a destructor that looks back at the owner
// finds it already empty.
template <typename T>
void FreeObject(std::unique_ptr<T>& Obj) {
  std::unique_ptr<T> doomed = std::move(Obj);
  doomed.reset();
}

}  // namespace ip
