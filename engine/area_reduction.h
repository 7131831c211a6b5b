// Area reduction: every destination pixel is the mean of a box of source
// pixels, the boxes tiling the source in order.
//
// Used for the display copy of the photo and of the result, the
// difference view, and the portrait-scale estimator's small input.
#pragma once

#include <cstdint>

#include "ailayers/utils_image.h"

// Source indices [first, end) averaged into destination index `index`.
struct AreaSpan {
  int32_t first = 0;
  int32_t end = 0;
};

// The span of destination pixel `index` when `sourceSize` pixels become
// `destinationSize`: it ends at (sourceSize - 1) * (index + 1) /
// (destinationSize - 1), kept within 1..sourceSize, and starts where the
// previous one ended. When the destination is larger than the source some
// of those boxes are empty; such a pixel takes the single source pixel under
// its centre instead. Never empty for a non-empty source.
AreaSpan areaSpan(int32_t index, int32_t sourceSize, int32_t destinationSize);

// Writes the box means of the source's first three channels into the
// destination's first three (sums in double precision); a fourth destination
// channel becomes 1. Both images need at least three channels and pixels.
// False (nothing written) otherwise.
bool areaReduceRGB(const image_template<float>& source, image_template<float>& destination);

// Destination pixels of columns [columnRange.first, columnRange.end) and
// rows [rowRange.first, rowRange.end): the same values areaReduceRGB writes there, the
// rest of the destination untouched. False (nothing written) for unusable
// images or a region outside the destination.
bool areaReduceRGBRegion(const image_template<float>& source, image_template<float>& destination,
                         AreaSpan columnRange, AreaSpan rowRange);

// The destination indices [first, end) whose spans hold any of the source
// indices first..last (inclusive): what a change there reaches.
AreaSpan destinationsCovering(int32_t first, int32_t last, int32_t sourceSize, int32_t destinationSize);
