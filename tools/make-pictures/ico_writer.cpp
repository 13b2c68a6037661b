/*
 * Encodes images as Windows .ico and .bmp files in little-endian byte order. Both formats store
 * rows bottom to top with blue, green, red byte order. EncodeIco converts every image with
 * IconImage before writing anything, because each directory entry needs its bitmap's size and
 * start offset. It then writes the header, the directory and the bitmaps, in that order.
 */
#include "ico_writer.h"

namespace nq::pictures {
namespace {

void Le16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(std::uint8_t(v));
  out.push_back(std::uint8_t(v >> 8));
}
void Le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Le16(out, v & 0xFFFF);
  Le16(out, v >> 16);
}

void InfoHeader(std::vector<std::uint8_t>& out, int width, int height, int bits,
                std::uint32_t image_size) {
  Le32(out, 40);
  Le32(out, std::uint32_t(width));
  Le32(out, std::uint32_t(height));
  Le16(out, 1);
  Le16(out, std::uint32_t(bits));
  Le32(out, 0);  // no compression
  Le32(out, image_size);
  Le32(out, 2835);  // 72 dpi
  Le32(out, 2835);
  Le32(out, 0);
  Le32(out, 0);
}

std::vector<std::uint8_t> IconImage(const Image& image) {
  const int w = image.width, h = image.height;
  // Mask rows hold one bit per pixel, padded to a multiple of 4 bytes: a width of 48 gives (48 +
  // 31) / 32 * 4 = 8 bytes.
  const std::uint32_t mask_row = std::uint32_t((w + 31) / 32 * 4);
  std::vector<std::uint8_t> out;
  // The height is doubled because an icon bitmap counts its colour rows and mask rows together.
  // The size is the BGRA bytes plus one mask row per image row.
  InfoHeader(out, w, h * 2, 32, std::uint32_t(w * h * 4) + mask_row * std::uint32_t(h));
  for (int y = h - 1; y >= 0; --y)
    for (int x = 0; x < w; ++x) {
      const Rgba& p = image.at(x, y);
      out.insert(out.end(), {p.b, p.g, p.r, p.a});
    }
  // The AND mask: transparent where alpha is zero, for systems that ignore alpha.
  for (int y = h - 1; y >= 0; --y) {
    std::vector<std::uint8_t> row(mask_row, 0);
    for (int x = 0; x < w; ++x)
      if (image.at(x, y).a == 0) row[std::size_t(x / 8)] |= std::uint8_t(0x80 >> (x % 8));
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> EncodeIco(const std::vector<Image>& sizes) {
  std::vector<std::uint8_t> out;
  Le16(out, 0);
  Le16(out, 1);  // icon
  Le16(out, std::uint32_t(sizes.size()));
  std::vector<std::vector<std::uint8_t>> images;
  for (const Image& im : sizes) images.push_back(IconImage(im));
  // The bitmaps follow the 6-byte header and one 16-byte entry per image, so with three sizes the
  // first starts at byte 54.
  std::uint32_t offset = 6 + 16 * std::uint32_t(sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    // A width or height of 256 or more is written as 0, since one byte cannot hold it.
    out.push_back(std::uint8_t(sizes[i].width >= 256 ? 0 : sizes[i].width));
    out.push_back(std::uint8_t(sizes[i].height >= 256 ? 0 : sizes[i].height));
    out.push_back(0);  // no palette
    out.push_back(0);
    Le16(out, 1);   // planes
    Le16(out, 32);  // bits per pixel
    Le32(out, std::uint32_t(images[i].size()));
    Le32(out, offset);
    offset += std::uint32_t(images[i].size());
  }
  for (const auto& im : images) out.insert(out.end(), im.begin(), im.end());
  return out;
}

std::vector<std::uint8_t> EncodeBmp(const Image& image) {
  // Rows of 3-byte pixels are padded to a multiple of 4 bytes: a width of 662 gives 1986 bytes,
  // padded to 1988.
  const std::uint32_t row = std::uint32_t((image.width * 3 + 3) / 4 * 4);
  const std::uint32_t size = row * std::uint32_t(image.height);
  std::vector<std::uint8_t> out = {'B', 'M'};
  Le32(out, 14 + 40 + size);
  Le32(out, 0);
  Le32(out, 14 + 40);
  InfoHeader(out, image.width, image.height, 24, size);
  for (int y = image.height - 1; y >= 0; --y) {
    std::size_t start = out.size();
    for (int x = 0; x < image.width; ++x) {
      const Rgba& p = image.at(x, y);
      out.insert(out.end(), {p.b, p.g, p.r});
    }
    out.resize(start + row, 0);
  }
  return out;
}

}  // namespace nq::pictures
