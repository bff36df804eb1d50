#include <map>
#include <mutex>

#include "platform/Sockets.h"

namespace platform {

namespace {

// The loader's error numbers.
constexpr int kNoError = 0;
constexpr int kInvalidHandle = 6;
constexpr int kModuleNotFound = 126;
constexpr int kProcedureNotFound = 127;

thread_local int loaderError = kNoError;

class Registry {
 public:
  Registry() { Reset(); }

  void Register(const std::string& fileName, const SocketLibrary* library) {
    std::lock_guard lock(mutex_);
    libraries_[fileName] = library;
  }
  void Unregister(const std::string& fileName) {
    std::lock_guard lock(mutex_);
    libraries_.erase(fileName);
  }
  void Reset() {
    std::lock_guard lock(mutex_);
    libraries_.clear();
    libraries_["ws2_32.dll"] = &PosixSocketLibrary();
    libraries_["wsock32.dll"] = &PosixSocketLibrary();
  }
  const SocketLibrary* Find(const std::string& fileName) const {
    std::lock_guard lock(mutex_);
    auto it = libraries_.find(fileName);
    return it == libraries_.end() ? nullptr : it->second;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, const SocketLibrary*> libraries_;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

void RegisterSocketLibrary(const std::string& fileName, const SocketLibrary* library) {
  TheRegistry().Register(fileName, library);
}
void UnregisterSocketLibrary(const std::string& fileName) { TheRegistry().Unregister(fileName); }
void ResetSocketLibraries() { TheRegistry().Reset(); }

bool LibraryFileExists(const std::string& fileName) { return TheRegistry().Find(fileName) != nullptr; }

LibraryHandle LoadLibrary(const std::string& fileName) {
  const SocketLibrary* library = TheRegistry().Find(fileName);
  if (!library) loaderError = kModuleNotFound;
  return library;
}

void* GetProcAddress(LibraryHandle library, const std::string& name) {
  if (!library) {
    loaderError = kInvalidHandle;
    return nullptr;
  }
  void* address = library->EntryPoint(name);
  if (!address) loaderError = kProcedureNotFound;
  return address;
}

// Libraries live as long as their registration; there is nothing to release.
void FreeLibrary(LibraryHandle) {}

std::string LoaderErrorText() {
  switch (loaderError) {
    case kInvalidHandle: return "The handle is invalid";
    case kModuleNotFound: return "The specified module could not be found";
    case kProcedureNotFound: return "The specified procedure could not be found";
    default: return "The operation completed successfully";
  }
}

}  // namespace platform
