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
[[gnu::noinline]] void* operator new(std::size_t size) {
  Allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

std::string SocketFormatter(std::uint32_t, std::uint32_t, const void*, std::int32_t) { return {}; }

void Run(benchmark::State& state, bool enabled, std::uint32_t extraKind) {
  ip::TIpDebugLog log(nullptr);
  log.SetEnabled(enabled);
  const std::string bytes(static_cast<std::size_t>(state.range(0)), 'x');
  const auto count = static_cast<std::uint32_t>(bytes.size());
  log.AddEntry(&SocketFormatter, 3, 0x80000002u | extraKind, bytes.data(), count);  // warm up

  for (auto _ : state) {
    log.AddEntry(&SocketFormatter, 3, 0x80000002u | extraKind, bytes.data(), count);
    benchmark::ClobberMemory();
  }
  if (enabled && extraKind == 0)
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * count);

  // Counted apart from the timed loop, so that the harness's own allocations stay out of it;
  // enough entries to go round the ring many times.
  const std::size_t before = Allocations.load();
  for (int i = 0; i < 100000; ++i)
    log.AddEntry(&SocketFormatter, 3, 0x80000002u | extraKind, bytes.data(), count);
  state.counters["allocations"] = static_cast<double>(Allocations.load() - before);
}

void BM_AddEntryEnabled(benchmark::State& state) { Run(state, true, 0); }
void BM_AddEntryWithheld(benchmark::State& state) { Run(state, true, ip::LogWithheldFlag); }
void BM_AddEntryDisabled(benchmark::State& state) { Run(state, false, 0); }

BENCHMARK(BM_AddEntryEnabled)->Arg(0)->Arg(16)->Arg(80)->Arg(1024)->Arg(4096);
BENCHMARK(BM_AddEntryWithheld)->Arg(16);
BENCHMARK(BM_AddEntryDisabled)->Arg(16);

}  // namespace

BENCHMARK_MAIN();
