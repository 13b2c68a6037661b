// The stored-data packer: unpacking against memcpy of the same output, and packing, on text,
// compressed (random) data, executable-like binary with zero runs, and a mix of the three.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "storage/packer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Each input is 8 MiB.
constexpr std::size_t kSize = 8 * 1024 * 1024;

// Words from a fixed list, each followed by a newline about one time in twelve and otherwise by a
// space, with an occasional eight-space run, then cut to exactly size bytes.
Bytes TextData(std::size_t size, std::mt19937& rng) {
  static const char* words[] = {"installer", "the",  "of",        "archive", "folder",
                                "and",       "file", "Moltravix", "to",      "settings",
                                "user",      "a",    "program",   "is"};
  Bytes out;
  out.reserve(size);
  while (out.size() < size) {
    const std::string w = words[rng() % std::size(words)];
    out.insert(out.end(), w.begin(), w.end());
    out.push_back(rng() % 12 == 0 ? '\n' : ' ');
    if (rng() % 40 == 0) out.insert(out.end(), 8, ' ');  // indentation
  }
  // The loop can overshoot by one word plus its padding, so resize trims the result to size.
  out.resize(size);
  return out;
}

// Every byte comes straight from rng, so the data is close to incompressible.
Bytes RandomData(std::size_t size, std::mt19937& rng) {
  Bytes out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

// Code and tables between stretches of zero padding, as in an executable.
Bytes BinaryData(std::size_t size, std::mt19937& rng) {
  Bytes out;
  out.reserve(size);
  while (out.size() < size) {
    // Each block holds 64 to 2111 bytes valued 0 to 199, followed by 0 to 599 zero bytes.
    const std::size_t code = 64 + rng() % 2048;
    for (std::size_t i = 0; i < code; ++i) out.push_back(static_cast<std::uint8_t>(rng() % 200));
    out.insert(out.end(), rng() % 600, 0);
  }
  out.resize(size);
  return out;
}

// With a fixed seed the sequence of parts is the same on each run; the part generators draw from
// the same rng, so each part also moves the choice of the next one.
Bytes MixedData(std::size_t size) {
  std::mt19937 rng(2024);
  Bytes out;
  while (out.size() < size) {
    Bytes part;
    switch (rng() % 3) {
      case 0:
        part = TextData(200000, rng);
        break;
      case 1:
        part = RandomData(300000, rng);
        break;
      default:
        part = BinaryData(250000, rng);
        break;
    }
    out.insert(out.end(), part.begin(), part.end());
  }
  out.resize(size);
  return out;
}

const Bytes& Input(int kind) {
  // Built once with fixed seeds; the order text, random, binary, mixed must match KindName and the
  // kinds 0 to 3 registered below.
  static const Bytes inputs[] = {[] {
                                   std::mt19937 r(1);
                                   return TextData(kSize, r);
                                 }(),
                                 [] {
                                   std::mt19937 r(2);
                                   return RandomData(kSize, r);
                                 }(),
                                 [] {
                                   std::mt19937 r(3);
                                   return BinaryData(kSize, r);
                                 }(),
                                 MixedData(kSize)};
  return inputs[kind];
}

const char* KindName(int kind) {
  static const char* names[] = {"text", "random", "binary", "mixed"};
  return names[kind];
}

// Packs into a buffer of PackedSizeBound bytes on each iteration; the length from the last pass
// sets the label.
void BM_Pack(benchmark::State& state) {
  const Bytes& input = Input(static_cast<int>(state.range(0)));
  Bytes packed(nq::storage::PackedSizeBound(input.size()));
  std::size_t length = 0;
  for (auto _ : state) {
    length = nq::storage::PackData(input.data(), input.size(), packed.data());
    benchmark::DoNotOptimize(packed.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
  // Integer percentage, so an 8 MiB input packed to 2 MiB shows 25%, and any fraction is dropped.
  state.SetLabel(std::string(KindName(static_cast<int>(state.range(0)))) + ", packed to " +
                 std::to_string(100 * length / input.size()) + "%");
}

// Packs once outside the timing, then unpacks on each iteration from the packed bytes after the
// first 4.
void BM_Unpack(benchmark::State& state) {
  const Bytes& input = Input(static_cast<int>(state.range(0)));
  const Bytes packed = nq::storage::PackData(input);
  Bytes output(input.size());
  for (auto _ : state) {
    const auto result = nq::storage::UnpackData(std::span(packed).subspan(4), output);
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(output.data());
  }
  // Checked once, after the timed loop, so a mismatch flags the run but does not shorten it.
  if (output != input) state.SkipWithError("unpacked data differs");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * output.size()));
  state.SetLabel(KindName(static_cast<int>(state.range(0))));
}

// A plain copy of the same bytes, as the baseline for the unpack speed.
void BM_Memcpy(benchmark::State& state) {
  const Bytes& input = Input(static_cast<int>(state.range(0)));
  Bytes output(input.size());
  for (auto _ : state) {
    std::memcpy(output.data(), input.data(), input.size());
    benchmark::DoNotOptimize(output.data());
    // ClobberMemory makes the copy count as observed, so the compiler cannot drop it.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * output.size()));
  state.SetLabel(KindName(static_cast<int>(state.range(0))));
}

// DenseRange(0, 3) runs each benchmark once for every one of the four kinds.
BENCHMARK(BM_Pack)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unpack)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
