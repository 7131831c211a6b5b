// The retouched result as the FreeImage bitmap a destination is written from.
#pragma once

#include <FreeImage.h>

#include "ailayers/utils_image.h"

// The result as a save starts from it: `image` (three channels or more) as
// width x height RGBA floats in `destination`, negatives as 0, alpha 1; red
// 1 throughout when `redAsOne`. Bands of rows run on all processors.
void rgbaForSaving(const image_template<float>& image, float* destination, bool redAsOne);

// `pixels`: width x height results of four floats (R, G, B, A), row 0 on top,
// values nominally 0..1. Samples become trunc(v x 255) or trunc(v x 65535),
// clamped to the sample's range (NaN gives 0). Null when the bitmap cannot
// be allocated.

// A standard bitmap of 24 bits (B, G, R in memory) or 32 bits (B, G, R, A;
// alpha from the result when `alphaFromResult`, else 255).
FIBITMAP* eightBitOutputBitmap(const float* pixels, unsigned width, unsigned height, unsigned bitsPerPixel,
                               bool alphaFromResult);

// 16-bit RGB, or RGBA from the result when `withAlpha`.
FIBITMAP* sixteenBitOutputBitmap(const float* pixels, unsigned width, unsigned height, bool withAlpha);
