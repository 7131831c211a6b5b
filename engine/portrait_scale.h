// Portrait scale: how far a photo is shrunk before the skin network sees it,
// so that faces reach the network at the size it was trained for.
//
// A small estimator network guesses the relative face size; it, or the
// user's choice of close-up, half-length or full-length portrait, picks a
// level, and the level and the photo's size give the reduction factor K.
#pragma once

#include <cstdint>

#include "ailayers/utils_image.h"

// The estimator's input: the photo reduced to 256 x 256.
inline constexpr int32_t kFaceSizeInputSide = 256;

// Level of an estimate: 1 close-up (above 0.25, or 0.001 and below,
// which includes a failed estimate of -1), 2 half-length (above 0.14),
// 3 full-length (above 0.001).
int32_t portraitLevel(float faceSizeEstimate);

// K = trunc(((width + height) / 2) / (level * 1000 * base / scalePercent)),
// at most 25; 1 when it is below 2 or the level is not 1, 2 or 3.
int32_t downscaleFactor(int32_t width, int32_t height, int32_t level, int32_t base, float scalePercent);
