// bzip2 decoding throughput (uncompressed bytes per second): the engine's decoder through
// DecodeEntry (output CRC-32 included, as the engine does it) against libbz2, side by side on
// the same data compressed by libbz2 at level 9. The decoder runs on one thread and on two
// (nq-ahead: a helper decodes later blocks ahead).
#include <benchmark/benchmark.h>

#if __has_include(<bzlib.h>)
#include <bzlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_corpora.h"
#include "memory_context.h"
#include "codecs/checksum/crc32.h"
#include "codecs/decode_entry.h"

namespace {

using namespace nq::bench;

// Executables and libraries of this machine, 16 MB.
Bytes Binaries() {
  Bytes all;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/usr/bin", ec)) {
    if (!e.is_regular_file(ec) || all.size() >= (16u << 20)) continue;
    const Bytes b = ReadFile(e.path());
    all.insert(all.end(), b.begin(), b.end());
  }
  all.resize(std::min<std::size_t>(all.size(), 16u << 20));
  return all;
}

struct Corpus {
  std::string name;
  Bytes plain, packed;
};

std::vector<Corpus>& Corpora() {
  static std::vector<Corpus> corpora = [] {
    std::vector<Corpus> c;
    c.push_back({"licences", LicenceText(), {}});
    c.push_back({"words8M", SyntheticText(), {}});
    c.push_back({"binaries16M", Binaries(), {}});
    if (const char* extra = std::getenv("NQ_BENCH_BZIP2_FILE"))
      c.push_back({std::filesystem::path(extra).filename().string(), ReadFile(extra), {}});
    for (auto& k : c) {
      unsigned int size = static_cast<unsigned int>(k.plain.size() + k.plain.size() / 100 + 700);
      k.packed.resize(size);
      BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(k.packed.data()), &size,
                               reinterpret_cast<char*>(k.plain.data()),
                               static_cast<unsigned int>(k.plain.size()), 9, 0, 0);
      k.packed.resize(size);
    }
    return c;
  }();
  return corpora;
}


void BM_Nq(benchmark::State& state, const Corpus* c, int threads) {
  Bytes out(c->plain.size());
  for (auto _ : state) {
    MemoryContext ctx(c->packed, &out);
    nq::codecs::DecodeHeader h;
    h.Method = 12;
    h.PackedSize = static_cast<std::int64_t>(c->packed.size());
    h.UnpackedSize = static_cast<std::int64_t>(c->plain.size());
    ctx.Run().BytesRemaining = h.UnpackedSize;
    ctx.Run().DecoderThreads = threads;
    nq::codecs::DecodeEntry(ctx, h);
    if (ctx.Failed()) state.SkipWithError("decoding failed");
  }
  if (out != c->plain) state.SkipWithError("output differs from the input");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c->plain.size()));
}

void BM_Libbz2(benchmark::State& state, const Corpus* c) {
  Bytes out(c->plain.size());
  for (auto _ : state) {
    unsigned int size = static_cast<unsigned int>(out.size());
    if (BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &size,
                                   const_cast<char*>(reinterpret_cast<const char*>(c->packed.data())),
                                   static_cast<unsigned int>(c->packed.size()), 0, 0) != BZ_OK)
      state.SkipWithError("libbz2 failed");
  }
  if (out != c->plain) state.SkipWithError("output differs from the input");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c->plain.size()));
}

// Registered alternately, corpus by corpus, so that the two run side by side.
const bool registered = [] {
  for (const Corpus& c : Corpora()) {
    benchmark::RegisterBenchmark(("bzip2/nq/" + c.name).c_str(), BM_Nq, &c, 1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("bzip2/nq-ahead/" + c.name).c_str(), BM_Nq, &c, 2)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("bzip2/libbz2/" + c.name).c_str(), BM_Libbz2, &c)->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace

#endif  // libbz2

BENCHMARK_MAIN();
