// The picture generator's own PNG/deflate encoder, decoded back with zlib.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include "canvas.h"
#include "ico_writer.h"
#include "png_writer.h"

namespace nq::pictures {
namespace {

// Inflates with zlib's uncompress into a buffer 16 bytes larger than expected, so slightly too
// long output is still returned and shows up in the comparison.
std::vector<std::uint8_t> Inflate(const std::vector<std::uint8_t>& z, std::size_t expected) {
  std::vector<std::uint8_t> out(expected + 16);
  uLongf size = uLongf(out.size());
  EXPECT_EQ(uncompress(out.data(), &size, z.data(), uLong(z.size())), Z_OK);
  out.resize(size);
  return out;
}

// Reads a big-endian 32-bit value, the byte order PNG uses for chunk lengths and header fields.
std::uint32_t Be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 |
         std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Undoes the PNG row filters of an 8-bit image with `channels` channels.
std::vector<std::uint8_t> Unfilter(const std::vector<std::uint8_t>& raw, int w, int h,
                                   int channels) {
  // Each stored row is one filter-type byte followed by stride bytes. prev starts as zeros,
  // standing for the row above the first.
  const std::size_t stride = std::size_t(w) * channels;
  std::vector<std::uint8_t> out(stride * h), prev(stride, 0);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t filter = raw[y * (stride + 1)];
    const std::uint8_t* in = &raw[y * (stride + 1) + 1];
    std::uint8_t* row = &out[y * stride];
    for (std::size_t i = 0; i < stride; ++i) {
      // a is the same channel one pixel to the left, b the byte above and c the one above-left.
      // Positions left of the first pixel count as 0.
      const int a = i >= std::size_t(channels) ? row[i - channels] : 0, b = prev[i];
      const int c = i >= std::size_t(channels) ? prev[i - channels] : 0;
      int p = 0;
      if (filter == 1) p = a;
      if (filter == 2) p = b;
      if (filter == 3) p = (a + b) / 2;
      if (filter == 4) {
        // Paeth: picks whichever of a, b and c is nearest to a+b-c, with ties going to a, then b.
        // Example: a=10, b=20, c=15 gives e=15, pa=5, pb=5, pc=0, so c is chosen.
        const int e = a + b - c, pa = std::abs(e - a), pb = std::abs(e - b), pc = std::abs(e - c);
        p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      // The uint8_t cast wraps the sum modulo 256.
      row[i] = std::uint8_t(in[i] + p);
    }
    prev.assign(row, row + stride);
  }
  return out;
}

TEST(ZlibCompress, RoundTripsDataOfEveryShape) {
  // A fixed seed makes the random case the same on every run.
  std::mt19937 rng(7);
  const std::vector<std::vector<std::uint8_t>> cases = {
      {},
      {42},
      std::vector<std::uint8_t>(100000, 0xAB),  // long runs: matches of the longest length
      [&] {
        std::vector<std::uint8_t> v(70000);
        for (auto& b : v) b = std::uint8_t(rng());
        return v;
      }(),  // no matches at all
      [&] {
        std::vector<std::uint8_t> v;
        for (int i = 0; i < 5000; ++i)
          for (char ch : std::string("pattern ") + std::to_string(i % 97)) v.push_back(std::uint8_t(ch));
        return v;
      }(),  // repeats at many distances, some beyond 32 KiB
  };
  for (const auto& data : cases) {
    const auto z = ZlibCompress(data);
    EXPECT_EQ(Inflate(z, data.size()), data) << "size " << data.size();
  }
}

TEST(EncodePng, DecodesToTheSamePixels) {
  for (bool opaque : {true, false}) {
    Image im(37, 23, opaque ? Rgba{0, 0, 0, 255} : Rgba{});
    Fill(im, Circle(18, 11, 9), Linear(0, 0, {255, 0, 0}, 37, 23, {0, 0, 255, opaque ? 1.0 : 0.5}));
    const auto png = EncodePng(im);
    // At least the 8-byte signature, the 25-byte IHDR chunk and one empty chunk of 12 bytes.
    ASSERT_GT(png.size(), 8u + 25 + 12);
    // IHDR data starts at 16, after the signature, length and type. Width is at 16, height at 20
    // and colour type at 25, where 2 means RGB and 6 means RGBA.
    EXPECT_EQ(Be32(png, 16), 37u);
    EXPECT_EQ(Be32(png, 20), 23u);
    EXPECT_EQ(png[25], opaque ? 2 : 6);
    // Expects the first IDAT chunk right after IHDR, holding all of the compressed image.
    const std::size_t idat = 8 + 25;
    const std::uint32_t len = Be32(png, idat);
    ASSERT_EQ(std::string(png.begin() + idat + 4, png.begin() + idat + 8), "IDAT");
    const std::vector<std::uint8_t> z(png.begin() + idat + 8, png.begin() + idat + 8 + len);
    const int channels = opaque ? 3 : 4;
    // Expected size is 37 pixels times channels for each of 23 rows, plus one filter byte per row.
    const auto pixels = Unfilter(Inflate(z, std::size_t(37 * 23 * channels + 23)), 37, 23, channels);
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x) {
        const Rgba& p = im.at(x, y);
        const std::uint8_t* q = &pixels[(std::size_t(y) * 37 + x) * channels];
        ASSERT_EQ(q[0], p.r);
        ASSERT_EQ(q[1], p.g);
        ASSERT_EQ(q[2], p.b);
        if (!opaque) {
          ASSERT_EQ(q[3], p.a);
        }
      }
  }
}

TEST(EncodeIco, DirectoryPointsAtEachImage) {
  const auto ico = EncodeIco({Image(16, 16, {1, 2, 3, 255}), Image(32, 32, {4, 5, 6, 0})});
  ASSERT_GE(ico.size(), 6u + 32);
  EXPECT_EQ(ico[2], 1);  // icon
  EXPECT_EQ(ico[4], 2);  // two images
  EXPECT_EQ(ico[6], 16);
  EXPECT_EQ(ico[22], 32);
  // After a 6-byte header the directory entries are 16 bytes each. Widths sit at 6 and 22 and data
  // offsets at 18 and 34, of which only the low 16 bits are read.
  const std::uint32_t first = ico[18] | ico[19] << 8, second = ico[34] | ico[35] << 8;
  EXPECT_EQ(ico[first], 40);  // a bitmap info header
  EXPECT_EQ(ico[second], 40);
  const std::uint32_t second_size = ico[30] | ico[31] << 8;
  // The second image ends the file, so its offset plus its size at 30 equals the file length.
  EXPECT_EQ(second + second_size, ico.size());
}

}  // namespace
}  // namespace nq::pictures
