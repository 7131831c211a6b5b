// Colour arithmetic and the skin-likelihood layers both networks share.
//
// Colours are RGB in 0..1 as the engine hands them to a network. Luma and
// chroma follow BT.601 full range, the same definitions the quality metrics
// use (tools/networks/skin_metrics.py): Y = 0.299 R + 0.587 G + 0.114 B,
// Cb = 0.564 (B - Y), Cr = 0.713 (R - Y), chroma centred on 0. Limits are
// written on the familiar 0..255 scale with chroma centred on 128, so they
// can be compared with any YCrCb skin table.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "tools/networks/NetworkBuilder.h"

namespace networks {

using Rgb = std::array<double, 3>;

inline constexpr Rgb kLuma = {0.299, 0.587, 0.114};
Rgb chromaBlueRow();  // Cb as a weighted sum of R, G, B
Rgb chromaRedRow();   // Cr likewise

// RGB change for a chroma change (dCb, dCr) that leaves luma as it was:
// rows R, G, B; columns dCb, dCr.
Matrix chromaChangeToRgb();

// A pixel is skin-like when its colour satisfies every limit. Each limit is a
// half-space in (Y, Cb, Cr); the likelihood falls off smoothly with the
// summed distance outside them (in 0..255 units):
//   skin = sigmoid((margin - sum weight_i * max(0, outside_i)) / softness)
struct SkinColourLimits {
  double redMin = 136, redMax = 178;   // Cr
  double blueMin = 77, blueMax = 124;  // Cb
  double lumaMin = 30;                 // very dark pixels carry no reliable colour
  // Cr - 128 <= redPerLuma * Y + redOffset: dark saturated reds (flags,
  // fabric) are redder than skin of the same brightness.
  double redPerLuma = 0.45, redOffset = 8;
  // 128 - Cb <= yellowPerLuma * Y + yellowOffset: saturated oranges.
  double yellowPerLuma = 0.3, yellowOffset = 10;
  // Hue angle atan2(Cr - 128, 128 - Cb) of at least this many degrees:
  // blond hair, sand and beige walls are yellower than skin.
  double hueMinDegrees = 33, hueWeight = 3;
  double margin = 5, softness = 1.5;
};

// Adds the two layers that turn an RGB map into a one-channel skin
// likelihood 0..1; returns the likelihood's layer.
int addSkinLikelihood(NetworkBuilder& net, int rgb, const SkinColourLimits& limits);

}  // namespace networks
