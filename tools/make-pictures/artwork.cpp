/*
 * Draws the installer's pictures by filling shapes from canvas.h with solid or gradient paints,
 * one layer per call, so each later Fill blends over the earlier ones. DrawEmblem is the shared
 * motif: Emblem, LogoForeground, PackagePicture, ComputerPicture and ProgressPicture each place it
 * at their own position and size. Most pictures use a unit grid scaled from the requested size (s
 * / 20, size / 64, size / 170), so one drawing serves any size. The two logos use fixed 662 x 441
 * pixel coordinates.
 */
#include "artwork.h"

#include <cmath>
#include <numbers>

#include "canvas.h"

namespace nq::pictures {
namespace {

constexpr Color kWhite{255, 255, 255};
constexpr Color kGold{255, 214, 64};

// Rounds toward negative infinity, unlike int(v), so a box edge left of or above the origin still
// lands on the pixel that holds it; Fill then clamps it to the image.
int Box(double v) { return int(std::floor(v)); }

}  // namespace

void DrawEmblem(Image& im, double x, double y, double s) {
  // A pixel box around the emblem, with one pixel of margin before and two after. It keeps every
  // Fill below to the emblem's square instead of scanning a whole 662 x 441 logo.
  const int bx0 = Box(x) - 1, by0 = Box(y) - 1, bx1 = Box(x + s) + 2, by1 = Box(y + s) + 2;
  // The base tile is a rounded square with a corner radius of 22% of the side and a gradient along
  // its diagonal.
  Fill(im, RoundRect(x, y, x + s, y + s, s * 0.22),
       Linear(x, y, {38, 156, 132}, x + s, y + s, {18, 62, 108}), bx0, by0, bx1, by1);
  // A gloss over the upper half, fading from 28% to 2% white between the top and the middle.
  Fill(im, RoundRect(x + s * 0.04, y + s * 0.04, x + s * 0.96, y + s * 0.5, s * 0.2),
       Linear(x, y, {255, 255, 255, 0.28}, x, y + s * 0.5, {255, 255, 255, 0.02}), bx0, by0,
       bx1, by1);
  const double cx = x + s / 2, cy = y + s / 2;
  // The ring is 0.06 s thick; for s = 55 it runs from radius 18.7 to 22 pixels around the centre.
  Fill(im, Ring(cx, cy, s * 0.40, s * 0.34), Solid({255, 255, 255, 0.9}), bx0, by0, bx1, by1);
  const double w = s * 0.05;
  auto p = [&](double u, double v) { return std::pair{x + u * s, y + v * s}; };
  const std::pair<double, double> pts[] = {p(0.33, 0.66), p(0.33, 0.36), p(0.5, 0.56),
                                           p(0.67, 0.36), p(0.67, 0.66)};
  // Four gold strokes join the five points in order; their round ends close the joints without
  // gaps.
  for (int i = 0; i + 1 < 5; ++i)
    Fill(im, Stroke(pts[i].first, pts[i].second, pts[i + 1].first, pts[i + 1].second, w),
         Solid(kGold), bx0, by0, bx1, by1);
}

Image Emblem(int size) {
  Image im(size, size);
  DrawEmblem(im, 0, 0, size);
  return im;
}

Image RoundFlagRussia(int size) {
  Image im(size, size);
  // r is half a pixel under half the size, so the 1-pixel outline drawn last, from r - 0.5 to r +
  // 0.5, ends exactly at the picture's edge.
  const double s = size, c = s / 2, r = s / 2 - 0.5;
  // Each band is a half-open rectangle clipped to the disc, so neighbouring bands share no sample
  // and their edges do not double up.
  Fill(im, Intersect(Circle(c, c, r), Rect(0, 0, s, s / 3)), Solid(kWhite));
  Fill(im, Intersect(Circle(c, c, r), Rect(0, s / 3, s, 2 * s / 3)), Solid({0, 57, 166}));
  Fill(im, Intersect(Circle(c, c, r), Rect(0, 2 * s / 3, s, s)), Solid({213, 43, 30}));
  Fill(im, Ring(c, c, r + 0.5, r - 0.5), Solid({60, 60, 60, 0.8}));
  return im;
}

Image RoundFlagUnitedStates(int size) {
  Image im(size, size);
  const double s = size, c = s / 2, r = s / 2 - 0.5;
  // Thirteen equal bands: even i, the top band first, takes the red and odd i takes white.
  for (int i = 0; i < 13; ++i)
    Fill(im, Intersect(Circle(c, c, r), Rect(0, s * i / 13, s, s * (i + 1) / 13)),
         Solid(i % 2 ? kWhite : Color{178, 34, 52}));
  // The blue field covers the left half and the top seven bands.
  Fill(im, Intersect(Circle(c, c, r), Rect(0, 0, s * 0.5, s * 7 / 13)), Solid({60, 59, 110}));
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col)
      Fill(im, Circle(s * (0.12 + col * 0.13), s * (0.1 + row * 0.14), s * 0.035), Solid(kWhite));
  Fill(im, Ring(c, c, r + 0.5, r - 0.5), Solid({60, 60, 60, 0.8}));
  return im;
}

