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
      : FSlot(Slot), FDescription(std::move(Description)) {
    Active[Slot] = this;
  }
  ~FakeSocketLibrary() override { Active[FSlot] = nullptr; }

  void* EntryPoint(const std::string& Name) const override {
    ++Lookups[Name];
    if (Missing.count(Name) != 0) return nullptr;
    if (Name == "WSAStartup")
      return reinterpret_cast<void*>(FSlot == 0 ? &Startup<0> : &Startup<1>);
    if (Name == "WSACleanup")
      return reinterpret_cast<void*>(FSlot == 0 ? &Cleanup<0> : &Cleanup<1>);
    return AddressOf(Name);
  }
  // The address the fake hands out for a name it does not implement.
  void* AddressOf(const std::string& Name) const { return &FAddresses[Name]; }

  int StartupResult = 0;
  std::vector<std::uint16_t> VersionsAsked;
  int Cleanups = 0;
  std::set<std::string> Missing;
  mutable std::map<std::string, int> Lookups;

 private:
  template <int N>
  static int Startup(std::uint16_t Version, platform::WSADATA* Data) {
    FakeSocketLibrary& self = *Active[N];
    self.VersionsAsked.push_back(Version);
    if (self.StartupResult != 0) return self.StartupResult;
    Data->wVersion = Version;
    Data->wHighVersion = 0x0202;
    std::strncpy(Data->szDescription, self.FDescription.c_str(), sizeof Data->szDescription - 1);
    std::strncpy(Data->szSystemStatus, "Running", sizeof Data->szSystemStatus - 1);
    return 0;
  }
  template <int N>
  static int Cleanup() {
    ++Active[N]->Cleanups;
    return 0;
  }

  inline static FakeSocketLibrary* Active[2] = {};
  int FSlot;
  std::string FDescription;
  mutable std::map<std::string, char> FAddresses;
};

}  // namespace fake
