// Box reduction, bilinear enlargement and the non-destructive pair built on them.
//
// These run on whole photos, so the hot loops work on one pixel of up to four
// channels as a four-lane vector. Each lane does exactly the scalar arithmetic
// of its channel in the same order, so the vector paths and the plain paths
// give identical bits.
#include "ailayers/utils_image_resize.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace {

// ---------------------------------------------------------------------------
// Four-lane pixels
// ---------------------------------------------------------------------------

// One pixel of up to four channels in one SSE/NEON register (GCC and Clang
// vector extension: lane-wise IEEE arithmetic, no reordering).
typedef float Lanes4 __attribute__((vector_size(16)));
constexpr int kLanes = 4;

inline Lanes4 loadLanes(const float* p) {
  Lanes4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline Lanes4 spread(float v) { return Lanes4{v, v, v, v}; }

inline void storeLanes(float* p, Lanes4 v) { std::memcpy(p, &v, sizeof v); }

inline void storeFirstLanes(float* p, Lanes4 v, int count) {
  for (int k = 0; k < count; ++k) p[k] = v[k];
}

inline std::size_t rowStride(int width, int numChannels) {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(numChannels);
}

// ---------------------------------------------------------------------------
// Box reduction
// ---------------------------------------------------------------------------

// Blocks [firstBlock, blocks) of a run. Each block is summed column by column
// (dx outer, dy inner): that order fixes the rounding.
void boxAverageBlocksPlain(const float* blockTop, std::size_t rowStride, int firstBlock, int blocks, int numChannels,
                           int factor, float scale, float* out) {
  for (int x = firstBlock; x < blocks; ++x) {
    for (int c = 0; c < numChannels; ++c) {
      float sum = 0.0f;
      for (int dx = 0; dx < factor; ++dx) {
        const float* at = blockTop + static_cast<std::size_t>(x * factor + dx) * numChannels + c;
        for (int dy = 0; dy < factor; ++dy, at += rowStride) sum += *at;
      }
      out[static_cast<std::size_t>(x) * numChannels + c] = sum * scale;
    }
  }
}

// The same for 1..4 channels, a pixel per vector. A four-lane load reads past
// the pixel, so only blocks whose last load stays inside the row go here; the
// rest of the run is left to the plain path. Returns where it stopped.
template <int numChannels>
int boxAverageBlocksLanes(const float* blockTop, std::size_t rowStride, std::size_t rowElements, int blocks,
                          int factor, float scale, float* out) {
  const std::size_t outElements = static_cast<std::size_t>(blocks) * numChannels;
  int x = 0;
  for (; x < blocks; ++x) {
    const std::size_t firstAt = static_cast<std::size_t>(x) * factor * numChannels;
    const std::size_t lastAt = firstAt + static_cast<std::size_t>(factor - 1) * numChannels;
    if (lastAt + kLanes > rowElements) break;
    Lanes4 sum = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int dx = 0; dx < factor; ++dx) {
      const float* at = blockTop + firstAt + static_cast<std::size_t>(dx) * numChannels;
      for (int dy = 0; dy < factor; ++dy, at += rowStride) sum += loadLanes(at);
    }
    const Lanes4 average = sum * scale;
    float* target = out + static_cast<std::size_t>(x) * numChannels;
    // Spilling lanes land on the next pixel, which is written after this one.
    if (static_cast<std::size_t>(target - out) + kLanes <= outElements)
      storeLanes(target, average);
    else
      storeFirstLanes(target, average, numChannels);
  }
  return x;
}

}  // namespace

