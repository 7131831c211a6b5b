/*
 * Stateless view arithmetic, in which windowToImage and scrollFor undo each other through the same
 * scale product.
 */
#include "engine/image_view.h"

#include <algorithm>
#include <cmath>

namespace image_view {

void windowToImage(int32_t x, int32_t y, float scrollX, float scrollY, float displayScale, float fitScale, float zoom,
                   int32_t& imageX, int32_t& imageY) {
  // Example: x 100, scrollX 300, displayScale 2, fitScale 0.5, zoom 2 gives 400/2/0.5/2/2 = 100.
  imageX = int32_t((float(x) + scrollX) / displayScale / fitScale / zoom / zoom);
  imageY = int32_t((float(y) + scrollY) / displayScale / fitScale / zoom / zoom);
}

float scrollFor(int32_t viewPoint, int32_t imagePixel, float displayScale, float fitScale, float zoom) {
  // With the same scales, photo pixel 100 placed at view point 100 needs scroll 100·2·0.5·2·2 −
  // 100 = 300.
  return float(imagePixel) * displayScale * fitScale * zoom * zoom - float(viewPoint);
}

float fitScale(float availableWidth, float availableHeight, int32_t displayWidth, int32_t displayHeight) {
  // The smaller ratio lets both sides fit: an 800×600 area and a 1600×900 image give min(0.5,
  // 0.667) = 0.5.
  return std::min(availableWidth / float(displayWidth), availableHeight / float(displayHeight));
}

float clampZoomTarget(float target) { return std::clamp(target, kMinimumZoom, kMaximumZoom); }

float stepZoom(float zoom, float target, float frameSeconds) {
  // Slow frames take bigger steps, so the speed per second stays the same.
  const float step = frameSeconds > 1.0f / 60.0f ? 5.0f * frameSeconds : 1.0f / 12.0f;
  // At 60 fps the step is 1/12, giving moves of 0.025, and zoom lands on the target within 0.0258,
  // so it never overshoots.
  if (std::fabs(zoom - target) < 0.31f * step) return target;
  return zoom + (target > zoom ? 0.3f : -0.3f) * step;
}

// Truncates toward zero, so 1.257 shows as "125%".
std::string zoomLabel(float target) { return std::to_string(int32_t(target / 0.01f)) + "%"; }

}  // namespace image_view
