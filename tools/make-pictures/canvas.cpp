/*
 * Builds shapes as inside tests and paints as colour functions, and combines shapes with boolean
 * lambdas. Nothing is drawn until Fill runs; shapes and paints only hold their parameters. Fill
 * samples each pixel 4 x 4 times and blends the paint over the image in proportion to the covered
 * samples. BlockText turns each set bit of its built-in font into one small rounded-square Fill.
 */
#include "canvas.h"

#include <algorithm>
#include <cmath>

namespace nq::pictures {

Paint Solid(Color c) {
  return [c](double, double) { return c; };
}

static Color Mix(Color a, Color b, double t) {
  // t is clamped to 0..1, so gradients keep their end colours beyond their ends.
  t = std::clamp(t, 0.0, 1.0);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
          a.a + (b.a - a.a) * t};
}

Paint Linear(double x0, double y0, Color c0, double x1, double y1, Color c1) {
  double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
  return [=](double x, double y) {
    // t is the point's projection onto the axis divided by the axis length squared. It is 0 at
    // (x0,y0), 1 at (x1,y1) and constant along lines square to the axis; a zero-length axis paints
    // c0 everywhere.
    return Mix(c0, c1, len2 > 0 ? ((x - x0) * dx + (y - y0) * dy) / len2 : 0.0);
  };
}

Paint Radial(double cx, double cy, double r, Color c0, Color c1) {
  // t is the distance divided by r, so with the clamp in Mix every point at or beyond r gets c1.
  return [=](double x, double y) { return Mix(c0, c1, std::hypot(x - cx, y - cy) / r); };
}

Shape Circle(double cx, double cy, double r) {
  return [=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
}

Shape Ring(double cx, double cy, double r_outer, double r_inner) {
  return [=](double x, double y) {
    double d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
    return d <= r_outer * r_outer && d >= r_inner * r_inner;
  };
}

Shape Rect(double x0, double y0, double x1, double y1) {
  // Half-open on the right and bottom, so two rectangles that meet at an edge never both take the
  // same sample.
  return [=](double x, double y) { return x >= x0 && x < x1 && y >= y0 && y < y1; };
}

Shape RoundRect(double x0, double y0, double x1, double y1, double radius) {
  return [=](double x, double y) {
    if (x < x0 || x >= x1 || y < y0 || y >= y1) return false;
    // The nearest point of the rectangle shrunk by radius on every side. A point is inside when it
    // lies within radius of it, which gives the whole middle and a quarter circle in each corner.
    double cx = std::clamp(x, x0 + radius, x1 - radius);
    double cy = std::clamp(y, y0 + radius, y1 - radius);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
  };
}

Shape Stroke(double x0, double y0, double x1, double y1, double half_width) {
  return [=](double x, double y) {
    double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
    // t projects the point onto the segment, clamped to its ends, so points beyond an end are
    // measured to that end and the ends come out round.
    double t = len2 > 0 ? std::clamp(((x - x0) * dx + (y - y0) * dy) / len2, 0.0, 1.0) : 0.0;
    double px = x0 + t * dx - x, py = y0 + t * dy - y;
    return px * px + py * py <= half_width * half_width;
  };
}

Shape Polygon(std::vector<double> xy) {
  return [xy = std::move(xy)](double x, double y) {
    bool inside = false;
    std::size_t n = xy.size() / 2;
    // Even-odd crossing test. j trails i and starts at the last vertex, so the closing edge is
    // tested too. The crossing condition implies yi differs from yj before the division.
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
      double xi = xy[2 * i], yi = xy[2 * i + 1], xj = xy[2 * j], yj = xy[2 * j + 1];
      if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
  };
}

Shape Intersect(Shape a, Shape b) {
  // The combinators capture both shapes by value, so the result stays usable after the arguments
  // are gone.
  return [a, b](double x, double y) { return a(x, y) && b(x, y); };
}
Shape Minus(Shape a, Shape b) {
  return [a, b](double x, double y) { return a(x, y) && !b(x, y); };
}
Shape Union(Shape a, Shape b) {
  return [a, b](double x, double y) { return a(x, y) || b(x, y); };
}

void Fill(Image& image, const Shape& shape, const Paint& paint, int x0, int y0, int x1, int y1) {
  // The box is clamped to the image, so callers may pass boxes that extend past its edges.
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, image.width);
  y1 = std::min(y1, image.height);
  constexpr int kSamples = 4;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      int hits = 0;
      for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx)
          if (shape(x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples)) ++hits;
      // A pixel with no covered sample keeps its value, and the paint is not evaluated for it.
      if (hits == 0) continue;
      Color c = paint(x + 0.5, y + 0.5);
      // Coverage scales the paint's alpha: 8 of 16 samples with alpha 0.9 give 0.45.
      double alpha = c.a * hits / (kSamples * kSamples);
      Rgba& p = image.at(x, y);
      double below = p.a / 255.0;
      // Source-over with straight colour: alpha 0.5 over an opaque pixel gives out_a 1 and
      // channels half paint, half old value.
      double out_a = alpha + below * (1 - alpha);
      auto channel = [&](double src, std::uint8_t dst) {
        // Avoids dividing by zero when both the paint and the pixel are fully transparent.
        if (out_a <= 0) return std::uint8_t(0);
        double v = (src * alpha + dst * below * (1 - alpha)) / out_a;
        return std::uint8_t(std::lround(std::clamp(v, 0.0, 255.0)));
      };
      p = {channel(c.r, p.r), channel(c.g, p.g), channel(c.b, p.b),
           std::uint8_t(std::lround(out_a * 255))};
    }
  }
}

void Fill(Image& image, const Shape& shape, const Paint& paint) {
  Fill(image, shape, paint, 0, 0, image.width, image.height);
}

namespace {

// Rows of 5 bits, top to bottom; the leftmost column is the highest bit.
struct Glyph {
  char ch;
  std::uint8_t rows[7];
};

constexpr Glyph kFont[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}}, {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}}, {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}}, {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'3', {0x1E, 0x01, 0x01, 0x0E, 0x01, 0x01, 0x1E}}, {' ', {0, 0, 0, 0, 0, 0, 0}},
};

const Glyph* Find(char ch) {
  for (const Glyph& g : kFont)
    if (g.ch == ch) return &g;
  return nullptr;
}

}  // namespace

double BlockTextWidth(std::string_view text, double unit) {
  // Six units per character (five for the glyph, one gap), less the gap after the last: 3
  // characters at unit 2 give 34.
  return text.empty() ? 0 : (double(text.size()) * 6 - 1) * unit;
}

double BlockText(Image& image, std::string_view text, double x, double y, double unit,
                 const Paint& paint) {
  double cx = x;
  for (char ch : text) {
    // A character missing from kFont draws nothing but still takes its cell, so the width matches
    // BlockTextWidth.
    if (const Glyph* g = Find(ch)) {
      for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 5; ++col)
          if (g->rows[row] & (0x10 >> col)) {
            double px = cx + col * unit, py = y + row * unit;
            // Each dot is 2% larger than its cell so neighbouring dots overlap and leave no seam;
            // the pixel box limits the Fill to the dot's few pixels.
            Fill(image, RoundRect(px, py, px + unit * 1.02, py + unit * 1.02, unit * 0.3), paint,
                 int(px) - 1, int(py) - 1, int(px + unit) + 2, int(py + unit) + 2);
          }
    }
    cx += 6 * unit;
  }
  // cx has moved 6 units per character, so for non-empty text this equals BlockTextWidth.
  return cx - x - unit;
}

}  // namespace nq::pictures