void boxAverageBlocks(const float* blockTop, std::size_t rowStride, std::size_t rowElements, int blocks, int factor,
                      int numChannels, float* out) {
  if (blocks <= 0 || factor < 1 || numChannels < 1) return;
  const float scale = 1.0f / static_cast<float>(factor) / static_cast<float>(factor);
  int done = 0;
  switch (numChannels) {
    case 1: done = boxAverageBlocksLanes<1>(blockTop, rowStride, rowElements, blocks, factor, scale, out); break;
    case 2: done = boxAverageBlocksLanes<2>(blockTop, rowStride, rowElements, blocks, factor, scale, out); break;
    case 3: done = boxAverageBlocksLanes<3>(blockTop, rowStride, rowElements, blocks, factor, scale, out); break;
    case 4: done = boxAverageBlocksLanes<4>(blockTop, rowStride, rowElements, blocks, factor, scale, out); break;
    default: break;  // wider pixels: all plain
  }
  boxAverageBlocksPlain(blockTop, rowStride, done, blocks, numChannels, factor, scale, out);
}

void imageDownscaleIntegral(const image_template<float>& source, image_template<float> destination, int factor) {
  if (factor < 1 || source.data == nullptr || destination.data == nullptr) return;
  if (destination.numChannels != source.numChannels || destination.width > source.width / factor ||
      destination.height > source.height / factor || destination.width <= 0)
    return;

  const std::size_t sourceRow = rowStride(source.width, source.numChannels);
  const std::size_t outRow = rowStride(destination.width, destination.numChannels);
  for (int y = 0; y < destination.height; ++y)
    boxAverageBlocks(source.data + static_cast<std::size_t>(y) * factor * sourceRow, sourceRow, sourceRow,
                     destination.width, factor, source.numChannels,
                     destination.data + static_cast<std::size_t>(y) * outRow);
}

void imageDownscale(const image_template<float>& source, int factor, image_template<float>& destination) {
  if (factor < 1) {
    destination.release();
    return;
  }
  if (!destination.allocate(source.width / factor, source.height / factor, source.numChannels)) return;
  imageDownscaleIntegral(source, destination, factor);
}

// ---------------------------------------------------------------------------
// Bilinear resampling
// ---------------------------------------------------------------------------

