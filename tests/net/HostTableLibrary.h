#pragma once
// The POSIX socket library with host names of the test's own: gethostbyname gives the listed
// addresses, in that order, for a name in the table and asks the system about any other name.
// Every other entry point is the real one. It stands in for both library files while it lives,
// so it must be made before the socket binding starts and outlive it.

#include <arpa/inet.h>

#include <map>
#include <string>
#include <vector>

#include "platform/Sockets.h"

namespace fake {

class HostTableLibrary : public platform::SocketLibrary {
 public:
  using Table = std::map<std::string, std::vector<std::string>>;

  explicit HostTableLibrary(Table Hosts) {
    Entries() = std::move(Hosts);
    platform::RegisterSocketLibrary("ws2_32.dll", this);
    platform::RegisterSocketLibrary("wsock32.dll", this);
  }
  ~HostTableLibrary() override {
    platform::ResetSocketLibraries();
    Entries().clear();
  }
  HostTableLibrary(const HostTableLibrary&) = delete;
  HostTableLibrary& operator=(const HostTableLibrary&) = delete;

  void* EntryPoint(const std::string& Name) const override {
    if (Name == "gethostbyname") return reinterpret_cast<void*>(&GetHostByName);
    return platform::PosixSocketLibrary().EntryPoint(Name);
  }

 private:
  struct Entry {
    std::string Name;
    std::vector<in_addr> Addresses;
    std::vector<char*> List;
    char* Aliases[1] = {nullptr};
    hostent Host{};
  };

  static Table& Entries() {
    static Table table;
    return table;
  }

  static hostent* GetHostByName(const char* Name) {
    const auto found = Name != nullptr ? Entries().find(Name) : Entries().end();
    if (found == Entries().end()) {
      auto real = reinterpret_cast<platform::gethostbyname_fn>(
          platform::PosixSocketLibrary().EntryPoint("gethostbyname"));
      return real(Name);
    }
    static Entry entry;
    entry.Name = found->first;
    entry.Addresses.clear();
    for (const std::string& text : found->second) {
      in_addr address{};
      ::inet_pton(AF_INET, text.c_str(), &address);
      entry.Addresses.push_back(address);
    }
    entry.List.clear();
    for (in_addr& address : entry.Addresses)
      entry.List.push_back(reinterpret_cast<char*>(&address));
    entry.List.push_back(nullptr);
    entry.Host.h_name = entry.Name.data();
    entry.Host.h_aliases = entry.Aliases;
    entry.Host.h_addrtype = AF_INET;
    entry.Host.h_length = sizeof(in_addr);
    entry.Host.h_addr_list = entry.List.data();
    return &entry.Host;
  }
};

}  // namespace fake
