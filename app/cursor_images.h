// Images of the editor's own cursors: the brush and eraser circle drawn for
// the brush's size, and the hand cursors made from the shipped hand images.
#pragma once

#include <cstdint>
#include <vector>

struct CursorImage {
  int32_t width = 0, height = 0;
  int32_t hotX = 0, hotY = 0;  // from the top-left corner
  std::vector<uint8_t> rgba;   // width x height, not premultiplied

  bool empty() const { return rgba.empty(); }
};

// The circle for a brush of `size` points: with d = 0.9 x size, an image of
// d + 5 points square holding a white outline of the circle of diameter d
// whose box stands 1 point from the left and 4 from the top, hot spot at its
// centre (1 + d/2, 4 + d/2). Size 20 gives 23 x 23 with the hot spot at
// (10, 13). Empty when no sensible image exists (size not positive, or a
// circle beyond kLargestCircleCursor points).
CursorImage drawCircleCursor(float size);

// Circles wider than this are not drawn (the brush is then bigger than any
// screen).
constexpr int32_t kLargestCircleCursor = 1024;

// A hand cursor of side x side pixels from a square RGBA image of any size
// (area-averaged), hot spot at the centre. Empty for an empty image.
CursorImage scaleCursorImage(const std::vector<uint8_t>& rgba, int32_t width, int32_t height, int32_t side);
