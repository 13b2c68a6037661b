// Shared by the LZMA and xz tests: sample data, a one-entry decode over memory, and (where
// liblzma is installed) the reference encoders.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "codecs/decode_entry.h"
#include "codecs/memory_context.h"

#ifdef NQ_HAVE_LIBLZMA
#include <lzma.h>
#endif

namespace nq::codecs::testing {

// Kinds of sample data: random bytes, text-like words, long runs, a real executable.
inline std::vector<std::uint8_t> SampleData(const std::string& kind, std::size_t size,
                                            unsigned seed = 1) {
  // Seeding from the argument makes each kind, size and seed give the same bytes on every call, so
  // a test can rebuild its expected data after decoding.
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> data;
  data.reserve(size);
  if (kind == "random") {
    while (data.size() < size) data.push_back(static_cast<std::uint8_t>(rng()));
  } else if (kind == "text") {
    static const char* const kWords[] = {"the ", "archive ", "entry ", "method ", "LZMA ",
                                         "dictionary ", "match ", "literal\n", "of ", "a "};
    while (data.size() < size) {
      // The inner loop may stop mid-word, so the result is exactly size bytes long; a size of 0
      // gives an empty vector.
      for (const char* c = kWords[rng() % 10]; *c && data.size() < size; ++c) data.push_back(*c);
    }
  } else if (kind == "runs") {
    while (data.size() < size) data.insert(data.end(), std::min<std::size_t>(rng() % 600, size - data.size()), static_cast<std::uint8_t>(rng() % 3));
  } else {  // "binary": an executable of the system, repeated as needed
    std::ifstream f("/bin/ls", std::ios::binary);
    std::vector<std::uint8_t> exe((std::istreambuf_iterator<char>(f)), {});
    // If /bin/ls cannot be read, 4096 bytes of "text" with the same seed are repeated instead.
    if (exe.empty()) exe = SampleData("text", 4096, seed);
    while (data.size() < size) data.insert(data.end(), exe.begin(), exe.begin() + std::min(exe.size(), size - data.size()));
  }
  return data;
}

struct DecodeOutcome {
  std::vector<std::uint8_t> output;
  std::vector<int> errors;
  std::uint32_t crc = 0;
  std::int64_t bytesRemaining = 0;
};

// The memory context hands out packed at most readChunk bytes at a time. The header carries the
// method, flags and both sizes. The outcome copies the output, the error codes, the CRC and the
// run's remaining byte count.
inline DecodeOutcome DecodeOne(const std::vector<std::uint8_t>& packed, std::uint32_t method,
                               std::int64_t size, std::uint16_t flags = 0,
                               std::uint32_t readChunk = 0xFFFFFFFF) {
  MemoryDecoderContext ctx(packed);
  // The default 0xFFFFFFFF leaves reads unsplit; values such as 7 or 13 make the decoder resume
  // across many short reads.
  ctx.maxReadChunk = readChunk;
  ctx.StartRun(size, static_cast<std::int64_t>(packed.size()));
  DecodeHeader header;
  header.Method = method;
  header.BitFlag = flags;
  header.PackedSize = static_cast<std::int64_t>(packed.size());
  header.UnpackedSize = size;
  header.RunTotal = size;
  DecodeEntry(ctx, header);
  return {ctx.output, ctx.errors, ctx.FinalCrc(), ctx.Run().BytesRemaining};
}

#ifdef NQ_HAVE_LIBLZMA
// Defaults are lc 3, lp 0, pb 2 and a 1 MiB dictionary; preset picks the other encoder options.
struct LzmaShape {
  unsigned lc = 3, lp = 0, pb = 2;
  std::uint32_t dictionary = 1u << 20;
  std::uint32_t preset = 6;
};

// A method-14 entry: version, properties size, properties, then liblzma's raw LZMA1 stream.
inline std::vector<std::uint8_t> MakeLzmaEntry(const std::vector<std::uint8_t>& data, bool endMarker,
                                               const LzmaShape& shape = {}) {
  lzma_options_lzma opt;
  // The preset fills every option first; the shape's fields then overwrite lc, lp, pb and the
  // dictionary size.
  lzma_lzma_preset(&opt, shape.preset);
  opt.lc = shape.lc;
  opt.lp = shape.lp;
  opt.pb = shape.pb;
  opt.dict_size = shape.dictionary;
  // With this flag liblzma may close the stream with an end marker; the tests pass flag value 2 to
  // DecodeOne to match.
  opt.ext_flags = endMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  // One and a half times the input plus 1024 bytes, so incompressible input still fits; if it did
  // not, the encode fails and an empty vector is returned.
  std::vector<std::uint8_t> out(data.size() + data.size() / 2 + 1024);
  const std::size_t header = 9;
  out[0] = 9;
  out[1] = 20;
  out[2] = 5;
  out[3] = 0;
  // The properties byte is (pb * 5 + lp) * 9 + lc: the defaults 2, 0, 3 give (10 + 0) * 9 + 3 =
  // 93.
  out[4] = static_cast<std::uint8_t>((shape.pb * 5 + shape.lp) * 9 + shape.lc);
  for (int i = 0; i < 4; ++i) out[5 + i] = static_cast<std::uint8_t>(shape.dictionary >> (8 * i));
  // liblzma writes its raw stream after the 9-byte header and advances pos, so the resize below
  // keeps header plus stream.
  std::size_t pos = header;
  if (lzma_raw_buffer_encode(filters, nullptr, data.data(), data.size(), out.data(), &pos,
                             out.size()) != LZMA_OK) {
    return {};
  }
  out.resize(pos);
  return out;
}

// An xz stream of data: the check kind, an x86 filter before LZMA2 if asked, and blocks of
// blockSize bytes (0: one block, made by the single-threaded encoder).
inline std::vector<std::uint8_t> MakeXz(const std::vector<std::uint8_t>& data, lzma_check check,
                                        bool x86 = false, std::uint64_t blockSize = 0,
                                        std::uint32_t preset = 6) {
  lzma_options_lzma opt;
  lzma_lzma_preset(&opt, preset);
  // Up to three entries: an optional x86 filter, LZMA2, and the LZMA_VLI_UNKNOWN terminator
  // liblzma requires.
  lzma_filter filters[3];
  int n = 0;
  if (x86) filters[n++] = {LZMA_FILTER_X86, nullptr};
  filters[n++] = {LZMA_FILTER_LZMA2, &opt};
  filters[n] = {LZMA_VLI_UNKNOWN, nullptr};
  std::vector<std::uint8_t> out(data.size() + data.size() / 2 + 4096);
  if (blockSize == 0) {  // one block, without sizes in its header
    std::size_t pos = 0;
    if (lzma_stream_buffer_encode(filters, check, nullptr, data.data(), data.size(), out.data(),
                                  &pos, out.size()) != LZMA_OK) {
      return {};
    }
    out.resize(pos);
    return out;
  }
  // With a block size, the multi-threaded encoder on a single thread cuts the input into blocks of
  // blockSize bytes.
  lzma_stream strm = LZMA_STREAM_INIT;
  lzma_mt mt{};
  mt.threads = 1;
  mt.block_size = blockSize;
  mt.filters = filters;
  mt.check = check;
  if (lzma_stream_encoder_mt(&strm, &mt) != LZMA_OK) return {};
  strm.next_in = data.data();
  strm.avail_in = data.size();
  strm.next_out = out.data();
  strm.avail_out = out.size();
  lzma_ret ret;
  // Only LZMA_STREAM_END counts as success; any other return, such as a buffer error once the
  // output is full, yields an empty vector.
  do ret = lzma_code(&strm, LZMA_FINISH);
  while (ret == LZMA_OK);
  out.resize(out.size() - strm.avail_out);
  lzma_end(&strm);
  return ret == LZMA_STREAM_END ? out : std::vector<std::uint8_t>{};
}
#endif

}  // namespace nq::codecs::testing
