/*
 * Writes PNG files. EncodePng filters each row, ZlibCompress packs the filtered bytes into a zlib
 * stream, and PutChunk wraps each part with its length and CRC. The compressor emits a single
 * deflate block with the fixed Huffman codes. It finds matches through a hash of the next three
 * bytes and keeps only the last position seen per hash. BitWriter collects bits least significant
 * first and must be flushed before byte-aligned data follows.
 */
#include "png_writer.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdio>
#include <memory>

namespace nq::pictures {
namespace {

class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  // Writes count bits of value, least significant first.
  void Put(std::uint32_t value, int count) {
    // The 64-bit accumulator holds up to 7 leftover bits plus a new value of up to 32 bits.
    acc_ |= std::uint64_t(value) << used_;
    used_ += count;
    while (used_ >= 8) {
      out_.push_back(std::uint8_t(acc_));
      acc_ >>= 8;
      used_ -= 8;
    }
  }
  // Huffman codes go out most significant bit first.
  void PutCode(std::uint32_t code, int length) {
    std::uint32_t reversed = 0;
    // Deflate sends Huffman codes top bit first while Put sends the low bit first, so the code is
    // reversed: code 110 of length 3 is passed to Put as 011.
    for (int i = 0; i < length; ++i) reversed |= ((code >> i) & 1u) << (length - 1 - i);
    Put(reversed, length);
  }
  void Flush() {
    // Pads the last partial byte with zero bits.
    if (used_ > 0) out_.push_back(std::uint8_t(acc_));
    acc_ = 0;
    used_ = 0;
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::uint64_t acc_ = 0;
  int used_ = 0;
};

void PutLiteral(BitWriter& bits, int symbol) {
  // The fixed deflate code table: literals 0..143 take 8 bits, 144..255 take 9, symbols 256..279
  // take 7 and 280..287 take 8.
  if (symbol < 144) bits.PutCode(0x30 + symbol, 8);
  else if (symbol < 256) bits.PutCode(0x190 + symbol - 144, 9);
  else if (symbol < 280) bits.PutCode(symbol - 256, 7);
  else bits.PutCode(0xC0 + symbol - 280, 8);
}

constexpr std::array<int, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,
                                             15, 17, 19, 23, 27, 31, 35, 43, 51,  59,
                                             67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<int, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<int, 30> kDistBase = {1,    2,    3,    4,    5,    7,     9,     13,
                                           17,   25,   33,   49,   65,   97,    129,   193,
                                           257,  385,  513,  769,  1025, 1537,  2049,  3073,
                                           4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<int, 30> kDistExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                            6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

void PutMatch(BitWriter& bits, int length, int distance) {
  int li = 28;
  while (kLengthBase[li] > length) --li;
  PutLiteral(bits, 257 + li);
  bits.Put(std::uint32_t(length - kLengthBase[li]), kLengthExtra[li]);
  int di = 29;
  while (kDistBase[di] > distance) --di;
  // Fixed distance codes are the 5-bit index itself: distance 6 is index 4 (base 5) with one extra
  // bit of value 1.
  bits.PutCode(std::uint32_t(di), 5);
  bits.Put(std::uint32_t(distance - kDistBase[di]), kDistExtra[di]);
}

std::uint32_t Adler32(const std::vector<std::uint8_t>& data) {
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t v : data) {
    // Both sums are reduced modulo 65521 after every byte, so neither can overflow.
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

std::uint32_t Crc32(const std::uint8_t* p, std::size_t n, std::uint32_t crc = 0) {
  crc = ~crc;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    // Bit-at-a-time reflected CRC. 0u - (crc & 1) is all ones when the low bit is set and zero
    // otherwise, so the polynomial is XORed in only then.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void PutBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(std::uint8_t(v >> 24));
  out.push_back(std::uint8_t(v >> 16));
  out.push_back(std::uint8_t(v >> 8));
  out.push_back(std::uint8_t(v));
}

void PutChunk(std::vector<std::uint8_t>& out, const char* type,
              const std::vector<std::uint8_t>& body) {
  PutBe32(out, std::uint32_t(body.size()));
  // The CRC covers the four type bytes and the body, but not the length.
  std::vector<std::uint8_t> typed(type, type + 4);
  typed.insert(typed.end(), body.begin(), body.end());
  out.insert(out.end(), typed.begin(), typed.end());
  PutBe32(out, Crc32(typed.data(), typed.size()));
}

}  // namespace

std::vector<std::uint8_t> ZlibCompress(const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> out = {0x78, 0x01};
  BitWriter bits(out);
  bits.Put(1, 1);  // the one and only block
  bits.Put(1, 2);  // fixed Huffman codes
  constexpr int kHashBits = 15;
  // 32768 heads of 8 bytes each live on the heap, and -1 marks a hash not yet seen.
  auto heads = std::make_unique<std::array<std::int64_t, 1 << kHashBits>>();
  heads->fill(-1);
  const std::size_t n = data.size();
  auto hash = [&](std::size_t i) {
    std::uint32_t v = data[i] | (data[i + 1] << 8) | (data[i + 2] << 16);
    return (v * 2654435761u) >> (32 - kHashBits);
  };
  std::size_t i = 0;
  while (i < n) {
    int best = 0;
    std::size_t from = 0;
    // A hash needs three bytes, so the last one or two bytes of the data always go out as
    // literals.
    if (i + 3 <= n) {
      std::uint32_t h = hash(i);
      std::int64_t cand = (*heads)[h];
      (*heads)[h] = std::int64_t(i);
      // Only one earlier position per hash is tried, and only within the 32768-byte window. The
      // bytes are then compared one by one, so a hash collision costs only a shorter match or
      // none.
      if (cand >= 0 && i - std::size_t(cand) <= 32768) {
        std::size_t limit = std::min<std::size_t>(258, n - i);
        std::size_t len = 0;
        while (len < limit && data[std::size_t(cand) + len] == data[i + len]) ++len;
        if (len >= 3) {
          best = int(len);
          from = std::size_t(cand);
        }
      }
    }
    if (best >= 3) {
      PutMatch(bits, best, int(i - from));
      // Positions inside the match also enter the table so later data can refer to them. Positions
      // with fewer than three bytes left are skipped, because hash would read past the end.
      for (std::size_t k = 1; k < std::size_t(best) && i + k + 3 <= n; ++k)
        (*heads)[hash(i + k)] = std::int64_t(i + k);
      i += std::size_t(best);
    } else {
      PutLiteral(bits, data[i]);
      ++i;
    }
  }
  // Symbol 256 ends the block.
  PutLiteral(bits, 256);
  bits.Flush();
  // The Adler-32 checksum of the unfiltered input is written big-endian and is byte-aligned after
  // the flush.
  PutBe32(out, Adler32(data));
  return out;
}

std::vector<std::uint8_t> EncodePng(const Image& image) {
  bool opaque = true;
  // An image whose pixels all have alpha 255 is written as RGB, three bytes per pixel.
  for (const Rgba& p : image.pixels) opaque = opaque && p.a == 255;
  const int channels = opaque ? 3 : 4;
  // Each row gets the filter (none, sub, up, average, Paeth) whose output has the smallest
  // sum of magnitudes, the usual rule of thumb for what compresses best.
  const std::size_t stride = std::size_t(image.width) * channels;
  std::vector<std::uint8_t> previous(stride, 0), current(stride), best, trial(stride);
  std::vector<std::uint8_t> raw;
  raw.reserve(std::size_t(image.height) * (1 + stride));
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const Rgba& p = image.at(x, y);
      std::uint8_t* c = &current[std::size_t(x) * channels];
      c[0] = p.r;
      c[1] = p.g;
      c[2] = p.b;
      if (!opaque) c[3] = p.a;
    }
    long best_cost = -1;
    int best_filter = 0;
    for (int filter = 0; filter < 5; ++filter) {
      long cost = 0;
      for (std::size_t i = 0; i < stride; ++i) {
        // a is the byte one pixel to the left, b the byte above and c the byte above-left. Bytes
        // outside the row count as 0, and the first row's previous row is all zeros.
        const int a = i >= std::size_t(channels) ? current[i - channels] : 0;
        const int b = previous[i];
        const int c = i >= std::size_t(channels) ? previous[i - channels] : 0;
        int predictor = 0;
        switch (filter) {
          case 1: predictor = a; break;
          case 2: predictor = b; break;
          case 3: predictor = (a + b) / 2; break;
          case 4: {
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            // Paeth picks whichever of a, b and c is closest to a + b - c, preferring a and then b
            // on ties.
            predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            break;
          }
          default: break;
        }
        trial[i] = std::uint8_t(current[i] - predictor);
        // The filtered byte is read as signed, so 255 costs 1 and small differences either way
        // stay cheap.
        cost += std::abs(int(std::int8_t(trial[i])));
      }
      // The strict comparison keeps the lower-numbered filter on ties.
      if (best_cost < 0 || cost < best_cost) {
        best_cost = cost;
        best_filter = filter;
        best = trial;
      }
    }
    raw.push_back(std::uint8_t(best_filter));
    raw.insert(raw.end(), best.begin(), best.end());
    // The unfiltered row becomes previous, because the filters predict from raw bytes, not from
    // filtered ones.
    previous.swap(current);
  }
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<std::uint8_t> header;
  PutBe32(header, std::uint32_t(image.width));
  PutBe32(header, std::uint32_t(image.height));
  header.push_back(8);                     // bits per channel
  header.push_back(opaque ? 2 : 6);        // RGB or RGBA
  // Compression, filter and interlace methods are all 0: deflate, per-row adaptive filters, no
  // interlacing.
  header.push_back(0);
  header.push_back(0);
  header.push_back(0);
  PutChunk(out, "IHDR", header);
  PutChunk(out, "IDAT", ZlibCompress(raw));
  PutChunk(out, "IEND", {});
  return out;
}

bool WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace nq::pictures
