/*
 * Builds the editor's cursor images as plain RGBA buffers. drawCircleCursor renders a white ring,
 * softened at its edges, for the brush and eraser. scaleCursorImage box-averages any source image
 * onto a side x side square for the hand cursors. Both return an empty CursorImage when their
 * inputs give no usable image, and callers test for that with empty().
 */
#include "app/cursor_images.h"

#include <algorithm>
#include <cmath>

CursorImage drawCircleCursor(float size) {
  const double d = 0.9 * double(size);
  // Also refuses NaN.
  if (!(d > 0.0) || d + 5.0 > kLargestCircleCursor) return {};

  CursorImage image;
  // lround rounds halves away from zero, so a d of 18.5 gives a side of 24.
  image.width = image.height = int32_t(std::lround(d + 5.0));
  const double centreX = 1.0 + d / 2.0, centreY = 4.0 + d / 2.0;
  image.hotX = int32_t(std::lround(centreX));
  image.hotY = int32_t(std::lround(centreY));
  image.rgba.assign(std::size_t(image.width) * std::size_t(image.height) * 4, 0);

  // A one-point white line centred on the circle, its edge softened by the
  // distance of each pixel centre from the line.
  const double radius = d / 2.0;
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      const double distance = std::hypot(x + 0.5 - centreX, y + 0.5 - centreY);
      // Coverage falls linearly from 1 on the circle to 0 one point away on either side. A pixel
      // centre 0.25 from the radius gets alpha lround(0.75 x 255) = 191.
      const double coverage = std::clamp(1.0 - std::fabs(distance - radius), 0.0, 1.0);
      uint8_t* pixel = &image.rgba[(std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 4];
      pixel[0] = pixel[1] = pixel[2] = 255;
      pixel[3] = uint8_t(std::lround(coverage * 255.0));
    }
  }
  return image;
}

CursorImage scaleCursorImage(const std::vector<uint8_t>& rgba, int32_t width, int32_t height, int32_t side) {
  // A buffer shorter than width x height pixels is refused here, so the averaging loop never reads
  // past its end.
  if (width <= 0 || height <= 0 || side <= 0 || rgba.size() < std::size_t(width) * std::size_t(height) * 4) return {};
  CursorImage image;
  image.width = image.height = side;
  image.hotX = image.hotY = side / 2;
  image.rgba.resize(std::size_t(side) * std::size_t(side) * 4);

  // Each cursor pixel averages the source pixels its area covers; colours
  // are weighted by alpha so that transparent pixels lend no colour.
  const double stepX = double(width) / side, stepY = double(height) / side;
  for (int32_t y = 0; y < side; ++y) {
    // Each cursor row averages source rows y0 up to y1, and always at least one row. With 64 rows
    // onto side 24, stepY is about 2.667, so cursor row 1 reads rows 2 to 5 (ceil 5.33 = 6).
    // Neighbouring boxes may share an edge row.
    const int32_t y0 = int32_t(y * stepY), y1 = std::max(y0 + 1, int32_t(std::ceil((y + 1) * stepY)));
    for (int32_t x = 0; x < side; ++x) {
      const int32_t x0 = int32_t(x * stepX), x1 = std::max(x0 + 1, int32_t(std::ceil((x + 1) * stepX)));
      double sum[4] = {0, 0, 0, 0};
      int32_t count = 0;
      // The min keeps a box inside the source when rounding pushes y1 or x1 past the last row or
      // column.
      for (int32_t sy = y0; sy < std::min(y1, height); ++sy) {
        for (int32_t sx = x0; sx < std::min(x1, width); ++sx) {
          const uint8_t* source = &rgba[(std::size_t(sy) * std::size_t(width) + std::size_t(sx)) * 4];
          const double alpha = source[3];
          for (int c = 0; c < 3; ++c) sum[c] += source[c] * alpha;
          sum[3] += alpha;
          ++count;
        }
      }
      uint8_t* pixel = &image.rgba[(std::size_t(y) * std::size_t(side) + std::size_t(x)) * 4];
      // A fully transparent box gets black colour, and its alpha is 0 too.
      for (int c = 0; c < 3; ++c) pixel[c] = sum[3] > 0 ? uint8_t(std::lround(sum[c] / sum[3])) : 0;
      // Alpha is the plain mean over the box: a box that is half opaque (255) and half clear gives
      // 128.
      pixel[3] = count > 0 ? uint8_t(std::lround(sum[3] / count)) : 0;
    }
  }
  return image;
}
