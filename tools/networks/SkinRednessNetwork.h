// "SkinRedness": evens out skin colour. 832 x 832 x 3 in, the same out.
//
// Chroma-only frequency separation: luma is never touched, so pores,
// wrinkles and shading stay exactly as they were. On skin, each pixel's
// chroma is pulled toward the average chroma of the skin around it (a
// normalised blur that averages skin only, so hair, eyes and background do
// not bleed in), and skin that is redder than usual loses a little red.
// tools/networks/README.md walks through the layers.
#pragma once

#include "tools/networks/NetworkBuilder.h"
#include "tools/networks/SkinColour.h"

namespace networks {

struct SkinRednessDesign {
  SkinColourLimits skin;     // where to work (see SkinColour.h)
  double blurRadius = 25;    // IIRB parameter: a blur of about 15 px standard deviation
  double strength = 0.9;     // share of the way to the skin average
  // Redness: Cr drops by redBase plus redGain times the part of the local
  // skin average above redReference (0..255 units).
  double redReference = 150, redGain = 0.3, redBase = 1.0;
  // 1 / (skin share) is interpolated linearly between these knots and held
  // at 1 / first knot below it, so lone skin-coloured pixels are left alone.
  std::vector<double> reciprocalKnots = {0.25, 0.3, 0.35, 0.42, 0.5, 0.6, 0.72, 0.86, 1.0};
};

NetworkBuilder buildSkinRedness(const SkinRednessDesign& design = {});

// Piecewise-linear 1/x through the knots, as bias + slope * x + sum of
// hinges c_i * max(0, t_i - x); constant 1 / knots.front() below the first.
struct ReciprocalHinges {
  double bias = 0, slope = 0;
  std::vector<double> knots, coefficients;
  double operator()(double x) const;
};
ReciprocalHinges reciprocalHinges(const std::vector<double>& knots);

}  // namespace networks
