// "regression_facesize": how large is the main face? 256 x 256 x 3 in (the
// whole photo squeezed), one value out: face height / photo height.
//
// A skin-area estimate. Skin-like pixels (stricter limits than the retouch
// network: the estimate wants faces, not warm backgrounds) are averaged into
// an 8 x 8 grid, weighted toward the upper middle of the frame where the
// main face of a portrait sits, and the weighted skin share maps linearly to
// a face height; below a small floor the answer is 0 ("no person").
// Calibrated on three packaged portraits (see tools/networks/README.md).
#pragma once

#include "tools/networks/NetworkBuilder.h"
#include "tools/networks/SkinColour.h"

namespace networks {

struct FaceSizeDesign {
  SkinColourLimits skin = strictSkin();
  // Spatial weight of the 8 x 8 grid: a Gaussian bump centred at these cell
  // coordinates (0..8, cell centres at 0.5, 1.5, ...), with these widths.
  double priorCentreX = 4.0, priorCentreY = 2.5, priorWidth = 2.0, priorHeight = 2.0;
  // face height = gain * max(0, weighted skin share - floor)
  double gain = 0.73, floor = 0.02;

  static SkinColourLimits strictSkin();
};

NetworkBuilder buildFaceSize(const FaceSizeDesign& design = {});

}  // namespace networks
