// Linear blend: the network's result mixed into the photo by strength and
// mask, on ten worker threads.
//
// For every pixel, e = strength * mask / 255 (strength alone without a
// mask), times the result's alpha when it has one; each colour becomes
// clamp(result * e + photo * (1 - e), 0, 1). Strength 1 with a full mask
// gives the result, a zero mask the photo, strength 2 pushes the photo twice
// as far as the network did.
#pragma once

#include <cstdint>
#include <memory>
#include <thread>

#include "ailayers/utils_image.h"
#include "engine/area_reduction.h"

// One worker: pixels [first, end) of the destination.
struct ElementThreadLinearBlend {
  std::unique_ptr<std::thread> thread;
  uint64_t first = 0;
  uint64_t end = 0;
  image_template<float> top;          // the network result (3 or 4 channels)
  image_template<float> destination;  // written (3 or 4 channels; alpha 1)
  image_template<float> base;         // the photo (3 or 4 channels)
  const unsigned char* mask = nullptr;  // one weight 0..255 per pixel, or none
  float strength = 1.0f;

  void run();           // starts the thread on blend()
  void blend() const;   // the work itself, on the calling thread
};

// Blends top into base by mask and strength, writing destination (which may
// be base itself). The three images must have the same width and height and
// 3 or 4 channels each; false (nothing written) otherwise. Throws
// std::system_error when the worker threads cannot be started.
bool ElementThreadLinearBlendRun(const image_template<float>& top, const image_template<float>& base,
                                 image_template<float>& destination, const unsigned char* mask, float strength);

// The same blend for the pixels of columns [columnRange.first,
// columnRange.end) and rows [rowRange.first, rowRange.end) only, on the
// calling thread, with the same results there: after a brush stroke only
// its box needs blending again. The region is clipped to the images; false
// (nothing written) for images the whole blend refuses.
bool LinearBlendRegion(const image_template<float>& top, const image_template<float>& base,
                       image_template<float>& destination, const unsigned char* mask, float strength,
                       AreaSpan columnRange, AreaSpan rowRange);
