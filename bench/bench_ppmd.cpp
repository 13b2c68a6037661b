// PPMd (method 98) decoding throughput, uncompressed bytes per second, through DecodeEntry with
// the output CRC-32 as in extraction. The entries are written at run time by 7zz (with its
// defaults, order 8 and 16 MB, and with order 6) from 8 MB of executables and 8 MB of C headers;
// without 7zz there is nothing to decode. Run with repetitions and take the minimum or median:
//   bench_ppmd --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench_corpora.h"
#include "codecs/checksum/crc32.h"
#include "codecs/decode_entry.h"
#include "memory_context.h"

namespace {

namespace fs = std::filesystem;
using nq::bench::Bytes;

// Up to `limit` bytes of the regular files of at least minSize bytes in a folder, in name order.
Bytes FolderBytes(const char* folder, std::size_t limit, std::uintmax_t minSize) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec))
    if (e.is_regular_file(ec) && e.file_size(ec) >= minSize) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  Bytes all;
  for (const auto& f : files) {
    if (all.size() >= limit) break;
    const Bytes b = nq::bench::ReadFile(f);
    all.insert(all.end(), b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min(b.size(), limit - all.size())));
  }
  return all;
}

std::uint32_t Le(const Bytes& b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}

struct Entry {
  Bytes plain;
  Bytes packed;  // the entry's data: the two header bytes and the range-coded symbols
};

// The first entry of a one-file archive that 7zz writes with the given method switch.
Entry Make(const Bytes& plain, const std::string& method) {
  Entry e;
  const fs::path dir = fs::temp_directory_path() / ("nq-bench-ppmd-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    std::ofstream f(dir / "data.bin", std::ios::binary);
    f.write(reinterpret_cast<const char*>(plain.data()), static_cast<std::streamsize>(plain.size()));
  }
  const std::string cmd = "cd '" + dir.string() + "' && 7zz a -tzip -bd -bso0 -bsp0 " + method +
                          " a.zip data.bin >/dev/null 2>&1";
  const Bytes zip = std::system(cmd.c_str()) == 0 ? nq::bench::ReadFile(dir / "a.zip") : Bytes{};
  fs::remove_all(dir);
  if (zip.size() < 30 || Le(zip, 0, 4) != 0x04034b50 || Le(zip, 8, 2) != 98) return e;
  const std::size_t start = 30 + Le(zip, 26, 2) + Le(zip, 28, 2);
  const std::size_t size = Le(zip, 18, 4);
  if (start + size > zip.size()) return e;
  e.plain = plain;
  e.packed.assign(zip.begin() + static_cast<std::ptrdiff_t>(start),
                  zip.begin() + static_cast<std::ptrdiff_t>(start + size));
  return e;
}

const std::map<std::string, Entry>& Entries() {
  static const std::map<std::string, Entry> entries = [] {
    std::map<std::string, Entry> m;
    const Bytes exe = FolderBytes("/usr/bin", 8u << 20, 100000);
    const Bytes text = FolderBytes("/usr/include", 8u << 20, 0);
    m["exe/o8"] = Make(exe, "-mm=PPMd");
    m["exe/o6"] = Make(exe, "-mm=PPMd -mo=6 -mmem=16m");
    m["text/o8"] = Make(text, "-mm=PPMd");
    m["text/o6"] = Make(text, "-mm=PPMd -mo=6 -mmem=16m");
    return m;
  }();
  return entries;
}

void Ours(benchmark::State& state, const std::string& name) {
  const Entry& e = Entries().at(name);
  if (e.packed.empty()) {
    state.SkipWithError("no entry (is 7zz installed?)");
    return;
  }
  nq::codecs::DecodeHeader h;
  h.Method = 98;
  h.PackedSize = static_cast<std::int64_t>(e.packed.size());
  h.UnpackedSize = h.RunTotal = static_cast<std::int64_t>(e.plain.size());
  const std::uint32_t crc = nq::codecs::Crc32Of(e.plain.data(), e.plain.size());
  for (auto _ : state) {
    nq::bench::MemoryContext ctx(e.packed, nullptr);
    nq::codecs::DecodeEntry(ctx, h);
    if (ctx.error != 0 || (ctx.Run().CrcState ^ nq::codecs::kCrcInit) != crc) {
      state.SkipWithError("wrong output");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * e.plain.size()));
}

const bool registered = [] {
  for (const char* name : {"exe/o8", "exe/o6", "text/o8", "text/o6"})
    benchmark::RegisterBenchmark((std::string("ppmd/ours/") + name).c_str(), Ours, name)
        ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
