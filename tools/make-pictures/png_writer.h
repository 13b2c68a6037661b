// Writes pictures as PNG (RGBA, 8 bits per channel) with a small deflate encoder of its own:
// fixed Huffman codes and a one-probe LZ77 matcher, which is plenty for flat artwork and
// screenshots.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nq::pictures {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
};

// A picture in memory, rows top to bottom.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<Rgba> pixels;
  Image() = default;
  Image(int w, int h, Rgba fill = {}) : width(w), height(h), pixels(std::size_t(w) * h, fill) {}
  Rgba& at(int x, int y) { return pixels[std::size_t(y) * width + x]; }
  const Rgba& at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

// zlib stream (RFC 1950) of data, compressed with fixed-code deflate.
std::vector<std::uint8_t> ZlibCompress(const std::vector<std::uint8_t>& data);

// The whole PNG file; opaque pictures are written as RGB, others as RGBA.
std::vector<std::uint8_t> EncodePng(const Image& image);

bool WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace nq::pictures
