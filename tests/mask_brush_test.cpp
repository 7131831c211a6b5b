// The mask brush's arithmetic: the profile of a dab, a segment with rounded
// ends, the distance to a segment on short and very long segments, and
// strokes anywhere (also off the photo) against a plain per-pixel painter
// that looks at every pixel instead of a box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/mask_brush.h"

namespace {

constexpr int32_t kSide = 120;

std::vector<unsigned char> maskOf(unsigned char value, int32_t width = kSide, int32_t height = kSide) {
  return std::vector<unsigned char>(std::size_t(width) * std::size_t(height), value);
}

unsigned char at(const std::vector<unsigned char>& mask, int32_t x, int32_t y, int32_t width = kSide) {
  return mask[std::size_t(y) * std::size_t(width) + std::size_t(x)];
}

// The distance to a segment as the brush has always measured it, in 32-bit
// arithmetic: valid while the projection stays below 2^31 / 256.
int32_t distance32(int32_t px, int32_t py, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t dx = x2 - x1, dy = y2 - y1, length = dx * dx + dy * dy;
  int32_t nx = x1, ny = y1;
  if (length != 0) {
    const int32_t t = ((px - x1) * dx + (py - y1) * dy) * 256 / length;
    if (t > 256) {
      nx = x2;
      ny = y2;
    } else if (t >= 0) {
      nx = x1 + dx * t / 256;
      ny = y1 + dy * t / 256;
    }
  }
  return (px - nx) * (px - nx) + (py - ny) * (py - ny);
}

// Every pixel of the mask, no box: a stroke's change wherever it reaches.
void paintEverywhere(std::vector<unsigned char>& mask, int32_t width, int32_t height, int32_t x, int32_t y,
                     int32_t sx, int32_t sy, int32_t radius, bool add) {
  const float r = float(radius);
  for (int32_t j = 0; j < height; ++j)
    for (int32_t i = 0; i < width; ++i) {
      const int32_t d2 = distance32(i, j, x, y, sx, sy);
      if (d2 > int32_t(r * r)) continue;
      const int32_t w = int32_t(255.0f - float(int32_t(std::sqrt(double(d2)))) * 255.0f / r);
      if (w <= 0) continue;
      const int32_t v = std::min(2 * w, 255);
      unsigned char& b = mask[std::size_t(j) * std::size_t(width) + std::size_t(i)];
      b = static_cast<unsigned char>(add ? std::min(b + v, 255) : std::max(b - v, 0));
    }
}

}  // namespace

TEST(MaskBrush, DabProfileAddingAndRemoving) {
  const int32_t columns[] = {50, 54, 55, 56, 57, 58, 59, 60, 61};
  const unsigned char added[] = {255, 255, 254, 204, 152, 102, 50, 0, 0};
  const unsigned char removed[] = {0, 0, 1, 51, 103, 153, 205, 255, 255};

  std::vector<unsigned char> adding = maskOf(0), removing = maskOf(255);
  paintStroke(adding.data(), kSide, kSide, 50, 50, 50.0f, 50.0f, 10.0f, true);
  paintStroke(removing.data(), kSide, kSide, 50, 50, 50.0f, 50.0f, 10.0f, false);
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(at(adding, columns[k], 50), added[k]) << "x = " << columns[k];
    EXPECT_EQ(at(removing, columns[k], 50), removed[k]) << "x = " << columns[k];
  }
  // Round: the same profile up the column and to the left.
  for (int k = 0; k < 9; ++k) {
    const int32_t offset = columns[k] - 50;
    EXPECT_EQ(at(adding, 50, 50 - offset), added[k]);
    EXPECT_EQ(at(adding, 50 - offset, 50), added[k]);
  }
}

TEST(MaskBrush, SegmentHasFullCoreAndRoundedEnds) {
  std::vector<unsigned char> mask = maskOf(0);
  paintStroke(mask.data(), kSide, kSide, 110, 10, 10.0f, 10.0f, 5.0f, true);
  const unsigned char column60[] = {0, 102, 204, 255, 255, 255, 255, 255, 204, 102, 0};
  for (int32_t row = 5; row <= 15; ++row) EXPECT_EQ(at(mask, 60, row), column60[row - 5]) << "row " << row;
  EXPECT_EQ(at(mask, 6, 10), 102);
  EXPECT_EQ(at(mask, 114, 10), 102);
  EXPECT_EQ(at(mask, 5, 10), 0);
  EXPECT_EQ(at(mask, 115, 10), 0);
  // Rounded, not square: the ends' corners stay unpainted.
  EXPECT_EQ(at(mask, 6, 6), 0);
  EXPECT_EQ(at(mask, 114, 14), 0);
}

