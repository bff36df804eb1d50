// Speed of the letter's hot paths: base64 of an attachment, the text copy, quoted-printable of
// text that is not plain ASCII, and reading a
// composed letter back line by line (what the SMTP client does while it sends).

#include <benchmark/benchmark.h>

#include <random>

#include "mail/IpMsg.h"

namespace {

std::string RandomBytes(std::size_t n) {
  std::mt19937 gen(42);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

void FillStream(ip::TMemoryStream& stream, const std::string& bytes) {
  stream.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  stream.SetPosition(0);
}

// Encodes Input with Encode once per round and counts its bytes. One sink serves every round:
// its memory, once grown, is not what is measured.
template <typename Encoder>
void EncodeRounds(benchmark::State& state, const std::string& input, Encoder encode) {
  ip::TMemoryStream source;
  FillStream(source, input);
  ip::TMemoryStream sink;
  for (auto _ : state) {
    source.SetPosition(0);
    sink.SetSize(0);
    ip::TIpAnsiTextStream target(&sink);
    encode(source, target);
    target.FlushBuffer();
    benchmark::DoNotOptimize(sink.Memory());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}

void BM_EncodeBase64(benchmark::State& state) {
  EncodeRounds(state, RandomBytes(static_cast<std::size_t>(state.range(0))),
               [](ip::TStream& source, ip::TIpAnsiTextStream& target) {
                 ip::EncodeBase64(source, target, {});
               });
}
BENCHMARK(BM_EncodeBase64)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

// The same with a progress callback, as an entity encodes an attached file.
void BM_EncodeBase64WithProgress(benchmark::State& state) {
  std::int64_t calls = 0;
  EncodeRounds(state, RandomBytes(static_cast<std::size_t>(state.range(0))),
               [&calls](ip::TStream& source, ip::TIpAnsiTextStream& target) {
                 ip::EncodeBase64(source, target,
                                  [&calls](std::int64_t, std::int64_t, bool&) { ++calls; });
               });
  benchmark::DoNotOptimize(calls);
}
BENCHMARK(BM_EncodeBase64WithProgress)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

void BM_EncodeAsText(benchmark::State& state) {
  std::string text;
  while (text.size() < static_cast<std::size_t>(state.range(0))) {
    text += "A line of the letter's text, of a length that people write in mail.\n";
  }
  EncodeRounds(state, text, [](ip::TStream& source, ip::TIpAnsiTextStream& target) {
    ip::EncodeAsText(source, target, {});
  });
}
BENCHMARK(BM_EncodeAsText)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

// Text that is not plain ASCII goes quoted-printable: mostly letters with some escapes (German),
// or escapes throughout (Japanese), counted by the source bytes, with progress as in a letter.
std::string NonAsciiText(std::size_t n, bool japanese) {
  const std::string line = japanese
                               ? "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\x89\x8b\xe7\xb4\x99\xe3\x82\x92"
                                 "\xe6\x9b\xb8\xe3\x81\x8d\xe3\x81\xbe\xe3\x81\x97\xe3\x81\x9f\xe3\x80\x82\r\n"
                               : "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln: die Stra\xc3\x9f" "e ist gro\xc3\x9f, "
                                 "das Wetter sch\xc3\xb6n und 2+2=4.\r\n";
  std::string text;
  while (text.size() < n) text += line;
  return text;
}

void BM_EncodeQuoted(benchmark::State& state) {
  std::int64_t calls = 0;
  EncodeRounds(state, NonAsciiText(static_cast<std::size_t>(state.range(0)), state.range(1) != 0),
               [&calls](ip::TStream& source, ip::TIpAnsiTextStream& target) {
                 ip::EncodeQuoted(source, target,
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
void BM_ReadLineComposedText(benchmark::State& state) {
  const std::string data = RandomBytes(static_cast<std::size_t>(state.range(0)) * 3 / 4);
  ip::TMemoryStream source, composed;
  FillStream(source, data);
  {
    ip::TIpAnsiTextStream target(&composed);
    ip::EncodeBase64(source, target, {});
  }
  const std::int64_t size = composed.Size();
  for (auto _ : state) {
    ip::TIpAnsiTextStream reader(&composed);
    std::size_t lines = 0;
    while (!reader.AtEndOfStream()) {
      benchmark::DoNotOptimize(reader.ReadLine());
      ++lines;
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_ReadLineComposedText)->Arg(32 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
