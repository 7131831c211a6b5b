/*
 * Draws the difference view into an RGBA display buffer. Each display pixel averages the photo and
 * the network result over the box of photo pixels it covers, then mixes their change with the
 * photo by the mask. ElementThreadBrushBlendResizeRun splits the display rows into kBlendWorkers
 * bands, sets up one worker per band and hands them to runBlendWorkers. DrawDifferenceViewRegion
 * clips a rectangle and draws it with one worker on the calling thread. Both check their inputs
 * with usable first.
 */
#include "engine/difference_view.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/area_reduction.h"
#include "engine/blend_workers.h"

namespace {

// Keeps a channel in 0..1, since the tenfold change can go past the display range.
inline float clampUnit(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

struct BoxMeans {
  float photo[3] = {0, 0, 0};
  float result[3] = {0, 0, 0};
};

// Sums in double over the box, then divides by its pixel count. The photo has 3 floats a pixel and
// the result has resultChannels, so the same pixel index is scaled by each stride, and a result
// alpha is never summed.
BoxMeans meansOver(const ElementThreadBrushBlendResize& work, AreaSpan rows, AreaSpan columns) {
  double photoSums[3] = {0, 0, 0};
  double resultSums[3] = {0, 0, 0};
  for (int32_t y = rows.first; y < rows.end; ++y) {
    const std::size_t rowStart = std::size_t(y) * work.photoWidth;
    for (int32_t x = columns.first; x < columns.end; ++x) {
      const float* p = work.photo + (rowStart + x) * 3;
      const float* n = work.result + (rowStart + x) * work.resultChannels;
      for (int c = 0; c < 3; ++c) {
        photoSums[c] += p[c];
        resultSums[c] += n[c];
      }
    }
  }
  const double count = double(rows.end - rows.first) * double(columns.end - columns.first);
  BoxMeans means;
  for (int c = 0; c < 3; ++c) {
    means.photo[c] = float(photoSums[c] / count);
    means.result[c] = float(resultSums[c] / count);
  }
  return means;
}

}  // namespace

void ElementThreadBrushBlendResize::draw() const { drawColumns(0, displayWidth); }

// Spans are computed once per display column and reused for every row of the band. Only the
// entries from firstColumn to endColumn are filled.
void ElementThreadBrushBlendResize::drawColumns(int32_t firstColumn, int32_t endColumn) const {
  std::vector<AreaSpan> columns(displayWidth);
  for (int32_t x = firstColumn; x < endColumn; ++x) columns[x] = areaSpan(x, photoWidth, displayWidth);

  for (int32_t y = firstRow; y < endRow; ++y) {
    const AreaSpan rows = areaSpan(y, photoHeight, displayHeight);
    float* out = display + (std::size_t(y) * displayWidth + firstColumn) * 4;
    for (int32_t x = firstColumn; x < endColumn; ++x, out += 4) {
      const BoxMeans box = meansOver(*this, rows, columns[x]);
      // The mask and the result alpha are read at the box's first photo pixel only, not averaged
      // over the box.
      const std::size_t corner = std::size_t(rows.first) * photoWidth + columns[x].first;
      const float m = float(mask[corner]) / 255.0f;
      float a = strength;
      float d = 1.0f;
      // !(alpha > 0.5) is also true for a NaN alpha, so such a pixel dims too. Red drops to 30% of
      // the photo, and the change term vanishes, which leaves green and blue as the photo's scaled
      // by 1 - m.
      if (resultChannels == 4 && !(result[corner * 4 + 3] > 0.5f)) {
        a = 0.0f;
        d = 0.3f;
      }
      const float* p = box.photo;
      const float* n = box.result;
      out[0] = p[0] * d;
      // Example: p = (0.5, 0.5, 0.5), n = (0.52, 0.49, 0.5), a = 1 and m = 1 give G = (0.02 +
      // 0.01) * 10 = 0.3, B = 0 and R = 0.5. With m = 0, green and blue are the photo's own.
      out[1] = clampUnit((std::fabs(n[0] - p[0]) + std::fabs(n[1] - p[1])) * 10.0f * a * m + p[1] * (1.0f - m));
      out[2] = clampUnit(std::fabs(n[2] - p[2]) * 10.0f * a * m + p[2] * (1.0f - m));
      out[3] = 1.0f;
    }
  }
}

void ElementThreadBrushBlendResize::run() {
  // The thread runs draw on this object, so the worker must stay alive and unmoved until that
  // thread is joined.
  thread = std::make_unique<std::thread>(&ElementThreadBrushBlendResize::draw, this);
}

namespace {

// Rejects null buffers, sizes of zero or less, and result layouts other than RGB or RGBA. The
// drawing code assumes all of these hold.
bool usable(float* display, int32_t displayWidth, int32_t displayHeight, const float* photo, int32_t photoWidth,
            int32_t photoHeight, const float* result, int32_t resultChannels, const unsigned char* mask) {
  if (display == nullptr || photo == nullptr || result == nullptr || mask == nullptr) return false;
  if (displayWidth <= 0 || displayHeight <= 0 || photoWidth <= 0 || photoHeight <= 0) return false;
  return resultChannels == 3 || resultChannels == 4;
}

void setUp(ElementThreadBrushBlendResize& worker, int32_t firstRow, int32_t endRow, float* display,
           int32_t displayWidth, int32_t displayHeight, const float* photo, int32_t photoWidth, int32_t photoHeight,
           const float* result, int32_t resultChannels, const unsigned char* mask, float strength) {
  worker.firstRow = firstRow;
  worker.endRow = endRow;
  worker.displayWidth = displayWidth;
  worker.displayHeight = displayHeight;
  worker.photoWidth = photoWidth;
  worker.photoHeight = photoHeight;
  worker.strength = strength;
  worker.mask = mask;
  worker.result = result;
  worker.display = display;
  worker.photo = photo;
  worker.resultChannels = resultChannels;
}

}  // namespace

void ElementThreadBrushBlendResizeRun(float* display, int32_t displayWidth, int32_t displayHeight,
                                      const float* photo, int32_t photoWidth, int32_t photoHeight,
                                      const float* result, int32_t resultChannels, const unsigned char* mask,
                                      float strength) {
  if (!usable(display, displayWidth, displayHeight, photo, photoWidth, photoHeight, result, resultChannels, mask))
    return;
  ElementThreadBrushBlendResize workers[kBlendWorkers];
  for (int32_t k = 0; k < kBlendWorkers; ++k) {
    // Worker k gets band k of the display rows from blendWorkerRange, and all bands write into the
    // one shared display buffer.
    const WorkerRange band = blendWorkerRange(k, uint64_t(displayHeight));
    setUp(workers[k], int32_t(band.first), int32_t(band.end), display, displayWidth, displayHeight, photo,
          photoWidth, photoHeight, result, resultChannels, mask, strength);
  }
  runBlendWorkers(workers);
}

void DrawDifferenceViewRegion(float* display, int32_t displayWidth, int32_t displayHeight, const float* photo,
                              int32_t photoWidth, int32_t photoHeight, const float* result, int32_t resultChannels,
                              const unsigned char* mask, float strength, AreaSpan columnRange, AreaSpan rowRange) {
  if (!usable(display, displayWidth, displayHeight, photo, photoWidth, photoHeight, result, resultChannels, mask))
    return;
  // Example: columnRange [-5, 20) on a display 10 wide clips to [0, 10). A range wholly outside
  // the display becomes empty and returns without drawing.
  const int32_t firstColumn = std::max(columnRange.first, 0), endColumn = std::min(columnRange.end, displayWidth);
  const int32_t firstRow = std::max(rowRange.first, 0), endRow = std::min(rowRange.end, displayHeight);
  if (firstColumn >= endColumn || firstRow >= endRow) return;
  ElementThreadBrushBlendResize worker;
  setUp(worker, firstRow, endRow, display, displayWidth, displayHeight, photo, photoWidth, photoHeight, result,
        resultChannels, mask, strength);
  worker.drawColumns(firstColumn, endColumn);
}
