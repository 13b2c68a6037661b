// The transitions' pixel work.
#include <gtest/gtest.h>

#include "installer/win32/bitmap32.h"

namespace nq::installer::win32 {
namespace {

// At 0 and 1 the mix returns each picture unchanged. Halfway from black to white, each colour
// channel is 0x7F, so 127.5 is not rounded up. Alpha stays 0xFF because both sides are opaque.
TEST(Bitmap32, MixGoesFromOnePictureToTheOther) {
  Bitmap32 a(4, 3, 0xFF000000u), b(4, 3, 0xFFFFFFFFu);
  EXPECT_EQ(Mix(a, b, 0.0).pixels, a.pixels);
  EXPECT_EQ(Mix(a, b, 1.0).pixels, b.pixels);
  const std::uint32_t half = Mix(a, b, 0.5).pixels[5];
  EXPECT_EQ(half & 0xFF, 0x7Fu);
  EXPECT_EQ(half >> 24, 0xFFu);
}

// A flat picture is unchanged by a blur of 0, and also by a blur of 50, which is wider than the 30
// by 20 picture itself.
TEST(Bitmap32, BlurKeepsAFlatPictureAndSpreadsAPoint) {
  Bitmap32 flat(30, 20, 0xFF336699u);
  EXPECT_EQ(Blur(flat, 50).pixels, flat.pixels);
  EXPECT_EQ(Blur(flat, 0).pixels, flat.pixels);
  // A single white pixel sits at the centre (15, 15) of a 31 by 31 black picture. Blurred with 6,
  // the centre dims and the pixel two to its right brightens. The corner, 15 pixels away on each
  // axis, stays black.
  Bitmap32 dot(31, 31, 0xFF000000u);
  dot.pixels[15 * 31 + 15] = 0xFFFFFFFFu;
  Bitmap32 blurred = Blur(dot, 6);
  EXPECT_LT(blurred.pixels[15 * 31 + 15] & 0xFF, 0xFFu);
  EXPECT_GT(blurred.pixels[15 * 31 + 17] & 0xFF, 0u);
  EXPECT_EQ(blurred.pixels[0] & 0xFF, 0u) << "far corners stay dark";
}

TEST(Bitmap32, ComposeBlendsByAlphaAndClips) {
  Bitmap32 dst(4, 4, 0xFF0000FFu);
  Bitmap32 src(2, 2, 0x80800000u);  // half-covering red, premultiplied
  Compose(dst, src, 3, 3);           // only one pixel lands inside
  EXPECT_EQ(dst.pixels[0], 0xFF0000FFu);
  // Only pixel 15, at (3, 3), is covered. Its red is the premultiplied 0x80 plus nothing from the
  // blue below. Its blue keeps 0xFF times (1 - 0x80/0xFF), about 0x7F.
  const std::uint32_t p = dst.pixels[15];
  EXPECT_EQ((p >> 16) & 0xFF, 0x80u);
  EXPECT_NEAR(double(p & 0xFF), 0x7F, 1);
}

TEST(Bitmap32, ResizeIsSmoothAndKeepsFlatAreasAndEdges) {
  Bitmap32 same(3, 2, 0xFF102030u);
  same.pixels[4] = 0x80402010u;
  EXPECT_EQ(Resize(same, 3, 2).pixels, same.pixels) << "the design size is copied exactly";

  Bitmap32 flat(10, 6, 0xFF336699u);
  for (auto [w, h] : {std::pair{15, 9}, std::pair{20, 12}, std::pair{4, 3}}) {
    const Bitmap32 scaled = Resize(flat, w, h);
    ASSERT_EQ(scaled.width, w);
    ASSERT_EQ(scaled.height, h);
    for (std::uint32_t p : scaled.pixels) ASSERT_EQ(p, 0xFF336699u) << w << "x" << h;
  }

  // Black left half, white right half: doubled, the edge gets in-between greys (no blocky
  // nearest-pixel copy) while the far columns keep their colours.
  Bitmap32 edge(4, 1, 0xFF000000u);
  // Columns 0 and 1 are black and columns 2 and 3 are white. At 8 by 2, column 3 falls on the edge
  // and column 7 on the far white side.
  edge.pixels[2] = edge.pixels[3] = 0xFFFFFFFFu;
  const Bitmap32 big = Resize(edge, 8, 2);
  EXPECT_EQ(big.pixels[0], 0xFF000000u);
  EXPECT_EQ(big.pixels[7], 0xFFFFFFFFu);
  const std::uint32_t grey = big.pixels[3] & 0xFF;
  EXPECT_GT(grey, 0u);
  EXPECT_LT(grey, 0xFFu);
  EXPECT_EQ(big.pixels[3], big.pixels[8 + 3]) << "rows of a one-row picture stay alike";
  EXPECT_EQ(big.pixels[3] >> 24, 0xFFu) << "opaque stays opaque";
}

}  // namespace
}  // namespace nq::installer::win32
