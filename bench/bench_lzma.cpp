// LZMA (method 14) and xz (method 95) throughput, uncompressed bytes per second: the engine's
// decoders through DecodeEntry (output CRC-32 included, as in extraction) against liblzma's
// raw LZMA1 and xz stream decoders on the same data. Run with repetitions and random
// interleaving so that the two alternate:
//   bench_lzma --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
//              --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <lzma.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "codecs/checksum/crc32.h"
#include "memory_context.h"
#include "codecs/decode_entry.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads the whole file into a byte vector; a file that cannot be opened gives an empty vector,
// because the iterator pair is then empty from the start.
Bytes ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Up to `limit` bytes of the regular files in a folder, in name order.
Bytes FolderBytes(const char* folder, std::size_t limit, std::uintmax_t minSize = 0) {
  std::vector<std::filesystem::path> files;
  // Errors from the iterator and from the entry queries go into ec instead of throwing, so a
  // missing folder gives an empty range and an empty result.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.is_regular_file(ec) && e.file_size(ec) >= minSize) files.push_back(e.path());
  // Sorting the paths makes the corpus the same bytes on every run, whatever order the directory
  // lists them in.
  std::sort(files.begin(), files.end());
  Bytes all;
  for (const auto& f : files) {
    if (all.size() >= limit) break;
    const Bytes b = ReadFile(f);
    // The last file is cut to the bytes still missing, so the result never passes limit; with a
    // limit of 8 MiB and 7.5 MiB gathered, only 0.5 MiB of the next file is taken.
    all.insert(all.end(), b.begin(), b.begin() + std::min(b.size(), limit - all.size()));
  }
  return all;
}


// One data set in three forms: the plain bytes and their LZMA and xz encodings, either of the last
// two left empty when its encoding fails.
struct Corpus {
  Bytes plain;
  Bytes lzma;  // method-14 entry data: 4-byte header, 5 property bytes, raw stream
  Bytes xz;
};

