/*
 * Imitates the Windows loader for socket libraries: a mutex-guarded map leads from file name to
 * library object, LoadLibrary hands that object out as the handle, and GetProcAddress asks it for
 * entry points. Failures leave a number in a per-thread variable, which LoaderErrorText turns into
 * words.
 */
#include <map>
#include <mutex>

#include "platform/Sockets.h"

namespace platform {

namespace {

// The loader's error numbers.
constexpr int NoError = 0;
constexpr int InvalidHandle = 6;
constexpr int ModuleNotFound = 126;
constexpr int ProcedureNotFound = 127;

// Success does not reset this, so the text describes the thread's latest failure and means
// something only right after a call returned null.
thread_local int loaderError = NoError;

class Registry {
 public:
  Registry() { Reset(); }

  // Replaces an earlier entry of the same name. The map does not own the library, which must
  // outlive its registration and every handle given out.
  void Register(const std::string& FileName, const SocketLibrary* Library) {
    std::lock_guard lock(FMutex);
    FLibraries[FileName] = Library;
  }
  void Unregister(const std::string& FileName) {
    std::lock_guard lock(FMutex);
    FLibraries.erase(FileName);
  }
  // Both names lead to the same object, so either one yields the same handle.
  void Reset() {
    std::lock_guard lock(FMutex);
    FLibraries.clear();
    FLibraries["ws2_32.dll"] = &PosixSocketLibrary();
    FLibraries["wsock32.dll"] = &PosixSocketLibrary();
  }
  // The match is exact, including case: "WS2_32.DLL" is not found. A name registered with a null
  // library looks unregistered.
  const SocketLibrary* Find(const std::string& FileName) const {
    std::lock_guard lock(FMutex);
    auto it = FLibraries.find(FileName);
    return it == FLibraries.end() ? nullptr : it->second;
  }

 private:
  mutable std::mutex FMutex;
  std::map<std::string, const SocketLibrary*> FLibraries;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

void RegisterSocketLibrary(const std::string& FileName, const SocketLibrary* Library) {
  TheRegistry().Register(FileName, Library);
}
void UnregisterSocketLibrary(const std::string& FileName) { TheRegistry().Unregister(FileName); }
void ResetSocketLibraries() { TheRegistry().Reset(); }

// Leaves the loader error alone, unlike a failed LoadLibrary.
bool LibraryFileExists(const std::string& FileName) {
  return TheRegistry().Find(FileName) != nullptr;
}

LibraryHandle LoadLibrary(const std::string& FileName) {
  const SocketLibrary* library = TheRegistry().Find(FileName);
  if (!library) loaderError = ModuleNotFound;
  return library;
}

void* GetProcAddress(LibraryHandle Library, const std::string& Name) {
  if (!Library) {
    loaderError = InvalidHandle;
    return nullptr;
  }
  void* address = Library->EntryPoint(Name);
  if (!address) loaderError = ProcedureNotFound;
  return address;
}

// Libraries live as long as their registration; there is nothing to release.
void FreeLibrary(LibraryHandle) {}

std::string LoaderErrorText() {
  switch (loaderError) {
    case InvalidHandle:
      return "The handle is invalid";
    case ModuleNotFound:
      return "The specified module could not be found";
    case ProcedureNotFound:
      return "The specified procedure could not be found";
    default:
      return "The operation completed successfully";
  }
}

}  // namespace platform