namespace {

// Two source rows (or columns) and their weights for one output row (column).
struct Tap {
  int first;
  int second;
  float weightFirst;   // 1 - fraction
  float weightSecond;  // fraction
};

// The row fraction is measured from the row clamped at 0, so rows above the
// first source row extrapolate (weights 1.25 / -0.25 at the top of a 2x enlargement).
Tap rowTap(int y, float ratio, int sourceHeight) {
  const float sy = static_cast<float>(y) * ratio - 0.25f;
  const int y0 = std::max(0, static_cast<int>(std::floor(sy)));
  const float fy = sy - static_cast<float>(y0);
  return {std::min(y0, sourceHeight - 1), std::min(y0 + 1, sourceHeight - 1), 1.0f - fy, fy};
}

// The column fraction is measured from the unclamped column, so columns left
// of the first one take both samples from column 0 (no extrapolation).
Tap columnTap(int x, float ratio, int sourceWidth) {
  const float sx = static_cast<float>(x) * ratio - 0.25f;
  const float xf = std::floor(sx);
  const int x0 = static_cast<int>(xf);
  const float fx = sx - xf;
  return {std::min(std::max(x0, 0), sourceWidth - 1), std::min(x0 + 1, sourceWidth - 1), 1.0f - fx, fx};
}

float ratioOf(int sourceLength, int destinationLength) {
  return static_cast<float>(sourceLength) / static_cast<float>(destinationLength);
}

// One output value straight from the definition: any channel count.
float blendChannel(const float* top, const float* bottom, const Tap& row, const Tap& column, int channels, int k) {
  const std::size_t left = static_cast<std::size_t>(column.first) * channels + k;
  const std::size_t right = static_cast<std::size_t>(column.second) * channels + k;
  return top[left] * row.weightFirst * column.weightFirst + top[right] * row.weightFirst * column.weightSecond +
         bottom[left] * row.weightSecond * column.weightFirst + bottom[right] * row.weightSecond * column.weightSecond;
}

void blendPlain(const float* top, const float* bottom, const Tap& row, const Tap& column, int channels, float* out) {
  for (int k = 0; k < channels; ++k) out[k] = blendChannel(top, bottom, row, column, channels, k);
}

// The whole enlargement with no scratch memory: the fallback when the window's
// taps and scratch rows cannot be allocated.
void bilinearPlain(const float* source, float* destination, int sourceWidth, int sourceHeight, int destinationWidth,
                   int destinationHeight, int channels) {
  const float rowRatio = ratioOf(sourceHeight, destinationHeight);
  const float columnRatio = ratioOf(sourceWidth, destinationWidth);
  const std::size_t sourceRow = rowStride(sourceWidth, channels);
  for (int y = 0; y < destinationHeight; ++y) {
    const Tap row = rowTap(y, rowRatio, sourceHeight);
    const float* top = source + static_cast<std::size_t>(row.first) * sourceRow;
    const float* bottom = source + static_cast<std::size_t>(row.second) * sourceRow;
    float* out = destination + static_cast<std::size_t>(y) * rowStride(destinationWidth, channels);
    for (int x = 0; x < destinationWidth; ++x, out += channels)
      blendPlain(top, bottom, row, columnTap(x, columnRatio, sourceWidth), channels, out);
  }
}

// Pixels of a row of `rowElements` floats whose four-lane load or store stays inside the row.
int pixelsWithFullLanes(std::size_t rowElements, int numChannels) {
  return rowElements >= kLanes ? static_cast<int>((rowElements - kLanes) / numChannels) + 1 : 0;
}

// 1..4 channels. Per output row the two source rows are first multiplied by
// their row weights into scratch rows of four-lane pixels; every output pixel
// is then four multiplies and three adds of whole pixels. The products are the
// very ones of the definition ((value * row weight) * column weight), only
// computed once per source pixel instead of once per output pixel.

// A column tap with its weights already spread over the four lanes and its
// pixels as addresses in the top scratch row (the bottom row follows at a
// fixed distance), which keeps index arithmetic out of the inner loop.
struct LaneTap {
  Lanes4 weightFirst;
  Lanes4 weightSecond;
  const Lanes4* first;
  const Lanes4* second;
};

// Source pixels [first, end) of a row times a weight. Pixels from `fullLoads`
// on are read lane by lane so that no load passes the row's end.
template <int kChannels>
void weightRow(const float* source, Lanes4* weighted, int first, int end, float weight, int fullLoads) {
  int p = first;
  for (; p < std::min(end, fullLoads); ++p) weighted[p] = loadLanes(source + p * kChannels) * weight;
  for (; p < end; ++p)
    for (int k = 0; k < kChannels; ++k) weighted[p][k] = source[p * kChannels + k] * weight;
}

inline Lanes4 blendPixel(const LaneTap& column, std::ptrdiff_t toBottom) {
  return column.first[0] * column.weightFirst + column.second[0] * column.weightSecond +
         column.first[toBottom] * column.weightFirst + column.second[toBottom] * column.weightSecond;
}

}  // namespace

struct BilinearWindow::State {
  int sourceWidth = 0;
  int sourceHeight = 0;
  int columns = 0;
  float rowRatio = 0.0f;
  std::unique_ptr<Tap[]> taps;          // per window column
  std::unique_ptr<LaneTap[]> laneTaps;  // the same, as addresses in the first scratch row
  // Four scratch rows of sourceWidth pixels: the top and bottom rows of one
  // source times their row weights, then those of a second source.
  std::unique_ptr<Lanes4[]> weighted;
  std::unique_ptr<float[]> enlargedRow;  // one window row of up to four channels, for rowMinus

  // Weights the two rows of `source` into scratch pair `pair`, over the source
  // columns that the window's first `count` columns read (taps never go back).
  template <int kChannels>
  void weightRows(const float* source, const Tap& row, int count, int pair) {
    const std::size_t sourceRow = rowStride(sourceWidth, kChannels);
    const int first = taps[0].first;
    const int end = taps[count - 1].second + 1;
    const int fullLoads = pixelsWithFullLanes(sourceRow, kChannels);
    Lanes4* top = weighted.get() + static_cast<std::size_t>(2 * pair) * sourceWidth;
    weightRow<kChannels>(source + row.first * sourceRow, top, first, end, row.weightFirst, fullLoads);
    weightRow<kChannels>(source + row.second * sourceRow, top + sourceWidth, first, end, row.weightSecond, fullLoads);
  }

