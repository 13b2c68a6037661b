// In-process decoding throughput (uncompressed bytes per second) of the legacy methods:
// unshrink, unreduce, explode (both kinds) and Deflate64, on the fixture archives' largest
// entries and on a large Deflate64 archive written by 7-Zip. The CRC is taken as the engine
// does; the output itself goes nowhere.
//
// The large archive is NQ_LEGACY_LARGE_ZIP, or /tmp/nq_legacy_bench/large_deflate64.zip, which
// is made with 7zz when missing (bench/legacy_compare.sh makes the same one). With
// NQ_LEGACY_IMPLODE_ZIP, an archive made by `bench_bench_legacy --make-implode OUT FILE...`
// is decoded as well.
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

#include "codecs/checksum/crc32.h"
#include "codecs/decode_entry.h"
#include "codecs/decoder_context.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using nq::codecs::DecodeHeader;

Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Little-endian read of width bytes; for example, the bytes 50 4B 05 06 give 0x06054b50. It
// returns 0 when the field runs past the end, so truncated archives read as zeros.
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
  // 22 bytes is the fixed size of the end-of-central-directory record, the smallest a valid
  // archive can be.
  if (zip.size() < 22) return entries;
  // Scans backward from the last place the end record can start until its signature appears. If
  // none is found, end stops at 0.
  std::size_t end = zip.size() - 22;
  while (end > 0 && Le(zip, end, 4) != 0x06054b50) --end;
  // Offset 16 of the end record holds the directory start, and offset 10 the total entry count.
  // The loop also stops at the first record without the central header signature.
  std::size_t at = Le(zip, end + 16, 4);
  for (unsigned i = Le(zip, end + 10, 2); i > 0 && Le(zip, at, 4) == 0x02014b50; --i) {
    Entry e;
    // Central header fields: flags at 8, method at 10, compressed size at 20, uncompressed size at
    // 24, name length at 28, local header offset at 42. The name begins after the 46 fixed bytes.
    e.header.BitFlag = static_cast<std::uint16_t>(Le(zip, at + 8, 2));
    e.header.Method = Le(zip, at + 10, 2);
    e.header.PackedSize = Le(zip, at + 20, 4);
    e.header.UnpackedSize = Le(zip, at + 24, 4);
    e.header.RunTotal = e.header.UnpackedSize;
    const unsigned nameLength = Le(zip, at + 28, 2);
    e.name.assign(zip.begin() + static_cast<std::ptrdiff_t>(at + 46),
                  zip.begin() + static_cast<std::ptrdiff_t>(at + 46 + nameLength));
    const std::size_t local = Le(zip, at + 42, 4);
    // Data begins after the 30 fixed bytes of the local header, its name (length at 26) and its
    // extra field (length at 28).
    const std::size_t data = local + 30 + Le(zip, local + 26, 2) + Le(zip, local + 28, 2);
    // An entry whose data would run past the file keeps empty data, and Register leaves it out.
    if (data + e.header.PackedSize <= zip.size()) {
      e.data.assign(zip.begin() + static_cast<std::ptrdiff_t>(data),
                    zip.begin() + static_cast<std::ptrdiff_t>(data + e.header.PackedSize));
    }
    // Next record: 46 fixed bytes, then the name, the extra field (length at 30) and the comment
    // (length at 32).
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
    // Serves the input in order and returns 0 once it is used up.
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(count, input_.size() - pos_));
    std::memcpy(buffer, input_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  std::uint32_t WriteBlock(std::uint8_t* buffer, std::uint32_t count, bool, int) override {
    // The output is discarded after it updates the CRC. The decoder still has to produce every
    // byte, and the CRC state stays observable.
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
  // Held by reference: the entry's data must outlive the context. Register's lambda keeps its own
  // copy of the entries for as long as the benchmark exists.
  const Bytes& input_;
  std::size_t pos_ = 0;
};

void DecodeAll(benchmark::State& state, const std::vector<Entry>& entries) {
  std::int64_t bytes = 0;
  // The sum over all chosen entries, so the rate counts every entry decoded in one iteration.
  for (const Entry& e : entries) bytes += e.header.UnpackedSize;
  for (auto _ : state) {
    for (const Entry& e : entries) {
      // A new context for each entry, so reading starts again at position 0.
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
    // If this returns empty, main skips the large benchmark. Because the parts are partly joined
    // with ';', the status is that of the final 7zz step, and a failed tar or cp does not stop it.
    if (std::system(make.c_str()) != 0) return {};
  }
  return zip;
}

// Registers one benchmark over the archive's entries of the given method and flag bits.
void Register(const std::string& label, const std::string& path, unsigned method,
              std::uint16_t flagMask = 0, std::uint16_t flags = 0) {
  std::vector<Entry> chosen;
  // Keeps entries with the requested method whose flag bits under flagMask equal flags. Entries
  // with flag bit 0 set, or with no data, are dropped.
  for (Entry& e : ReadEntries(path)) {
    if (e.header.Method == method && (e.header.BitFlag & flagMask) == flags &&
        !(e.header.BitFlag & 1) && !e.data.empty()) {
      chosen.push_back(std::move(e));
    }
  }
  // A missing or unreadable archive, or one with no matching entry, registers nothing and stays
  // silent.
  if (chosen.empty()) return;
  // chosen is captured by value, so the entries, including the inputs each BenchContext refers to,
  // live as long as the benchmark.
  benchmark::RegisterBenchmark(label.c_str(), [chosen](benchmark::State& state) {
    DecodeAll(state, chosen);
  })->Unit(benchmark::kMillisecond);
}


// ---- a small imploder (8 KB dictionary, three trees) for a large explode comparison ----
//
// The fixtures hold only small entries of this kind, so the comparison script implodes larger
// files with this: greedy matching, length-limited Huffman lengths (implode gives every symbol
// a code), trees written as run-length lists, codes stored inverted.

class ImplodeBits {
 public:
  void Put(std::uint32_t value, unsigned count) {
    // Least significant bit first.
    for (unsigned i = 0; i < count; ++i) Bit((value >> i) & 1);
  }
  // Because Bit packs from bit 0 upward, this sends the code's top bit first, so that bit is the
  // first one read from the stream.
  void PutCode(std::uint32_t code, unsigned length) {  // most significant bit first
    for (unsigned i = length; i-- > 0;) Bit((code >> i) & 1);
  }
  Bytes Take() {
    // A partial last byte is flushed with its unused high bits set to zero. The writer is left
    // empty.
    if (bits_) bytes_.push_back(current_);
    bits_ = 0;
    current_ = 0;
    return std::move(bytes_);
  }

 private:
  void Bit(unsigned b) {
    current_ = static_cast<std::uint8_t>(current_ | (b << bits_));
    if (++bits_ == 8) {
      bytes_.push_back(current_);
      bits_ = 0;
      current_ = 0;
    }
  }
  Bytes bytes_;
  std::uint8_t current_ = 0;
  unsigned bits_ = 0;
};

// Huffman code lengths of at most 16 bits for every symbol (each counted at least once).
std::vector<std::uint8_t> LimitedLengths(std::vector<std::uint64_t> freq) {
  // The +1 ensures every symbol, even an unused one, gets a nonzero length and so a code.
  for (auto& f : freq) ++f;
  for (;;) {
    const std::size_t n = freq.size();
    std::vector<std::uint64_t> weight(freq);
    // 2n slots: n leaves plus at most n - 1 merged nodes. The root keeps parent -1.
    std::vector<int> parent(2 * n, -1);
    using Item = std::pair<std::uint64_t, int>;
    std::vector<Item> heap;
    for (std::size_t i = 0; i < n; ++i) heap.push_back({freq[i], static_cast<int>(i)});
    auto greater = [](const Item& a, const Item& b) { return a.first > b.first; };
    std::make_heap(heap.begin(), heap.end(), greater);
    int next = static_cast<int>(n);
    // Standard Huffman construction: repeatedly merge the two lightest items from the min-heap.
    while (heap.size() > 1) {
      std::pop_heap(heap.begin(), heap.end(), greater);
      const Item a = heap.back();
      heap.pop_back();
      std::pop_heap(heap.begin(), heap.end(), greater);
      const Item b = heap.back();
      heap.pop_back();
      parent[a.second] = parent[b.second] = next;
      heap.push_back({a.first + b.first, next++});
      std::push_heap(heap.begin(), heap.end(), greater);
    }
    std::vector<std::uint8_t> lengths(n);
    unsigned longest = 0;
    for (std::size_t i = 0; i < n; ++i) {
      unsigned depth = 0;
      // A leaf's depth below the root is its code length.
      for (int p = parent[i]; p >= 0; p = parent[p]) ++depth;
      lengths[i] = static_cast<std::uint8_t>(depth);
      longest = std::max(longest, depth);
    }
    if (longest <= 16) return lengths;
    // Halving and adding 1 narrows the gap between weights, which makes the tree shallower. For
    // example, 1000 and 1 become 501 and 1. The loop repeats until no length exceeds 16.
    for (auto& f : freq) f = f / 2 + 1;  // flatten and try again
  }
}

std::vector<std::uint32_t> InvertedCodes(const std::vector<std::uint8_t>& lengths) {
  // Indexes 0 to 17 cover every length up to 16 and the next-code step. count[0] is cleared so
  // zero lengths do not shift the codes.
  std::uint32_t count[18] = {}, next[18] = {};
  for (const auto l : lengths) ++count[l];
  count[0] = 0;
  std::uint32_t code = 0;
  // Canonical starting code for each length: (start of the previous length + its count) << 1. For
  // example, with counts of one code at length 1 and two at length 2, length 1 starts at 0 and
  // length 2 at 10.
  for (unsigned len = 1; len < 18; ++len) next[len] = code = (code + count[len - 1]) << 1;
  std::vector<std::uint32_t> codes(lengths.size());
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    // Takes the next canonical code of that length, inverts every bit and keeps the low length
    // bits; for example, 010 of length 3 becomes 101.
    codes[i] = ~next[lengths[i]]++ & ((1u << lengths[i]) - 1);
  }
  return codes;
}

// Each list byte holds (run - 1) in its high nibble, capped at 16 repeats, and (length - 1) in its
// low nibble. For example, 20 symbols of length 8 become 0xF7 then 0x37.
void PutTreeList(ImplodeBits& out, const std::vector<std::uint8_t>& lengths) {
  Bytes list;
  for (std::size_t i = 0; i < lengths.size();) {
    std::size_t run = 1;
    while (i + run < lengths.size() && lengths[i + run] == lengths[i] && run < 16) ++run;
    list.push_back(static_cast<std::uint8_t>(((run - 1) << 4) | (lengths[i] - 1)));
    i += run;
  }
  // The list size minus one, in 8 bits.
  out.Put(static_cast<std::uint32_t>(list.size() - 1), 8);
  for (const auto b : list) out.Put(b, 8);
}

Bytes Implode(const Bytes& data) {
  struct Token {
    std::uint32_t distance;  // 0: a literal
    std::uint32_t length;    // or the byte
  };
  std::vector<Token> tokens;
  // Hash chains: head holds the latest position for each 16-bit hash, and previous links each
  // position to the earlier one with the same hash.
  std::vector<std::int64_t> head(1 << 16, -1), previous(data.size(), -1);
  auto hash = [&](std::size_t i) {
    // Reads three bytes, so it is called only where i + 3 <= size.
    return ((data[i] << 8) ^ (data[i + 1] << 4) ^ data[i + 2]) & 0xFFFF;
  };
  for (std::size_t i = 0; i < data.size();) {
    std::uint32_t bestLength = 0, bestDistance = 0;
    if (i + 3 <= data.size()) {
      const unsigned h = hash(i);
      std::int64_t candidate = head[h];
      // Checks at most 32 candidates, and only within 8192 bytes, the 8 KB dictionary. Candidates
      // always lie before i, since positions enter the chains only after their own search.
      for (int depth = 0; depth < 32 && candidate >= 0 && i - candidate <= 8192; ++depth) {
        std::uint32_t len = 0;
        const auto c = static_cast<std::size_t>(candidate);
        while (len < 321 && i + len < data.size() && data[c + len] == data[i + len]) ++len;
        if (len > bestLength) {
          bestLength = len;
          bestDistance = static_cast<std::uint32_t>(i - c);
        }
        candidate = previous[c];
      }
    }
    // Matches shorter than 3 bytes become a literal.
    const std::size_t step = bestLength >= 3 ? bestLength : 1;
    // Every position the token covers enters the chains, so later searches can match into it.
    for (std::size_t k = i; k < i + step && k + 3 <= data.size(); ++k) {
      const unsigned h = hash(k);
      previous[k] = head[h];
      head[h] = static_cast<std::int64_t>(k);
    }
    tokens.push_back(bestLength >= 3 ? Token{bestDistance, bestLength} : Token{0, data[i]});
    i += step;
  }
  std::vector<std::uint64_t> literalFreq(256), lengthFreq(64), distanceFreq(64);
  for (const Token& t : tokens) {
    if (t.distance == 0) {
      ++literalFreq[t.length];
    } else {
      // Length symbol is length - 3, capped at 63. Distance symbol is (distance - 1) >> 7, and its
      // low 7 bits are sent raw. Distance 8192 gives symbol 63, so 64 symbols suffice.
      ++lengthFreq[std::min(t.length - 3, 63u)];
      ++distanceFreq[(t.distance - 1) >> 7];
    }
  }
  const auto literalLengths = LimitedLengths(literalFreq);
  const auto lengthLengths = LimitedLengths(lengthFreq);
  const auto distanceLengths = LimitedLengths(distanceFreq);
  const auto literalCodes = InvertedCodes(literalLengths);
  const auto lengthCodes = InvertedCodes(lengthLengths);
  const auto distanceCodes = InvertedCodes(distanceLengths);
  ImplodeBits out;
  PutTreeList(out, literalLengths);
  PutTreeList(out, lengthLengths);
  PutTreeList(out, distanceLengths);
  for (const Token& t : tokens) {
    if (t.distance == 0) {
      // One flag bit per token: 1 for a literal, 0 for a match.
      out.Put(1, 1);
      out.PutCode(literalCodes[t.length], literalLengths[t.length]);
      continue;
    }
    out.Put(0, 1);
    out.Put((t.distance - 1) & 127, 7);
    const std::uint32_t d = (t.distance - 1) >> 7;
    out.PutCode(distanceCodes[d], distanceLengths[d]);
    const std::uint32_t l = std::min(t.length - 3, 63u);
    out.PutCode(lengthCodes[l], lengthLengths[l]);
    // Symbol 63 stands for every length from 66 up, and the extra byte carries length - 66.
    if (l == 63) out.Put(t.length - 3 - 63, 8);
  }
  return out.Take();
}

void PutLe(Bytes& out, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Writes a ZIP archive of the files, each imploded with an 8 KB dictionary and three trees.
bool WriteImplodedZip(const std::string& path, const std::vector<std::string>& files) {
  // Local headers and data go into zip. Central records collect in directory and are appended
  // after the last entry.
  Bytes zip, directory;
  unsigned count = 0;
  for (const std::string& file : files) {
    const Bytes data = ReadFile(file);
    const Bytes packed = Implode(data);
    const std::uint32_t crc = nq::codecs::Crc32Of(data.data(), data.size());
    const std::string name = std::filesystem::path(file).filename().string();
    // The local header's offset, taken before writing it, is stored in the central record.
    const auto offset = static_cast<std::uint32_t>(zip.size());
    auto header = [&](Bytes& out, bool central) {
      PutLe(out, central ? 0x02014b50 : 0x04034b50, 4);
      if (central) PutLe(out, 10, 2);  // made by
      PutLe(out, 10, 2);               // needed
      PutLe(out, 6, 2);                // 8 KB dictionary, three trees
      PutLe(out, 6, 2);                // imploded
      // Modification time 0.
      PutLe(out, 0, 2);
      PutLe(out, 0x21, 2);  // 1980-01-01
      PutLe(out, crc, 4);
      PutLe(out, static_cast<std::uint32_t>(packed.size()), 4);
      PutLe(out, static_cast<std::uint32_t>(data.size()), 4);
      PutLe(out, static_cast<std::uint32_t>(name.size()), 2);
      // Extra field length 0.
      PutLe(out, 0, 2);
      if (central) {
        PutLe(out, 0, 2);  // comment
        PutLe(out, 0, 2);  // disk
        PutLe(out, 0, 2);  // internal attributes
        PutLe(out, 0, 4);  // external attributes
        PutLe(out, offset, 4);
      }
      out.insert(out.end(), name.begin(), name.end());
    };
    header(zip, false);
    zip.insert(zip.end(), packed.begin(), packed.end());
    header(directory, true);
    ++count;
  }
  const auto directoryOffset = static_cast<std::uint32_t>(zip.size());
  zip.insert(zip.end(), directory.begin(), directory.end());
  // End record: signature, two zero disk numbers, entry count on this disk and in total, directory
  // size, directory offset, and comment length 0.
  PutLe(zip, 0x06054b50, 4);
  PutLe(zip, 0, 4);
  PutLe(zip, count, 2);
  PutLe(zip, count, 2);
  PutLe(zip, static_cast<std::uint32_t>(directory.size()), 4);
  PutLe(zip, directoryOffset, 4);
  PutLe(zip, 0, 2);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(zip.data()), static_cast<std::streamsize>(zip.size()));
  // False if the file could not be opened or written.
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  // In this mode, argv[2] is the output and the remaining arguments are input files. The program
  // writes the archive and exits without running any benchmark.
  if (argc >= 3 && std::string(argv[1]) == "--make-implode") {
    return WriteImplodedZip(argv[2], std::vector<std::string>(argv + 3, argv + argc)) ? 0 : 1;
  }
  const std::string fixtures = FixturesDir();
  // The numbers are ZIP method ids: 1 shrink, 2 to 5 reduce with factors 1 to 4, 6 implode, 9
  // Deflate64. Both explode entries use 6 with no flag mask, so they differ only by archive.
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
  if (const char* imploded = std::getenv("NQ_LEGACY_IMPLODE_ZIP")) {
    Register("explode-8k-3trees/large", imploded, 6);
  }

  // Runs after all registration, so the benchmark flags are parsed here, while --make-implode was
  // handled before.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