Image ButtonGlyph(int index, int size) {
  Image im(size, size);
  // u makes a 20-unit grid, so at the size 20 used for the buttons one unit is one pixel.
  const double s = size, u = s / 20.0;
  auto stroke = [&](double x0, double y0, double x1, double y1, double hw, Color c) {
    Fill(im, Stroke(x0 * u, y0 * u, x1 * u, y1 * u, hw * u), Solid(c));
  };
  switch (index) {
    case 0:  // OK, Accept, Install: a tick
      stroke(4, 10.5, 8.5, 15, 2, {110, 220, 100});
      stroke(8.5, 15, 16.5, 5, 2, {110, 220, 100});
      break;
    case 1:  // Cancel: a cross
      stroke(5, 5, 15, 15, 2, {240, 90, 80});
      stroke(15, 5, 5, 15, 2, {240, 90, 80});
      break;
    case 2: {  // Description: a page with lines
      Fill(im, Polygon({4 * u, 2 * u, 12 * u, 2 * u, 16 * u, 6 * u, 16 * u, 18 * u, 4 * u, 18 * u}),
           Solid({245, 245, 240}));
      Fill(im, Polygon({12 * u, 2 * u, 16 * u, 6 * u, 12 * u, 6 * u}), Solid({180, 180, 175}));
      for (int i = 0; i < 4; ++i) stroke(6.5, 8.5 + i * 2.4, 13.5, 8.5 + i * 2.4, 0.6, {90, 110, 140});
      break;
    }
    case 3:  // Next: an arrow to the right
      Fill(im, Polygon({3 * u, 8 * u, 10 * u, 8 * u, 10 * u, 3.5 * u, 17.5 * u, 10 * u, 10 * u,
                        16.5 * u, 10 * u, 12 * u, 3 * u, 12 * u}),
           Linear(0, 0, {150, 220, 255}, 0, s, {40, 130, 220}));
      break;
    case 4:  // Back: an arrow to the left
      Fill(im, Polygon({17 * u, 8 * u, 10 * u, 8 * u, 10 * u, 3.5 * u, 2.5 * u, 10 * u, 10 * u,
                        16.5 * u, 10 * u, 12 * u, 17 * u, 12 * u}),
           Linear(0, 0, {150, 220, 255}, 0, s, {40, 130, 220}));
      break;
    case 5:  // Launch: a play sign in a disc
      Fill(im, Circle(10 * u, 10 * u, 8.5 * u), Linear(0, 0, {120, 210, 110}, 0, s, {40, 140, 50}));
      Fill(im, Polygon({8 * u, 6 * u, 14.5 * u, 10 * u, 8 * u, 14 * u}), Solid(kWhite));
      break;
    // Reached for index 6 and for any index outside 0..5.
    default: {  // Exit: a power sign
      const double pi = std::numbers::pi;
      Shape ring = Ring(10 * u, 10.5 * u, 7.5 * u, 5.3 * u);
      Shape gap = [=](double x, double y) {
        // atan2(dx, -dy) is zero straight above the centre, so gap is the wedge within pi / 5 (36
        // degrees) either side of up. The ring minus that wedge leaves an opening at the top for
        // the vertical stroke.
        double a = std::atan2(x - 10 * u, -(y - 10.5 * u));
        return std::abs(a) < pi / 5;
      };
      Fill(im, Minus(ring, gap), Solid({255, 170, 60}));
      stroke(10, 2.5, 10, 9.5, 1.2, {255, 170, 60});
      break;
    }
  }
  return im;
}

Image LogoBackground() {
  // Starts opaque black, so every later blend lands on alpha 255 and the picture stays opaque as
  // the header states.
  Image im(662, 441, {0, 0, 0, 255});
  Fill(im, Rect(0, 0, 662, 441), Radial(331, 200, 420, {58, 58, 62}, {18, 18, 20}));
  // Nine rings 42 pixels apart, each 2 pixels wide, at 3.5% white.
  for (int i = 1; i <= 9; ++i)
    Fill(im, Ring(331, 200, i * 42 + 1, i * 42 - 1), Solid({255, 255, 255, 0.035}));
  for (int y = 0; y < 441; y += 4) Fill(im, Rect(0, y, 662, y + 1), Solid({0, 0, 0, 0.12}));
  // For centring: "NEQUATRA" is 8 cells of 6 units minus the last gap, 47 x 2.4 = 112.8 pixels, so
  // it starts at 331 - 56.4.
  const double unit = 2.4, w = BlockTextWidth("NEQUATRA", unit);
  BlockText(im, "NEQUATRA", 331 - w / 2, 400, unit, Solid({157, 157, 157, 0.7}));
  return im;
}