  template <int kChannels>
  void rowLanes(const float* source, const Tap& row, int count, float* out) {
    weightRows<kChannels>(source, row, count, 0);
    const int fullStores = std::min(count, pixelsWithFullLanes(rowStride(count, kChannels), kChannels));
    int x = 0;
    // Spilling lanes land on the next pixel, which is written after this one.
    for (; x < fullStores; ++x, out += kChannels) storeLanes(out, blendPixel(laneTaps[x], sourceWidth));
    for (; x < count; ++x, out += kChannels) storeFirstLanes(out, blendPixel(laneTaps[x], sourceWidth), kChannels);
  }

  // enlarged(result) - (enlarged(low) - photo) in one pass: both enlargements
  // share the column taps, and nothing goes through memory in between.
  template <int kChannels>
  void restoredRowLanes(const float* result, const float* low, const float* photo, const Tap& row, int count,
                        float* out) {
    weightRows<kChannels>(result, row, count, 0);
    weightRows<kChannels>(low, row, count, 1);
    const std::ptrdiff_t toBottom = sourceWidth;
    const std::ptrdiff_t toLow = 2 * static_cast<std::ptrdiff_t>(sourceWidth);
    const int fullLanes = std::min(count, pixelsWithFullLanes(rowStride(count, kChannels), kChannels));
    auto restored = [&](int x, Lanes4 photoPixel) {
      const LaneTap& column = laneTaps[x];
      const Lanes4 enlarged = blendPixel(column, toBottom);
      const Lanes4 enlargedLow = blendPixel({column.weightFirst, column.weightSecond, column.first + toLow,
                                             column.second + toLow},
                                            toBottom);
      return enlarged - (enlargedLow - photoPixel);
    };
    int x = 0;
    for (; x < fullLanes; ++x, out += kChannels, photo += kChannels) storeLanes(out, restored(x, loadLanes(photo)));
    // The last pixels: the photo's lanes must not be read past its end either.
    for (; x < count; ++x, out += kChannels, photo += kChannels) {
      Lanes4 photoPixel = {0.0f, 0.0f, 0.0f, 0.0f};
      for (int k = 0; k < kChannels; ++k) photoPixel[k] = photo[k];
      storeFirstLanes(out, restored(x, photoPixel), kChannels);
    }
  }
};

BilinearWindow::BilinearWindow() = default;
BilinearWindow::~BilinearWindow() = default;

bool BilinearWindow::init(int sourceWidth, int sourceHeight, int destinationWidth, int destinationHeight,
                          int firstColumn, int columns) {
  state.reset();
  if (sourceWidth < 1 || sourceHeight < 1 || destinationWidth < 1 || destinationHeight < 1 || firstColumn < 0 ||
      columns < 1 || static_cast<int64_t>(firstColumn) + columns > destinationWidth)
    return false;
  std::unique_ptr<State> made(new (std::nothrow) State);
  if (!made) return false;
  made->taps.reset(new (std::nothrow) Tap[columns]);
  made->laneTaps.reset(new (std::nothrow) LaneTap[columns]);
  made->weighted.reset(new (std::nothrow) Lanes4[4 * static_cast<std::size_t>(sourceWidth)]());
  made->enlargedRow.reset(new (std::nothrow) float[rowStride(columns, kLanes)]);
  if (!made->taps || !made->laneTaps || !made->weighted || !made->enlargedRow) return false;

  made->sourceWidth = sourceWidth;
  made->sourceHeight = sourceHeight;
  made->columns = columns;
  made->rowRatio = ratioOf(sourceHeight, destinationHeight);
  const float columnRatio = ratioOf(sourceWidth, destinationWidth);
  for (int x = 0; x < columns; ++x) {
    const Tap tap = columnTap(firstColumn + x, columnRatio, sourceWidth);
    made->taps[x] = tap;
    made->laneTaps[x] = {spread(tap.weightFirst), spread(tap.weightSecond), made->weighted.get() + tap.first,
                         made->weighted.get() + tap.second};
  }
  state = std::move(made);
  return true;
}

