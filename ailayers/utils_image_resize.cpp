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

// One output row. `blockTop` is the first of the factor source rows of its
// blocks, `sourceRow` the distance between rows. Each block is summed column by
// column (dx outer, dy inner): that order fixes the rounding.
void boxReduceRowPlain(const float* blockTop, std::size_t sourceRow, float* out, int firstX, int outWidth,
                       int numChannels, int factor, float scale) {
  for (int x = firstX; x < outWidth; ++x) {
    for (int c = 0; c < numChannels; ++c) {
      float sum = 0.0f;
      for (int dx = 0; dx < factor; ++dx) {
        const float* at = blockTop + static_cast<std::size_t>(x * factor + dx) * numChannels + c;
        for (int dy = 0; dy < factor; ++dy, at += sourceRow) sum += *at;
      }
      out[static_cast<std::size_t>(x) * numChannels + c] = sum * scale;
    }
  }
}

// The same for 1..4 channels, a pixel per vector. A four-lane load reads past
// the pixel, so only blocks whose last load stays inside the source row go
// here; the rest of the row is left to the plain path. Returns where it stopped.
template <int numChannels>
int boxReduceRowLanes(const float* blockTop, std::size_t sourceRow, float* out, int outWidth, int factor,
                      float scale) {
  const std::size_t outRow = rowStride(outWidth, numChannels);
  int x = 0;
  for (; x < outWidth; ++x) {
    const std::size_t firstAt = static_cast<std::size_t>(x) * factor * numChannels;
    const std::size_t lastAt = firstAt + static_cast<std::size_t>(factor - 1) * numChannels;
    if (lastAt + kLanes > sourceRow) break;
    Lanes4 sum = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int dx = 0; dx < factor; ++dx) {
      const float* at = blockTop + firstAt + static_cast<std::size_t>(dx) * numChannels;
      for (int dy = 0; dy < factor; ++dy, at += sourceRow) sum += loadLanes(at);
    }
    const Lanes4 average = sum * scale;
    float* target = out + static_cast<std::size_t>(x) * numChannels;
    // Spilling lanes land on the next pixel, which is written after this one.
    if (static_cast<std::size_t>(target - out) + kLanes <= outRow)
      storeLanes(target, average);
    else
      storeFirstLanes(target, average, numChannels);
  }
  return x;
}

}  // namespace

