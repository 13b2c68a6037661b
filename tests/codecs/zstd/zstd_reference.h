// Zstandard frames made with the reference library (libzstd, a test-only dependency), for the
// decoder tests and the ZIP entries built in tests. Without the library the tests skip.
#pragma once

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#if NQ_HAVE_ZSTD
#include <zstd.h>
#endif

namespace nq::codecs::testing {

#if NQ_HAVE_ZSTD
// Lets tests branch on the library's presence with an ordinary if, as SKIP_WITHOUT_ZSTD does,
// instead of with the preprocessor.
inline constexpr bool kHaveZstd = true;
#else
inline constexpr bool kHaveZstd = false;
#endif

// Each field is passed to one compressor parameter in ZstdCompress; the defaults give level 3 with
// a checksum and the content size in the header.
struct ZstdOptions {
  int level = 3;
  bool checksum = true;
  bool contentSize = true;
  int windowLog = 0;      // 0: the level's own
  bool longMatches = false;
  std::size_t chunk = 0;  // > 0: stream the input in pieces of this size (no content size)
};

// Returns an empty vector when the library is absent and throws when the one-shot compression
// reports an error.
inline std::vector<std::uint8_t> ZstdCompress(const std::vector<std::uint8_t>& in,
                                              const ZstdOptions& o = {}) {
#if NQ_HAVE_ZSTD
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, o.level);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, o.checksum ? 1 : 0);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, o.contentSize ? 1 : 0);
  if (o.windowLog) ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, o.windowLog);
  if (o.longMatches) ZSTD_CCtx_setParameter(cctx, ZSTD_c_enableLongDistanceMatching, 1);
  // The library's worst-case bound plus slack, so both the one-shot call and the streaming loop
  // fit their whole output in one buffer.
  std::vector<std::uint8_t> out(ZSTD_compressBound(in.size()) + 1024);
  std::size_t written = 0;
  if (o.chunk == 0) {
    written = ZSTD_compress2(cctx, out.data(), out.size(), in.data(), in.size());
  } else {
    ZSTD_outBuffer ob{out.data(), out.size(), 0};
    std::size_t pos = 0;
    // Each piece but the last is fed with continue until consumed; the last is fed with end until
    // nothing is left to flush, which closes the frame. Example: chunk 10000 over 25000 bytes
    // gives pieces 10000, 10000 and 5000. Empty input gives n 0, last true, and a single end call.
    for (;;) {
      // pos never passes in.size(), so the subtraction cannot wrap.
      const std::size_t n = std::min(o.chunk, in.size() - pos);
      const bool last = pos + n == in.size();
      ZSTD_inBuffer ib{in.data() + pos, n, 0};
      std::size_t left;
      do {
        left = ZSTD_compressStream2(cctx, &ob, &ib, last ? ZSTD_e_end : ZSTD_e_continue);
        if (ZSTD_isError(left)) break;
      } while (last ? left != 0 : ib.pos < ib.size);
      pos += n;
      if (last || ZSTD_isError(left)) break;
    }
    written = ob.pos;
  }
  ZSTD_freeCCtx(cctx);
  if (ZSTD_isError(written)) throw std::runtime_error("zstd compression failed");
  out.resize(written);
  return out;
#else
  (void)in;
  (void)o;
  return {};
#endif
}

// Decodes with the reference library (for the differential runs); empty on failure.
inline bool ZstdReferenceDecode(const std::vector<std::uint8_t>& in, std::size_t size,
                                std::vector<std::uint8_t>& out) {
#if NQ_HAVE_ZSTD
  // size is the largest output accepted: frames that decode to more fail, and on success out is
  // cut to the decoded length.
  out.resize(size);
  const std::size_t n = ZSTD_decompress(out.data(), out.size(), in.data(), in.size());
  if (ZSTD_isError(n)) return false;
  out.resize(n);
  return true;
#else
  (void)in, (void)size, (void)out;
  return false;
#endif
}

// Test inputs of different characters.
inline std::vector<std::uint8_t> MixedData(std::size_t n, unsigned seed) {
  // Deterministic for a seed. kind 0 to 5 (six in ten) adds a word, 6 and 7 a copy from earlier
  // output, 8 a run of one byte, 9 noise. Until 64 bytes exist, kinds 6 and 7 fall through to the
  // run branch.
  std::mt19937 rng(seed);
  static const char* const kWords[] = {"zstd ",  "frame ", "block ", "literal ", "offset ",
                                       "match ", "window ", "\n",     "sequence ", "huffman "};
  std::vector<std::uint8_t> v;
  v.reserve(n);
  while (v.size() < n) {
    const unsigned kind = rng() % 10;
    if (kind < 6) {
      const char* w = kWords[rng() % 10];
      while (*w && v.size() < n) v.push_back(static_cast<std::uint8_t>(*w++));
    } else if (kind < 8 && v.size() > 64) {
      // a repeat from further back
      const std::size_t dist = 1 + rng() % std::min<std::size_t>(v.size(), 70000);
      const std::size_t len = 3 + rng() % 200;
      for (std::size_t i = 0; i < len && v.size() < n; ++i) v.push_back(v[v.size() - dist]);
    } else if (kind < 9) {
      // len may be 0, adding nothing in that step.
      const std::size_t len = rng() % 40;
      const auto b = static_cast<std::uint8_t>(rng());
      for (std::size_t i = 0; i < len && v.size() < n; ++i) v.push_back(b);
    } else {
      const std::size_t len = rng() % 64;
      for (std::size_t i = 0; i < len && v.size() < n; ++i) v.push_back(static_cast<std::uint8_t>(rng()));
    }
  }
  return v;
}

}  // namespace nq::codecs::testing
