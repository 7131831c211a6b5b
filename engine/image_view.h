// The image view's arithmetic: which photo pixel lies under a point of the
// view, the scroll that puts a photo pixel under a point, and the zoom.
//
// The view shows the display copy of the photo scaled by fitScale x zoom x
// zoom (zoom enters twice: once in the drawn size, once more when the view
// grows), so one photo pixel covers displayScale x fitScale x zoom x zoom
// points. All arithmetic is single precision, divided in the stated order.
#pragma once

#include <cstdint>
#include <string>

namespace image_view {

constexpr float kMinimumZoom = 1.0f;
constexpr float kMaximumZoom = 3.0f;

// Photo pixel under view point (x, y) of a view scrolled by (scrollX,
// scrollY): each coordinate plus its scroll, divided by displayScale,
// fitScale, zoom and zoom, truncated toward zero.
void windowToImage(int32_t x, int32_t y, float scrollX, float scrollY, float displayScale, float fitScale, float zoom,
                   int32_t& imageX, int32_t& imageY);

// Scroll along one axis that puts photo coordinate `imagePixel` under view
// coordinate `viewPoint` (the view clamps it to its range).
float scrollFor(int32_t viewPoint, int32_t imagePixel, float displayScale, float fitScale, float zoom);

// Scale that fits a display image into the view.
float fitScale(float availableWidth, float availableHeight, int32_t displayWidth, int32_t displayHeight);

float clampZoomTarget(float target);

// One frame of the zoom animation: moves 1.5 units per second toward the
// target (0.025 per frame at 60 frames per second or faster) and lands on
// it once within reach.
float stepZoom(float zoom, float target, float frameSeconds);

// The zoom label: the target in whole percent, "250%" for 2.5.
std::string zoomLabel(float target);

}  // namespace image_view
