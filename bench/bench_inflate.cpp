// Raw inflate throughput (uncompressed bytes per second) of the engine's inflate, libdeflate and
// zlib, side by side on the same data, with the ratios printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_corpora.h"
#include "codecs/deflate/inflate.h"
#include "codecs/deflate/inflate_parallel.h"
#include "memory_context.h"

#if __has_include(<zlib.h>)
#include <zlib.h>
// Defined only when the zlib header is found. Without it, DeflateRaw returns empty data and main
// registers nothing for that corpus.
#define NQ_BENCH_ZLIB 1
#endif
#if __has_include(<libdeflate.h>)
#include <libdeflate.h>
#define NQ_BENCH_LIBDEFLATE 1
#endif

namespace {

using namespace nq::bench;

struct Corpus {
  std::string name;
  Bytes plain;
  Bytes deflated;
};

// Produces raw deflate with no zlib header or trailer (window bits -15). The output is sized by
// deflateBound, so a single Z_FINISH call finishes the stream.
Bytes DeflateRaw(const Bytes& in, int level) {
  Bytes out;
#if NQ_BENCH_ZLIB
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  out.resize(deflateBound(&z, static_cast<uLong>(in.size())));
  z.next_in = const_cast<Bytes::value_type*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
#endif
  return out;
}

// Built once on first call. The registered benchmarks keep pointers into this static vector, and
// Finalize walks it again, so it must not change after registration.
std::vector<Corpus>& Corpora() {
  static std::vector<Corpus> corpora = [] {
    std::vector<Corpus> c;
    c.push_back({"licences", LicenceText(), {}});
    c.push_back({"words8M", SyntheticText(), {}});
    // This benchmark's own binary, as a sample of executable data.
    c.push_back({"executable", ReadFile("/proc/self/exe"), {}});
    // Any other file, e.g. the large corpus of bench/compare.sh: NQ_BENCH_INFLATE_FILE=path.
    if (const char* extra = std::getenv("NQ_BENCH_INFLATE_FILE")) {
      c.push_back({std::filesystem::path(extra).filename().string(), ReadFile(extra), {}});
    }
    // Every corpus is compressed once, at level 6.
    for (auto& k : c) k.deflated = DeflateRaw(k.plain, 6);
    return c;
  }();
  return corpora;
}

// Gives names such as "nq/licences". Benchmarks are registered under these, and the reporter looks
// speeds up by them.
std::string Key(const char* kind, const std::string& corpus) {
  std::string key = kind;
  key += '/';
  key += corpus;
  return key;
}

// Called after the timing loop, so it checks only the last iteration's output.
void Check(benchmark::State& state, const Bytes& got, const Bytes& want) {
  if (got != want) state.SkipWithError("output differs from the input");
}

void BM_Nq(benchmark::State& state, const Corpus* c) {
  Bytes out(c->plain.size());
  for (auto _ : state) {
    nq::codecs::InflateStream strm;
    // -15 selects raw deflate, matching DeflateRaw.
    nq::codecs::InflateInit(strm, -15);
    strm.NextIn = c->deflated.data();
    strm.AvailIn = static_cast<std::uint32_t>(c->deflated.size());
    strm.NextOut = out.data();
    strm.AvailOut = static_cast<std::uint32_t>(out.size());
    // The whole input and the whole output go in one call. Any result other than irStreamEnd
    // counts as a failure.
    if (nq::codecs::Inflate(strm, 0) != nq::codecs::irStreamEnd)
      state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  Check(state, out, c->plain);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c->plain.size()));
}

// The engine's way: 256 KB of output per call, input refilled 128 KB at a time.
void BM_NqStreaming(benchmark::State& state, const Corpus* c) {
  Bytes out(c->plain.size());
  for (auto _ : state) {
    nq::codecs::InflateStream strm;
    nq::codecs::InflateInit(strm, -15);
    std::size_t fed = 0, produced = 0;
    int r = 0;
    do {
      if (strm.AvailIn == 0) {
        // Each refill hands over 131070 bytes, or the rest of the input when less remains, so fed
        // never passes the compressed size.
        const std::size_t n = std::min<std::size_t>(131070, c->deflated.size() - fed);
        strm.NextIn = c->deflated.data() + fed;
        strm.AvailIn = static_cast<std::uint32_t>(n);
        fed += n;
      }
      strm.NextOut = out.data() + produced;
      // At most 256 KB of room per call, as the comment above this function describes.
      strm.AvailOut =
          static_cast<std::uint32_t>(std::min<std::size_t>(262144, out.size() - produced));
      r = nq::codecs::Inflate(strm, 0);
      // TotalOut is cumulative, so produced is set from it rather than increased.
      produced = static_cast<std::size_t>(strm.TotalOut);
    } while (r == nq::codecs::irOk);
    benchmark::DoNotOptimize(out.data());
  }
  Check(state, out, c->plain);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c->plain.size()));
}

