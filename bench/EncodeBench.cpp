// Speed of the letter's hot paths: base64 of an attachment, the text copy, quoted-printable of
// text that is not plain ASCII, and reading a
// composed letter back line by line (what the SMTP client does while it sends).

#include <benchmark/benchmark.h>

#include <random>

#include "mail/IpMsg.h"

namespace {

std::string RandomBytes(std::size_t N) {
  std::mt19937 gen(42);
  std::string s(N, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

void FillStream(ip::TMemoryStream& Stream, const std::string& Bytes) {
  Stream.Write(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
  Stream.SetPosition(0);
}

// Encodes Input with Encode once per round and counts its bytes. One sink serves every round:
// its memory, once grown, is not what is measured.
template <typename Encoder>
void EncodeRounds(benchmark::State& State, const std::string& Input, Encoder Encode) {
  ip::TMemoryStream source;
  FillStream(source, Input);
  ip::TMemoryStream sink;
  for (auto _ : State) {
    source.SetPosition(0);
    sink.SetSize(0);
    ip::TIpAnsiTextStream target(&sink);
    Encode(source, target);
    target.FlushBuffer();
    benchmark::DoNotOptimize(sink.Memory());
  }
  State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(Input.size()));
}

void BmEncodeBase64(benchmark::State& State) {
  EncodeRounds(State, RandomBytes(static_cast<std::size_t>(State.range(0))),
               [](ip::TStream& Source, ip::TIpAnsiTextStream& Target) {
                 ip::EncodeBase64(Source, Target, {});
               });
}
BENCHMARK(BmEncodeBase64)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

// The same with a progress callback, as an entity encodes an attached file.
void BmEncodeBase64WithProgress(benchmark::State& State) {
  std::int64_t calls = 0;
  EncodeRounds(State, RandomBytes(static_cast<std::size_t>(State.range(0))),
               [&calls](ip::TStream& Source, ip::TIpAnsiTextStream& Target) {
                 ip::EncodeBase64(Source, Target,
                                  [&calls](std::int64_t, std::int64_t, bool&) { ++calls; });
               });
  benchmark::DoNotOptimize(calls);
}
BENCHMARK(BmEncodeBase64WithProgress)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

void BM_EncodeAsText(benchmark::State& State) {
  std::string text;
  while (text.size() < static_cast<std::size_t>(State.range(0))) {
    text += "A line of the letter's text, of a length that people write in mail.\n";
  }
  EncodeRounds(State, text, [](ip::TStream& Source, ip::TIpAnsiTextStream& Target) {
    ip::EncodeAsText(Source, Target, {});
  });
}
BENCHMARK(BM_EncodeAsText)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

// Text that is not plain ASCII goes quoted-printable: mostly letters with some escapes (German),
// or escapes throughout (Japanese), counted by the source bytes, with progress as in a letter.
std::string NonAsciiText(std::size_t N, bool Japanese) {
  const std::string line =
      Japanese
          ? "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\x89\x8b\xe7\xb4\x99\xe3\x82\x92"
            "\xe6\x9b\xb8\xe3\x81\x8d\xe3\x81\xbe\xe3\x81\x97\xe3\x81\x9f\xe3\x80\x82\r\n"
          : "Gr\xc3\xbc\xc3\x9f"
            "e aus K\xc3\xb6ln: die Stra\xc3\x9f"
            "e ist gro\xc3\x9f, "
            "das Wetter sch\xc3\xb6n und 2+2=4.\r\n";
  std::string text;
  while (text.size() < N) text += line;
  return text;
}

void BM_EncodeQuoted(benchmark::State& State) {
  std::int64_t calls = 0;
  EncodeRounds(State, NonAsciiText(static_cast<std::size_t>(State.range(0)), State.range(1) != 0),
               [&calls](ip::TStream& Source, ip::TIpAnsiTextStream& Target) {
                 ip::EncodeQuoted(Source, Target,
                                  [&calls](std::int64_t, std::int64_t, bool&) { ++calls; });
               });
  benchmark::DoNotOptimize(calls);
}
BENCHMARK(BM_EncodeQuoted)
    ->ArgNames({"bytes", "japanese"})
    ->Args({8 << 20, 0})
    ->Args({8 << 20, 1})
    ->Unit(benchmark::kMillisecond);

// A composed letter is mostly base64 lines of 76 characters with CR LF.
void BM_ReadLineComposedText(benchmark::State& State) {
  const std::string data = RandomBytes(static_cast<std::size_t>(State.range(0)) * 3 / 4);
  ip::TMemoryStream source, composed;
  FillStream(source, data);
  {
    ip::TIpAnsiTextStream target(&composed);
    ip::EncodeBase64(source, target, {});
  }
  const std::int64_t size = composed.Size();
  for (auto _ : State) {
    ip::TIpAnsiTextStream reader(&composed);
    std::size_t lines = 0;
    while (!reader.AtEndOfStream()) {
      benchmark::DoNotOptimize(reader.ReadLine());
      ++lines;
    }
    benchmark::DoNotOptimize(lines);
  }
  State.SetBytesProcessed(State.iterations() * size);
}
BENCHMARK(BM_ReadLineComposedText)->Arg(32 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
