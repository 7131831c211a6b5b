/*
 * Paints brush strokes into a one-byte-per-pixel mask and edits the whole mask. paintStroke asks
 * strokeBox for the pixels the segment can reach. For each of them it takes pDistance to the
 * segment and turns it into a weight with brushStrength. It then raises or lowers the byte by that
 * weight, stopping at 0 and 255. The caller keeps the previous position and chooses add or remove
 * through brushRemoves.
 */
#include "engine/mask_brush.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

// For the segment (0,0)-(10,0) and pixel (5,3): length 100 and t = 50*256/100 = 128, so the
// nearest point is (5,0) and the result is 9. A negative t keeps (x1,y1), and so does a
// zero-length segment, which measures to that one point.
int64_t pDistance(int32_t px, int32_t py, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int64_t dx = int64_t(x2) - x1, dy = int64_t(y2) - y1;
  const int64_t length = dx * dx + dy * dy;
  int64_t nx = x1, ny = y1;
  if (length != 0) {
    // The nearest point in 1/256 steps along the segment; C++ division
    // truncates toward zero, as the steps are defined.
    const int64_t t = ((int64_t(px) - x1) * dx + (int64_t(py) - y1) * dy) * 256 / length;
    // Only a projection past the far end snaps to (x2,y2). t = 256 takes the next branch and lands
    // on (x2,y2) exactly anyway.
    if (t > 256) {
      nx = x2;
      ny = y2;
    } else if (t >= 0) {
      nx = x1 + dx * t / 256;
      ny = y1 + dy * t / 256;
    }
  }
  const int64_t ex = px - nx, ey = py - ny;
  return ex * ex + ey * ey;
}

// Example for radius 10: squared distance 25 gives distance 5 and weight trunc(127.5) = 127,
// doubled to 254. Distance 4 gives 153, doubled to 306 and capped at 255. This doubling is the
// flat core out to half the radius.
int32_t brushStrength(int64_t squaredDistance, float radius) {
  // The radius is squared before truncation, so radius 10.5 accepts squared distances up to 110.
  if (squaredDistance > int64_t(radius * radius)) return 0;
  // The root in double precision, the profile in single precision: these
  // are the values the brush has always painted.
  const float distance = float(int64_t(std::sqrt(double(squaredDistance))));
  const int32_t weight = int32_t(255.0f - distance * 255.0f / radius);
  // At exactly the radius the weight is 0, so the edge pixel is left unchanged.
  if (weight <= 0) return 0;
  return std::min(2 * weight, 255);
}

// Example: x 5, startX 20, radius 8, width 100 gives columns -3→0 to 28, inclusive.
PixelBox strokeBox(int32_t x, int32_t y, float startX, float startY, float radius, int32_t width, int32_t height) {
  // Truncation toward zero, then clamping: a box wholly left of the photo
  // still clamps to column 0, where the distance test paints nothing.
  auto clampTo = [](float value, int32_t last) {
    return std::clamp<int64_t>(int64_t(value), 0, std::max<int64_t>(last, 0));
  };
  PixelBox box;
  // A mask of no pixels returns the default box, which is empty because x1 = -1.
  if (width <= 0 || height <= 0) return box;
  box.x0 = int32_t(clampTo(std::min(float(x), startX) - radius, width - 1));
  box.x1 = int32_t(clampTo(std::max(float(x), startX) + radius, width - 1));
  box.y0 = int32_t(clampTo(std::min(float(y), startY) - radius, height - 1));
  box.y1 = int32_t(clampTo(std::max(float(y), startY) + radius, height - 1));
  return box;
}

PixelBox paintStroke(unsigned char* mask, int32_t width, int32_t height, int32_t x, int32_t y, float startX,
                     float startY, float radius, bool add) {
  const PixelBox box = strokeBox(x, y, startX, startY, radius, width, height);
  // The box is returned even without a mask, so a caller can still use the region.
  if (mask == nullptr || box.empty()) return box;
  // The box uses the float start, but the distance uses the start truncated to whole pixels.
  const int32_t sx = int32_t(startX), sy = int32_t(startY);
  for (int32_t j = box.y0; j <= box.y1; ++j) {
    // The mask is row-major with width bytes per row. The offset is computed in size_t so that
    // large masks do not overflow int.
    unsigned char* row = mask + std::size_t(j) * std::size_t(width);
    for (int32_t i = box.x0; i <= box.x1; ++i) {
      const int32_t change = brushStrength(pDistance(i, j, x, y, sx, sy), radius);
      if (change == 0) continue;
      // Repeated passes over the same pixel keep accumulating until they saturate.
      const int32_t value = add ? std::min(row[i] + change, 255) : std::max(row[i] - change, 0);
      row[i] = static_cast<unsigned char>(value);
    }
  }
  return box;
}

// Mode 1 removes only with the right button, mode 2 removes unless it is pressed, and every other
// mode always removes.
bool brushRemoves(int32_t brushMode, bool rightButtonDown) {
  switch (brushMode) {
    case 1: return rightButtonDown;
    case 2: return !rightButtonDown;
    default: return true;
  }
}

void fillMask(unsigned char* mask, int32_t width, int32_t height, unsigned char value) {
  if (mask == nullptr || width <= 0 || height <= 0) return;
  std::memset(mask, value, std::size_t(width) * std::size_t(height));
}

void invertMask(unsigned char* mask, int32_t width, int32_t height) {
  if (mask == nullptr || width <= 0 || height <= 0) return;
  const std::size_t count = std::size_t(width) * std::size_t(height);
  // 200 becomes 55, so inverting twice restores the mask.
  for (std::size_t i = 0; i < count; ++i) mask[i] = static_cast<unsigned char>(255 - mask[i]);
}