void imageDownscaleIntegral(const image_template<float>& source, image_template<float> destination, int factor) {
  if (factor < 1 || source.data == nullptr || destination.data == nullptr) return;
  if (destination.numChannels != source.numChannels || destination.width > source.width / factor ||
      destination.height > source.height / factor || destination.width <= 0)
    return;

  const int channels = source.numChannels;
  const float scale = 1.0f / static_cast<float>(factor) / static_cast<float>(factor);
  const std::size_t sourceRow = rowStride(source.width, channels);
  const std::size_t outRow = rowStride(destination.width, channels);

  for (int y = 0; y < destination.height; ++y) {
    const float* blockTop = source.data + static_cast<std::size_t>(y) * factor * sourceRow;
    float* out = destination.data + static_cast<std::size_t>(y) * outRow;
    int done = 0;
    switch (channels) {
      case 1: done = boxReduceRowLanes<1>(blockTop, sourceRow, out, destination.width, factor, scale); break;
      case 2: done = boxReduceRowLanes<2>(blockTop, sourceRow, out, destination.width, factor, scale); break;
      case 3: done = boxReduceRowLanes<3>(blockTop, sourceRow, out, destination.width, factor, scale); break;
      case 4: done = boxReduceRowLanes<4>(blockTop, sourceRow, out, destination.width, factor, scale); break;
      default: break;  // wider pixels: all plain
    }
    boxReduceRowPlain(blockTop, sourceRow, out, done, destination.width, channels, factor, scale);
  }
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

struct BilinearJob {
  const float* source;
  float* destination;
  int sourceWidth, sourceHeight, destinationWidth, destinationHeight, numChannels;
  float rowRatio, columnRatio;
};

// Straight from the definition, with no scratch memory: any channel count, and
// the fallback when the scratch rows cannot be allocated.
void bilinearPlain(const BilinearJob& job) {
  const int channels = job.numChannels;
  const std::size_t sourceRow = rowStride(job.sourceWidth, channels);
  for (int y = 0; y < job.destinationHeight; ++y) {
    const Tap row = rowTap(y, job.rowRatio, job.sourceHeight);
    const float* top = job.source + static_cast<std::size_t>(row.first) * sourceRow;
    const float* bottom = job.source + static_cast<std::size_t>(row.second) * sourceRow;
    float* out = job.destination + static_cast<std::size_t>(y) * rowStride(job.destinationWidth, channels);
    for (int x = 0; x < job.destinationWidth; ++x) {
      const Tap column = columnTap(x, job.columnRatio, job.sourceWidth);
      const std::size_t left = static_cast<std::size_t>(column.first) * channels;
      const std::size_t right = static_cast<std::size_t>(column.second) * channels;
      for (int k = 0; k < channels; ++k) {
        out[k] = top[left + k] * row.weightFirst * column.weightFirst +
                 top[right + k] * row.weightFirst * column.weightSecond +
                 bottom[left + k] * row.weightSecond * column.weightFirst +
                 bottom[right + k] * row.weightSecond * column.weightSecond;
      }
      out += channels;
    }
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

template <int kChannels>
void weightRow(const float* source, Lanes4* weighted, int sourceWidth, float weight, int fullLoads) {
  int p = 0;
  for (; p < fullLoads; ++p) weighted[p] = loadLanes(source + p * kChannels) * weight;
  for (; p < sourceWidth; ++p)
    for (int k = 0; k < kChannels; ++k) weighted[p][k] = source[p * kChannels + k] * weight;
}

inline Lanes4 blendPixel(const LaneTap& column, std::ptrdiff_t toBottom) {
  return column.first[0] * column.weightFirst + column.second[0] * column.weightSecond +
         column.first[toBottom] * column.weightFirst + column.second[toBottom] * column.weightSecond;
}

template <int kChannels>
void bilinearLanes(const BilinearJob& job, const LaneTap* columns, Lanes4* scratch) {
  const std::size_t sourceRow = rowStride(job.sourceWidth, kChannels);
  const std::size_t outRow = rowStride(job.destinationWidth, kChannels);
  Lanes4* weightedTop = scratch;
  Lanes4* weightedBottom = scratch + job.sourceWidth;
  const int fullLoads = pixelsWithFullLanes(sourceRow, kChannels);
  const int fullStores = pixelsWithFullLanes(outRow, kChannels);

  for (int y = 0; y < job.destinationHeight; ++y) {
    const Tap row = rowTap(y, job.rowRatio, job.sourceHeight);
    weightRow<kChannels>(job.source + row.first * sourceRow, weightedTop, job.sourceWidth, row.weightFirst, fullLoads);
    weightRow<kChannels>(job.source + row.second * sourceRow, weightedBottom, job.sourceWidth, row.weightSecond,
                         fullLoads);

    float* out = job.destination + static_cast<std::size_t>(y) * outRow;
    int x = 0;
    // Spilling lanes land on the next pixel, which is written after this one.
    for (; x < fullStores; ++x, out += kChannels) storeLanes(out, blendPixel(columns[x], job.sourceWidth));
    for (; x < job.destinationWidth; ++x, out += kChannels)
      storeFirstLanes(out, blendPixel(columns[x], job.sourceWidth), kChannels);
  }
}

}  // namespace

void imageUpscaleBilinear(const float* source, float* destination, int sourceWidth, int sourceHeight,
                          int destinationWidth, int destinationHeight, int numChannels) {
  if (destinationHeight < 1 || destinationWidth < 1 || sourceWidth < 1 || sourceHeight < 1 || numChannels < 1 ||
      source == nullptr || destination == nullptr)
    return;

  const BilinearJob job = {source,
                           destination,
                           sourceWidth,
                           sourceHeight,
                           destinationWidth,
                           destinationHeight,
                           numChannels,
                           static_cast<float>(sourceHeight) / static_cast<float>(destinationHeight),
                           static_cast<float>(sourceWidth) / static_cast<float>(destinationWidth)};
  if (numChannels > kLanes) {
    bilinearPlain(job);
    return;
  }

  // Column taps are the same for every row: work them out once.
  std::unique_ptr<LaneTap[]> columns(new (std::nothrow) LaneTap[destinationWidth]);
  std::unique_ptr<Lanes4[]> scratch(new (std::nothrow) Lanes4[2 * static_cast<std::size_t>(sourceWidth)]());
  if (!columns || !scratch) {
    bilinearPlain(job);
    return;
  }
  for (int x = 0; x < destinationWidth; ++x) {
    const Tap tap = columnTap(x, job.columnRatio, sourceWidth);
    columns[x] = {spread(tap.weightFirst), spread(tap.weightSecond), scratch.get() + tap.first,
                  scratch.get() + tap.second};
  }
  switch (numChannels) {
    case 1: bilinearLanes<1>(job, columns.get(), scratch.get()); break;
    case 2: bilinearLanes<2>(job, columns.get(), scratch.get()); break;
    case 3: bilinearLanes<3>(job, columns.get(), scratch.get()); break;
    default: bilinearLanes<4>(job, columns.get(), scratch.get()); break;
  }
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
