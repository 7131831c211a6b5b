// The mask brush: how a pointer movement becomes a painted stroke segment.
//
// The mask holds one byte per photo pixel, the share of the effect kept
// there (255 full, 0 none). A brush call paints the segment from the
// previous pointer position to the current one with a round profile: full
// strength out to about half the radius, then falling linearly to nothing at
// the radius. Adding raises mask bytes, removing lowers them; passes
// accumulate. These functions are plain arithmetic on a byte array; the
// engine's UpdateBrush (photo_engine_brush.cpp) decides the mode, keeps the
// last positions and recomposites.
#pragma once

#include <cstdint>

// An inclusive rectangle of photo pixels; empty when x1 < x0 or y1 < y0.
struct PixelBox {
  int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
  bool empty() const { return x1 < x0 || y1 < y0; }
};

// Squared distance from pixel (px, py) to the segment (x1, y1)-(x2, y2),
// measured to a point of the segment placed in 1/256 steps of its length.
// The projection is computed in 64 bits (32 bits overflow for segments
// longer than about 2,900 pixels), which gives the 32-bit results wherever
// those do not overflow; so is the distance, which can exceed 32 bits far
// from long segments.
int64_t pDistance(int32_t px, int32_t py, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Mask change the profile makes at squared distance `squaredDistance` from
// the stroke for a brush of `radius` pixels: 0..255, 0 beyond the radius.
int32_t brushStrength(int64_t squaredDistance, float radius);

// The pixels a segment from (x, y) to (startX, startY) with `radius` may
// touch, clamped to a mask of width x height. Points may lie outside it.
PixelBox strokeBox(int32_t x, int32_t y, float startX, float startY, float radius, int32_t width, int32_t height);

// Paints the segment into `mask` (width x height bytes, rows top to bottom):
// adding raises each byte by the profile's strength (at most to 255),
// removing lowers it (at least to 0). A segment of one point is a single
// dab. Returns the box it examined (strokeBox).
PixelBox paintStroke(unsigned char* mask, int32_t width, int32_t height, int32_t x, int32_t y, float startX,
                     float startY, float radius, bool add);

// Whether a brush call removes (else adds), from the active tool (0 pan and
// zoom, 1 brush, 2 eraser) and the right button: the right button does the
// opposite of the painting tool, and erases with the pan tool.
bool brushRemoves(int32_t brushMode, bool rightButtonDown);

// Whole-mask operations of the tool column.
void fillMask(unsigned char* mask, int32_t width, int32_t height, unsigned char value);
void invertMask(unsigned char* mask, int32_t width, int32_t height);

// The last point of each brush mode, so that consecutive calls join into one
// stroke. (-1, -1) before the first call.
struct BrushPoint {
  float x = -1.0f;
  float y = -1.0f;
};