void BilinearWindow::row(const float* source, int numChannels, int y, int count, float* out) {
  if (!state || source == nullptr || out == nullptr || numChannels < 1) return;
  count = std::min(count, state->columns);
  if (count < 1) return;
  const Tap row = rowTap(y, state->rowRatio, state->sourceHeight);
  switch (numChannels) {
    case 1: state->rowLanes<1>(source, row, count, out); return;
    case 2: state->rowLanes<2>(source, row, count, out); return;
    case 3: state->rowLanes<3>(source, row, count, out); return;
    case 4: state->rowLanes<4>(source, row, count, out); return;
    default: break;
  }
  // Wider pixels: straight from the definition.
  const std::size_t sourceRow = rowStride(state->sourceWidth, numChannels);
  const float* top = source + static_cast<std::size_t>(row.first) * sourceRow;
  const float* bottom = source + static_cast<std::size_t>(row.second) * sourceRow;
  for (int x = 0; x < count; ++x, out += numChannels) blendPlain(top, bottom, row, state->taps[x], numChannels, out);
}

void BilinearWindow::restoredRow(const float* result, const float* low, const float* photo, int numChannels, int y,
                                 int count, float* out) {
  if (!state || result == nullptr || low == nullptr || photo == nullptr || out == nullptr || numChannels < 1) return;
  count = std::min(count, state->columns);
  if (count < 1) return;
  const Tap row = rowTap(y, state->rowRatio, state->sourceHeight);
  switch (numChannels) {
    case 1: state->restoredRowLanes<1>(result, low, photo, row, count, out); return;
    case 2: state->restoredRowLanes<2>(result, low, photo, row, count, out); return;
    case 3: state->restoredRowLanes<3>(result, low, photo, row, count, out); return;
    case 4: state->restoredRowLanes<4>(result, low, photo, row, count, out); return;
    default: break;
  }
  // Wider pixels: straight from the definition.
  const std::size_t sourceRow = rowStride(state->sourceWidth, numChannels);
  const std::size_t top = static_cast<std::size_t>(row.first) * sourceRow;
  const std::size_t bottom = static_cast<std::size_t>(row.second) * sourceRow;
  for (int x = 0; x < count; ++x, out += numChannels, photo += numChannels) {
    const Tap& column = state->taps[x];
    for (int k = 0; k < numChannels; ++k) {
      const float enlarged = blendChannel(result + top, result + bottom, row, column, numChannels, k);
      const float enlargedLow = blendChannel(low + top, low + bottom, row, column, numChannels, k);
      out[k] = enlarged - (enlargedLow - photo[k]);
    }
  }
}

void BilinearWindow::rowMinus(const float* source, const float* other, int numChannels, int y, int count,
                              float* out) {
  if (!state || other == nullptr || out == nullptr || numChannels < 1) return;
  count = std::min(count, state->columns);
  if (count < 1) return;
  if (numChannels > kLanes) {  // wider pixels: straight from the definition, value by value
    const Tap row = rowTap(y, state->rowRatio, state->sourceHeight);
    const std::size_t sourceRow = rowStride(state->sourceWidth, numChannels);
    const float* top = source + static_cast<std::size_t>(row.first) * sourceRow;
    const float* bottom = source + static_cast<std::size_t>(row.second) * sourceRow;
    for (int x = 0; x < count; ++x, out += numChannels, other += numChannels)
      for (int k = 0; k < numChannels; ++k)
        out[k] = blendChannel(top, bottom, row, state->taps[x], numChannels, k) - other[k];
    return;
  }
  // The enlarged row goes through scratch, then one plain pass subtracts:
  // `other` may be `out` itself, which four-lane stores of whole pixels would
  // overlap.
  float* enlarged = state->enlargedRow.get();
  row(source, numChannels, y, count, enlarged);
  const std::size_t length = rowStride(count, numChannels);
  std::size_t i = 0;
  for (; i + kLanes <= length; i += kLanes) storeLanes(out + i, loadLanes(enlarged + i) - loadLanes(other + i));
  for (; i < length; ++i) out[i] = enlarged[i] - other[i];
}

