#include "engine/linear_blend.h"

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/blend_workers.h"

namespace {

inline float clampUnit(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

// Any mix of RGB and RGBA images, one pixel at a time.
template <int TopChannels, int BaseChannels, int DestinationChannels, bool HasMask>
void blendPixels(const ElementThreadLinearBlend& work) {
  const float* top = work.top.data;
  const float* base = work.base.data;
  float* destination = work.destination.data;
  const unsigned char* mask = work.mask;
  const float strength = work.strength;
  for (uint64_t i = work.first; i < work.end; ++i) {
    float e = HasMask ? strength * float(mask[i]) / 255.0f : strength;
    if constexpr (TopChannels == 4) e *= top[i * 4 + 3];
    const float keep = 1.0f - e;
    for (int c = 0; c < 3; ++c) {
      destination[i * DestinationChannels + c] =
          clampUnit(top[i * TopChannels + c] * e + base[i * BaseChannels + c] * keep);
    }
    if constexpr (DestinationChannels == 4) destination[i * 4 + 3] = 1.0f;
  }
}

#if defined(__SSE2__)
// The all-RGB case, which every photo takes, four pixels (twelve values, three
// vectors) at a time. The blend is limited by memory traffic, so results go
// straight to memory with streaming stores: the destination is far larger
// than the caches, and writing around them saves reading every line first.
// Mask levels map to weights through a table made once per worker.
void blendRGBStreaming(const ElementThreadLinearBlend& work) {
  const float* top = work.top.data;
  const float* base = work.base.data;
  float* destination = work.destination.data;
  const unsigned char* mask = work.mask;
  float weightOfLevel[256];
  for (int level = 0; level < 256; ++level) weightOfLevel[level] = work.strength * float(level) / 255.0f;

  auto weight = [&](uint64_t i) { return mask ? weightOfLevel[mask[i]] : work.strength; };
  auto blendPixel = [&](uint64_t i) {
    const float e = weight(i);
    for (uint64_t v = 3 * i; v < 3 * i + 3; ++v) destination[v] = clampUnit(top[v] * e + base[v] * (1.0f - e));
  };
  auto blendVector = [](const float* t, const float* b, __m128 e, float* d) {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 v = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(t), e), _mm_mul_ps(_mm_loadu_ps(b), _mm_sub_ps(one, e)));
    // Operand order as in clampUnit: a NaN passes through.
    _mm_stream_ps(d, _mm_min_ps(one, _mm_max_ps(_mm_setzero_ps(), v)));
  };

  uint64_t i = work.first;
  // Streaming stores need 16-byte alignment; some pixel among the next four has it.
  for (; i < work.end && (reinterpret_cast<uintptr_t>(destination + 3 * i) & 15) != 0; ++i) blendPixel(i);
  for (; i + 4 <= work.end; i += 4) {
    const __m128 e = _mm_set_ps(weight(i + 3), weight(i + 2), weight(i + 1), weight(i));
    // Values 0-3 belong to pixels 0 0 0 1, values 4-7 to 1 1 2 2, values 8-11 to 2 3 3 3.
    const uint64_t v = 3 * i;
    blendVector(top + v, base + v, _mm_shuffle_ps(e, e, _MM_SHUFFLE(1, 0, 0, 0)), destination + v);
    blendVector(top + v + 4, base + v + 4, _mm_shuffle_ps(e, e, _MM_SHUFFLE(2, 2, 1, 1)), destination + v + 4);
    blendVector(top + v + 8, base + v + 8, _mm_shuffle_ps(e, e, _MM_SHUFFLE(3, 3, 3, 2)), destination + v + 8);
  }
  _mm_sfence();  // streamed values are visible before the worker reports done
  for (; i < work.end; ++i) blendPixel(i);
}
#endif

using BlendFunction = void (*)(const ElementThreadLinearBlend&);

