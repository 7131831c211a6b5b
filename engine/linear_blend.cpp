#include "engine/linear_blend.h"

#include <algorithm>

#include "engine/blend_workers.h"

namespace {

inline float clampUnit(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

// Channel counts are template arguments so the common all-RGB loop compiles
// to straight-line code the vectoriser can work with.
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