// Two threads, as the engine inflates a large entry when the run allows them: 256 KB of output
// per call, compressed data from a memory context.
void BM_NqTwoThreads(benchmark::State& state, const Corpus* c) {
  Bytes out(c->plain.size());
  for (auto _ : state) {
    nq::bench::MemoryContext ctx(c->deflated, nullptr, false);
    nq::codecs::ParallelInflate stream(ctx, static_cast<std::int64_t>(c->deflated.size()));
    std::size_t produced = 0;
    // Stops when the buffer is full, when the stream has ended, or when Read returns zero or less.
    while (produced < out.size() && !stream.Ended()) {
      const std::int32_t n = stream.Read(
          out.data() + produced, static_cast<std::uint32_t>(std::min<std::size_t>(262144, out.size() - produced)));
      if (n <= 0) break;
      produced += static_cast<std::size_t>(n);
    }
    benchmark::DoNotOptimize(out.data());
  }
  Check(state, out, c->plain);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c->plain.size()));
}

#if NQ_BENCH_LIBDEFLATE
void BM_Libdeflate(benchmark::State& state, const Corpus* c) {
  Bytes out(c->plain.size());
  // The decompressor is allocated once, outside the timing loop. The engine and zlib instead set
  // up a stream on every iteration, and that setup is timed.
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    std::size_t n = 0;
    // The result code is ignored; only Check judges the output.
    libdeflate_deflate_decompress(d, c->deflated.data(), c->deflated.size(), out.data(), out.size(),
                                  &n);
    benchmark::DoNotOptimize(out.data());
  }
  libdeflate_free_decompressor(d);
  Check(state, out, c->plain);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c->plain.size()));
}
#endif

#if NQ_BENCH_ZLIB
void BM_Zlib(benchmark::State& state, const Corpus* c) {
  Bytes out(c->plain.size());
  for (auto _ : state) {
    z_stream z{};
    // Init and inflateEnd both fall inside the timed loop.
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytes::value_type*>(c->deflated.data());
    z.avail_in = static_cast<uInt>(c->deflated.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    inflate(&z, Z_FINISH);
    inflateEnd(&z);
    benchmark::DoNotOptimize(out.data());
  }
  Check(state, out, c->plain);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c->plain.size()));
}
#endif

// Prints the usual table, then each corpus's ratios against the other inflaters.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const auto it = r.counters.find("bytes_per_second");
      if (it == r.counters.end()) continue;
      // With repetitions, the median stands for the benchmark.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      // These benchmarks take no arguments, so the function name alone, such as "zlib/words8M", is
      // the key.
      speed_[r.run_name.function_name] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nRatios (engine inflate throughput / other):\n");
    for (const Corpus& c : Corpora()) {
      // Speeds that are missing read 0. For example, nq_two_threads is not registered for small
      // corpora, and the ratio guards below avoid dividing by it.
      const double nq = speed_[Key("nq", c.name)];
      const double nqStream = speed_[Key("nq_streaming", c.name)];
      const double nqTwo = speed_[Key("nq_two_threads", c.name)];
      const double libdeflate = speed_[Key("libdeflate", c.name)];
      const double zlib = speed_[Key("zlib", c.name)];
      std::printf("  %-11s nq %7.1f MB/s (streaming %7.1f, two threads %7.1f)  vs libdeflate %.2fx  vs zlib %.2fx\n",
                  c.name.c_str(), nq / 1e6, nqStream / 1e6, nqTwo / 1e6, libdeflate > 0 ? nq / libdeflate : 0.0,
                  zlib > 0 ? nq / zlib : 0.0);
    }
  }

 private:
  std::map<std::string, double> speed_;
};

}  // namespace

int main(int argc, char** argv) {
  for (const Corpus& c : Corpora()) {
    // Skips a corpus whose file was empty or missing, or all of them when zlib was not built.
    if (c.plain.empty() || c.deflated.empty()) continue;
    benchmark::RegisterBenchmark(Key("nq", c.name).c_str(), BM_Nq, &c);
    benchmark::RegisterBenchmark(Key("nq_streaming", c.name).c_str(), BM_NqStreaming, &c);
    // (Below two stretches the helper has nothing to take.)
    if (c.deflated.size() >= 2 * nq::codecs::ParallelInflate::kStretch)
      benchmark::RegisterBenchmark(Key("nq_two_threads", c.name).c_str(), BM_NqTwoThreads, &c)->UseRealTime();
#if NQ_BENCH_LIBDEFLATE
    benchmark::RegisterBenchmark(Key("libdeflate", c.name).c_str(), BM_Libdeflate, &c);
#endif
#if NQ_BENCH_ZLIB
    benchmark::RegisterBenchmark(Key("zlib", c.name).c_str(), BM_Zlib, &c);
#endif
  }
  // Other work shares this machine: by default repeat, interleave and compare medians.
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=5";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  // The defaults apply only with no arguments; any flag drops all three.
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