TEST(MaskBrush, DistanceEqualsThe32BitOneOnShortSegmentsAndStaysSaneOnLongOnes) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int32_t> near(-300, 300);
  for (int i = 0; i < 200000; ++i) {
    const int32_t px = near(random), py = near(random), x1 = near(random), y1 = near(random);
    const int32_t x2 = near(random), y2 = near(random);
    ASSERT_EQ(pDistance(px, py, x1, y1, x2, y2), distance32(px, py, x1, y1, x2, y2))
        << px << "," << py << " to " << x1 << "," << y1 << "-" << x2 << "," << y2;
  }

  // Segments across a very large photo, where 32 bits overflow: the point
  // found lies within a 256th of the segment of the true nearest point,
  // give or take its truncation to whole pixels.
  std::uniform_int_distribution<int32_t> far(0, 40000);
  for (int i = 0; i < 20000; ++i) {
    const double px = far(random), py = far(random), x1 = far(random), y1 = far(random);
    const double x2 = far(random), y2 = far(random);
    const double dx = x2 - x1, dy = y2 - y1, length2 = dx * dx + dy * dy;
    const double t = length2 == 0 ? 0.0 : std::clamp(((px - x1) * dx + (py - y1) * dy) / length2, 0.0, 1.0);
    const double trueDistance = std::hypot(px - (x1 + t * dx), py - (y1 + t * dy));
    const double slack = std::sqrt(length2) / 256.0 + 2.0;
    const double measured = std::sqrt(double(
        pDistance(int32_t(px), int32_t(py), int32_t(x1), int32_t(y1), int32_t(x2), int32_t(y2))));
    ASSERT_GE(measured, trueDistance - 1.5);
    ASSERT_LE(measured, trueDistance + slack);
  }
}

TEST(MaskBrush, StrokesAnywhereMatchAPainterThatVisitsEveryPixel) {
  constexpr int32_t kWidth = 90, kHeight = 70;
  std::mt19937 random(11);
  std::uniform_int_distribution<int32_t> xs(-40, kWidth + 40), ys(-40, kHeight + 40), radii(1, 30);
  std::uniform_int_distribution<int> level(0, 255), coin(0, 1);
  std::vector<unsigned char> painted(std::size_t(kWidth) * kHeight);
  for (unsigned char& b : painted) b = static_cast<unsigned char>(level(random));
  std::vector<unsigned char> reference = painted;

  for (int stroke = 0; stroke < 400; ++stroke) {
    const int32_t x = xs(random), y = ys(random), radius = radii(random);
    // Every fourth call a single dab, the others segments.
    const bool dab = stroke % 4 == 0;
    const int32_t sx = dab ? x : xs(random), sy = dab ? y : ys(random);
    const bool add = coin(random) == 1;
    const PixelBox box = paintStroke(painted.data(), kWidth, kHeight, x, y, float(sx), float(sy), float(radius), add);
    paintEverywhere(reference, kWidth, kHeight, x, y, sx, sy, radius, add);
    ASSERT_EQ(painted, reference) << "stroke " << stroke << ": " << x << "," << y << " from " << sx << "," << sy
                                  << " radius " << radius;
    EXPECT_FALSE(box.empty());
    EXPECT_GE(box.x0, 0);
    EXPECT_LE(box.x1, kWidth - 1);
    EXPECT_GE(box.y0, 0);
    EXPECT_LE(box.y1, kHeight - 1);
  }
}

TEST(MaskBrush, ModeFollowsToolAndRightButton) {
  const struct {
    int32_t tool;
    bool right;
    bool removes;
  } cases[] = {{1, false, false}, {1, true, true}, {2, false, true}, {2, true, false}, {0, true, true}};
  for (const auto& c : cases) EXPECT_EQ(brushRemoves(c.tool, c.right), c.removes) << c.tool << " " << c.right;
}

TEST(MaskBrush, WholeMaskFillAndInvert) {
  std::vector<unsigned char> mask = {0, 1, 128, 254, 255, 7};
  invertMask(mask.data(), 3, 2);
  EXPECT_EQ(mask, (std::vector<unsigned char>{255, 254, 127, 1, 0, 248}));
  fillMask(mask.data(), 3, 2, 0);
  EXPECT_EQ(mask, std::vector<unsigned char>(6, 0));
}
