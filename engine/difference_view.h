// Difference view: what the network changes, drawn straight into the
// display copy while Preview is held or a mask tool is active.
//
// Each display pixel averages its box of photo pixels (p) and of result
// pixels (n). Outside the mask it shows the photo; inside, red keeps the
// photo's red while green shows ten times the red and green change and blue
// ten times the blue change:
//   R = pR * d
//   G = clamp((|nR - pR| + |nG - pG|) * 10 * a * m + pG * (1 - m), 0, 1)
//   B = clamp(|nB - pB| * 10 * a * m + pB * (1 - m), 0, 1),   alpha 1,
// with m the mask at the box's first pixel / 255, a the strength and d 1;
// a result alpha of 0.5 or less there gives a = 0 and d = 0.3.
// Working at display size, holding Preview costs one pass over the photo.
#pragma once

#include <cstdint>
#include <memory>
#include <thread>

#include "engine/area_reduction.h"

// One worker: display rows [firstRow, endRow).
struct ElementThreadBrushBlendResize {
  std::unique_ptr<std::thread> thread;
  int32_t firstRow = 0;
  int32_t endRow = 0;
  int32_t displayWidth = 0;
  int32_t displayHeight = 0;
  int32_t photoWidth = 0;
  int32_t photoHeight = 0;
  float strength = 1.0f;
  const unsigned char* mask = nullptr;  // photoWidth x photoHeight weights
  const float* result = nullptr;        // photo-sized network result
  float* display = nullptr;             // displayWidth x displayHeight x 4
  const float* photo = nullptr;         // photoWidth x photoHeight x 3
  int32_t resultChannels = 3;           // 3, or 4 with alpha

  void run();          // starts the thread on draw()
  void draw() const;   // the work itself, on the calling thread
  // The band's pixels of display columns [firstColumn, endColumn) only.
  void drawColumns(int32_t firstColumn, int32_t endColumn) const;
};

// Draws the difference view of `photo` and `result` into `display` on ten
// workers, each a band of display rows. Nothing is drawn when a pointer is
// null or a size is not positive. Throws std::system_error when the worker
// threads cannot be started.
void ElementThreadBrushBlendResizeRun(float* display, int32_t displayWidth, int32_t displayHeight,
                                      const float* photo, int32_t photoWidth, int32_t photoHeight,
                                      const float* result, int32_t resultChannels, const unsigned char* mask,
                                      float strength);

// The same view for the display pixels of columns [columnRange.first,
// columnRange.end) and rows [rowRange.first, rowRange.end) only, on the
// calling thread: a brush stroke changes the view of a few pixels, not
// enough to be worth ten threads. The region is clipped to the display.
void DrawDifferenceViewRegion(float* display, int32_t displayWidth, int32_t displayHeight, const float* photo,
                              int32_t photoWidth, int32_t photoHeight, const float* result, int32_t resultChannels,
                              const unsigned char* mask, float strength, AreaSpan columnRange, AreaSpan rowRange);
