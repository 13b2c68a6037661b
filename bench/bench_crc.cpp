// CRC-32 throughput of the engine (best kernel for this processor, and the portable table
// kernel), libdeflate and zlib, side by side on the same buffers, with the ratios at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "codecs/checksum/crc32.h"

#if __has_include(<zlib.h>)
#include <zlib.h>
// Defined only when the zlib header is found; the zlib benchmark below is compiled only under it.
#define NQ_BENCH_ZLIB 1
#endif
#if __has_include(<libdeflate.h>)
#include <libdeflate.h>
#define NQ_BENCH_LIBDEFLATE 1
#endif

namespace {

const std::vector<std::uint8_t>& Buffer() {
  static const std::vector<std::uint8_t> data = [] {
    // 16 MiB of seeded random bytes, built on first use and then shared by every benchmark. The
    // largest size in kSizes covers the whole buffer.
    std::vector<std::uint8_t> v(16 << 20);
    std::mt19937 rng(1);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng());
    return v;
  }();
  return data;
}

template <typename F>
void Run(benchmark::State& state, F crc) {
  // range(0) is one of kSizes; each call checksums that many bytes from the start of the buffer.
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::uint8_t* p = Buffer().data();
  std::uint32_t sink = 0;
  for (auto _ : state) {
    // XORing every result into a value kept live stops the compiler from dropping the checksum
    // calls.
    sink ^= crc(p, size);
    benchmark::DoNotOptimize(sink);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_Nq(benchmark::State& s) {
  Run(s, [](const std::uint8_t* p, std::size_t n) {
    return nq::codecs::CrcUpdate32(p, static_cast<std::int64_t>(n), nq::codecs::kCrcInit);
  });
}
void BM_NqPortable(benchmark::State& s) {
  Run(s, [](const std::uint8_t* p, std::size_t n) {
    return nq::codecs::CrcUpdate32Portable(p, n, nq::codecs::kCrcInit);
  });
}
#if NQ_BENCH_LIBDEFLATE
void BM_Libdeflate(benchmark::State& s) {
  Run(s, [](const std::uint8_t* p, std::size_t n) { return libdeflate_crc32(0, p, n); });
}
#endif
#if NQ_BENCH_ZLIB
void BM_Zlib(benchmark::State& s) {
  Run(s, [](const std::uint8_t* p, std::size_t n) {
    return static_cast<std::uint32_t>(crc32(0, p, static_cast<uInt>(n)));
  });
}
#endif

// 4 KiB, 32 KiB, 1 MiB and 16 MiB. The same list drives registration in main and the ratio table
// in Finalize.
const std::vector<std::int64_t> kSizes = {4 << 10, 32 << 10, 1 << 20, 16 << 20};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const auto it = r.counters.find("bytes_per_second");
      if (it == r.counters.end()) continue;
      // With repetitions, the median stands for the benchmark.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      // The key is the registered name plus the size argument, for example "nq/4096". This is the
      // same form that Finalize rebuilds from kSizes.
      std::string key = r.run_name.function_name;
      key += '/';
      key += r.run_name.args;
      speed_[key] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nRatios (engine CRC-32 throughput / other):\n");
    for (const std::int64_t size : kSizes) {
      const auto speed = [&](const char* kind) {
        std::string key = kind;
        key += '/';
        key += std::to_string(size);
        // operator[] returns 0 for a missing key, for example when zlib was not built; the ratio
        // then prints 0.00 instead of dividing.
        return speed_[key];
      };
      const double nq = speed("nq");
      const double portable = speed("nq_portable");
      const double libdeflate = speed("libdeflate");
      const double zlib = speed("zlib");
      std::printf(
          "  %9lld bytes: nq %8.0f MB/s (portable %6.0f)  vs libdeflate %.2fx  vs zlib %.2fx\n",
          static_cast<long long>(size), nq / 1e6, portable / 1e6,
          libdeflate > 0 ? nq / libdeflate : 0.0, zlib > 0 ? nq / zlib : 0.0);
    }
  }

 private:
  std::map<std::string, double> speed_;
};

}  // namespace

int main(int argc, char** argv) {
  const auto add = [](const char* name, void (*fn)(benchmark::State&)) {
    auto* b = benchmark::RegisterBenchmark(name, fn);
    for (const std::int64_t size : kSizes) b->Arg(size);
  };
  add("nq", BM_Nq);
  add("nq_portable", BM_NqPortable);
#if NQ_BENCH_LIBDEFLATE
  add("libdeflate", BM_Libdeflate);
#endif
#if NQ_BENCH_ZLIB
  add("zlib", BM_Zlib);
#endif
  // Other work shares this machine: by default repeat, interleave and compare medians.
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=5";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  // The defaults apply only with no arguments at all; any flag given on the command line drops all
  // three.
  if (argc == 1) {
    args.push_back(repetitions.data());
    args.push_back(interleave.data());
    args.push_back(aggregates.data());
  }
  int count = static_cast<int>(args.size());
  // Initialize may remove the flags it recognizes from args, so count is passed by pointer. The
  // strings above must outlive this call.
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
