// A 32-bit picture in memory (premultiplied BGRA, rows top to bottom), the pixel-level work of
// the transitions, and drawing such a picture onto a device context.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace nq::installer::win32 {

struct Bitmap32 {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, premultiplied
  Bitmap32() = default;
  Bitmap32(int w, int h, std::uint32_t fill = 0xFF000000u)
      : width(w), height(h), pixels(std::size_t(w) * std::size_t(h), fill) {}
  bool Empty() const { return width <= 0 || height <= 0; }
};

// Draws src over dst with its top-left corner at (x, y), blending by alpha.
void Compose(Bitmap32& dst, const Bitmap32& src, int x, int y);
// A mix of two pictures of one size: a where t = 0, b where t = 1.
Bitmap32 Mix(const Bitmap32& a, const Bitmap32& b, double t);
// A blur approximating a Gaussian of the given radius (two box passes each way).
Bitmap32 Blur(const Bitmap32& src, int radius);

// The picture scaled smoothly to w x h (bilinear, each output pixel sampled at its centre; an
// average of the covered pixels when shrinking). The same size gives an exact copy.
Bitmap32 Resize(const Bitmap32& src, int w, int h);

// Copies an opaque picture to the device context at (x, y).
void PaintOpaque(HDC dc, const Bitmap32& bitmap, int x, int y);
// Draws a picture with its alpha channel onto the device context at (x, y).
void PaintBlended(HDC dc, const Bitmap32& bitmap, int x, int y, BYTE opacity = 255);

}  // namespace nq::installer::win32
