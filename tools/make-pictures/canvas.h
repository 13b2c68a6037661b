// Anti-aliased drawing of filled shapes on an Image: a shape is an inside test, a paint is a
// colour per point; coverage comes from 4 x 4 samples per pixel.
#pragma once

#include <functional>
#include <string_view>

#include "png_writer.h"

namespace nq::pictures {

struct Color {
  double r = 0, g = 0, b = 0, a = 1;  // 0..255 for the channels, 0..1 for alpha
};

using Shape = std::function<bool(double x, double y)>;
using Paint = std::function<Color(double x, double y)>;

Paint Solid(Color c);
// A linear gradient from c0 at (x0,y0) to c1 at (x1,y1).
Paint Linear(double x0, double y0, Color c0, double x1, double y1, Color c1);
// A radial gradient from c0 at the centre to c1 at radius r.
Paint Radial(double cx, double cy, double r, Color c0, Color c1);

Shape Circle(double cx, double cy, double r);
Shape Ring(double cx, double cy, double r_outer, double r_inner);
Shape Rect(double x0, double y0, double x1, double y1);
Shape RoundRect(double x0, double y0, double x1, double y1, double radius);
// A thick line segment with round ends.
Shape Stroke(double x0, double y0, double x1, double y1, double half_width);
// A convex or concave polygon (even-odd rule) from a list of x,y pairs.
Shape Polygon(std::vector<double> xy);
Shape Intersect(Shape a, Shape b);
Shape Minus(Shape a, Shape b);
Shape Union(Shape a, Shape b);

// Blends paint over the image where shape covers it, within the given pixel box.
void Fill(Image& image, const Shape& shape, const Paint& paint, int x0, int y0, int x1, int y1);
void Fill(Image& image, const Shape& shape, const Paint& paint);

// Text in a small built-in block font (capitals, digits, space), each cell 5 x 7 units of
// size `unit`, drawn as rounded dots; returns the width drawn.
double BlockText(Image& image, std::string_view text, double x, double y, double unit,
                 const Paint& paint);
double BlockTextWidth(std::string_view text, double unit);

}  // namespace nq::pictures
