// A FreeImage bitmap as the engine's float RGB working image.
#pragma once

#include "ailayers/utils_image.h"

struct FIBITMAP;

// Fills `image` (allocated to the bitmap's width x height x 3 floats) with
// the bitmap's pixels, top row first, as FreeImage_ConvertToRGBF gives them:
// integer samples scaled to 0..1 (8-bit by 1/255, 16-bit by 1/65535),
// palettes and grey expanded, float samples kept, alpha dropped. 8-bit RGB
// and RGBA bitmaps (every JPEG, most PNG and TIFF files) go straight from
// the bitmap on several threads, without FreeImage's 12-byte-a-pixel copy;
// the rest go through FreeImage's conversion. False when the bitmap has no
// RGB reading or memory runs out.
bool copyAsFloatRgb(FIBITMAP* bitmap, image_template<float>& image);
