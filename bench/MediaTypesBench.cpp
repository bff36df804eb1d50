// The cost of finding an attached file's media type: the first look-up of a process, which reads
// and indexes the system's table, and every later one, a hash of the extension. Both must stay
// under a millisecond per attachment.

#include <benchmark/benchmark.h>

#include "mail/MediaTypes.h"

namespace {

const char* const Names[] = {"Report 2026.PDF", "photo.jpg",          "notes.txt",
                             "archive.tar.gz",  "figures.unknownext", "README"};

void BM_FirstLookupReadingTheTable(benchmark::State& State) {
  for (auto _ : State) {
    const ip::TIpMediaTypes table = ip::TIpMediaTypes::FromFile(ip::SystemMediaTypesFile);
    benchmark::DoNotOptimize(table.ForFileName(Names[0]));
  }
}
BENCHMARK(BM_FirstLookupReadingTheTable)->Unit(benchmark::kMicrosecond);

void BM_LaterLookup(benchmark::State& State) {
  const ip::TIpMediaTypes& table = ip::TIpMediaTypes::System();
  std::size_t i = 0;
  for (auto _ : State) {
    benchmark::DoNotOptimize(table.ForFileName(Names[i++ % std::size(Names)]));
  }
}
BENCHMARK(BM_LaterLookup)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