void imageUpscaleBilinear(const float* source, float* destination, int sourceWidth, int sourceHeight,
                          int destinationWidth, int destinationHeight, int numChannels) {
  if (destinationHeight < 1 || destinationWidth < 1 || sourceWidth < 1 || sourceHeight < 1 || numChannels < 1 ||
      source == nullptr || destination == nullptr)
    return;
  BilinearWindow window;
  if (!window.init(sourceWidth, sourceHeight, destinationWidth, destinationHeight, 0, destinationWidth)) {
    bilinearPlain(source, destination, sourceWidth, sourceHeight, destinationWidth, destinationHeight, numChannels);
    return;
  }
  const std::size_t outRow = rowStride(destinationWidth, numChannels);
  for (int y = 0; y < destinationHeight; ++y)
    window.row(source, numChannels, y, destinationWidth, destination + static_cast<std::size_t>(y) * outRow);
}

// ---------------------------------------------------------------------------
// Adding images
// ---------------------------------------------------------------------------

bool imageAdd(image_template<float> target, const image_template<float>& addend, float weight) {
  if (target.data == nullptr || addend.data == nullptr || target.width != addend.width ||
      target.height != addend.height || target.numChannels != addend.numChannels)
    return false;
  const std::size_t count = target.elementCount();
  for (std::size_t i = 0; i < count; ++i) target.data[i] += addend.data[i] * weight;
  return true;
}

bool imageAddVC(image_template<float> target, const image_template<float>& addend, float weight) {
  if (target.numChannels == addend.numChannels) return imageAdd(target, addend, weight);
  if (target.data == nullptr || addend.data == nullptr || target.width != addend.width ||
      target.height != addend.height)
    return false;
  const int shared = std::min(target.numChannels, addend.numChannels);
  const std::size_t pixels = static_cast<std::size_t>(target.width) * static_cast<std::size_t>(target.height);
  float* to = target.data;
  const float* from = addend.data;
  for (std::size_t p = 0; p < pixels; ++p) {
    for (int k = 0; k < shared; ++k) to[k] += from[k] * weight;
    to += target.numChannels;
    from += addend.numChannels;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Non-destructive reduction and enlargement
// ---------------------------------------------------------------------------

void imageNonDestructiveDownscale(const image_template<float>& source, int factor, image_template<float>& low,
                                  image_template<float>& residue) {
  if (factor < 1) {
    low.release();
    return;
  }
  if (!low.allocate(source.width / factor, source.height / factor, source.numChannels)) return;
  if (!residue.allocate(source.width, source.height, source.numChannels)) {
    low.release();
    return;
  }
  imageDownscaleIntegral(source, low, factor);
  imageUpscaleBilinear(low.data, residue.data, low.width, low.height, residue.width, residue.height,
                       residue.numChannels);
  imageAdd(residue, source, -1.0f);  // residue = enlarged(low) - source
}

image_template<float> imageArrNonDestructiveUpsample(image_template<float> low, image_template<float> residue,
                                                     int factor) {
  image_template<float> result;
  if (factor < 1) return result;
  const int64_t width = static_cast<int64_t>(low.width) * factor;
  const int64_t height = static_cast<int64_t>(low.height) * factor;
  if (width > std::numeric_limits<int32_t>::max() || height > std::numeric_limits<int32_t>::max()) return result;
  if (!result.allocate(static_cast<int32_t>(width), static_cast<int32_t>(height), low.numChannels)) return result;

  imageUpscaleBilinear(low.data, result.data, low.width, low.height, result.width, result.height,
                       result.numChannels);
  if (residue.data == nullptr) return result;
  // A residue of another size is a caller's mistake; an empty result reports
  // it instead of handing back an image that silently lacks the detail.
  if (!imageAddVC(result, residue, -1.0f)) result.release();
  return result;
}
