// The cost of handing an entry to the debug log: enabled (one copy into the ring), with its bytes
// withheld, and disabled (a lock and a test). The "allocations" counter, operator new calls made
// by AddEntry, must read 0.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "net/IpSock.h"

namespace {
std::atomic<std::size_t> Allocations{0};
}  // namespace

// Out of line, so that the compiler pairs no inlined malloc() or free() across them.
[[gnu::noinline]] void* operator new(std::size_t Size) {
  Allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(Size == 0 ? 1 : Size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* P) noexcept { std::free(P); }
[[gnu::noinline]] void operator delete(void* P, std::size_t) noexcept { std::free(P); }

namespace {

std::string SocketFormatter(std::uint32_t, std::uint32_t, const void*, std::int32_t) { return {}; }

void Run(benchmark::State& State, bool Enabled, std::uint32_t ExtraKind) {
  ip::TIpDebugLog log(nullptr);
  log.SetEnabled(Enabled);
  const std::string bytes(static_cast<std::size_t>(State.range(0)), 'x');
  const auto count = static_cast<std::uint32_t>(bytes.size());
  log.AddEntry(&SocketFormatter, 3, 0x80000002u | ExtraKind, bytes.data(), count);  // warm up

  for (auto _ : State) {
    log.AddEntry(&SocketFormatter, 3, 0x80000002u | ExtraKind, bytes.data(), count);
    benchmark::ClobberMemory();
  }
  if (Enabled && ExtraKind == 0)
    State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations()) * count);

  // Counted apart from the timed loop, so that the harness's own allocations stay out of it;
  // enough entries to go round the ring many times.
  const std::size_t before = Allocations.load();
  for (int i = 0; i < 100000; ++i)
    log.AddEntry(&SocketFormatter, 3, 0x80000002u | ExtraKind, bytes.data(), count);
  State.counters["allocations"] = static_cast<double>(Allocations.load() - before);
}

void BM_AddEntryEnabled(benchmark::State& State) { Run(State, true, 0); }
void BM_AddEntryWithheld(benchmark::State& State) { Run(State, true, ip::LogWithheldFlag); }
void BM_AddEntryDisabled(benchmark::State& State) { Run(State, false, 0); }

BENCHMARK(BM_AddEntryEnabled)->Arg(0)->Arg(16)->Arg(80)->Arg(1024)->Arg(4096);
BENCHMARK(BM_AddEntryWithheld)->Arg(16);
BENCHMARK(BM_AddEntryDisabled)->Arg(16);

}  // namespace

BENCHMARK_MAIN();