Image LogoForeground() {
  Image im(662, 441, {0, 0, 0, 255});
  Fill(im, Rect(0, 0, 662, 441), Radial(331, 170, 430, {40, 132, 120}, {8, 26, 36}));
  // 24 rays, pi / 12 (15 degrees) apart, from radius 130 to 420 around the emblem's centre.
  for (int i = 0; i < 24; ++i) {
    double a = i * std::numbers::pi / 12;
    Fill(im, Stroke(331 + std::cos(a) * 130, 170 + std::sin(a) * 130, 331 + std::cos(a) * 420,
                    170 + std::sin(a) * 420, 10),
         Solid({255, 255, 255, 0.035}));
  }
  Fill(im, Circle(331, 170, 118), Radial(331, 170, 118, {255, 255, 255, 0.18}, {255, 255, 255, 0}));
  // A 170-pixel emblem centred on (331,170), the same centre as the gradient and the rays.
  DrawEmblem(im, 331 - 85, 170 - 85, 170);
  const double unit = 5, w = BlockTextWidth("NQ MOLTRAVIX 3", unit);
  // The shadow is drawn first, 2 pixels right and down, so the white text drawn next covers all of
  // it but the offset edge.
  BlockText(im, "NQ MOLTRAVIX 3", 331 - w / 2 + 2, 302, unit, Solid({0, 0, 0, 0.5}));
  BlockText(im, "NQ MOLTRAVIX 3", 331 - w / 2, 300, unit, Solid(kWhite));
  const double small = 2.4, w2 = BlockTextWidth("NEQUATRA", small);
  BlockText(im, "NEQUATRA", 331 - w2 / 2, 360, small, Solid(kGold));
  return im;
}

Image PackagePicture(int size) {
  Image im(size, size);
  const double s = size;
  // A shadow offset right and down, drawn before the emblem so the emblem covers most of it.
  Fill(im, RoundRect(s * 0.1, s * 0.14, s * 0.94, s * 0.98, s * 0.2), Solid({0, 0, 0, 0.35}));
  DrawEmblem(im, s * 0.04, s * 0.06, s * 0.86);
  return im;
}

Image ArrowPicture(int size) {
  Image im(size, size);
  const double u = size / 64.0;
  Fill(im, Polygon({6 * u, 24 * u, 32 * u, 24 * u, 32 * u, 10 * u, 58 * u, 32 * u, 32 * u,
                    54 * u, 32 * u, 40 * u, 6 * u, 40 * u}),
       Linear(0, 10 * u, {255, 230, 120}, 0, 54 * u, {230, 150, 20}));
  return im;
}

Image ComputerPicture(int size) {
  Image im(size, size);
  // A 170-unit grid. The stand is drawn before the bezel, which covers the stand's top from 122 to
  // 126.
  const double u = size / 170.0;
  Fill(im, Polygon({70 * u, 122 * u, 100 * u, 122 * u, 108 * u, 150 * u, 62 * u, 150 * u}),
       Linear(0, 122 * u, {150, 150, 155}, 0, 150 * u, {90, 90, 95}));
  Fill(im, RoundRect(40 * u, 148 * u, 130 * u, 158 * u, 4 * u), Solid({120, 120, 125}));
  Fill(im, RoundRect(8 * u, 18 * u, 162 * u, 126 * u, 10 * u),
       Linear(0, 18 * u, {80, 80, 88}, 0, 126 * u, {30, 30, 34}));
  Fill(im, Rect(16 * u, 26 * u, 154 * u, 116 * u),
       Linear(16 * u, 26 * u, {70, 150, 230}, 154 * u, 116 * u, {20, 50, 120}));
  DrawEmblem(im, 62 * u, 48 * u, 46 * u);
  return im;
}

Image ProgressPicture(int size) {
  Image im(size, size);
  const double s = size, c = s / 2;
  Shape teeth = [=](double x, double y) {
    double a = std::atan2(y - c, x - c);
    // cos(12a) repeats twelve times around the circle, and the test keeps a bit under half of each
    // period. The outer band, from radius 0.43 s to 0.5 s, therefore becomes twelve teeth.
    return std::cos(a * 12) > 0.2;
  };
  Fill(im, Union(Ring(c, c, s * 0.44, s * 0.36), Intersect(Ring(c, c, s * 0.5, s * 0.43), teeth)),
       Linear(0, 0, {200, 200, 205}, 0, s, {110, 110, 118}));
  DrawEmblem(im, c - s * 0.29, c - s * 0.29, s * 0.58);
  return im;
}

}  // namespace nq::pictures
