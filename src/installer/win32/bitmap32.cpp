/*
 * Does the pixel work on premultiplied 0xAARRGGBB pictures (resizing, alpha composition,
 * cross-fading and blurring) and draws them onto device contexts with GDI. Every pixel operation
 * treats a pixel's four bytes as independent channels, which premultiplied colour allows. Resize
 * and Blur work in separable passes, one along rows and one along columns. Each paint call builds
 * a top-down 32-bit BITMAPINFO for the picture.
 */
#include "installer/win32/bitmap32.h"

#include <algorithm>
#include <cmath>

namespace nq::installer::win32 {
namespace {

BITMAPINFO TopDownInfo(int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A negative height makes the DIB top-down, matching the pixel vector's row order.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// One box pass along rows (horizontal) of a channel-interleaved picture.
void BoxRows(const std::vector<std::uint32_t>& in, std::vector<std::uint32_t>& out, int w, int h,
             int r, bool horizontal) {
  // A horizontal pass treats each row of w pixels as a line; a vertical pass treats each column of
  // h pixels as one, indexed through the same row-major vector.
  const int len = horizontal ? w : h, lines = horizontal ? h : w;
  const int window = 2 * r + 1;
  for (int line = 0; line < lines; ++line) {
    auto at = [&](int i) -> std::uint32_t {
      // Indices past either end repeat the edge pixel, so the window always holds 2r+1 samples and
      // dividing by window stays correct.
      i = std::clamp(i, 0, len - 1);
      return horizontal ? in[std::size_t(line) * w + i] : in[std::size_t(i) * w + line];
    };
    std::uint32_t sum[4] = {0, 0, 0, 0};
    // This primes the window for output 0 with positions -r..r.
    for (int i = -r; i <= r; ++i) {
      std::uint32_t p = at(i);
      for (int c = 0; c < 4; ++c) sum[c] += (p >> (8 * c)) & 0xFF;
    }
    for (int i = 0; i < len; ++i) {
      std::uint32_t v = 0;
      for (int c = 0; c < 4; ++c) v |= (sum[c] / window) << (8 * c);
      if (horizontal) out[std::size_t(line) * w + i] = v;
      else out[std::size_t(i) * w + line] = v;
      // Slides the window one step: the pixel at i+r+1 enters and the one at i-r leaves.
      std::uint32_t add = at(i + r + 1), drop = at(i - r);
      for (int c = 0; c < 4; ++c) sum[c] += ((add >> (8 * c)) & 0xFF) - ((drop >> (8 * c)) & 0xFF);
    }
  }
}

}  // namespace

Bitmap32 Resize(const Bitmap32& src, int w, int h) {
  // The same size returns an unfiltered copy.
  if (w == src.width && h == src.height) return src;
  // Negative sizes become 0. An empty source or target returns a zero-filled, fully transparent
  // picture.
  Bitmap32 out(std::max(w, 0), std::max(h, 0), 0);
  if (src.Empty() || out.Empty()) return out;
  // Separable passes with a tent filter, widened to the scale when shrinking so every source
  // pixel counts; the pixels are premultiplied, so the channels mix independently.
  auto pass = [](const std::vector<std::uint32_t>& in, int in_len, int lines, int out_len,
                 bool horizontal, int stride_in, int stride_out) {
    std::vector<std::uint32_t> result(std::size_t(out_len) * lines);
    const double scale = double(in_len) / out_len;
    const double support = std::max(1.0, scale);
    for (int o = 0; o < out_len; ++o) {
      // Shrinking 4 pixels to 2 gives scale 2 and support 2: output 0 centres at 0.5 and takes
      // sources 0..2 with weights 0.75, 0.75, 0.25. Enlarging 2 to 4 gives scale 0.5 and support
      // 1: output 0 centres at -0.25, only source 0 falls in range, and the edge repeats.
      const double centre = (o + 0.5) * scale - 0.5;
      const int first = std::max(0, int(std::floor(centre - support)) + 1);
      const int last = std::min(in_len - 1, int(std::floor(centre + support)));
      for (int line = 0; line < lines; ++line) {
        double sum[4] = {0, 0, 0, 0}, total = 0;
        for (int i = first; i <= last; ++i) {
          const double weight = 1.0 - std::abs(i - centre) / support;
          if (weight <= 0) continue;
          const std::uint32_t p = horizontal ? in[std::size_t(line) * stride_in + i]
                                             : in[std::size_t(i) * stride_in + line];
          for (int c = 0; c < 4; ++c) sum[c] += weight * double((p >> (8 * c)) & 0xFF);
          total += weight;
        }
        std::uint32_t v = 0;
        for (int c = 0; c < 4; ++c)
          v |= std::uint32_t(std::clamp(sum[c] / total + 0.5, 0.0, 255.0)) << (8 * c);
        if (horizontal) result[std::size_t(line) * stride_out + o] = v;
        else result[std::size_t(o) * stride_out + line] = v;
      }
    }
    return result;
  };
  // Rows are scaled to width w first; the column pass then reads that w-wide intermediate with
  // stride w.
  const std::vector<std::uint32_t> wide = pass(src.pixels, src.width, src.height, w, true, src.width, w);
  out.pixels = pass(wide, src.height, w, h, false, w, w);
  return out;
}

void Compose(Bitmap32& dst, const Bitmap32& src, int x, int y) {
  for (int sy = 0; sy < src.height; ++sy) {
    int dy = y + sy;
    // Pixels falling outside dst are skipped, so src may hang over any edge or start at negative
    // offsets.
    if (dy < 0 || dy >= dst.height) continue;
    for (int sx = 0; sx < src.width; ++sx) {
      int dx = x + sx;
      if (dx < 0 || dx >= dst.width) continue;
      std::uint32_t s = src.pixels[std::size_t(sy) * src.width + sx];
      std::uint32_t& d = dst.pixels[std::size_t(dy) * dst.width + dx];
      // Premultiplied "over": each destination channel keeps 255 minus source alpha out of 255.
      // Source 0x80800000 (alpha 128, red 128) over red 200 gives 128 + 200*127/255 = 227.
      std::uint32_t inv = 255 - (s >> 24);
      std::uint32_t v = 0;
      for (int c = 0; c < 4; ++c) {
        std::uint32_t sc = (s >> (8 * c)) & 0xFF, dc = (d >> (8 * c)) & 0xFF;
        v |= std::min<std::uint32_t>(255, sc + dc * inv / 255) << (8 * c);
      }
      d = v;
    }
  }
}

Bitmap32 Mix(const Bitmap32& a, const Bitmap32& b, double t) {
  Bitmap32 out(a.width, a.height);
  // t is clamped and scaled to 256ths, so t = 0.5 gives 128 each and t = 1 gives wb = 256 and wa =
  // 0, passing b through exactly. Each channel is (a*wa + b*wb) >> 8.
  const std::uint32_t wb = std::uint32_t(std::clamp(t, 0.0, 1.0) * 256), wa = 256 - wb;
  // out takes a's size and only pixels present in both are mixed; any rest keeps the opaque black
  // fill.
  for (std::size_t i = 0; i < out.pixels.size() && i < b.pixels.size(); ++i) {
    std::uint32_t pa = a.pixels[i], pb = b.pixels[i], v = 0;
    for (int c = 0; c < 4; ++c)
      v |= ((((pa >> (8 * c)) & 0xFF) * wa + ((pb >> (8 * c)) & 0xFF) * wb) >> 8) << (8 * c);
    out.pixels[i] = v;
  }
  return out;
}

Bitmap32 Blur(const Bitmap32& src, int radius) {
  if (radius <= 0 || src.Empty()) return src;
  // Two box passes of half the radius each approximate a Gaussian of that radius.
  const int r = std::max(1, radius / 2);
  std::vector<std::uint32_t> a = src.pixels, b(a.size());
  // Each round blurs rows from a into b, then columns from b back into a, so the result ends in a.
  for (int pass = 0; pass < 2; ++pass) {
    BoxRows(a, b, src.width, src.height, r, true);
    BoxRows(b, a, src.width, src.height, r, false);
  }
  Bitmap32 out;
  out.width = src.width;
  out.height = src.height;
  out.pixels = std::move(a);
  return out;
}

void PaintOpaque(HDC dc, const Bitmap32& bitmap, int x, int y) {
  if (bitmap.Empty()) return;
  BITMAPINFO info = TopDownInfo(bitmap.width, bitmap.height);
  // SetDIBitsToDevice copies the pixels as they are and takes no account of alpha.
  SetDIBitsToDevice(dc, x, y, DWORD(bitmap.width), DWORD(bitmap.height), 0, 0, 0,
                    UINT(bitmap.height), bitmap.pixels.data(), &info, DIB_RGB_COLORS);
}

void PaintBlended(HDC dc, const Bitmap32& bitmap, int x, int y, BYTE opacity) {
  if (bitmap.Empty()) return;
  BITMAPINFO info = TopDownInfo(bitmap.width, bitmap.height);
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!section) return;
  std::copy(bitmap.pixels.begin(), bitmap.pixels.end(), static_cast<std::uint32_t*>(bits));
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, section);
  // AC_SRC_ALPHA uses each pixel's premultiplied alpha, further scaled by opacity as the constant
  // alpha.
  BLENDFUNCTION blend{AC_SRC_OVER, 0, opacity, AC_SRC_ALPHA};
  // gdi32's own entry point, for which msimg32's AlphaBlend only forwards: no msimg32 import.
  GdiAlphaBlend(dc, x, y, bitmap.width, bitmap.height, mem, 0, 0, bitmap.width, bitmap.height, blend);
  // The memory DC's original bitmap is selected back before the DC and the section are deleted.
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(section);
}

}  // namespace nq::installer::win32