template <int Top, int Base, int Destination>
BlendFunction chooseMask(bool hasMask) {
  return hasMask ? &blendPixels<Top, Base, Destination, true> : &blendPixels<Top, Base, Destination, false>;
}

template <int Top, int Base>
BlendFunction chooseDestination(int destinationChannels, bool hasMask) {
  return destinationChannels == 4 ? chooseMask<Top, Base, 4>(hasMask) : chooseMask<Top, Base, 3>(hasMask);
}

template <int Top>
BlendFunction chooseBase(int baseChannels, int destinationChannels, bool hasMask) {
  return baseChannels == 4 ? chooseDestination<Top, 4>(destinationChannels, hasMask)
                           : chooseDestination<Top, 3>(destinationChannels, hasMask);
}

BlendFunction blendFunctionFor(const ElementThreadLinearBlend& work) {
  const bool hasMask = work.mask != nullptr;
#if defined(__SSE2__)
  if (work.top.numChannels == 3 && work.base.numChannels == 3 && work.destination.numChannels == 3)
    return &blendRGBStreaming;
#endif
  return work.top.numChannels == 4
             ? chooseBase<4>(work.base.numChannels, work.destination.numChannels, hasMask)
             : chooseBase<3>(work.base.numChannels, work.destination.numChannels, hasMask);
}

bool usableChannels(const image_template<float>& image) {
  return !image.empty() && (image.numChannels == 3 || image.numChannels == 4);
}

bool sameSize(const image_template<float>& a, const image_template<float>& b) {
  return a.width == b.width && a.height == b.height;
}

}  // namespace

void ElementThreadLinearBlend::blend() const {
  if (first < end) blendFunctionFor(*this)(*this);
}

void ElementThreadLinearBlend::run() {
  thread = std::make_unique<std::thread>(&ElementThreadLinearBlend::blend, this);
}

bool ElementThreadLinearBlendRun(const image_template<float>& top, const image_template<float>& base,
                                 image_template<float>& destination, const unsigned char* mask, float strength) {
  if (!usableChannels(top) || !usableChannels(base) || !usableChannels(destination)) return false;
  if (!sameSize(top, destination) || !sameSize(base, destination)) return false;

  const uint64_t pixels = uint64_t(destination.width) * uint64_t(destination.height);
  ElementThreadLinearBlend workers[kBlendWorkers];
  for (int32_t k = 0; k < kBlendWorkers; ++k) {
    const WorkerRange range = blendWorkerRange(k, pixels);
    ElementThreadLinearBlend& worker = workers[k];
    worker.first = range.first;
    worker.end = range.end;
    worker.top = top;
    worker.destination = destination;
    worker.base = base;
    worker.mask = mask;
    worker.strength = strength;
  }
  runBlendWorkers(workers);
  return true;
}

bool LinearBlendRegion(const image_template<float>& top, const image_template<float>& base,
                       image_template<float>& destination, const unsigned char* mask, float strength,
                       AreaSpan columnRange, AreaSpan rowRange) {
  if (!usableChannels(top) || !usableChannels(base) || !usableChannels(destination)) return false;
  if (!sameSize(top, destination) || !sameSize(base, destination)) return false;
  const int32_t firstColumn = std::max(columnRange.first, 0);
  const int32_t endColumn = std::min(columnRange.end, destination.width);
  const int32_t firstRow = std::max(rowRange.first, 0), endRow = std::min(rowRange.end, destination.height);

  // One worker's code, one row of the region at a time: a row is a range of
  // consecutive pixels, as a worker's share of the whole image is.
  ElementThreadLinearBlend work;
  work.top = top;
  work.destination = destination;
  work.base = base;
  work.mask = mask;
  work.strength = strength;
  for (int32_t y = firstRow; y < endRow && firstColumn < endColumn; ++y) {
    const uint64_t rowStart = uint64_t(y) * uint64_t(destination.width);
    work.first = rowStart + uint64_t(firstColumn);
    work.end = rowStart + uint64_t(endColumn);
    work.blend();
  }
  return true;
}
