// In-process decoding throughput (uncompressed bytes per second) of the legacy methods:
// unshrink, unreduce, explode (both kinds) and Deflate64, on the fixture archives' largest
// entries and on a large Deflate64 archive written by 7-Zip. The CRC is taken as the engine
// does; the output itself goes nowhere.
//
// The large archive is NQ_LEGACY_LARGE_ZIP, or /tmp/nq_legacy_bench/large_deflate64.zip, which
// is made with 7zz when missing (bench/legacy_compare.sh makes the same one).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codecs/crc32.h"
#include "codecs/decode_entry.h"
#include "codecs/decoder_context.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using nq::codecs::DecodeHeader;

Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::uint32_t Le(const Bytes& b, std::size_t at, int width) {
  if (at + width > b.size()) return 0;
  std::uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | b[at + i];
  return v;
}

struct Entry {
  std::string name;
  DecodeHeader header;
  Bytes data;
};

// The entries of a plain archive, from its central directory.
std::vector<Entry> ReadEntries(const std::string& path) {
  const Bytes zip = ReadFile(path);
  std::vector<Entry> entries;
  if (zip.size() < 22) return entries;
  std::size_t end = zip.size() - 22;
  while (end > 0 && Le(zip, end, 4) != 0x06054b50) --end;
  std::size_t at = Le(zip, end + 16, 4);
  for (unsigned i = Le(zip, end + 10, 2); i > 0 && Le(zip, at, 4) == 0x02014b50; --i) {
    Entry e;
    e.header.BitFlag = static_cast<std::uint16_t>(Le(zip, at + 8, 2));
    e.header.Method = Le(zip, at + 10, 2);
    e.header.PackedSize = Le(zip, at + 20, 4);
    e.header.UnpackedSize = Le(zip, at + 24, 4);
    e.header.RunTotal = e.header.UnpackedSize;
    const unsigned nameLength = Le(zip, at + 28, 2);
    e.name.assign(zip.begin() + static_cast<std::ptrdiff_t>(at + 46),
                  zip.begin() + static_cast<std::ptrdiff_t>(at + 46 + nameLength));
    const std::size_t local = Le(zip, at + 42, 4);
    const std::size_t data = local + 30 + Le(zip, local + 26, 2) + Le(zip, local + 28, 2);
    if (data + e.header.PackedSize <= zip.size()) {
      e.data.assign(zip.begin() + static_cast<std::ptrdiff_t>(data),
                    zip.begin() + static_cast<std::ptrdiff_t>(data + e.header.PackedSize));
    }
    at += 46 + nameLength + Le(zip, at + 30, 2) + Le(zip, at + 32, 2);
    entries.push_back(std::move(e));
  }
  return entries;
}

// Input from memory, output only into the CRC.
class BenchContext : public nq::codecs::DecoderContext {
 public:
  explicit BenchContext(const Bytes& input) : input_(input) {}
  std::uint32_t ReadBlock(std::uint8_t* buffer, std::uint32_t count, bool) override {
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(count, input_.size() - pos_));
    std::memcpy(buffer, input_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  std::uint32_t WriteBlock(std::uint8_t* buffer, std::uint32_t count, bool, int) override {
    Run().CrcState = nq::codecs::CrcUpdate32(buffer, count, Run().CrcState);
    return count;
  }
  void ReportProgress(std::int64_t, std::int64_t, std::int64_t) override {}
  void DoProgress(std::uint8_t, std::uint8_t) override {}
  bool Cancelled() const override { return false; }
  void ReportError(int) override {}
  void RaiseError(int) override {}
  void ShowNotice(const std::string&) override {}

 private:
  const Bytes& input_;
  std::size_t pos_ = 0;
};

void DecodeAll(benchmark::State& state, const std::vector<Entry>& entries) {
  std::int64_t bytes = 0;
  for (const Entry& e : entries) bytes += e.header.UnpackedSize;
  for (auto _ : state) {
    for (const Entry& e : entries) {
      BenchContext ctx(e.data);
      ctx.Run().BytesRemaining = e.header.UnpackedSize;
      nq::codecs::DecodeEntry(ctx, e.header);
      benchmark::DoNotOptimize(ctx.Run().CrcState);
    }
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

std::string FixturesDir() {
#ifdef NQ_FIXTURES_DIR
  return std::string(NQ_FIXTURES_DIR) + "/zip/";
#else
  if (const char* dir = std::getenv("NQ_FIXTURES_DIR")) return std::string(dir) + "/zip/";
  return "/work/shared/fixtures/zip/";
#endif
}

std::string LargeArchive() {
  if (const char* path = std::getenv("NQ_LEGACY_LARGE_ZIP")) return path;
  const std::string dir = "/tmp/nq_legacy_bench";
  const std::string zip = dir + "/large_deflate64.zip";
  if (!std::filesystem::exists(zip)) {
    // Source headers (text) and a compiler binary: about 60 MB of ordinary data.
    const std::string make =
        "mkdir -p " + dir + "/corpus && cd " + dir + " && "
        "tar cf corpus/headers.tar -C /usr/include c++ 2>/dev/null; "
        "head -c 30000000 corpus/headers.tar > corpus/headers.part && rm corpus/headers.tar && "
        "cp /usr/lib/gcc/x86_64-linux-gnu/12/cc1plus corpus/compiler.bin 2>/dev/null; "
        "7zz a -tzip -mm=Deflate64 -mx=9 large_deflate64.zip ./corpus/* > /dev/null";
    if (std::system(make.c_str()) != 0) return {};
  }
  return zip;
}

// Registers one benchmark over the archive's entries of the given method and flag bits.
void Register(const std::string& label, const std::string& path, unsigned method,
              std::uint16_t flagMask = 0, std::uint16_t flags = 0) {
  std::vector<Entry> chosen;
  for (Entry& e : ReadEntries(path)) {
    if (e.header.Method == method && (e.header.BitFlag & flagMask) == flags &&
        !(e.header.BitFlag & 1) && !e.data.empty()) {
      chosen.push_back(std::move(e));
    }
  }
  if (chosen.empty()) return;
  benchmark::RegisterBenchmark(label.c_str(), [chosen](benchmark::State& state) {
    DecodeAll(state, chosen);
  })->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string fixtures = FixturesDir();
  Register("unshrink/PKZ110ES", fixtures + "PKZ110ES.ZIP", 1);
  Register("unshrink/PKZ80B4", fixtures + "PKZ80B4.ZIP", 1);
  Register("unreduce4/PKZ80B4", fixtures + "PKZ80B4.ZIP", 5);
  Register("unreduce1/Zip.reduce1", fixtures + "Zip.reduce1.zip", 2);
  Register("unreduce3/Zip.reduce3", fixtures + "Zip.reduce3.zip", 4);
  Register("explode-4k-2trees/PKZ110EI", fixtures + "PKZ110EI.ZIP", 6);
  Register("explode-8k-3trees/HWIMPODE", fixtures + "HWIMPODE.ZIP", 6);
  Register("deflate64/Zip.deflate64", fixtures + "Zip.deflate64.zip", 9);
  Register("deflate64/7z_deflate64", fixtures + "7z_deflate64.zip", 9);
  const std::string large = LargeArchive();
  if (!large.empty()) Register("deflate64/large-7zz", large, 9);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
