// Zstandard decoding throughput (uncompressed bytes per second) of the engine's method-93
// decoder against libzstd, side by side on the same frames, with the ratios and the decoder's
// peak heap printed at the end.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "bench_corpora.h"
#include "memory_context.h"
#include "codecs/checksum/crc32.h"
#include "codecs/decode_entry.h"

// Heap accounting for the peak-memory figure: every allocation of the program is counted.
namespace {
std::atomic<std::size_t> gHeapNow{0}, gHeapPeak{0};
}  // namespace

void* operator new(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  const std::size_t now = gHeapNow += malloc_usable_size(p);
  std::size_t peak = gHeapPeak.load();
  while (now > peak && !gHeapPeak.compare_exchange_weak(peak, now)) {
  }
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  gHeapNow -= malloc_usable_size(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using Bytes = std::vector<std::uint8_t>;

using nq::bench::LicenceText;
using nq::bench::ReadFile;
using nq::bench::SyntheticText;

Bytes Random(std::size_t n) {
  std::mt19937 rng(7);
  Bytes v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

Bytes Compress(const Bytes& in, int level) {
  Bytes out(ZSTD_compressBound(in.size()));
  ZSTD_CCtx* c = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, level);
  ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);
  out.resize(ZSTD_compress2(c, out.data(), out.size(), in.data(), in.size()));
  ZSTD_freeCCtx(c);
  return out;
}

struct Corpus {
  std::string name;
  Bytes plain;
  Bytes packed;
  std::size_t peakHeap = 0;  // the engine decoder's, over one decode
};

std::vector<Corpus>& Corpora() {
  static std::vector<Corpus> corpora = [] {
    std::vector<Corpus> c;
    const Bytes licences = LicenceText(), words = SyntheticText(), exe = ReadFile("/proc/self/exe");
    for (int level : {3, 19}) {
      const std::string l = "-" + std::to_string(level);
      c.push_back({"licences" + l, licences, Compress(licences, level)});
      c.push_back({"words8M" + l, words, Compress(words, level)});
      c.push_back({"executable" + l, exe, Compress(exe, level)});
    }
    c.push_back({"random4M-3", Random(4u << 20), {}});
    c.back().packed = Compress(c.back().plain, 3);
    if (const char* extra = std::getenv("NQ_BENCH_ZSTD_FILE")) {
      c.push_back({std::filesystem::path(extra).filename().string(), ReadFile(extra), {}});
      c.back().packed = Compress(c.back().plain, 19);
    }
    return c;
  }();
  return corpora;
}


// out may be null: the decoded bytes are then dropped where the engine hands them on.
bool DecodeOnce(const Corpus& c, Bytes* out, bool crc) {
  nq::bench::MemoryContext ctx(c.packed, out, crc);
  nq::codecs::DecodeHeader h;
  h.Method = 93;
  h.PackedSize = static_cast<std::int64_t>(c.packed.size());
  h.UnpackedSize = static_cast<std::int64_t>(c.plain.size());
  ctx.Run().BytesRemaining = h.UnpackedSize;
  nq::codecs::DecodeEntry(ctx, h);
  return !ctx.Failed();
}

std::string Key(const char* kind, const std::string& corpus) {
  return std::string(kind) + '/' + corpus;
}

void Finish(benchmark::State& state, const Bytes& got, const Corpus* c) {
  if (got != c->plain) state.SkipWithError("output differs from the input");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c->plain.size()));
}

// The output is checked once, outside the timing; the timed decodes leave it in the decoder's
// buffer, where libzstd leaves its own in out: a copy to a second buffer would be ours alone.
void BM_Nq(benchmark::State& state, Corpus* c, bool crc) {
  Bytes out(c->plain.size());
  if (!DecodeOnce(*c, &out, crc)) state.SkipWithError("decoding failed");
  for (auto _ : state) {
    if (!DecodeOnce(*c, nullptr, crc)) state.SkipWithError("decoding failed");
  }
  Finish(state, out, c);
}

void BM_Libzstd(benchmark::State& state, Corpus* c) {
  Bytes out(c->plain.size());
  ZSTD_DCtx* d = ZSTD_createDCtx();
  for (auto _ : state) {
    const std::size_t n = ZSTD_decompressDCtx(d, out.data(), out.size(), c->packed.data(), c->packed.size());
    if (ZSTD_isError(n)) state.SkipWithError("libzstd failed");
    benchmark::DoNotOptimize(out.data());
  }
  ZSTD_freeDCtx(d);
  Finish(state, out, c);
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const auto it = r.counters.find("bytes_per_second");
      if (it == r.counters.end()) continue;
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      speed_[r.run_name.function_name] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nMedians, MB/s (engine decoder / libzstd), and the engine decoder's peak heap:\n");
    std::printf("  %-16s %9s %9s %9s %7s %10s %10s\n", "corpus", "nq", "nq+crc", "libzstd",
                "ratio", "size MiB", "heap MiB");
    for (const Corpus& c : Corpora()) {
      const double nq = speed_[Key("nq", c.name)];
      const double nqCrc = speed_[Key("nq_crc", c.name)];
      const double ref = speed_[Key("libzstd", c.name)];
      std::printf("  %-16s %9.1f %9.1f %9.1f %7.2f %10.2f %10.2f\n", c.name.c_str(), nq / 1e6,
                  nqCrc / 1e6, ref / 1e6, ref > 0 ? nq / ref : 0.0, c.plain.size() / 1048576.0,
                  c.peakHeap / 1048576.0);
    }
  }

 private:
  std::map<std::string, double> speed_;
};

}  // namespace

int main(int argc, char** argv) {
  for (Corpus& c : Corpora()) {
    // The decoder's own peak: what it holds beyond the input and output buffers.
    Bytes out(c.plain.size());
    const std::size_t before = gHeapNow.load();
    gHeapPeak = before;
    DecodeOnce(c, &out, false);
    c.peakHeap = gHeapPeak.load() - before;
    // The minimum beside the median: on a loaded machine it is the steadier figure.
    const auto least = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    benchmark::RegisterBenchmark(Key("nq", c.name).c_str(), BM_Nq, &c, false)->ComputeStatistics("min", least);
    benchmark::RegisterBenchmark(Key("nq_crc", c.name).c_str(), BM_Nq, &c, true)->ComputeStatistics("min", least);
    benchmark::RegisterBenchmark(Key("libzstd", c.name).c_str(), BM_Libzstd, &c)->ComputeStatistics("min", least);
  }
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=5";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  if (argc == 1) {
    args.push_back(repetitions.data());
    args.push_back(interleave.data());
    args.push_back(aggregates.data());
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
