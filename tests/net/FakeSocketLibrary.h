#pragma once
// A socket library for binding tests: records the version WSAStartup is asked for, can refuse to
// start with a chosen code, counts the lookups of each entry point and can lack some of them.
// Entry points other than WSAStartup and WSACleanup are distinct addresses that must not be called.

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/Sockets.h"

namespace fake {

class FakeSocketLibrary : public platform::SocketLibrary {
 public:
  // Slot 0 or 1: two fakes can be registered at once.
  explicit FakeSocketLibrary(int Slot, std::string Description)
      : Slot(Slot), Description(std::move(Description)) {
    Active[Slot] = this;
  }
  ~FakeSocketLibrary() override { Active[Slot] = nullptr; }

  void* EntryPoint(const std::string& name) const override {
    ++Lookups[name];
    if (Missing.count(name) != 0) return nullptr;
    if (name == "WSAStartup")
      return reinterpret_cast<void*>(Slot == 0 ? &Startup<0> : &Startup<1>);
    if (name == "WSACleanup")
      return reinterpret_cast<void*>(Slot == 0 ? &Cleanup<0> : &Cleanup<1>);
    return AddressOf(name);
  }
  // The address the fake hands out for a name it does not implement.
  void* AddressOf(const std::string& name) const { return &Addresses[name]; }

  int StartupResult = 0;
  std::vector<std::uint16_t> VersionsAsked;
  int Cleanups = 0;
  std::set<std::string> Missing;
  mutable std::map<std::string, int> Lookups;

 private:
  template <int N>
  static int Startup(std::uint16_t version, platform::WSADATA* data) {
    FakeSocketLibrary& self = *Active[N];
    self.VersionsAsked.push_back(version);
    if (self.StartupResult != 0) return self.StartupResult;
    data->wVersion = version;
    data->wHighVersion = 0x0202;
    std::strncpy(data->szDescription, self.Description.c_str(), sizeof data->szDescription - 1);
    std::strncpy(data->szSystemStatus, "Running", sizeof data->szSystemStatus - 1);
    return 0;
  }
  template <int N>
  static int Cleanup() {
    ++Active[N]->Cleanups;
    return 0;
  }

  inline static FakeSocketLibrary* Active[2] = {};
  int Slot;
  std::string Description;
  mutable std::map<std::string, char> Addresses;
};

}  // namespace fake