// Encodes plain with preset 6, once as a raw LZMA1 stream behind a 9-byte header and once as a
// single xz stream; x86 adds the x86 branch filter before LZMA2, in the xz chain only.
Corpus Make(Bytes plain, bool x86) {
  Corpus c;
  c.plain = std::move(plain);
  lzma_options_lzma opt;
  lzma_lzma_preset(&opt, 6);
  lzma_filter lzma1[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  // Room for 1.5 times the input plus 4096 bytes; if the encoder runs out of room it fails, and
  // the buffer is then cleared rather than kept half-filled.
  c.lzma.resize(c.plain.size() + c.plain.size() / 2 + 4096);
  // The fifth byte packs lc, lp and pb as (pb*5+lp)*9+lc, and the last four hold dict_size
  // little-endian; preset 6 with lc=3, lp=0, pb=2 gives (2*5+0)*9+3 = 93.
  const std::uint8_t header[9] = {9, 20, 5, 0, static_cast<std::uint8_t>((opt.pb * 5 + opt.lp) * 9 + opt.lc),
                                  static_cast<std::uint8_t>(opt.dict_size), static_cast<std::uint8_t>(opt.dict_size >> 8),
                                  static_cast<std::uint8_t>(opt.dict_size >> 16), static_cast<std::uint8_t>(opt.dict_size >> 24)};
  std::memcpy(c.lzma.data(), header, 9);
  // Encoding starts at offset 9 so that the raw stream follows the header, and pos ends at the
  // size of the whole entry.
  std::size_t pos = 9;
  if (lzma_raw_buffer_encode(lzma1, nullptr, c.plain.data(), c.plain.size(), c.lzma.data(), &pos, c.lzma.size()) != LZMA_OK) c.lzma.clear();
  if (!c.lzma.empty()) c.lzma.resize(pos);
  // Room for the optional x86 filter, LZMA2 and the LZMA_VLI_UNKNOWN terminator that marks the end
  // of the chain for liblzma.
  lzma_filter chain[3];
  int n = 0;
  if (x86) chain[n++] = {LZMA_FILTER_X86, nullptr};
  chain[n++] = {LZMA_FILTER_LZMA2, &opt};
  chain[n] = {LZMA_VLI_UNKNOWN, nullptr};
  c.xz.resize(c.plain.size() + c.plain.size() / 2 + 4096);
  // pos goes back to 0 because the xz stream carries its own headers, and nothing is written in
  // front of it.
  pos = 0;
  if (lzma_stream_buffer_encode(chain, LZMA_CHECK_CRC64, nullptr, c.plain.data(), c.plain.size(), c.xz.data(), &pos, c.xz.size()) != LZMA_OK) c.xz.clear();
  if (!c.xz.empty()) c.xz.resize(pos);
  return c;
}

// Built once, on first use, and shared by every benchmark, so reading the folders and compressing
// them stay out of the timings.
const std::map<std::string, Corpus>& Corpora() {
  static const std::map<std::string, Corpus> corpora = [] {
    std::map<std::string, Corpus> m;
    m["text"] = Make(FolderBytes("/usr/include", 8u << 20), false);  // C headers
    // Files under 100000 bytes are skipped, and x86 turns on the branch filter for this corpus's
    // xz form.
    m["exe"] = Make(FolderBytes("/usr/bin", 8u << 20, 100000), true);
    return m;
  }();
  return corpora;
}

// Decodes the packed form through DecodeEntry into a fresh MemoryContext on each iteration, then
// compares the final CRC with the CRC-32 of the plain data.
void Ours(benchmark::State& state, const std::string& name, std::uint32_t method) {
  const Corpus& c = Corpora().at(name);
  const Bytes& packed = method == 14 ? c.lzma : c.xz;
  nq::codecs::DecodeHeader h;
  h.Method = method;
  h.BitFlag = method == 14 ? 2 : 0;
  h.PackedSize = static_cast<std::int64_t>(packed.size());
  h.UnpackedSize = h.RunTotal = static_cast<std::int64_t>(c.plain.size());
  for (auto _ : state) {
    // A new context on each iteration, so every decode starts from the first packed byte with
    // fresh state.
    nq::bench::MemoryContext ctx(packed, nullptr);
    nq::codecs::DecodeEntry(ctx, h);
    // CrcState is XORed with kCrcInit to give the finished CRC-32 before the comparison.
    if (ctx.error != 0 || (ctx.Run().CrcState ^ nq::codecs::kCrcInit) !=
                              nq::codecs::Crc32Of(c.plain.data(), c.plain.size())) {
      state.SkipWithError("wrong output");
      break;
    }
  }
  // Both decoders report uncompressed bytes, so their figures can be compared directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.plain.size()));
}

void Liblzma(benchmark::State& state, const std::string& name, std::uint32_t method) {
  const Corpus& c = Corpora().at(name);
  Bytes out(c.plain.size());
  // The raw LZMA1 decoder gets the encoder's preset options because a raw stream carries no
  // properties; the 9 header bytes are skipped instead of parsed.
  lzma_options_lzma opt;
  lzma_lzma_preset(&opt, 6);
  lzma_filter lzma1[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  for (auto _ : state) {
    std::size_t inPos = 0, outPos = 0;
    lzma_ret ret;
    if (method == 14) {
      ret = lzma_raw_buffer_decode(lzma1, nullptr, c.lzma.data() + 9, &inPos, c.lzma.size() - 9,
                                   out.data(), &outPos, out.size());
    } else {
      // No memory limit, so the decoder never stops with a memory-limit error on a large
      // dictionary.
      std::uint64_t memlimit = UINT64_MAX;
      ret = lzma_stream_buffer_decode(&memlimit, 0, nullptr, c.xz.data(), &inPos, c.xz.size(),
                                      out.data(), &outPos, out.size());
    }
    // Success means LZMA_OK or LZMA_STREAM_END and exactly plain.size() bytes out; the contents
    // themselves are not compared here.
    if ((ret != LZMA_OK && ret != LZMA_STREAM_END) || outPos != c.plain.size()) {
      state.SkipWithError("liblzma failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.plain.size()));
}

// Runs during static initialization, before BENCHMARK_MAIN's main, and registers four benchmarks
// for each corpus, named like "lzma/ours/text" and "xz/liblzma/exe".
const bool registered = [] {
  for (const char* name : {"text", "exe"}) {
    for (const auto& [label, method] : {std::pair{"lzma", 14u}, std::pair{"xz", 95u}}) {
      benchmark::RegisterBenchmark((std::string(label) + "/ours/" + name).c_str(), Ours, name, method)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((std::string(label) + "/liblzma/" + name).c_str(), Liblzma, name, method)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
